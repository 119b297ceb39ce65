#pragma once

#include "http_request.h"
#include "update_failure.h"

#include <QString>
#include <QUrl>

#include <optional>

class QDateTime;

namespace kestrix {

// The address of the maker's update service; it ends in a slash.
QUrl DefaultUpdateServiceUrl();

// The service's request for each step, with the values percent-encoded.
QUrl ProgramVersionRequest(const QUrl &service, const QString &programVersion);
QUrl DataCheckRequest(const QUrl &service, const QString &dataVersion);
QUrl DownloadRequest(const QUrl &service, const QString &fileName);
QUrl ReleaseRequest(const QUrl &service, const QString &fileName);

// True when the answer is not empty and carries none of the markers of a server's error page
// ("<TITLE>ERROR</TITLE>", "Could not find file", "SERVICE UNAVAILABLE", "THE PAGE CANNOT BE
// FOUND", "INTERNAL SERVER ERROR"), in any letter case.
bool IsValidResponse(const QString &text);

// True for a plain file name: not empty, no folder part, no "..", no drive, no control
// characters. The name of the archive comes from the server and is used in a path.
bool IsPlainFileName(const QString &name);

// The failure a request that ended with status stands for; None for Done.
UpdateFailure FailureOf(HttpStatus status);

// The newer program version the answer to the program version request announces
// ("x;VERSION;y..."), compared as a version number (7.40 is later than 7.37, 7.37.0 is the
// same), or nothing when it announces none, the same or an earlier version, something that is
// not a version number, or is no answer.
std::optional<QString> AnnouncedProgramVersion(const QString &answer,
                                               const QString &programVersion);

// The archive the service prepared: its plain file name, its data version stamp and its size.
struct DataOffer
{
    QString fileName;
    QString stamp;
    qint64 size = 0;
};

// The service's answer to the data check, read: nothing newer, an offer, or an answer that
// cannot be used and why.
struct DataCheckAnswer
{
    enum class Kind
    {
        UpToDate,
        Offered,
        Unusable
    };
    Kind kind = Kind::Unusable;
    DataOffer offer;
    QString reason;
};

// Reads the body of the data check: "nodata" or "notready" (any case) for nothing newer, else
// three lines: the archive's file name, its stamp, its size in bytes. An empty answer, an error
// page, another number of lines or a name that is not a plain file name cannot be used.
DataCheckAnswer ParseDataCheckAnswer(const QString &body);

// The largest package a service may announce: eight times the full package of today.
constexpr qint64 kMaxPackageBytes = qint64(64) << 20;

// Why an offer cannot be installed over content of data version presentVersion, now being the
// present moment, or nothing when it can: its stamp must pass CheckOfferedStamp and it must
// announce a size of at most kMaxPackageBytes.
std::optional<QString> RefuseOffer(const DataOffer &offer, const QString &presentVersion,
                                   const QDateTime &now);

// The share of a download received, in whole per cent (halves to even, as ProgressCaption
// writes it), or -1 without a total.
int DownloadPercent(qint64 received, qint64 total);

} // namespace kestrix
