/*
 * Runs an update installation on a worker thread. start creates a fresh cancel flag and an
 * InstallRelay, then a QThread whose body calls install with a RelayProgress that turns each
 * progress call into a relay signal; these reach the installer's thread queued and are emitted
 * again there. install goes through unpacking, signature and stamp checks, a probe, optional
 * creation of the content file, the import and an optional compaction, and returns at the first
 * refusal with its step and reason. The flag is shared, so it outlives an installer destroyed
 * mid-run.
 */
#include "package_installer.h"

#include "archive.h"
#include "glossary_tables.h"
#include "glossary_update.h"
#include "package_signature.h"
#include "store/content_database.h"
#include "store/database.h"

#include <QDateTime>
#include <QDir>
#include <QThread>

namespace kestrix {

// Carries the installation's reports from its worker thread to the installer's: created on the
// installer's thread and moved to the worker, which emits and finally deletes it. Its
// connections end with the installer, so an installer that is gone hears nothing.
class InstallRelay : public QObject
{
    Q_OBJECT
signals:
    void controlsShown(bool visible);
    void captionChanged(const QString &caption);
    void progressChanged(int percent);
    void done(const kestrix::InstallResult &result);
};

namespace {

// Emits on the relay, which lives on the worker, so the installer's slots run on their own thread;
// cancelRequested reads the shared flag on every call.
class RelayProgress : public UpdateProgress
{
public:
    RelayProgress(InstallRelay &relay, const std::atomic<bool> &cancel)
        : m_relay(relay), m_cancel(cancel)
    {
    }
    void showProgressControls(bool visible) override { emit m_relay.controlsShown(visible); }
    void setCaption(const QString &caption) override { emit m_relay.captionChanged(caption); }
    void setProgress(int value) override { emit m_relay.progressChanged(value); }
    bool cancelRequested() const override { return m_cancel; }

private:
    InstallRelay &m_relay;
    const std::atomic<bool> &m_cancel;
};

// Removes the unpack folder on every path out of the installation.
class UnpackFolder
{
public:
    // The folder is removed on construction too, so leftovers of an earlier run are not taken for
    // this package's files.
    explicit UnpackFolder(const QString &path) : m_path(path) { QDir(m_path).removeRecursively(); }
    ~UnpackFolder() { QDir(m_path).removeRecursively(); }
    UnpackFolder(const UnpackFolder &) = delete;
    UnpackFolder &operator=(const UnpackFolder &) = delete;

private:
    QString m_path;
};

// Why the file cannot be read as an update database, or nothing when it can.
std::optional<QString> probeUpdateDatabase(const QString &path)
{
    Database probe;
    if (!probe.open(path, Database::Mode::ReadOnly))
        return probe.lastError();
    if (!probe.tableExists(QStringLiteral("BINARYDATA")))
        return QStringLiteral("it has no BINARYDATA table");
    return std::nullopt;
}

InstallResult install(const InstallRequest &request, UpdateProgress &progress,
                      const std::atomic<bool> &cancel)
{
    InstallResult result;
    result.stamp = request.stamp;
    // Both helpers fill result and return a copy, so an early return carries the stamp and step
    // reached so far; stop leaves outcome Failed, cancelled leaves failure None.
    const auto stop = [&result](InstallStep step, UpdateFailure failure, const QString &reason) {
        result.step = step;
        result.failure = failure;
        result.reason = reason;
        return result;
    };
    const auto cancelled = [&result](InstallStep step) {
        result.step = step;
        result.outcome = ImportOutcome::Cancelled;
        return result;
    };

    // Unpacked into a folder of its own: whatever the archive's member is called, it cannot
    // take the place of a file of the data folder.
    const UnpackFolder unpack(request.unpackFolder);
    QString database = request.package;
    QByteArray signature;
    // A name not ending in .zip, in any letter case, is used as the database directly with an
    // empty signature, which a required signature check refuses as unsigned.
    if (request.package.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
        if (!QDir().mkpath(request.unpackFolder))
            return stop(
                InstallStep::Unpack, UpdateFailure::Refused,
                QStringLiteral("the folder \"%1\" cannot be created").arg(request.unpackFolder));
        QString error;
        database = UnzipUpdateArchive(request.package, request.unpackFolder, &error, &signature);
        // An empty path means the unpacking failed, with error as the reason.
        if (database.isEmpty())
            return stop(InstallStep::Unpack, UpdateFailure::Refused, error);
    }
    // Up to the probe nothing has been written, so a cancel here only needs the unpack folder
    // removed, which its destructor does.
    if (cancel)
        return cancelled(InstallStep::Unpack);

    // Nothing of a package is read before a trusted key has vouched for it.
    if (request.requireSignature) {
        QString why;
        const std::optional<SignedStatement> statement =
            VerifySignatureText(signature, request.trustedKeys, &why);
        // With no requested stamp, the signed one is taken, so the full check below compares the
        // database with the stamp it was signed for; a given stamp must equal the signed one.
        if (statement && result.stamp.isEmpty())
            result.stamp = statement->stamp;
        // When the text itself fails, why holds the reason; otherwise the text is checked again
        // together with the database's SHA-256 and the stamp.
        const std::optional<QString> untrusted =
            statement
                ? VerifyUpdateSignature(signature, database, result.stamp, request.trustedKeys)
                : why;
        if (untrusted)
            return stop(InstallStep::Verify, UpdateFailure::Refused, *untrusted);
    }
    if (request.refuseStaleStamp) {
        // current stays empty when the content file is not a content database or cannot be opened.
        QString current;
        if (Database present;
            CheckContentFile(request.contentPath).kind == ContentFileKind::ContentDatabase &&
            present.open(request.contentPath, Database::Mode::ReadOnly))
            current = GetDataVersion(present);
        if (const std::optional<QString> refused =
                CheckOfferedStamp(result.stamp, current, QDateTime::currentDateTime()))
            return stop(InstallStep::Verify, UpdateFailure::Refused, *refused);
    }
    // Reached only when neither the request nor a signature gave a stamp; the present moment is
    // written month first, with seconds.
    if (result.stamp.isEmpty())
        result.stamp = QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"));
    // The probe comes after verification, so an unverified database is never opened here.
    if (const std::optional<QString> unreadable = probeUpdateDatabase(database))
        return stop(InstallStep::Probe, UpdateFailure::Refused, *unreadable);
    if (cancel)
        return cancelled(InstallStep::Probe);

    if (request.createContent) {
        // Another database or a non-database is refused untouched; an existing content database is
        // kept; any other kind of file is created with the schema.
        const ContentFileCheck target = CheckContentFile(request.contentPath);
        if (target.kind == ContentFileKind::OtherDatabase ||
            target.kind == ContentFileKind::NotDatabase)
            return stop(InstallStep::Create, UpdateFailure::General,
                        QStringLiteral("it is %1; nothing was written").arg(target.description));
        QString error;
        if (target.kind != ContentFileKind::ContentDatabase &&
            !CreateDatabaseFile(request.contentPath, ContentSchemaSql(), &error))
            return stop(InstallStep::Create, UpdateFailure::General, error);
    }
    Notices notices;
    {
        // Scoped so the connection object is destroyed before the compaction works on the file.
        Database content;
        if (!content.open(request.contentPath, Database::Mode::ReadWrite))
            return stop(InstallStep::Open, UpdateFailure::General, content.lastError());
        if (request.createContent)
            DefineDefinitionTables(content, notices);
        // Set before the import, so a failed or cancelled import is reported as Import with its
        // details in notices.
        result.step = InstallStep::Import;
        result.outcome = ImportUpdateDatabase(content, database, result.stamp,
                                              request.aimImagesFolder, progress, notices);
    }
    // The import is committed or rolled back; a compaction that fails leaves the file as it is.
    QString error;
    // Compaction follows only a committed import; its failure becomes a warning notice and outcome
    // stays Imported.
    if (result.outcome == ImportOutcome::Imported && request.compact &&
        !CompactDatabaseFile(request.contentPath, true, &error))
        notices.add(QStringLiteral("KESTRIX"), error, NoticeIcon::Warning);
    result.notices = notices.messages;
    return result;
}

} // namespace

PackageInstaller::PackageInstaller(QObject *parent) : QObject(parent)
{
    // Lets InstallResult travel in the queued done signal across threads.
    qRegisterMetaType<InstallResult>();
}

PackageInstaller::~PackageInstaller()
{
    // A running installation sees the Cancel at its next checkpoint and rolls back on its own.
    if (m_cancel)
        *m_cancel = true;
}

void PackageInstaller::start(const InstallRequest &request)
{
    // A second start while running is dropped, and no finished signal comes for it.
    if (m_running)
        return;
    m_running = true;
    // A fresh flag per run, so a cancel of an earlier run cannot reach this one; the worker holds
    // its own shared_ptr copy.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    auto *relay = new InstallRelay;
    connect(relay, &InstallRelay::controlsShown, this, &PackageInstaller::progressControlsShown);
    connect(relay, &InstallRelay::captionChanged, this, &PackageInstaller::captionChanged);
    connect(relay, &InstallRelay::progressChanged, this, &PackageInstaller::progressChanged);
    connect(relay, &InstallRelay::done, this, [this](const InstallResult &result) {
        m_running = false;
        emit finished(result);
    });
    // request is captured by value, so the caller's object may change after start returns.
    QThread *worker = QThread::create([relay, request, cancel = m_cancel] {
        RelayProgress progress(*relay, *cancel);
        const InstallResult result = install(request, progress, *cancel);
        emit relay->done(result);
        delete relay;
    });
    // Moved before the thread starts, so the relay belongs to the worker when install emits
    // through it and is deleted there.
    relay->moveToThread(worker);
    // The QThread object deletes itself once its body has returned.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void PackageInstaller::cancel()
{
    // Only sets the flag; install notices it at its next checkpoint.
    if (m_cancel)
        *m_cancel = true;
}

} // namespace kestrix

#include "package_installer.moc"
