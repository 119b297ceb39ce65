#pragma once

#include "store/notices.h"
#include "update_failure.h"
#include "update_import.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace kestrix {

// What to install and where.
struct InstallRequest
{
    // A zip package, or (a name not ending in ".zip") an update database taken as it is.
    QString package;
    // The folder the package is unpacked into: emptied first, removed at the end.
    QString unpackFolder;
    QString contentPath;
    QString aimImagesFolder;
    // The data version to record. Empty: the one the package was signed for, else the present
    // moment.
    QString stamp;
    // A package is installed only when one of these keys signed it for the stamp.
    QList<QByteArray> trustedKeys;
    bool requireSignature = true;
    // The stamp must be later than the data version of the content file (when it has one) and
    // not more than a day ahead of the present moment (CheckOfferedStamp): a package neither
    // rolls the content back nor freezes it with a date to come.
    bool refuseStaleStamp = false;
    // A missing or empty content file is created with the schema, and missing glossary tables
    // are defined.
    bool createContent = false;
    // The content file is compacted after a committed import.
    bool compact = false;
};

// The step an installation stopped at.
enum class InstallStep
{
    Unpack, // the package is no zip archive of an update database
    Verify, // the signature is missing, foreign or not over this database and stamp, or the
            // stamp is not later than the content's or lies in the future
    Probe,  // the update database cannot be read or has no BINARYDATA table
    Create, // the missing content file could not be created
    Open,   // the content database could not be opened
    Import, // the import ran: it was committed, cancelled or failed (see notices)
};

struct InstallResult
{
    ImportOutcome outcome = ImportOutcome::Failed;
    InstallStep step = InstallStep::Unpack;
    // Refused when the package was refused (Unpack, Verify, Probe), General when the content
    // file could not be made or opened, None otherwise.
    UpdateFailure failure = UpdateFailure::None;
    // What went wrong, in words, when the step is not Import.
    QString reason;
    // The data version recorded (or that would have been).
    QString stamp;
    // What the import and the compaction have to tell the user, in order.
    QList<Notice> notices;
};

// Unpacks, verifies and imports an update package into the content database as one unit, on
// a worker thread with its own database connection. It reports by queued signals and reads an
// atomic cancel flag at its checkpoints: a Cancel or a failure leaves the content, the pictures
// and the data version as they were. Nothing of a package is read before a trusted key has
// vouched for it (when a signature is required). Destroyed while working, it cancels: the
// worker rolls back and ends on its own.
class PackageInstaller : public QObject
{
    Q_OBJECT
public:
    explicit PackageInstaller(QObject *parent = nullptr);
    ~PackageInstaller() override;

    // Starts the installation; finished() follows once. Ignored while one is running.
    void start(const InstallRequest &request);
    // Stops the installation at its next checkpoint; finished() says Cancelled.
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    void progressControlsShown(bool visible);
    void captionChanged(const QString &caption);
    // The share done, 0 to 100.
    void progressChanged(int percent);
    void finished(const kestrix::InstallResult &result);

private:
    std::shared_ptr<std::atomic<bool>> m_cancel;
    bool m_running = false;
};

} // namespace kestrix

Q_DECLARE_METATYPE(kestrix::InstallResult)
