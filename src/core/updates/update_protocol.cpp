#include "update_protocol.h"

#include "package_signature.h"
#include "store/database.h"
#include "util/product.h"

#include <QDateTime>
#include <QStringList>
#include <QVersionNumber>

#include <cmath>

namespace kestrix {

namespace {

QString encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QUrl serviceRequest(const QUrl &service, const QString &query)
{
    return QUrl::fromEncoded(service.toEncoded() + "getupdates.asp?" + query.toLatin1(),
                             QUrl::StrictMode);
}

DataCheckAnswer unusable(const QString &reason)
{
    DataCheckAnswer answer;
    answer.kind = DataCheckAnswer::Kind::Unusable;
    answer.reason = reason;
    return answer;
}

} // namespace

QUrl DefaultUpdateServiceUrl()
{
    return QUrl(product::UpdateServiceAddress());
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

UpdateFailure FailureOf(HttpStatus status)
{
    switch (status) {
    case HttpStatus::Done:
        return UpdateFailure::None;
    case HttpStatus::Failed:
        return UpdateFailure::General;
    case HttpStatus::NoConnection:
        return UpdateFailure::NoConnection;
    case HttpStatus::Unusable:
        return UpdateFailure::UnusableAnswer;
    }
    return UpdateFailure::General;
}

std::optional<QString> AnnouncedProgramVersion(const QString &answer, const QString &programVersion)
{
    if (!IsValidResponse(answer) || answer.toLower() == QLatin1String("nodata"))
        return std::nullopt;
    const QStringList fields = answer.split(QLatin1Char(';'));
    if (fields.size() < 3)
        return std::nullopt;
    // Only a later version is news: a service that still announces an older one (7.36 to a
    // 7.37 user) must not send the user back to it. What is not a version number says nothing.
    const QString announced = fields.at(1).trimmed();
    constexpr qsizetype kMaxVersionText = 32;
    qsizetype end = 0;
    const QVersionNumber newest = QVersionNumber::fromString(announced, &end);
    if (announced.size() > kMaxVersionText || newest.isNull() || end != announced.size() ||
        QVersionNumber::compare(newest.normalized(),
                                QVersionNumber::fromString(programVersion).normalized()) <= 0)
        return std::nullopt;
    return announced;
}

DataCheckAnswer ParseDataCheckAnswer(const QString &body)
{
    if (!IsValidResponse(body))
        return unusable(QStringLiteral("the service's answer to the check is empty or an error "
                                       "page"));
    const QString lower = body.toLower();
    if (lower == QLatin1String("nodata") || lower == QLatin1String("notready")) {
        DataCheckAnswer answer;
        answer.kind = DataCheckAnswer::Kind::UpToDate;
        return answer;
    }
    const QStringList lines = body.split(QStringLiteral("\r\n"));
    if (lines.size() != 3)
        return unusable(QStringLiteral("the service's answer to the check has %1 lines, not 3")
                            .arg(lines.size()));
    // The name becomes a path: it must be what it claims to be.
    if (!IsPlainFileName(lines.at(0)))
        return unusable(QStringLiteral("the service named the file \"%1\", which is not a plain "
                                       "file name")
                            .arg(lines.at(0).left(200)));
    DataCheckAnswer answer;
    answer.kind = DataCheckAnswer::Kind::Offered;
    answer.offer.fileName = lines.at(0);
    answer.offer.stamp = lines.at(1).trimmed();
    const double size = ValOfText(lines.at(2));
    answer.offer.size = size > 0 && size < 4294967296.0 ? std::llround(size) : 0;
    return answer;
}

std::optional<QString> RefuseOffer(const DataOffer &offer, const QString &presentVersion,
                                   const QDateTime &now)
{
    // No rollback and no freeze: an offer older than the content, or from the future, is
    // refused before anything is downloaded. The signature checks the stamp again.
    const std::optional<QString> stampRefused = CheckOfferedStamp(offer.stamp, presentVersion, now);
    std::optional<QString> sizeRefused;
    if (offer.size <= 0)
        sizeRefused = QStringLiteral("it announced no size");
    else if (offer.size > kMaxPackageBytes)
        sizeRefused = QStringLiteral("it announced %1 bytes, and a package is at most %2 bytes")
                          .arg(offer.size)
                          .arg(kMaxPackageBytes);
    if (!stampRefused && !sizeRefused)
        return std::nullopt;
    return QStringLiteral("the service offered a package that was refused: %1")
        .arg(stampRefused ? *stampRefused : *sizeRefused);
}

int DownloadPercent(qint64 received, qint64 total)
{
    if (total <= 0)
        return -1;
    // nearbyint rounds halves to even in the default rounding mode.
    return int(std::nearbyint(double(received) / double(total) * 100.0));
}

} // namespace kestrix
