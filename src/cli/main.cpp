// kestrix-cli: builds and inspects content databases from the command line.

#include "page_command.h"
#include "search_command.h"
#include "store/content_database.h"
#include "updates/glossary_tables.h"
#include "store/database.h"
#include "store/notices.h"
#include "updates/archive.h"
#include "updates/glossary_update.h"
#include "updates/package_signature.h"
#include "updates/update_changes.h"
#include "updates/update_conversation.h"
#include "updates/update_import.h"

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

int usage()
{
    err() << "usage:\n"
             "  kestrix-cli import UPDATE CONTENT [--stamp STAMP] [--images DIR]\n"
             "                   [--trusted-key FILE.pub]\n"
             "      Imports an update database (or a zip archive holding one) into the content\n"
             "      database CONTENT, creating it when missing, and records the data version.\n"
             "      AIM figures go to DIR (default: AIMIMAGES beside CONTENT). With\n"
             "      --trusted-key the zip package must be signed by that key, and its signed\n"
             "      data version is recorded.\n"
             "  kestrix-cli update CONTENT --server URL [--yes] [--trusted-key FILE.pub]\n"
             "                   [--ca FILE.pem]\n"
             "      Asks the update service at URL (http or https) for newer data and, with\n"
             "      --yes, downloads and imports it as the reader does; prints \"up to date\"\n"
             "      or \"updated to STAMP\". Packages must be signed by a key built into the\n"
             "      program or named by --trusted-key (repeatable); --ca adds certificate\n"
             "      authorities for https.\n"
             "  kestrix-cli changes CONTENT\n"
             "      Prints what the last update added, changed or removed: per corpus the\n"
             "      counts, then each item's change, citation, title and tree key.\n"
             "  kestrix-cli stats CONTENT\n"
             "      Prints the rows of each table and the data version.\n"
             "  kestrix-cli create CONTENT\n"
             "      Creates an empty content database; an existing file must be empty or a\n"
             "      content database already.\n"
             "  kestrix-cli search CONTENT TEXT [--json]\n"
             "      Searches FAR, AIM, the Pilot/Controller Glossary and the glossaries of\n"
             "      CONTENT as the reader's search box does and prints the pages TEXT cites,\n"
             "      then per corpus the number of hits and each hit's citation, title and\n"
             "      excerpt; with --json as one JSON object.\n"
             "  kestrix-cli page CONTENT TARGET [--text]\n"
             "      Prints the page the reader shows for TARGET, a tree key (FARTOP) or a\n"
             "      citation (91.103, \"AIM 4-1-20\", \"Part 43 Appendix D\"): its HTML, or its\n"
             "      text with --text.\n"
          << Qt::flush;
    return 2;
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

int createCommand(const QString &path)
{
    // The schema goes only into a new file, an empty one or a content database.
    const ContentFileCheck target = CheckContentFile(path);
    if (target.kind == ContentFileKind::OtherDatabase ||
        target.kind == ContentFileKind::NotDatabase) {
        err() << "kestrix-cli: \"" << path << "\" is not a content database: it is "
              << target.description << "; nothing was written" << Qt::endl;
        return 1;
    }
    QString error;
    if (!CreateDatabaseFile(path, ContentSchemaSql(), &error)) {
        err() << "kestrix-cli: cannot create \"" << path << "\": " << error << Qt::endl;
        return 1;
    }
    return 0;
}

int importCommand(const QStringList &args)
{
    QString stamp;
    QString imagesFolder;
    QStringList keyFiles;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--stamp") && i + 1 < args.size())
            stamp = args[++i];
        else if (args[i] == QLatin1String("--images") && i + 1 < args.size())
            imagesFolder = args[++i];
        else if (args[i] == QLatin1String("--trusted-key") && i + 1 < args.size())
            keyFiles << args[++i];
        else
            positional << args[i];
    }
    if (positional.size() != 2)
        return usage();
    QList<QByteArray> trustedKeys;
    if (!readTrustedKeys(keyFiles, &trustedKeys))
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
    const ContentFileCheck target = CheckContentFile(contentPath);
    if (target.kind == ContentFileKind::OtherDatabase ||
        target.kind == ContentFileKind::NotDatabase) {
        err() << "kestrix-cli: \"" << contentPath << "\" is not a content database: it is "
              << target.description << "; nothing was written" << Qt::endl;
        return 1;
    }
    if (target.kind != ContentFileKind::ContentDatabase && createCommand(contentPath) != 0)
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

int updateCommand(QStringList args)
{
    const bool yes = args.removeAll(QStringLiteral("--yes")) > 0;
    QString server;
    QStringList keyFiles;
    QStringList authorities;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--server") && i + 1 < args.size())
            server = args[++i];
        else if (args[i] == QLatin1String("--trusted-key") && i + 1 < args.size())
            keyFiles << args[++i];
        else if (args[i] == QLatin1String("--ca") && i + 1 < args.size())
            authorities << args[++i];
        else
            positional << args[i];
    }
    if (positional.size() != 1 || server.isEmpty())
        return usage();
    QList<QByteArray> trustedKeys = BuiltInTrustedKeys();
    if (!readTrustedKeys(keyFiles, &trustedKeys))
        return 1;
    for (const QString &file : authorities) {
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

int changesCommand(const QString &path)
{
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

int statsCommand(const QString &path)
{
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    if (command == QLatin1String("import"))
        return importCommand(args);
    if (command == QLatin1String("update"))
        return updateCommand(args);
    if (command == QLatin1String("changes") && args.size() == 1)
        return changesCommand(args[0]);
    if (command == QLatin1String("stats") && args.size() == 1)
        return statsCommand(args[0]);
    if (command == QLatin1String("create") && args.size() == 1)
        return createCommand(args[0]);
    if (command == QLatin1String("page")) {
        const bool text = args.removeAll(QStringLiteral("--text")) > 0;
        if (args.size() == 2)
            return cli::PageCommand(args[0], args[1], text, out(), err());
    }
    if (command == QLatin1String("search")) {
        const bool json = args.removeAll(QStringLiteral("--json")) > 0;
        if (args.size() == 2)
            return cli::SearchCommand(args[0], args[1], json, out(), err());
    }
    return usage();
}
