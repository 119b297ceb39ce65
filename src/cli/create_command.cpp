// "kestrix-cli create": an empty content database.

#include "commands.h"

#include <QCommandLineParser>

namespace kestrix::cli {

namespace {

int run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("CONTENT"),
                                 QStringLiteral("The content database to create."));
    if (const std::optional<int> status = ParseCommand(parser, kCreateCommand, arguments))
        return *status;
    if (parser.positionalArguments().size() != 1)
        return CommandUsage(kCreateCommand, QStringLiteral("create takes CONTENT"));
    const QString path = parser.positionalArguments().constFirst();
    // The schema goes only into a new file, an empty one or a content database.
    return MayWriteContent(path) && CreateContent(path) ? 0 : 1;
}

} // namespace

const Command kCreateCommand{
    "create", "CONTENT",
    "Creates an empty content database; an existing file must be empty or a\n"
    "content database already.",
    run};

} // namespace kestrix::cli
