#include "update_conversation.h"

#include "app/edition.h"
#include "app/session.h"
#include "archive.h"
#include "package_signature.h"
#include "pages/home_page.h"
#include "store/content_database.h"
#include "store/database.h"
#include "util/user_interface.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QThread>

#include <atomic>

#include <cmath>

namespace kestrix {

namespace {

const QString kUpdateErrorTitle = QStringLiteral("An error occured while updating...");

QString encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QUrl serviceRequest(const QUrl &service, const QString &query)
{
    return QUrl::fromEncoded(service.toEncoded() + "getupdates.asp?" + query.toLatin1(),
                             QUrl::StrictMode);
}

QString archiveIn(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("Updates.zip"));
}

QString unpackFolderIn(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("Updates.unpacked"));
}

} // namespace

void RemoveUpdateLeftovers(const QString &workFolder)
{
    QFile::remove(archiveIn(workFolder));
    QFile::remove(archiveIn(workFolder) + QStringLiteral(".part"));
    QDir(unpackFolderIn(workFolder)).removeRecursively();
}

QUrl DefaultUpdateServiceUrl()
{
    return QUrl(QStringLiteral("http://updates.kestrix.example/"));
}

bool IsValidResponse(const QString &text)
{
    static const char *const markers[] = {"<TITLE>ERROR</TITLE>", "Could not find file",
                                          "SERVICE UNAVAILABLE", "THE PAGE CANNOT BE FOUND",
                                          "INTERNAL SERVER ERROR"};
    if (text.isEmpty())
        return false;
    for (const char *marker : markers) {
        if (text.contains(QLatin1String(marker), Qt::CaseInsensitive))
            return false;
    }
    return true;
}

bool IsPlainFileName(const QString &name)
{
    if (name.isEmpty() || name.size() > 255 || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return name != QLatin1String(".");
}

void ShowUpdateError(UserInterface &ui, int code, const QString &reason)
{
    QString text;
    if (code == 1 || code == 2) {
        text = QStringLiteral("There was an error while attempting to {{WhatDo}} {{What}}. Make "
                              "sure you are connected to the Internet and try again. If the "
                              "problem persists, our servers may be temporarily down. In that "
                              "case, please wait a few hours and try again.");
        text.replace(QLatin1String("{{WhatDo}}"), QLatin1String("update"));
        text.replace(QLatin1String("{{What}}"), QLatin1String("Kestrix's data"));
    } else if (code == 3) {
        text = QStringLiteral(
                   "Uh-oh.. I can't seem to be able to connect to the server at this time.  "
                   "Please make sure you are connected to the Internet and try again.") +
               QStringLiteral("\r\n\r\n") +
               QStringLiteral("If the problem persists, it may be that our servers are "
                              "temporarily down, so please wait a while and try again.") +
               QStringLiteral("\r\n\r\n") +
               QStringLiteral(
                   "However, more likely than not our servers are up.  So, if you're sure you "
                   "are connected to the Internet and are seeing this message, please consider "
                   "whether you have some 'Internet Security' software on your computer that is "
                   "preventing this program from connecting to the Internet.  More often than "
                   "not, we have found that users' problems connecting can be traced to such "
                   "software.  Usually, such software has a place where you can tell it that "
                   "this software is allowed to connect.");
    } else {
        return;
    }
    if (!reason.isEmpty())
        text += QStringLiteral("\r\n\r\nWhat went wrong: ") + reason;
    ui.showMessage(kUpdateErrorTitle, text, MessageIcon::Warning, MessageButtons::Ok);
}

QString NewVersionQuestion(const QString &newestVersion)
{
    return QStringLiteral("Kestrix is about to begin a data updates check.  However, we just "
                          "noticed that you don't seem to have the latest available program "
                          "itself.  We generally recommend that people upgrade to the latest "
                          "version (") +
           newestVersion +
           QStringLiteral(") of the software itself when new versions become avialable.") +
           QStringLiteral("\r\n\r\n") +
           QStringLiteral("To upgrade the software now, please visit ") + ProductWebAddress() +
           QStringLiteral(" and download and install the software from there, as you likely did "
                          "the first time you got the software.  Please overwrite this existing "
                          "installation.  Note: you will need to shut down this running copy of "
                          "Kestrix to install a new version.") +
           QStringLiteral("\r\n\r\n") +
           QStringLiteral("Do you wan to shut down this program now and visit the Kestrix "
                          "homepage where you can download the latest version of the software "
                          "itself?  (Pressing 'no' will perform the requested data update, but "
                          "we really do recommend that you upgrade to the latest software "
                          "version).");
}

QUrl ProgramVersionRequest(const QUrl &service, const QString &programVersion)
{
    return serviceRequest(service, QStringLiteral("ver=") + encoded(programVersion));
}

QUrl DataCheckRequest(const QUrl &service, const QString &dataVersion)
{
    return serviceRequest(service, QStringLiteral("gid=1&gcode=UPD&definitions=1&lu=") +
                                       encoded(dataVersion));
}

QUrl DownloadRequest(const QUrl &service, const QString &fileName)
{
    return serviceRequest(service, QStringLiteral("filename=") + encoded(fileName));
}

QUrl ReleaseRequest(const QUrl &service, const QString &fileName)
{
    return serviceRequest(service, QStringLiteral("del=") + encoded(fileName));
}

UpdateTarget UpdateTarget::of(Session &session)
{
    return UpdateTarget{session.database(), session.contentDatabasePath(), session.dataFolder(),
                        session.aimImagesFolder()};
}

// An import on its worker thread. Whatever it asks of the window or the user runs on the
// conversation's thread while the worker waits; once the conversation is gone (abandoned), the
// worker gets default answers and a Cancel and finishes on its own.
struct UpdateConversation::ImportJob
{
    UpdateConversation *conversation = nullptr;
    QString contentPath;
    QString unpacked;
    QString stamp;
    QString aimImagesFolder;
    std::atomic<bool> abandoned{false};
    ImportOutcome outcome = ImportOutcome::Failed;

    // Runs f on the conversation's thread and waits for it, unless the conversation is gone.
    template <typename F> void onConversation(const std::shared_ptr<ImportJob> &job, F f)
    {
        if (abandoned)
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [job, &f] {
                if (!job->abandoned)
                    f(*job->conversation);
            },
            Qt::BlockingQueuedConnection);
    }
};

class UpdateConversation::ImportProgress : public UpdateProgress
{
public:
    explicit ImportProgress(std::shared_ptr<ImportJob> job) : m_job(std::move(job)) {}
    void showProgressControls(bool visible) override
    {
        m_job->onConversation(m_job, [visible](UpdateConversation &c) {
            c.m_progress.showProgressControls(visible);
        });
    }
    void setCaption(const QString &caption) override
    {
        m_job->onConversation(
            m_job, [&caption](UpdateConversation &c) { c.m_progress.setCaption(caption); });
    }
    void setProgress(int value) override
    {
        m_job->onConversation(m_job,
                              [value](UpdateConversation &c) { c.m_progress.setProgress(value); });
    }
    bool cancelRequested() const override
    {
        bool cancel = true;
        m_job->onConversation(m_job, [&cancel](UpdateConversation &c) { cancel = c.cancelled(); });
        return cancel;
    }

private:
    std::shared_ptr<ImportJob> m_job;
};

class UpdateConversation::ImportInterface : public UserInterface
{
public:
    explicit ImportInterface(std::shared_ptr<ImportJob> job) : m_job(std::move(job)) {}
    MessageAnswer showMessage(const QString &title, const QString &text, MessageIcon icon,
                              MessageButtons buttons) override
    {
        MessageAnswer answer =
            buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
        m_job->onConversation(m_job, [&](UpdateConversation &c) {
            answer = c.m_ui.showMessage(title, text, icon, buttons);
        });
        return answer;
    }
    // The import never ends the program; the conversation's thread decides about that.
    void endProgram(int exitCode) override { Q_UNUSED(exitCode); }

private:
    std::shared_ptr<ImportJob> m_job;
};

UpdateConversation::UpdateConversation(const UpdateTarget &target, UpdateProgress &progress,
                                       UserInterface &ui, QObject *parent)
    : QObject(parent), m_target(target), m_progress(progress), m_ui(ui),
      m_service(DefaultUpdateServiceUrl()), m_trustedKeys(BuiltInTrustedKeys())
{
    if (!m_target.workFolder.endsWith(QLatin1Char('/')))
        m_target.workFolder += QLatin1Char('/');
}

UpdateConversation::~UpdateConversation()
{
    // A running import finishes on its own: it sees a Cancel at its next checkpoint and rolls
    // back.
    if (m_job)
        m_job->abandoned = true;
    m_request.reset();
    removeDownloads();
}

QString UpdateConversation::archivePath() const
{
    return archiveIn(m_target.workFolder);
}

QString UpdateConversation::unpackFolder() const
{
    return unpackFolderIn(m_target.workFolder);
}

void UpdateConversation::removeDownloads()
{
    RemoveUpdateLeftovers(m_target.workFolder);
}

bool UpdateConversation::cancelled() const
{
    return m_cancel || m_progress.cancelRequested();
}

void UpdateConversation::cancel()
{
    if (!m_running)
        return;
    m_cancel = true;
    if (m_request)
        m_request->abort();
}

void UpdateConversation::send(const QUrl &url, void (UpdateConversation::*next)(),
                              const QString &savePath, qint64 expectedSize)
{
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
        UseSystemProxy(*m_network);
    }
    // The previous request may be the one whose finished() got us here.
    if (m_request)
        m_request.release()->deleteLater();
    m_request = std::make_unique<HttpRequest>(*m_network);
    m_request->setStallTimeout(m_stallTimeout);
    connect(m_request.get(), &HttpRequest::finished, this, next);
    if (!savePath.isEmpty()) {
        connect(m_request.get(), &HttpRequest::progress, this,
                [this](double fraction, const QString &caption) {
                    m_progress.setProgress(int(std::lround(fraction * 100)));
                    m_progress.setCaption(caption);
                });
    }
    m_request->start(url, savePath, expectedSize);
}

void UpdateConversation::setBusy(bool busy)
{
    if (busy != m_busy)
        m_ui.setBusyCursor(busy);
    m_busy = busy;
}

void UpdateConversation::start()
{
    if (m_running)
        return;
    m_running = true;
    m_cancel = false;
    m_declined = false;
    m_downloadStatus = HttpStatus::Done;
    m_fileName.clear();
    m_stamp.clear();
    m_size = 0;
    m_refusal.clear();
    removeDownloads();
    m_progress.setCaption(QStringLiteral("Checking for updates, please wait ...\r\n"));
    send(ProgramVersionRequest(m_service, ProgramVersion()),
         &UpdateConversation::programVersionAnswered);
}

void UpdateConversation::programVersionAnswered()
{
    if (cancelled())
        return finish(UpdateResult::Cancelled);
    // A failed version request counts as no newer program.
    const QString body = m_request->text();
    if (m_request->status() == HttpStatus::Done && IsValidResponse(body) &&
        body.toLower() != QLatin1String("nodata")) {
        const QStringList fields = body.split(QLatin1Char(';'));
        if (fields.size() >= 3 && fields.at(1).trimmed() != ProgramVersion()) {
            const MessageAnswer answer = m_ui.showMessage(
                QStringLiteral("New program version"), NewVersionQuestion(fields.at(1).trimmed()),
                MessageIcon::Warning, MessageButtons::YesNoCancel);
            if (answer == MessageAnswer::Yes) {
                m_ui.openWithSystem(ProductWebAddress());
                m_ui.endProgram(0);
                return finish(UpdateResult::Declined);
            }
            if (answer != MessageAnswer::No)
                return finish(UpdateResult::Declined);
        }
    }
    checkData();
}

void UpdateConversation::checkData()
{
    send(DataCheckRequest(m_service, GetDataVersion(m_target.database)),
         &UpdateConversation::dataCheckAnswered);
}

void UpdateConversation::dataCheckAnswered()
{
    if (cancelled())
        return finish(UpdateResult::Cancelled);
    HttpStatus status = m_request->status();
    const QString body = m_request->text();
    QString reason = m_request->reason();
    if (status == HttpStatus::Done && !IsValidResponse(body)) {
        status = HttpStatus::Unusable;
        reason = QStringLiteral("the service's answer to the check is empty or an error page");
    }
    if (status != HttpStatus::Done) {
        ShowUpdateError(m_ui, int(status), reason);
        return finish(UpdateResult::Failed);
    }
    const QString lower = body.toLower();
    if (lower == QLatin1String("nodata") || lower == QLatin1String("notready")) {
        m_progress.setCaption(QStringLiteral("Good news!  Your Kestrix data is up to date!") +
                              QStringLiteral("\r\n") +
                              QStringLiteral("There are no changs to the data available since "
                                             "your last update."));
        return finish(UpdateResult::UpToDate);
    }
    const QStringList lines = body.split(QStringLiteral("\r\n"));
    if (lines.size() != 3) {
        ShowUpdateError(m_ui, 3,
                        QStringLiteral("the service's answer to the check has %1 lines, not 3")
                            .arg(lines.size()));
        return finish(UpdateResult::Failed);
    }
    m_fileName = lines.at(0);
    m_stamp = lines.at(1).trimmed();
    const double size = ValOfText(lines.at(2));
    m_size = size > 0 && size < 4294967296.0 ? std::llround(size) : 0;
    // The name becomes a path and the stamp the stored data version: both must be what they
    // claim to be, and an archive has bytes. A prepared archive is still released.
    if (!IsPlainFileName(m_fileName)) {
        ShowUpdateError(m_ui, 3,
                        QStringLiteral("the service named the file \"%1\", which is not a plain "
                                       "file name")
                            .arg(m_fileName.left(200)));
        return finish(UpdateResult::Failed);
    }
    // No rollback and no freeze: an offer older than the content, or from the future, is
    // refused before anything is downloaded. The signature checks the stamp again.
    const std::optional<QString> stampRefused = CheckOfferedStamp(
        m_stamp, GetDataVersion(m_target.database), QDateTime::currentDateTime());
    if (stampRefused || m_size <= 0) {
        m_refusal = QStringLiteral("the service offered a package that was refused: %1")
                        .arg(stampRefused ? *stampRefused
                                          : QStringLiteral("it announced no size"));
        m_downloadStatus = HttpStatus::Unusable;
        return send(ReleaseRequest(m_service, m_fileName),
                    &UpdateConversation::releasedAfterDownload);
    }
    const MessageAnswer answer = m_ui.showMessage(
        QStringLiteral("Updates are available"),
        QStringLiteral("Updates to Kestrix are available.") + QStringLiteral("\r\n") +
            QStringLiteral("Do you want to download and install these updates now?"),
        MessageIcon::Question, MessageButtons::YesNo);
    if (answer != MessageAnswer::Yes) {
        m_declined = true;
        return send(ReleaseRequest(m_service, m_fileName),
                    &UpdateConversation::releasedAfterDownload);
    }
    setBusy(true);
    m_progress.showProgressControls(true);
    m_progress.setProgress(0);
    send(DownloadRequest(m_service, m_fileName), &UpdateConversation::downloaded, archivePath(),
         m_size);
}

void UpdateConversation::downloaded()
{
    setBusy(false);
    m_downloadStatus = m_request->status();
    m_refusal = m_request->reason();
    if (m_downloadStatus == HttpStatus::Done && !IsValidResponse(m_request->text())) {
        m_downloadStatus = HttpStatus::Unusable;
        m_refusal = QStringLiteral("the download is empty or an error page");
    }
    if (m_downloadStatus != HttpStatus::Done)
        QFile::remove(archivePath());
    // The service discards the archive it prepared, whatever became of the download.
    send(ReleaseRequest(m_service, m_fileName), &UpdateConversation::releasedAfterDownload);
}

void UpdateConversation::releasedAfterDownload()
{
    if (m_declined)
        return finish(UpdateResult::Declined);
    if (cancelled())
        return finish(UpdateResult::Cancelled);
    if (m_downloadStatus != HttpStatus::Done) {
        ShowUpdateError(m_ui, int(m_downloadStatus), m_refusal);
        return finish(UpdateResult::Failed);
    }
    importDownload();
}

void UpdateConversation::importDownload()
{
    // Unpacked into a folder of its own: whatever the archive's member is called, it cannot
    // take the place of a file of the data folder.
    QString error;
    QByteArray signature;
    QDir(unpackFolder()).removeRecursively();
    QString unpacked;
    if (QDir().mkpath(unpackFolder()))
        unpacked = UnzipUpdateArchive(archivePath(), unpackFolder(), &error, &signature);
    else
        error = QStringLiteral("the folder \"%1\" cannot be created").arg(unpackFolder());
    QFile::remove(archivePath());
    if (unpacked.isEmpty()) {
        ShowUpdateError(m_ui, 3, QStringLiteral("the downloaded package was refused: %1").arg(error));
        return finish(UpdateResult::Failed);
    }
    // Nothing of a package is read before a trusted key has vouched for it.
    if (const std::optional<QString> untrusted =
            VerifyUpdateSignature(signature, unpacked, m_stamp, m_trustedKeys)) {
        ShowUpdateError(m_ui, 3,
                        QStringLiteral("the downloaded package was refused: %1").arg(*untrusted));
        return finish(UpdateResult::Failed);
    }
    // The worker opens the content database itself; this connection waits closed.
    m_target.database.close();
    m_job = std::make_shared<ImportJob>();
    m_job->conversation = this;
    m_job->contentPath = m_target.contentPath;
    m_job->unpacked = unpacked;
    m_job->stamp = m_stamp;
    m_job->aimImagesFolder = m_target.aimImagesFolder;
    QThread *worker = QThread::create([job = m_job] {
        ImportInterface ui(job);
        Database content;
        if (!content.open(job->contentPath, Database::Mode::ReadWrite)) {
            ShowErrorBox(ui, QStringLiteral("The content database \"%1\" could not be opened: %2")
                                 .arg(job->contentPath, content.lastError()));
            return;
        }
        ImportProgress progress(job);
        job->outcome = ImportUpdateDatabase(content, job->unpacked, job->stamp,
                                            job->aimImagesFolder, progress, ui);
    });
    connect(worker, &QThread::finished, this, [this, job = m_job] {
        if (m_job == job)
            imported(job->outcome);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void UpdateConversation::imported(ImportOutcome outcome)
{
    m_job.reset();
    QDir(unpackFolder()).removeRecursively();
    // The import is committed or rolled back; a compaction that fails leaves the file as it is.
    if (outcome == ImportOutcome::Imported)
        CompactDatabaseFile(m_target.contentPath, true, m_ui);
    if (!m_target.database.open(m_target.contentPath, Database::Mode::ReadWrite))
        ShowErrorBox(m_ui, QStringLiteral("The content database \"%1\" could not be opened "
                                          "again: %2")
                               .arg(m_target.contentPath, m_target.database.lastError()));
    if (outcome == ImportOutcome::Cancelled)
        return finish(UpdateResult::Cancelled);
    finish(outcome == ImportOutcome::Imported ? UpdateResult::Updated : UpdateResult::Failed);
}

void UpdateConversation::finish(UpdateResult result)
{
    setBusy(false);
    m_progress.showProgressControls(false);
    removeDownloads();
    m_running = false;
    emit finished(result);
}

} // namespace kestrix
