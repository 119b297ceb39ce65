#pragma once

#include <QCommandLineParser>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrix {

// Exit statuses of every program: a usage error is 2, as the shells' own tools do.
inline constexpr int kExitUsage = 2;

// The project's version, as --version prints it.
QString CommandLineVersion();

// Adds --help (-h) and --version (-v) to a parser.
void AddHelpAndVersion(QCommandLineParser &parser);

// The usage as --help prints it, naming the program by its file name (Qt's own text names it
// by the path it was started with).
QString UsageText(const QCommandLineParser &parser, const QString &program);

// Prints "PROGRAM: MESSAGE" and the usage on standard error; returns kExitUsage.
int UsageError(const QCommandLineParser &parser, const QString &program, const QString &message);

// Parses arguments (the program's path first) with a parser that has AddHelpAndVersion.
// --help prints the usage and --version the program's name and version on standard output
// (status 0); an unknown option or a missing value prints the error and the usage on standard
// error (status kExitUsage). usageName names the program in the usage (default: its file name;
// "kestrix-cli import" for a command). Returns nothing when the program should go on with the
// parsed values.
std::optional<int> ProcessCommandLine(QCommandLineParser &parser, const QStringList &arguments,
                                      const QString &usageName = {});

// For a program whose application object needs a display: answers --help and --version from
// the raw arguments before that object exists. Anything else (including arguments only the
// application object understands, such as -platform) returns nothing and is parsed later.
std::optional<int> AnswerHelpOrVersion(QCommandLineParser &parser, int argc, char **argv);

// A window size written "WIDTHxHEIGHT" ("1280x800"), each side 200 to 10000 pixels; nothing
// for any other text.
std::optional<QSize> ParseWindowSize(const QString &text);

// The file name of the program started by these arguments.
QString ProgramName(const QStringList &arguments);

} // namespace kestrix
