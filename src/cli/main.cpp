// kestrix-cli: builds and inspects content databases from the command line.

#include "command_line.h"
#include "search_command.h"
#include "store/content_database.h"
#include "store/database.h"
#include "updates/archive.h"
#include "updates/glossary_update.h"
#include "updates/update_changes.h"
#include "updates/update_conversation.h"
#include "updates/update_import.h"
#include "util/user_interface.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <optional>

using namespace kestrix;

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// The usage of one command, for its usage errors (defined with the command table below).
int commandUsage(const QString &name, const QString &message);

// Parses a command's arguments (the program's path first, then what follows the command's
// name). Returns a status when the command is done: after --help, or a usage error.
std::optional<int> parseCommand(QCommandLineParser &parser, const QString &name,
                                const QStringList &arguments)
{
    AddHelpAndVersion(parser);
    return ProcessCommandLine(parser, arguments, QStringLiteral("kestrix-cli ") + name);
}

class ConsoleProgress : public UpdateProgress
{
public:
    // A download's caption changes with every piece received: one line per whole per cent.
    void setCaption(const QString &caption) override
    {
        const QString percent = caption.section(QLatin1Char('%'), 0, 0);
        if (caption.contains(QLatin1Char('%')) && percent == m_lastPercent)
            return;
        m_lastPercent = caption.contains(QLatin1Char('%')) ? percent : QString();
        err() << caption.trimmed() << Qt::endl;
    }

private:
    QString m_lastPercent;
};

// Answers the question whether to install the updates with --yes, and goes on with the data
// update when a newer program is announced.
class UpdateConsole : public ConsoleInterface
{
public:
    explicit UpdateConsole(bool yes) : m_yes(yes) {}
    MessageAnswer showMessage(const QString &title, const QString &text, MessageIcon icon,
                              MessageButtons buttons) override
    {
        ConsoleInterface::showMessage(title, text, icon, buttons);
        if (buttons == MessageButtons::YesNo)
            return m_yes ? MessageAnswer::Yes : MessageAnswer::No;
        return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
    }

private:
    bool m_yes;
};

// Opens the content database; says why when it cannot.
bool openContent(Database &content, const QString &path,
                 Database::Mode mode = Database::Mode::ReadWrite)
{
    if (content.open(path, mode))
        return true;
    err() << "kestrix-cli: cannot open \"" << path << "\": " << content.lastError() << Qt::endl;
    return false;
}

// Opens a file that must already be a content database; says why when it is not one.
bool openExistingContent(Database &content, const QString &path, Database::Mode mode)
{
    const ContentFileCheck target = CheckContentFile(path);
    if (target.kind != ContentFileKind::ContentDatabase) {
        err() << "kestrix-cli: \"" << path << "\" is not a content database: it is "
              << target.description << Qt::endl;
        return false;
    }
    return openContent(content, path, mode);
}

bool createContent(const QString &path)
{
    QString error;
    if (!CreateDatabaseFile(path, ContentSchemaSql(), &error)) {
        err() << "kestrix-cli: cannot create \"" << path << "\": " << error << Qt::endl;
        return false;
    }
    return true;
}

int createCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Creates an empty content database."));
    parser.addPositionalArgument(QStringLiteral("CONTENT"),
                                 QStringLiteral("The content database to create."));
    if (const std::optional<int> status = parseCommand(parser, QStringLiteral("create"), arguments))
        return *status;
    if (parser.positionalArguments().size() != 1)
        return commandUsage(QStringLiteral("create"), QStringLiteral("create takes CONTENT"));
    return createContent(parser.positionalArguments().constFirst()) ? 0 : 1;
}

int importCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Imports an update database (or a zip archive holding one) into the "
                       "content database CONTENT, creating it when missing, and records the data "
                       "version."));
    const QCommandLineOption stampOption(
        QStringLiteral("stamp"),
        QStringLiteral("The data version to record, \"MM/DD/YYYY hh:mm:ss\" (default: now)."),
        QStringLiteral("STAMP"));
    const QCommandLineOption imagesOption(
        QStringLiteral("images"),
        QStringLiteral("Folder of the AIM figures (default: AIMIMAGES beside CONTENT)."),
        QStringLiteral("DIR"));
    parser.addOptions({stampOption, imagesOption});
    parser.addPositionalArgument(QStringLiteral("UPDATE"),
                                 QStringLiteral("The update database or zip archive."));
    parser.addPositionalArgument(QStringLiteral("CONTENT"),
                                 QStringLiteral("The content database to import into."));
    if (const std::optional<int> status = parseCommand(parser, QStringLiteral("import"), arguments))
        return *status;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2)
        return commandUsage(QStringLiteral("import"),
                            QStringLiteral("import takes UPDATE and CONTENT"));
    const QString stamp =
        parser.isSet(stampOption)
            ? parser.value(stampOption)
            : QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"));
    QString imagesFolder = parser.value(imagesOption);
    QString updatePath = positional[0];
    const QString contentPath = positional[1];
    if (!QFileInfo(updatePath).isFile()) {
        err() << "kestrix-cli: the update file \"" << updatePath << "\" does not exist" << Qt::endl;
        return 1;
    }
    if (!IsValidDataVersion(stamp)) {
        err() << "kestrix-cli: \"" << stamp << "\" is not a date and time" << Qt::endl;
        return 2;
    }
    QTemporaryDir unpacked;
    if (updatePath.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
        QString error;
        updatePath = UnzipUpdateArchive(updatePath, unpacked.path(), &error);
        if (updatePath.isEmpty()) {
            err() << "kestrix-cli: " << error << Qt::endl;
            return 1;
        }
    }
    {
        Database probe;
        if (!probe.open(updatePath, Database::Mode::ReadOnly) ||
            !probe.tableExists(QStringLiteral("BINARYDATA"))) {
            err() << "kestrix-cli: \"" << positional[0] << "\" is not an update database: "
                  << (probe.isOpen() ? QStringLiteral("it has no BINARYDATA table")
                                     : probe.lastError())
                  << Qt::endl;
            return 1;
        }
    }
    // Written to only when it is a content database, or nothing yet.
    const ContentFileCheck target = CheckContentFile(contentPath);
    if (target.kind == ContentFileKind::OtherDatabase ||
        target.kind == ContentFileKind::NotDatabase) {
        err() << "kestrix-cli: \"" << contentPath << "\" is not a content database: it is "
              << target.description << "; nothing was written" << Qt::endl;
        return 1;
    }
    if (target.kind != ContentFileKind::ContentDatabase && !createContent(contentPath))
        return 1;
    Database content;
    if (!openContent(content, contentPath))
        return 1;
    ConsoleInterface console;
    DefineDefinitionTables(content, console);
    if (imagesFolder.isEmpty())
        imagesFolder = QFileInfo(contentPath).absolutePath() + QStringLiteral("/AIMIMAGES");
    ConsoleProgress progress;
    const ImportOutcome outcome =
        ImportUpdateDatabase(content, updatePath, stamp, imagesFolder, progress, console);
    if (outcome != ImportOutcome::Imported) {
        err() << "kestrix-cli: the import failed; the data version was not changed" << Qt::endl;
        return 1;
    }
    out() << "Imported \"" << positional[0] << "\" into \"" << contentPath << "\", data version "
          << GetDataVersion(content) << Qt::endl;
    return 0;
}

int updateCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Asks the update service at URL for newer data and, with --yes, "
                       "downloads and imports it as the reader does; prints \"up to date\" or "
                       "\"updated to STAMP\"."));
    const QCommandLineOption serverOption(QStringLiteral("server"),
                                          QStringLiteral("Address of the update service."),
                                          QStringLiteral("URL"));
    const QCommandLineOption yesOption(
        QStringLiteral("yes"),
        QStringLiteral("Install the updates (otherwise they are declined)."));
    parser.addOptions({serverOption, yesOption});
    parser.addPositionalArgument(QStringLiteral("CONTENT"),
                                 QStringLiteral("The content database to update."));
    if (const std::optional<int> status = parseCommand(parser, QStringLiteral("update"), arguments))
        return *status;
    const QStringList positional = parser.positionalArguments();
    QString server = parser.value(serverOption);
    if (positional.size() != 1 || server.isEmpty())
        return commandUsage(QStringLiteral("update"),
                            QStringLiteral("update takes CONTENT and --server URL"));
    const bool yes = parser.isSet(yesOption);
    const QString contentPath = QFileInfo(positional[0]).absoluteFilePath();
    Database content;
    if (!openExistingContent(content, contentPath, Database::Mode::ReadWrite))
        return 1;
    if (!server.endsWith(QLatin1Char('/')))
        server += QLatin1Char('/');
    const QString folder = QFileInfo(contentPath).absolutePath();
    UpdateConsole console(yes);
    ConsoleProgress progress;
    UpdateConversation conversation(
        UpdateTarget{content, contentPath, folder, folder + QStringLiteral("/AIMIMAGES")}, progress,
        console);
    conversation.setServiceUrl(QUrl(server));
    UpdateResult result = UpdateResult::Failed;
    QObject::connect(&conversation, &UpdateConversation::finished, &conversation,
                     [&result](UpdateResult r) {
                         result = r;
                         QCoreApplication::exit(0);
                     });
    QTimer::singleShot(0, &conversation, &UpdateConversation::start);
    QCoreApplication::exec();
    switch (result) {
    case UpdateResult::UpToDate:
        out() << "up to date" << Qt::endl;
        return 0;
    case UpdateResult::Updated:
        out() << "updated to " << conversation.offeredStamp() << Qt::endl;
        return 0;
    case UpdateResult::Declined:
        err() << "kestrix-cli: updates are available; nothing was installed (--yes installs "
                 "them)"
              << Qt::endl;
        return 3;
    case UpdateResult::Cancelled:
    case UpdateResult::Failed:
        break;
    }
    err() << "kestrix-cli: the update failed; the content was not changed" << Qt::endl;
    return 1;
}

int changesCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Prints what the last update added, changed or removed: per corpus the "
                       "counts, then each item's change, citation, title and tree key."));
    parser.addPositionalArgument(QStringLiteral("CONTENT"),
                                 QStringLiteral("The content database."));
    if (const std::optional<int> status =
            parseCommand(parser, QStringLiteral("changes"), arguments))
        return *status;
    if (parser.positionalArguments().size() != 1)
        return commandUsage(QStringLiteral("changes"), QStringLiteral("changes takes CONTENT"));
    const QString path = parser.positionalArguments().constFirst();
    Database db;
    if (!openExistingContent(db, path, Database::Mode::ReadOnly))
        return 1;
    const std::optional<std::vector<UpdateChange>> changes = ReadUpdateChanges(db);
    if (!changes) {
        out() << "No update has been recorded in this data yet." << Qt::endl;
        return 0;
    }
    out() << "Data version: " << GetDataVersion(db) << Qt::endl;
    if (changes->empty())
        out() << "The last update changed nothing." << Qt::endl;
    for (int c = int(ChangedCorpus::Far); c <= int(ChangedCorpus::Glossaries); ++c) {
        const std::array<int, 3> counts = CountChanges(*changes, ChangedCorpus(c));
        if (counts[0] + counts[1] + counts[2] == 0)
            continue;
        out() << ChangedCorpusName(ChangedCorpus(c)) << ": " << counts[0] << " new, " << counts[1]
              << " changed, " << counts[2] << " removed" << Qt::endl;
        for (const UpdateChange &change : *changes) {
            if (change.corpus != ChangedCorpus(c))
                continue;
            out() << "  " << ChangeKindText(change.kind) << '\t' << change.citation << '\t'
                  << change.title << '\t' << change.pageKey << Qt::endl;
        }
    }
    return 0;
}

int statsCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Prints the rows of each table and the data version."));
    parser.addPositionalArgument(QStringLiteral("CONTENT"),
                                 QStringLiteral("The content database."));
    if (const std::optional<int> status = parseCommand(parser, QStringLiteral("stats"), arguments))
        return *status;
    if (parser.positionalArguments().size() != 1)
        return commandUsage(QStringLiteral("stats"), QStringLiteral("stats takes CONTENT"));
    const QString path = parser.positionalArguments().constFirst();
    if (!QFileInfo(path).isFile()) {
        err() << "kestrix-cli: \"" << path << "\" does not exist" << Qt::endl;
        return 1;
    }
    Database db;
    if (!db.open(path, Database::Mode::ReadOnly)) {
        err() << "kestrix-cli: cannot open \"" << path << "\": " << db.lastError() << Qt::endl;
        return 1;
    }
    QStringList tables;
    {
        Statement list(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                          "ORDER BY name COLLATE NOCASE"));
        while (list.next())
            tables << list.text(0);
    }
    for (const QString &table : tables) {
        Statement count(db, QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table));
        if (!count.next()) {
            err() << "kestrix-cli: " << count.error() << Qt::endl;
            return 1;
        }
        out() << qSetFieldWidth(22) << Qt::left << table << qSetFieldWidth(0) << count.integer(0)
              << Qt::endl;
    }
    if (db.tableExists(QStringLiteral("VERSION")))
        out() << "Data version: " << GetDataVersion(db) << Qt::endl;
    return 0;
}

int searchCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Searches FAR, AIM, the Pilot/Controller Glossary and the glossaries of "
                       "CONTENT as the reader's search box does and prints the pages TEXT "
                       "cites, then per corpus the number of hits and each hit's citation, title "
                       "and excerpt."));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("Print the results as one JSON object."));
    parser.addOption(jsonOption);
    parser.addPositionalArgument(QStringLiteral("CONTENT"),
                                 QStringLiteral("The content database."));
    parser.addPositionalArgument(QStringLiteral("TEXT"), QStringLiteral("What to search for."));
    if (const std::optional<int> status = parseCommand(parser, QStringLiteral("search"), arguments))
        return *status;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2)
        return commandUsage(QStringLiteral("search"),
                            QStringLiteral("search takes CONTENT and TEXT"));
    return cli::SearchCommand(positional[0], positional[1], parser.isSet(jsonOption), out(), err());
}

// The commands: a new one is a function above and a row here.
struct Command
{
    const char *name;
    const char *synopsis; // what follows the name
    const char *summary;
    int (*run)(const QStringList &arguments);
};

const Command kCommands[] = {
    {"import", "UPDATE CONTENT [--stamp STAMP] [--images DIR]",
     "Imports an update database (or a zip archive holding one) into the\n"
     "content database CONTENT, creating it when missing, and records the data\n"
     "version. AIM figures go to DIR (default: AIMIMAGES beside CONTENT).",
     importCommand},
    {"update", "CONTENT --server URL [--yes]",
     "Asks the update service at URL for newer data and, with --yes, downloads\n"
     "and imports it as the reader does; prints \"up to date\" or \"updated to STAMP\".",
     updateCommand},
    {"changes", "CONTENT",
     "Prints what the last update added, changed or removed: per corpus the\n"
     "counts, then each item's change, citation, title and tree key.",
     changesCommand},
    {"stats", "CONTENT", "Prints the rows of each table and the data version.", statsCommand},
    {"create", "CONTENT", "Creates an empty content database.", createCommand},
    {"search", "CONTENT TEXT [--json]",
     "Searches FAR, AIM, the Pilot/Controller Glossary and the glossaries of\n"
     "CONTENT as the reader's search box does and prints the pages TEXT cites,\n"
     "then per corpus the number of hits and each hit's citation, title and\n"
     "excerpt; with --json as one JSON object.",
     searchCommand},
};

// "kestrix-cli NAME SYNOPSIS" and its summary, indented.
QString commandText(const Command &command)
{
    QString summary = QString::fromUtf8(command.summary);
    summary.replace(QLatin1Char('\n'), QLatin1String("\n      "));
    return QStringLiteral("  kestrix-cli %1 %2\n      %3\n")
        .arg(QString::fromUtf8(command.name), QString::fromUtf8(command.synopsis), summary);
}

int commandUsage(const QString &name, const QString &message)
{
    err() << "kestrix-cli: " << message << "\n\nusage:\n";
    for (const Command &command : kCommands) {
        if (name == QLatin1String(command.name))
            err() << commandText(command);
    }
    err() << "\n\"kestrix-cli " << name << " --help\" describes its options." << Qt::endl;
    return kExitUsage;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    QString description = QStringLiteral("Builds, updates and inspects Kestrix content "
                                         "databases.\n\nCommands:\n");
    for (const Command &command : kCommands)
        description += commandText(command);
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
    const QStringList arguments = app.arguments();
    if (const std::optional<int> status = ProcessCommandLine(parser, arguments))
        return *status;
    const QStringList rest = parser.positionalArguments();
    if (rest.isEmpty())
        return UsageError(parser, ProgramName(arguments), QStringLiteral("no command given"));
    for (const Command &command : kCommands) {
        if (rest.constFirst() == QLatin1String(command.name))
            return command.run(QStringList{arguments.constFirst()} + rest.mid(1));
    }
    return UsageError(parser, ProgramName(arguments),
                      QStringLiteral("unknown command \"%1\"").arg(rest.constFirst()));
}
