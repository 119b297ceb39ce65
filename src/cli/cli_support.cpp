#include "cli_support.h"

#include "command_line.h"
#include "console.h"
#include "store/content_database.h"
#include "updates/glossary_tables.h"
#include "updates/package_signature.h"

#include <QCommandLineParser>
#include <QTextStream>

namespace kestrix::cli {

QTextStream &Out()
{
    return StandardOutput();
}

QTextStream &Err()
{
    return StandardError();
}

QString CommandText(const Command &command)
{
    QString summary = QString::fromUtf8(command.summary);
    summary.replace(QLatin1Char('\n'), QLatin1String("\n      "));
    return QStringLiteral("  kestrix-cli %1 %2\n      %3\n")
        .arg(QString::fromUtf8(command.name), QString::fromUtf8(command.synopsis), summary);
}

std::optional<int> ParseCommand(QCommandLineParser &parser, const Command &command,
                                const QStringList &arguments)
{
    parser.setApplicationDescription(QString::fromUtf8(command.summary));
    AddHelpAndVersion(parser);
    return ProcessCommandLine(parser, arguments,
                              QStringLiteral("kestrix-cli ") + QString::fromUtf8(command.name));
}

int CommandUsage(const Command &command, const QString &message)
{
    Err() << "kestrix-cli: " << message << "\n\nusage:\n"
          << CommandText(command) << "\n\"kestrix-cli " << command.name
          << " --help\" describes its options." << Qt::endl;
    return kExitUsage;
}

void PrintNotice(const Notice &notice)
{
    Err() << notice.title << ": " << notice.text << Qt::endl;
}

void PrintNotices(const QList<Notice> &notices)
{
    for (const Notice &notice : notices)
        PrintNotice(notice);
}

void ConsoleProgress::setCaption(const QString &caption)
{
    Err() << caption.trimmed() << Qt::endl;
}

bool OpenContent(Database &content, const QString &path, Database::Mode mode)
{
    if (content.open(path, mode))
        return true;
    Err() << "kestrix-cli: cannot open \"" << path << "\": " << content.lastError() << Qt::endl;
    return false;
}

bool IsContentFile(const QString &path)
{
    const ContentFileCheck target = CheckContentFile(path);
    if (target.kind == ContentFileKind::ContentDatabase)
        return true;
    Err() << "kestrix-cli: \"" << path << "\" is not a content database: it is "
          << target.description << Qt::endl;
    return false;
}

bool OpenExistingContent(Database &content, const QString &path, Database::Mode mode)
{
    RecoverInterruptedUpdate(path);
    return IsContentFile(path) && OpenContent(content, path, mode);
}

bool MayWriteContent(const QString &path)
{
    const ContentFileCheck target = CheckContentFile(path);
    if (target.kind != ContentFileKind::OtherDatabase &&
        target.kind != ContentFileKind::NotDatabase)
        return true;
    Err() << "kestrix-cli: \"" << path << "\" is not a content database: it is "
          << target.description << "; nothing was written" << Qt::endl;
    return false;
}

bool CreateContent(const QString &path)
{
    QString error;
    if (!CreateDatabaseFile(path, ContentSchemaSql(), &error)) {
        Err() << "kestrix-cli: cannot create \"" << path << "\": " << error << Qt::endl;
        return false;
    }
    return true;
}

bool ReadTrustedKeys(const QStringList &files, QList<QByteArray> *keys)
{
    for (const QString &file : files) {
        QString error;
        const QByteArray key = ReadPublicKeyFile(file, &error);
        if (key.isEmpty()) {
            Err() << "kestrix-cli: " << error << Qt::endl;
            return false;
        }
        keys->append(key);
    }
    return true;
}

} // namespace kestrix::cli
