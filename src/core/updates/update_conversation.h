#pragma once

#include "http_request.h"
#include "package_installer.h"
#include "store/notices.h"
#include "update_failure.h"
#include "update_import.h"
#include "update_protocol.h"
#include "update_texts.h"
#include "util/product.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace kestrix {

class Database;

// Removes what an update that was ended by a crash left in the folder: the archive, its
// partial download and the unpacked database.
void RemoveUpdateLeftovers(const QString &workFolder);

// What an update works on: the open content database and its file, the folder the archive is
// downloaded and unpacked in, and the AIM picture folder.
struct UpdateTarget
{
    Database &database;
    QString contentPath;
    QString workFolder;
    QString aimImagesFolder;
};

enum class UpdateResult
{
    UpToDate,          // the service had nothing newer
    Updated,           // new data was imported; the reader must restart to show it
    Declined,          // the user answered No or Cancel to a question
    Cancelled,         // the user clicked Cancel during the check, the download or the import
    Failed,            // a failure, already reported through noticeShown()
    LeaveForNewVersion // the user chose to leave and fetch the newer program: the caller opens
                       // the product's web address and ends the program its normal way
};

// The questions the conversation asks; the window asks the user and calls answer().
enum class UpdateQuestion
{
    NewProgramVersion, // Yes, No or Cancel
    InstallUpdates     // Yes or No
};

enum class UpdateAnswer
{
    Yes,
    No,
    Cancel
};

// One data update, step by step on the replies' signals: the program version check, the data
// check against the stored data version, the question, the download with its progress, then
// the package installer (unpacking, signature check, import and compaction as one unit on a
// worker thread of its own, so the window keeps painting and Cancel reaches it) and the
// reopening of the content database. The release request is sent whenever the service prepared an
// archive. Whatever happens, the content, the pictures and the data version are the old ones or the
// complete new ones, and no downloaded or unpacked file is left behind.
//
// It never shows anything itself: questions go out through questionAsked() and come back
// through answer(); messages go out through noticeShown(); the captions, the import's progress
// and the progress controls go to the UpdateProgress it is given; the download's progress goes
// out as numbers through downloadProgress().
class UpdateConversation : public QObject
{
    Q_OBJECT
public:
    UpdateConversation(const UpdateTarget &target, UpdateProgress &progress,
                       QObject *parent = nullptr);
    ~UpdateConversation() override;

    void setServiceUrl(const QUrl &url) { m_service = url; }
    // The public keys whose signature makes a package trusted; the built-in keys by default.
    void setTrustedKeys(const QList<QByteArray> &keys) { m_trustedKeys = keys; }
    const QList<QByteArray> &trustedKeys() const { return m_trustedKeys; }
    // Whether the conversation first asks the service for a newer program (and offers it).
    // Off in a distribution's build, whose package manager owns the program's upgrades.
    void setAsksForNewProgram(bool ask) { m_asksForNewProgram = ask; }
    // Milliseconds without data after which a transfer counts as broken off.
    void setStallTimeout(int milliseconds) { m_stallTimeout = milliseconds; }
    // How long a download may take in all before it is given up. The full package is some
    // 8 MB: 30 minutes leave it time on a line of 5 KB/s, and a service that sends a few bytes
    // a second is not waited for hours.
    void setDownloadDeadline(int milliseconds) { m_downloadDeadline = milliseconds; }
    static constexpr int kDownloadDeadline = 30 * 60 * 1000;

    // Starts the conversation; finished() follows once.
    void start();
    // Stops a request or the download at once, the import at its next checkpoint.
    void cancel();
    // The user's answer to the question last asked; the conversation goes on from it.
    void answer(kestrix::UpdateAnswer answer);
    bool isRunning() const { return m_running; }
    // The data version stamp of the archive the service offered.
    const QString &offeredStamp() const { return m_offer.stamp; }

signals:
    // The update failed, and the real reason. The message for the user follows through
    // noticeShown().
    void failed(kestrix::UpdateFailure failure, const QString &reason);
    // The download has received this many of its total bytes.
    void downloadProgress(qint64 received, qint64 total);
    // A question for the user (message: title, text and icon of its box).
    void questionAsked(kestrix::UpdateQuestion question, const kestrix::Notice &message);
    // A message for the user, such as why the update failed.
    void noticeShown(const kestrix::Notice &notice);
    // The busy pointer while the download runs.
    void busyChanged(bool busy);
    void finished(kestrix::UpdateResult result);

private:
    void ask(UpdateQuestion question, const Notice &message);
    void showError(UpdateFailure failure, const QString &reason = QString());
    void downloadAfterYes();
    void send(const QUrl &url, void (UpdateConversation::*next)(), const QString &savePath = {},
              qint64 expectedSize = 0);
    bool cancelled() const;
    void setBusy(bool busy);
    void programVersionAnswered();
    void checkData();
    void dataCheckAnswered();
    void downloaded();
    void releasedAfterDownload();
    void installDownload();
    void installed(const InstallResult &result);
    void finish(UpdateResult result);
    void removeDownloads();
    QString archivePath() const;
    QString unpackFolder() const;

    UpdateTarget m_target;
    UpdateProgress &m_progress;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<HttpRequest> m_request;
    QUrl m_service;
    QList<QByteArray> m_trustedKeys;
    bool m_asksForNewProgram = product::OffersProgramUpgrades();
    int m_stallTimeout = 60000;
    int m_downloadDeadline = kDownloadDeadline;
    bool m_running = false;
    bool m_cancel = false;
    bool m_declined = false;
    bool m_busy = false;
    std::optional<UpdateQuestion> m_question;
    PackageInstaller m_installer;
    DataOffer m_offer;
    UpdateFailure m_downloadFailure = UpdateFailure::None;
    // Why the offer or the download was refused, shown with the error's message.
    QString m_refusal;
};

} // namespace kestrix
