#pragma once

#include "http_request.h"
#include "store/notices.h"
#include "update_import.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QLocale;
class QNetworkAccessManager;

namespace kestrix {

class Database;

// The address of the maker's update service; it ends in a slash.
QUrl DefaultUpdateServiceUrl();

// True when the answer is not empty and carries none of the markers of a server's error page
// ("<TITLE>ERROR</TITLE>", "Could not find file", "SERVICE UNAVAILABLE", "THE PAGE CANNOT BE
// FOUND", "INTERNAL SERVER ERROR"), in any letter case.
bool IsValidResponse(const QString &text);

// True for a plain file name: not empty, no folder part, no "..", no drive, no control
// characters. The name of the archive comes from the server and is used in a path.
bool IsPlainFileName(const QString &name);

// The message for an update error (title "An error occured while updating...", warning icon):
// the general text for 1 and 2, the connection text for 3, nothing for other codes. A reason,
// when given, follows the text as its own paragraph, so the user learns what was refused and
// why.
std::optional<Notice> UpdateErrorNotice(int code, const QString &reason = QString());

// The message for an update the program refused (a package not signed by a trusted key, altered,
// older than the content or dated ahead, an archive that cannot be used): it says that it was
// refused and why, and that the data was not changed; the connection is not at fault. Same
// title and icon as UpdateErrorNotice.
Notice UpdateRefusalNotice(const QString &reason);

// What the question about an offered update says of it: the date of the new data and its size,
// and the date of the data in use, as the locale writes them.
QString OfferDetails(qint64 size, const QString &offeredStamp, const QString &presentVersion,
                     const QLocale &locale);

// The three paragraphs asking whether to leave for the newer program version.
QString NewVersionQuestion(const QString &newestVersion);

// Removes what an update that was ended by a crash left in the folder: the archive, its
// partial download and the unpacked database.
void RemoveUpdateLeftovers(const QString &workFolder);

// The service's request for each step, with the values percent-encoded.
QUrl ProgramVersionRequest(const QUrl &service, const QString &programVersion);
QUrl DataCheckRequest(const QUrl &service, const QString &dataVersion);
QUrl DownloadRequest(const QUrl &service, const QString &fileName);
QUrl ReleaseRequest(const QUrl &service, const QString &fileName);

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
// check against the stored data version, the question, the download with its progress, the
// unpacking, the signature check, the import (one unit, on a worker thread of its own with its
// own connection: it reports progress through queued signals and reads an atomic cancel flag,
// so the window keeps painting and Cancel reaches it), the compaction and reopening of the
// content database. The release request is sent whenever the service prepared an archive.
// Whatever happens, the content, the pictures and the data version are the old ones or the
// complete new ones, and no downloaded or unpacked file is left behind.
//
// It never shows anything itself: questions go out through questionAsked() and come back
// through answer(); messages go out through noticeShown(); the progress controls are the
// UpdateProgress it is given.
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
    // Milliseconds without data after which a transfer counts as broken off.
    void setStallTimeout(int milliseconds) { m_stallTimeout = milliseconds; }
    // How long a download may take in all before it is given up. The full package is some
    // 8 MB: 30 minutes leave it time on a line of 5 KB/s, and a service that sends a few bytes
    // a second is not waited for hours.
    void setDownloadDeadline(int milliseconds) { m_downloadDeadline = milliseconds; }
    static constexpr int kDownloadDeadline = 30 * 60 * 1000;
    // The largest package a service may announce: eight times the full package of today.
    static constexpr qint64 kMaxPackageBytes = qint64(64) << 20;

    // Starts the conversation; finished() follows once.
    void start();
    // Stops a request or the download at once, the import at its next checkpoint.
    void cancel();
    // The user's answer to the question last asked; the conversation goes on from it.
    void answer(kestrix::UpdateAnswer answer);
    bool isRunning() const { return m_running; }
    // The data version stamp of the archive the service offered.
    const QString &offeredStamp() const { return m_stamp; }

signals:
    // The update failed: code 1 (an unexpected failure), 2 (no connection, or the transfer broke
    // off) or 3 (an answer or package that cannot be used), and the real reason. The message for
    // the user follows through noticeShown().
    void failed(int code, const QString &reason);
    // A question for the user (message: title, text and icon of its box).
    void questionAsked(kestrix::UpdateQuestion question, const kestrix::Notice &message);
    // A message for the user, such as why the update failed.
    void noticeShown(const kestrix::Notice &notice);
    // The busy pointer while the download runs.
    void busyChanged(bool busy);
    void finished(kestrix::UpdateResult result);

private:
    struct ImportJob;
    class ImportProgress;
    void ask(UpdateQuestion question, const Notice &message);
    void showError(int code, const QString &reason = QString());
    // failed(3, reason), with the refusal's message.
    void showRefusal(const QString &reason);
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
    void importDownload();
    void imported(ImportOutcome outcome);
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
    int m_stallTimeout = 60000;
    int m_downloadDeadline = kDownloadDeadline;
    bool m_running = false;
    bool m_cancel = false;
    bool m_declined = false;
    bool m_busy = false;
    std::optional<UpdateQuestion> m_question;
    // The import running on its worker thread, if any.
    std::shared_ptr<ImportJob> m_job;
    QString m_fileName;
    QString m_stamp;
    qint64 m_size = 0;
    HttpStatus m_downloadStatus = HttpStatus::Done;
    // Why the offer or the download was refused, shown with the error's message.
    QString m_refusal;
    // True when m_refusal is the program's own refusal of the offer, not a fault of the transfer.
    bool m_offerRefused = false;
};

} // namespace kestrix
