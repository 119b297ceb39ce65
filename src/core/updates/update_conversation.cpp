#include "update_conversation.h"

#include "package_signature.h"
#include "store/database.h"
#include "util/product.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QNetworkAccessManager>

namespace kestrix {

namespace {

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

UpdateConversation::UpdateConversation(const UpdateTarget &target, UpdateProgress &progress,
                                       QObject *parent)
    : QObject(parent), m_target(target), m_progress(progress), m_service(DefaultUpdateServiceUrl()),
      m_trustedKeys(BuiltInTrustedKeys())
{
    qRegisterMetaType<Notice>();
    if (!m_target.workFolder.endsWith(QLatin1Char('/')))
        m_target.workFolder += QLatin1Char('/');
    connect(&m_installer, &PackageInstaller::progressControlsShown, this,
            [this](bool visible) { m_progress.showProgressControls(visible); });
    connect(&m_installer, &PackageInstaller::captionChanged, this,
            [this](const QString &caption) { m_progress.setCaption(caption); });
    connect(&m_installer, &PackageInstaller::progressChanged, this,
            [this](int percent) { m_progress.setProgress(percent); });
    connect(&m_installer, &PackageInstaller::finished, this, &UpdateConversation::installed);
}

UpdateConversation::~UpdateConversation()
{
    // A running installation sees the Cancel at its next checkpoint and rolls back on its own.
    m_installer.cancel();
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
    m_installer.cancel();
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

void UpdateConversation::showError(UpdateFailure failure, const QString &reason)
{
    emit failed(failure, reason);
    if (const std::optional<Notice> notice = UpdateErrorNotice(failure, reason))
        emit noticeShown(*notice);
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
        return send(ReleaseRequest(m_service, m_offer.fileName),
                    &UpdateConversation::releasedAfterDownload);
    }
    downloadAfterYes();
}

void UpdateConversation::downloadAfterYes()
{
    setBusy(true);
    m_progress.showProgressControls(true);
    m_progress.setProgress(0);
    send(DownloadRequest(m_service, m_offer.fileName), &UpdateConversation::downloaded,
         archivePath(), m_offer.size);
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
        // The request refuses any other size than the expected one, so that is the total.
        connect(m_request.get(), &HttpRequest::progress, this, [this, expectedSize] {
            emit downloadProgress(m_request->received(), expectedSize);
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
    m_downloadFailure = UpdateFailure::None;
    m_offer = DataOffer();
    m_refusal.clear();
    removeDownloads();
    m_progress.setCaption(CheckingCaption());
    if (!m_asksForNewProgram)
        return checkData();
    send(ProgramVersionRequest(m_service, ProgramVersion()),
         &UpdateConversation::programVersionAnswered);
}

void UpdateConversation::programVersionAnswered()
{
    if (cancelled())
        return finish(UpdateResult::Cancelled);
    // A failed version request counts as no newer program.
    if (m_request->status() == HttpStatus::Done) {
        if (const std::optional<QString> newer =
                AnnouncedProgramVersion(m_request->text(), ProgramVersion()))
            return ask(UpdateQuestion::NewProgramVersion, NewVersionNotice(*newer));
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
    if (m_request->status() != HttpStatus::Done) {
        showError(FailureOf(m_request->status()), m_request->reason());
        return finish(UpdateResult::Failed);
    }
    const DataCheckAnswer answer = ParseDataCheckAnswer(m_request->text());
    switch (answer.kind) {
    case DataCheckAnswer::Kind::UpToDate:
        m_progress.setCaption(UpToDateCaption());
        return finish(UpdateResult::UpToDate);
    case DataCheckAnswer::Kind::Unusable:
        showError(UpdateFailure::UnusableAnswer, answer.reason);
        return finish(UpdateResult::Failed);
    case DataCheckAnswer::Kind::Offered:
        break;
    }
    m_offer = answer.offer;
    const QString present = GetDataVersion(m_target.database);
    // A refused offer is still released: the service prepared its archive.
    if (const std::optional<QString> refusal =
            RefuseOffer(m_offer, present, QDateTime::currentDateTime())) {
        m_refusal = *refusal;
        m_downloadFailure = UpdateFailure::Refused;
        return send(ReleaseRequest(m_service, m_offer.fileName),
                    &UpdateConversation::releasedAfterDownload);
    }
    ask(UpdateQuestion::InstallUpdates, InstallUpdatesNotice(m_offer, present, QLocale()));
}

void UpdateConversation::downloaded()
{
    setBusy(false);
    m_downloadFailure = FailureOf(m_request->status());
    m_refusal = m_request->reason();
    if (m_downloadFailure == UpdateFailure::None && !IsValidResponse(m_request->text())) {
        m_downloadFailure = UpdateFailure::UnusableAnswer;
        m_refusal = QStringLiteral("the download is empty or an error page");
    }
    if (m_downloadFailure != UpdateFailure::None)
        QFile::remove(archivePath());
    // The service discards the archive it prepared, whatever became of the download.
    send(ReleaseRequest(m_service, m_offer.fileName), &UpdateConversation::releasedAfterDownload);
}

void UpdateConversation::releasedAfterDownload()
{
    if (m_declined)
        return finish(UpdateResult::Declined);
    if (cancelled())
        return finish(UpdateResult::Cancelled);
    if (m_downloadFailure != UpdateFailure::None) {
        showError(m_downloadFailure, m_refusal);
        return finish(UpdateResult::Failed);
    }
    installDownload();
}

void UpdateConversation::installDownload()
{
    // The worker opens the content database itself; this connection waits closed.
    m_target.database.close();
    // The import is on screen before it starts: a Cancel clicked while the reader sees
    // "Importing" reaches it before anything is written.
    m_progress.showProgressControls(true);
    m_progress.setCaption(ImportingCaption());
    m_progress.setProgress(0);
    InstallRequest request;
    request.package = archivePath();
    request.unpackFolder = unpackFolder();
    request.contentPath = m_target.contentPath;
    request.aimImagesFolder = m_target.aimImagesFolder;
    request.stamp = m_offer.stamp;
    request.trustedKeys = m_trustedKeys;
    request.compact = true;
    m_installer.start(request);
    // A Cancel clicked on the caption above reaches the installation at its first checkpoint.
    if (cancelled())
        m_installer.cancel();
}

void UpdateConversation::installed(const InstallResult &result)
{
    removeDownloads();
    for (const Notice &notice : result.notices)
        emit noticeShown(notice);
    switch (result.step) {
    case InstallStep::Unpack:
    case InstallStep::Verify:
    case InstallStep::Probe:
        if (result.outcome == ImportOutcome::Failed)
            showError(result.failure,
                      QStringLiteral("the downloaded package was refused: %1").arg(result.reason));
        break;
    case InstallStep::Create:
    case InstallStep::Open: {
        Notices open;
        open.error(QStringLiteral("The content database \"%1\" could not be opened: %2")
                       .arg(m_target.contentPath, result.reason));
        emit noticeShown(open.messages.constFirst());
        break;
    }
    case InstallStep::Import:
        break;
    }
    if (!m_target.database.open(m_target.contentPath, Database::Mode::ReadWrite)) {
        Notices reopen;
        reopen.error(QStringLiteral("The content database \"%1\" could not be opened again: %2")
                         .arg(m_target.contentPath, m_target.database.lastError()));
        emit noticeShown(reopen.messages.constFirst());
    }
    if (result.outcome == ImportOutcome::Cancelled)
        return finish(UpdateResult::Cancelled);
    finish(result.outcome == ImportOutcome::Imported ? UpdateResult::Updated
                                                     : UpdateResult::Failed);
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
