#include "update_conversation.h"

#include "util/product.h"

#include "archive.h"
#include "package_signature.h"
#include "store/content_database.h"
#include "store/database.h"
#include "util/product.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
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
    return QUrl(product::UpdateServiceAddress());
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

std::optional<Notice> UpdateErrorNotice(int code, const QString &reason)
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
        return std::nullopt;
    }
    if (!reason.isEmpty())
        text += QStringLiteral("\r\n\r\nWhat went wrong: ") + reason;
    return Notice{kUpdateErrorTitle, text, NoticeIcon::Warning};
}

Notice UpdateRefusalNotice(const QString &reason)
{
    return Notice{kUpdateErrorTitle,
                  QStringLiteral("The update was refused, so your data was not changed.") +
                      QStringLiteral("\r\n\r\nWhy it was refused: ") + reason,
                  NoticeIcon::Warning};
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
           QStringLiteral("To upgrade the software now, please visit ") + product::WebAddress() +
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

// Carries the import's progress from its worker thread to the conversation's: the worker emits,
// the conversation receives through queued connections. It lives on the conversation's thread.
class ImportRelay : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void controlsShown(bool visible);
    void captionChanged(const QString &caption);
    void progressChanged(int value);
};

// An import on its worker thread. It never waits for the conversation: progress goes out as
// signals, a Cancel comes in through the atomic flag, and what it has to tell the user is
// collected for the conversation to show once it is done. Once the conversation is gone
// (abandoned), the flag is set and the worker rolls back and finishes on its own.
struct UpdateConversation::ImportJob
{
    QString contentPath;
    QString unpacked;
    QString stamp;
    QString aimImagesFolder;
    std::atomic<bool> cancel{false};
    std::unique_ptr<ImportRelay, void (*)(ImportRelay *)> relay{
        new ImportRelay, [](ImportRelay *relay) { relay->deleteLater(); }};
    ImportOutcome outcome = ImportOutcome::Failed;
    Notices notices;
};

class UpdateConversation::ImportProgress : public UpdateProgress
{
public:
    explicit ImportProgress(std::shared_ptr<ImportJob> job) : m_job(std::move(job)) {}
    void showProgressControls(bool visible) override { emit m_job->relay->controlsShown(visible); }
    void setCaption(const QString &caption) override { emit m_job->relay->captionChanged(caption); }
    void setProgress(int value) override { emit m_job->relay->progressChanged(value); }
    bool cancelRequested() const override { return m_job->cancel; }

private:
    std::shared_ptr<ImportJob> m_job;
};

UpdateConversation::UpdateConversation(const UpdateTarget &target, UpdateProgress &progress,
                                       QObject *parent)
    : QObject(parent), m_target(target), m_progress(progress), m_service(DefaultUpdateServiceUrl()),
      m_trustedKeys(BuiltInTrustedKeys())
{
    qRegisterMetaType<Notice>();
    if (!m_target.workFolder.endsWith(QLatin1Char('/')))
        m_target.workFolder += QLatin1Char('/');
}

UpdateConversation::~UpdateConversation()
{
    // A running import finishes on its own: it sees a Cancel at its next checkpoint and rolls
    // back.
    if (m_job)
        m_job->cancel = true;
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
    if (m_job)
        m_job->cancel = true;
    if (m_request)
        m_request->abort();
    // A question still open is answered with a Cancel.
    if (m_question)
        answer(UpdateAnswer::Cancel);
}

void UpdateConversation::ask(UpdateQuestion question, const Notice &message)
{
    m_question = question;
    emit questionAsked(question, message);
}

QString OfferDetails(qint64 size, const QString &offeredStamp, const QString &presentVersion,
                     const QLocale &locale)
{
    const auto dateOf = [&locale](const QString &stamp) {
        const QDateTime when = ParseDataVersion(stamp);
        return when.isValid() ? locale.toString(when.date(), QLocale::LongFormat)
                              : QStringLiteral("unknown");
    };
    return QStringLiteral("New data: %1 (%2 to download)\r\nYour data: %3")
        .arg(dateOf(offeredStamp), locale.formattedDataSize(size, 1, QLocale::DataSizeSIFormat),
             presentVersion.isEmpty() ? QStringLiteral("none yet") : dateOf(presentVersion));
}

void UpdateConversation::showError(int code, const QString &reason)
{
    emit failed(code, reason);
    if (const std::optional<Notice> notice = UpdateErrorNotice(code, reason))
        emit noticeShown(*notice);
}

void UpdateConversation::showRefusal(const QString &reason)
{
    emit failed(int(HttpStatus::Unusable), reason);
    emit noticeShown(UpdateRefusalNotice(reason));
}

void UpdateConversation::answer(UpdateAnswer answer)
{
    if (!m_question || !m_running)
        return;
    const UpdateQuestion question = *m_question;
    m_question.reset();
    if (question == UpdateQuestion::NewProgramVersion) {
        if (answer == UpdateAnswer::Yes)
            return finish(UpdateResult::LeaveForNewVersion);
        if (answer != UpdateAnswer::No)
            return finish(UpdateResult::Declined);
        return checkData();
    }
    if (answer != UpdateAnswer::Yes) {
        m_declined = true;
        return send(ReleaseRequest(m_service, m_fileName),
                    &UpdateConversation::releasedAfterDownload);
    }
    downloadAfterYes();
}

void UpdateConversation::downloadAfterYes()
{
    setBusy(true);
    m_progress.showProgressControls(true);
    m_progress.setProgress(0);
    send(DownloadRequest(m_service, m_fileName), &UpdateConversation::downloaded, archivePath(),
         m_size);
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
    m_request->setDeadline(m_downloadDeadline);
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
        emit busyChanged(busy);
    m_busy = busy;
}

void UpdateConversation::start()
{
    if (m_running)
        return;
    m_running = true;
    m_cancel = false;
    m_declined = false;
    m_question.reset();
    m_downloadStatus = HttpStatus::Done;
    m_fileName.clear();
    m_stamp.clear();
    m_size = 0;
    m_refusal.clear();
    m_offerRefused = false;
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
            return ask(UpdateQuestion::NewProgramVersion,
                       Notice{QStringLiteral("New program version"),
                              NewVersionQuestion(fields.at(1).trimmed()), NoticeIcon::Warning});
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
        showError(int(status), reason);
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
        showError(3, QStringLiteral("the service's answer to the check has %1 lines, not 3")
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
        showError(3, QStringLiteral("the service named the file \"%1\", which is not a plain "
                                    "file name")
                         .arg(m_fileName.left(200)));
        return finish(UpdateResult::Failed);
    }
    // No rollback and no freeze: an offer older than the content, or from the future, is
    // refused before anything is downloaded. The signature checks the stamp again.
    const std::optional<QString> stampRefused =
        CheckOfferedStamp(m_stamp, GetDataVersion(m_target.database), QDateTime::currentDateTime());
    std::optional<QString> sizeRefused;
    if (m_size <= 0)
        sizeRefused = QStringLiteral("it announced no size");
    else if (m_size > kMaxPackageBytes)
        sizeRefused = QStringLiteral("it announced %1 bytes, and a package is at most %2 bytes")
                          .arg(m_size)
                          .arg(kMaxPackageBytes);
    if (stampRefused || sizeRefused) {
        m_refusal = QStringLiteral("the service offered a package that was refused: %1")
                        .arg(stampRefused ? *stampRefused : *sizeRefused);
        m_offerRefused = true;
        m_downloadStatus = HttpStatus::Unusable;
        return send(ReleaseRequest(m_service, m_fileName),
                    &UpdateConversation::releasedAfterDownload);
    }
    ask(UpdateQuestion::InstallUpdates,
        Notice{QStringLiteral("Updates are available"),
               QStringLiteral("Updates to Kestrix are available.") + QStringLiteral("\r\n") +
                   QStringLiteral("Do you want to download and install these updates now?") +
                   QStringLiteral("\r\n\r\n") +
                   OfferDetails(m_size, m_stamp, GetDataVersion(m_target.database), QLocale()),
               NoticeIcon::Question});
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
    if (m_offerRefused) {
        showRefusal(m_refusal);
        return finish(UpdateResult::Failed);
    }
    if (m_downloadStatus != HttpStatus::Done) {
        showError(int(m_downloadStatus), m_refusal);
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
        showRefusal(QStringLiteral("the downloaded package was refused: %1").arg(error));
        return finish(UpdateResult::Failed);
    }
    // Nothing of a package is read before a trusted key has vouched for it.
    if (const std::optional<QString> untrusted =
            VerifyUpdateSignature(signature, unpacked, m_stamp, m_trustedKeys)) {
        showRefusal(QStringLiteral("the downloaded package was refused: %1").arg(*untrusted));
        return finish(UpdateResult::Failed);
    }
    // The worker opens the content database itself; this connection waits closed.
    m_target.database.close();
    m_job = std::make_shared<ImportJob>();
    m_job->contentPath = m_target.contentPath;
    m_job->unpacked = unpacked;
    m_job->stamp = m_stamp;
    m_job->aimImagesFolder = m_target.aimImagesFolder;
    ImportRelay *relay = m_job->relay.get();
    connect(relay, &ImportRelay::controlsShown, this,
            [this](bool visible) { m_progress.showProgressControls(visible); });
    connect(relay, &ImportRelay::captionChanged, this,
            [this](const QString &caption) { m_progress.setCaption(caption); });
    connect(relay, &ImportRelay::progressChanged, this,
            [this](int value) { m_progress.setProgress(value); });
    // The import is on screen before it starts: a Cancel clicked while the reader sees
    // "Importing" reaches it before anything is written.
    m_progress.showProgressControls(true);
    m_progress.setCaption(QStringLiteral("Importing data ..."));
    m_progress.setProgress(0);
    QThread *worker = QThread::create([job = m_job] {
        Database content;
        if (!content.open(job->contentPath, Database::Mode::ReadWrite)) {
            job->notices.error(QStringLiteral("The content database \"%1\" could not be opened: %2")
                                   .arg(job->contentPath, content.lastError()));
            return;
        }
        ImportProgress progress(job);
        job->outcome = ImportUpdateDatabase(content, job->unpacked, job->stamp,
                                            job->aimImagesFolder, progress, job->notices);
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
    const std::shared_ptr<ImportJob> job = std::move(m_job);
    QDir(unpackFolder()).removeRecursively();
    for (const Notice &notice : std::as_const(job->notices.messages))
        emit noticeShown(notice);
    // The import is committed or rolled back; a compaction that fails leaves the file as it is.
    QString error;
    if (outcome == ImportOutcome::Imported &&
        !CompactDatabaseFile(m_target.contentPath, true, &error))
        emit noticeShown(Notice{QStringLiteral("KESTRIX"), error, NoticeIcon::Warning});
    if (!m_target.database.open(m_target.contentPath, Database::Mode::ReadWrite)) {
        Notices reopen;
        reopen.error(QStringLiteral("The content database \"%1\" could not be opened again: %2")
                         .arg(m_target.contentPath, m_target.database.lastError()));
        emit noticeShown(reopen.messages.constFirst());
    }
    if (outcome == ImportOutcome::Cancelled)
        return finish(UpdateResult::Cancelled);
    finish(outcome == ImportOutcome::Imported ? UpdateResult::Updated : UpdateResult::Failed);
}

void UpdateConversation::finish(UpdateResult result)
{
    m_question.reset();
    setBusy(false);
    m_progress.showProgressControls(false);
    removeDownloads();
    m_running = false;
    emit finished(result);
}

} // namespace kestrix

#include "update_conversation.moc"
