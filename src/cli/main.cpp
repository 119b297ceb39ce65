// kestrix-cli: builds and inspects content databases from the command line.

#include "command_line.h"
#include "page_command.h"
#include "search_command.h"
#include "store/content_database.h"
#include "store/database.h"
#include "store/notices.h"
#include "updates/archive.h"
#include "updates/glossary_tables.h"
#include "updates/glossary_update.h"
#include "updates/package_signature.h"
#include "updates/update_changes.h"
#include "updates/update_conversation.h"
#include "updates/update_import.h"
#include "updates/word_diff.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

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

// Prints a message of the core as "Title: text" on standard error.
void printNotice(const Notice &notice)
{
    err() << notice.title << ": " << notice.text << Qt::endl;
}

void printNotices(const Notices &notices)
{
    for (const Notice &notice : notices.messages)
        printNotice(notice);
}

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
    RecoverInterruptedUpdate(path);
    const ContentFileCheck target = CheckContentFile(path);
    if (target.kind != ContentFileKind::ContentDatabase) {
        err() << "kestrix-cli: \"" << path << "\" is not a content database: it is "
              << target.description << Qt::endl;
        return false;
    }
    return openContent(content, path, mode);
}

// Reads the public keys named by --trusted-key; false (and a message) when one cannot be read.
bool readTrustedKeys(const QStringList &files, QList<QByteArray> *keys)
{
    for (const QString &file : files) {
        QString error;
        const QByteArray key = ReadPublicKeyFile(file, &error);
        if (key.isEmpty()) {
            err() << "kestrix-cli: " << error << Qt::endl;
            return false;
        }
        keys->append(key);
    }
    return true;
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
    const QString path = parser.positionalArguments().constFirst();
    // The schema goes only into a new file, an empty one or a content database.
    const ContentFileCheck target = CheckContentFile(path);
    if (target.kind == ContentFileKind::OtherDatabase ||
        target.kind == ContentFileKind::NotDatabase) {
        err() << "kestrix-cli: \"" << path << "\" is not a content database: it is "
              << target.description << "; nothing was written" << Qt::endl;
        return 1;
    }
    return createContent(path) ? 0 : 1;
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
    const QCommandLineOption keyOption(
        QStringLiteral("trusted-key"),
        QStringLiteral("Accept the zip package only when this public key signed it; its signed "
                       "data version is recorded. Repeatable."),
        QStringLiteral("FILE.pub"));
    parser.addOptions({stampOption, imagesOption, keyOption});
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
    QString stamp = parser.value(stampOption);
    QString imagesFolder = parser.value(imagesOption);
    QList<QByteArray> trustedKeys;
    if (!readTrustedKeys(parser.values(keyOption), &trustedKeys))
        return 1;
    const bool checkSignature = !trustedKeys.isEmpty();
    QString updatePath = positional[0];
    const QString contentPath = positional[1];
    if (!QFileInfo(updatePath).isFile()) {
        err() << "kestrix-cli: the update file \"" << updatePath << "\" does not exist" << Qt::endl;
        return 1;
    }
    if (!stamp.isEmpty() && !IsValidDataVersion(stamp)) {
        err() << "kestrix-cli: \"" << stamp << "\" is not a date and time" << Qt::endl;
        return 2;
    }
    QTemporaryDir unpacked;
    QByteArray signature;
    const bool zipped = updatePath.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
    if (zipped) {
        QString error;
        updatePath = UnzipUpdateArchive(updatePath, unpacked.path(), &error, &signature);
        if (updatePath.isEmpty()) {
            err() << "kestrix-cli: " << error << Qt::endl;
            return 1;
        }
    }
    if (checkSignature) {
        if (!zipped) {
            err() << "kestrix-cli: \"" << positional[0]
                  << "\" is not a zip package; only a package carries a signature" << Qt::endl;
            return 1;
        }
        QString why;
        const std::optional<SignedStatement> statement =
            VerifySignatureText(signature, trustedKeys, &why);
        if (statement && stamp.isEmpty())
            stamp = statement->stamp;
        const std::optional<QString> untrusted =
            statement ? VerifyUpdateSignature(signature, updatePath, stamp, trustedKeys) : why;
        if (untrusted) {
            err() << "kestrix-cli: \"" << positional[0] << "\" was refused: " << *untrusted
                  << "; nothing was imported" << Qt::endl;
            return 1;
        }
    }
    if (stamp.isEmpty())
        stamp = QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"));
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
    RecoverInterruptedUpdate(contentPath);
    const ContentFileCheck target = CheckContentFile(contentPath);
    if (target.kind == ContentFileKind::OtherDatabase ||
        target.kind == ContentFileKind::NotDatabase) {
        err() << "kestrix-cli: \"" << contentPath << "\" is not a content database: it is "
              << target.description << "; nothing was written" << Qt::endl;
        return 1;
    }
    // A signed package neither rolls the content back nor freezes it with a date to come.
    if (checkSignature) {
        QString current;
        if (Database present; target.kind == ContentFileKind::ContentDatabase &&
                              present.open(contentPath, Database::Mode::ReadOnly))
            current = GetDataVersion(present);
        if (const std::optional<QString> refused =
                CheckOfferedStamp(stamp, current, QDateTime::currentDateTime())) {
            err() << "kestrix-cli: \"" << positional[0] << "\" was refused: " << *refused
                  << "; nothing was imported" << Qt::endl;
            return 1;
        }
    }
    if (target.kind != ContentFileKind::ContentDatabase && !createContent(contentPath))
        return 1;
    Database content;
    if (!openContent(content, contentPath))
        return 1;
    Notices notices;
    DefineDefinitionTables(content, notices);
    if (imagesFolder.isEmpty())
        imagesFolder = QFileInfo(contentPath).absolutePath() + QStringLiteral("/AIMIMAGES");
    ConsoleProgress progress;
    const ImportOutcome outcome =
        ImportUpdateDatabase(content, updatePath, stamp, imagesFolder, progress, notices);
    printNotices(notices);
    if (outcome != ImportOutcome::Imported) {
        err() << "kestrix-cli: the import failed; the data version was not changed" << Qt::endl;
        return 1;
    }
    out() << "Imported \"" << positional[0] << "\" into \"" << contentPath << "\", data version "
          << GetDataVersion(content) << Qt::endl;
    return 0;
}

// SIGINT and SIGTERM reach the event loop through a pipe, so that an update they stop ends
// through its normal path: the download's partial file and the unpacked database are removed,
// an import is rolled back. A second signal ends the program at once.
class StopSignals
{
public:
    StopSignals()
    {
        if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(s_pipe[0], QSocketNotifier::Read);
        struct sigaction action = {};
        action.sa_handler = &StopSignals::handle;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND; // the second signal takes its default action
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
    ~StopSignals()
    {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        if (m_notifier) {
            m_notifier.reset();
            ::close(s_pipe[0]);
            ::close(s_pipe[1]);
        }
    }
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    QSocketNotifier *notifier() const { return m_notifier.get(); }
    static int received() { return s_signal; }
    static void drain()
    {
        char byte;
        while (::read(s_pipe[0], &byte, 1) > 0) {
        }
    }

private:
    static void handle(int signal)
    {
        s_signal = signal;
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
    }

    static inline int s_pipe[2] = {-1, -1};
    static inline volatile std::sig_atomic_t s_signal = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// Adds the certificate authorities of a PEM file to the ones https requests trust.
bool addCertificateAuthorities(const QString &file)
{
    const QList<QSslCertificate> authorities = QSslCertificate::fromPath(file);
    if (authorities.isEmpty()) {
        err() << "kestrix-cli: \"" << file << "\" holds no PEM certificate" << Qt::endl;
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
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
    const QCommandLineOption keyOption(
        QStringLiteral("trusted-key"),
        QStringLiteral("Also trust packages signed by this public key. Repeatable."),
        QStringLiteral("FILE.pub"));
    const QCommandLineOption caOption(
        QStringLiteral("ca"),
        QStringLiteral("Also trust the certificate authorities of this PEM file for https."),
        QStringLiteral("FILE.pem"));
    parser.addOptions({serverOption, yesOption, keyOption, caOption});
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
    QList<QByteArray> trustedKeys = BuiltInTrustedKeys();
    if (!readTrustedKeys(parser.values(keyOption), &trustedKeys))
        return 1;
    for (const QString &file : parser.values(caOption)) {
        if (!addCertificateAuthorities(file))
            return 1;
    }
    const QString contentPath = QFileInfo(positional[0]).absoluteFilePath();
    Database content;
    if (!openExistingContent(content, contentPath, Database::Mode::ReadWrite))
        return 1;
    if (!server.endsWith(QLatin1Char('/')))
        server += QLatin1Char('/');
    const QString folder = QFileInfo(contentPath).absolutePath();
    ConsoleProgress progress;
    UpdateConversation conversation(
        UpdateTarget{content, contentPath, folder, folder + QStringLiteral("/AIMIMAGES")},
        progress);
    QObject::connect(&conversation, &UpdateConversation::noticeShown, &conversation, &printNotice);
    // Installs the updates with --yes; goes on with the data update when a newer program is
    // announced.
    QObject::connect(&conversation, &UpdateConversation::questionAsked, &conversation,
                     [&conversation, yes](UpdateQuestion question, const Notice &message) {
                         printNotice(message);
                         const UpdateAnswer answer =
                             question == UpdateQuestion::InstallUpdates && yes ? UpdateAnswer::Yes
                                                                               : UpdateAnswer::No;
                         QTimer::singleShot(0, &conversation, [&conversation, answer] {
                             conversation.answer(answer);
                         });
                     });
    conversation.setServiceUrl(QUrl(server));
    conversation.setTrustedKeys(trustedKeys);
    UpdateResult result = UpdateResult::Failed;
    QObject::connect(&conversation, &UpdateConversation::finished, &conversation,
                     [&result](UpdateResult r) {
                         result = r;
                         QCoreApplication::exit(0);
                     });
    StopSignals stop;
    if (stop.notifier()) {
        QObject::connect(stop.notifier(), &QSocketNotifier::activated, &conversation,
                         [&conversation] {
                             StopSignals::drain();
                             err() << "kestrix-cli: stopping the update" << Qt::endl;
                             conversation.cancel();
                         });
    }
    QTimer::singleShot(0, &conversation, &UpdateConversation::start);
    QCoreApplication::exec();
    if (StopSignals::received() != 0) {
        err() << "kestrix-cli: the update was stopped; the content was not changed" << Qt::endl;
        return 128 + StopSignals::received();
    }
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
    case UpdateResult::LeaveForNewVersion:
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
    const QCommandLineOption diffOption(
        QStringLiteral("diff"),
        QStringLiteral("Print how the item CITATION changed, word by word: removed words as "
                       "[-...-], added words as {+...+}."),
        QStringLiteral("CITATION"));
    parser.addOption(diffOption);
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
    if (parser.isSet(diffOption)) {
        const QString citation = parser.value(diffOption);
        const std::optional<UpdateChange> change = FindChange(*changes, citation);
        const std::optional<ChangedText> text =
            change ? ReadChangedText(db, change->corpus, change->citation) : std::nullopt;
        if (!text) {
            err() << "kestrix-cli: \"" << citation
                  << "\" did not change in the last update (or its old text was not kept)"
                  << Qt::endl;
            return 1;
        }
        out() << change->citation << " (" << ChangeKindText(change->kind) << ")" << Qt::endl;
        const std::optional<std::vector<DiffPiece>> pieces =
            BoundedWordDiff(text->before, text->after);
        if (!pieces)
            out() << TooLargeToCompareText() << Qt::endl;
        out() << WordDiffText(pieces ? *pieces : WholeTextPieces(text->before, text->after))
              << Qt::endl;
        return 0;
    }
    out() << "Data version: " << GetDataVersion(db) << Qt::endl;
    if (changes->empty())
        out() << "The last update changed nothing." << Qt::endl;
    if (LastUpdateWasFirstDataSet(db)) {
        out() << FirstDataSetSummary(*changes) << Qt::endl;
        return 0;
    }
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
    RecoverInterruptedUpdate(path);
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

int pageCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Prints the page the reader shows for TARGET, a tree key or a citation, "
                       "as HTML or as text."));
    const QCommandLineOption textOption(QStringLiteral("text"),
                                        QStringLiteral("Print the page's text, not its HTML."));
    parser.addOption(textOption);
    parser.addPositionalArgument(QStringLiteral("CONTENT"),
                                 QStringLiteral("The content database."));
    parser.addPositionalArgument(
        QStringLiteral("TARGET"),
        QStringLiteral("A tree key (FARTOP) or a citation (91.103, \"AIM 4-1-20\")."));
    if (const std::optional<int> status = parseCommand(parser, QStringLiteral("page"), arguments))
        return *status;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2)
        return commandUsage(QStringLiteral("page"),
                            QStringLiteral("page takes CONTENT and TARGET"));
    return cli::PageCommand(positional[0], positional[1], parser.isSet(textOption), out(), err());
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
    {"import", "UPDATE CONTENT [--stamp STAMP] [--images DIR] [--trusted-key FILE.pub]",
     "Imports an update database (or a zip archive holding one) into the\n"
     "content database CONTENT, creating it when missing, and records the data\n"
     "version. AIM figures go to DIR (default: AIMIMAGES beside CONTENT). With\n"
     "--trusted-key the zip package must be signed by that key, and its signed\n"
     "data version is recorded.",
     importCommand},
    {"update", "CONTENT --server URL [--yes] [--trusted-key FILE.pub] [--ca FILE.pem]",
     "Asks the update service at URL (http or https) for newer data and, with\n"
     "--yes, downloads and imports it as the reader does; prints \"up to date\"\n"
     "or \"updated to STAMP\". Packages must be signed by a key built into the\n"
     "program or named by --trusted-key (repeatable); --ca adds certificate\n"
     "authorities for https.",
     updateCommand},
    {"changes", "CONTENT [--diff CITATION]",
     "Prints what the last update added, changed or removed: per corpus the\n"
     "counts, then each item's change, citation, title and tree key; with\n"
     "--diff, how one item changed, word by word ([-removed-] {+added+}).",
     changesCommand},
    {"stats", "CONTENT", "Prints the rows of each table and the data version.", statsCommand},
    {"create", "CONTENT",
     "Creates an empty content database; an existing file must be empty or a\n"
     "content database already.",
     createCommand},
    {"search", "CONTENT TEXT [--json]",
     "Searches FAR, AIM, the Pilot/Controller Glossary and the glossaries of\n"
     "CONTENT as the reader's search box does and prints the pages TEXT cites,\n"
     "then per corpus the number of hits and each hit's citation, title and\n"
     "excerpt; with --json as one JSON object.",
     searchCommand},
    {"page", "CONTENT TARGET [--text]",
     "Prints the page the reader shows for TARGET, a tree key (FARTOP) or a\n"
     "citation (91.103, \"AIM 4-1-20\", \"Part 43 Appendix D\"): its HTML, or its\n"
     "text with --text.",
     pageCommand},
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
