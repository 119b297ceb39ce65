#pragma once

#include "store/database.h"
#include "store/notices.h"
#include "updates/update_import.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QCommandLineParser;
class QTextStream;

namespace kestrix::cli {

// Standard output and standard error: the console streams every program shares.
QTextStream &Out();
QTextStream &Err();

// One command of kestrix-cli. Its summary is its description both in "--help" and in its usage
// errors; its synopsis is what follows its name.
struct Command
{
    const char *name;
    const char *synopsis;
    const char *summary;
    int (*run)(const QStringList &arguments);
};

// "  kestrix-cli NAME SYNOPSIS" and the summary below it, indented.
QString CommandText(const Command &command);

// Parses a command's arguments (the program's path first, then what follows the command's
// name), with the command's summary as its description. Returns a status when the command is
// done: after --help, or a usage error.
std::optional<int> ParseCommand(QCommandLineParser &parser, const Command &command,
                                const QStringList &arguments);

// Prints "kestrix-cli: MESSAGE" and the command's usage on standard error; returns kExitUsage.
int CommandUsage(const Command &command, const QString &message);

// Prints a message of the core as "Title: text" on standard error.
void PrintNotice(const Notice &notice);
void PrintNotices(const QList<Notice> &notices);

// Prints each caption on standard error, trimmed.
class ConsoleProgress : public UpdateProgress
{
public:
    void setCaption(const QString &caption) override;
};

// Opens the content database; says why when it cannot.
bool OpenContent(Database &content, const QString &path,
                 Database::Mode mode = Database::Mode::ReadWrite);

// True when the file at path is a content database; says what it is when not.
bool IsContentFile(const QString &path);

// Opens a file that must already be a content database; says why when it is not one.
bool OpenExistingContent(Database &content, const QString &path, Database::Mode mode);

// True when path may be written as a content database: it is one, or nothing yet. Says why
// when not.
bool MayWriteContent(const QString &path);

// Creates a content database file with the schema; says why when it cannot.
bool CreateContent(const QString &path);

// Reads the public keys named by --trusted-key; false (and a message) when one cannot be read.
bool ReadTrustedKeys(const QStringList &files, QList<QByteArray> *keys);

} // namespace kestrix::cli
