// kestrix-cli: builds and inspects content databases from the command line.

#include "command_line.h"
#include "commands.h"
#include "console.h"

#include <QCommandLineParser>
#include <QCoreApplication>

using namespace kestrix;
using namespace kestrix::cli;

namespace {

// The commands: a new one is a file of its own and a row here.
const Command *const kCommands[] = {&kImportCommand, &kUpdateCommand, &kChangesCommand,
                                    &kStatsCommand,  &kCreateCommand, &kSearchCommand,
                                    &kPageCommand,   &kCitedByCommand};

int runCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    QString description = QStringLiteral("Builds, updates and inspects Kestrix content "
                                         "databases.\n\nCommands:\n");
    for (const Command *command : kCommands)
        description += CommandText(*command);
    description += QStringLiteral("\n\"kestrix-cli COMMAND --help\" describes a command's "
                                  "options.");
    parser.setApplicationDescription(description);
    AddHelpAndVersion(parser);
    parser.addPositionalArgument(QStringLiteral("COMMAND"), QStringLiteral("The command to run."));
    parser.addPositionalArgument(QStringLiteral("ARGUMENTS"),
                                 QStringLiteral("The command's arguments and options."),
                                 QStringLiteral("[ARGUMENTS...]"));
    // Options after the command are the command's own.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    if (const std::optional<int> status = ProcessCommandLine(parser, arguments))
        return *status;
    const QStringList rest = parser.positionalArguments();
    if (rest.isEmpty())
        return UsageError(parser, ProgramName(arguments), QStringLiteral("no command given"));
    for (const Command *command : kCommands) {
        if (rest.constFirst() == QLatin1String(command->name))
            return command->run(QStringList{arguments.constFirst()} + rest.mid(1));
    }
    return UsageError(parser, ProgramName(arguments),
                      QStringLiteral("unknown command \"%1\"").arg(rest.constFirst()));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // What a command printed but could not write is a failure of the command.
    return FinishStandardOutput(ProgramName(arguments), runCommandLine(arguments));
}
