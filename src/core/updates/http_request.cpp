#include "http_request.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cmath>

namespace kestrix {

namespace {

constexpr qsizetype kTextLimit = 4096;
// A short answer (one kept in memory) longer than this is not an answer of the service.
constexpr qint64 kShortAnswerLimit = qint64(1) << 20;

class SystemProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        const QString host = query.peerHostName();
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
            QHostAddress(host).isLoopback())
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return systemProxyForQuery(query);
    }
};

} // namespace

QString ProgressCaption(qint64 received, qint64 total)
{
    static const char *const units[] = {"bytes", "Kb", "Mb"};
    static const double divisors[] = {1, 1024, 1048576};
    int unit = 0;
    const qint64 scale = total > 0 ? total : received;
    for (int u = 2; u >= 1; --u) {
        if (scale / divisors[u] >= 10) {
            unit = u;
            break;
        }
    }
    const auto size = [&](qint64 bytes) {
        return unit == 0 ? QString::number(bytes) : QString::number(bytes / divisors[unit], 'f', 2);
    };
    const QString name = QLatin1String(units[unit]);
    if (total <= 0)
        return size(received) + QLatin1Char(' ') + name;
    // nearbyint rounds halves to even in the default rounding mode.
    const double percent = std::nearbyint(double(received) / double(total) * 100.0);
    return QString::number(qint64(percent)) + QStringLiteral("%     ") + size(received) +
           QStringLiteral(" / ") + size(total) + QLatin1Char(' ') + name;
}

void UseSystemProxy(QNetworkAccessManager &network)
{
    network.setProxyFactory(new SystemProxyFactory);
}

HttpRequest::HttpRequest(QNetworkAccessManager &network, QObject *parent)
    : QObject(parent), m_network(network)
{
    connect(&m_rate, &QTimer::timeout, this, &HttpRequest::checkRate);
    m_deadlineTimer.setSingleShot(true);
    connect(&m_deadlineTimer, &QTimer::timeout, this, [this] {
        end(HttpStatus::NoConnection, QString(),
            QStringLiteral("the transfer did not end within %1 seconds (%2 bytes had arrived); it "
                           "was given up")
                .arg(m_deadline / 1000.0)
                .arg(m_received));
    });
}

HttpRequest::~HttpRequest()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    if (m_part.isOpen()) {
        m_part.close();
        m_part.remove();
    }
}

void HttpRequest::start(const QUrl &url, const QString &savePath, qint64 expectedSize)
{
    m_savePath = savePath;
    m_expected = expectedSize > 0 ? expectedSize : 0;
    m_total = 0;
    m_received = 0;
    m_head.clear();
    m_receivedAtCheck = 0;
    m_status = HttpStatus::Done;
    m_text.clear();
    m_reason.clear();
    m_aborted = m_ended = false;
    if (!savePath.isEmpty()) {
        m_part.setFileName(savePath + QStringLiteral(".part"));
        if (!m_part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            const QString error = QStringLiteral("The file \"%1\" could not be created: %2")
                                      .arg(m_part.fileName(), m_part.errorString());
            // finished() always comes after start() has returned.
            QMetaObject::invokeMethod(
                this, [this, error] { end(HttpStatus::Failed, error, error); },
                Qt::QueuedConnection);
            return;
        }
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    m_reply = m_network.get(request);
    if (m_stallTimeout > 0)
        m_rate.start(m_stallTimeout);
    if (m_deadline > 0)
        m_deadlineTimer.start(m_deadline);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpRequest::readBody);
    connect(m_reply, &QNetworkReply::finished, this, &HttpRequest::complete);
}

void HttpRequest::abort()
{
    if (m_ended)
        return;
    m_aborted = true;
    end(HttpStatus::NoConnection, QString(), QStringLiteral("the transfer was cancelled"));
}

void HttpRequest::checkRate()
{
    constexpr qint64 kLeastBytes = 1024;
    if (m_ended)
        return;
    if (m_received - m_receivedAtCheck < kLeastBytes) {
        end(HttpStatus::NoConnection, QString(),
            QStringLiteral("the service sent %1 bytes in %2 seconds; the transfer was given up")
                .arg(m_received - m_receivedAtCheck)
                .arg(m_stallTimeout / 1000.0));
        return;
    }
    m_receivedAtCheck = m_received;
}

void HttpRequest::readBody()
{
    if (!m_reply || m_ended)
        return;
    if (m_received == 0 && m_total == 0) {
        m_total = m_expected > 0
                      ? m_expected
                      : m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    }
    const QByteArray data = m_reply->readAll();
    if (data.isEmpty())
        return;
    if (m_head.size() < kTextLimit)
        m_head += data.left(kTextLimit - m_head.size());
    m_received += data.size();
    if (m_part.isOpen() && m_part.write(data) != data.size()) {
        const QString error = QStringLiteral("The file \"%1\" could not be written: %2")
                                  .arg(m_part.fileName(), m_part.errorString());
        end(HttpStatus::Failed, error, error);
        return;
    }
    // More than was announced, or an endless short answer: no need to wait for the rest.
    if ((m_expected > 0 && m_received > m_expected) ||
        (!m_part.isOpen() && m_received > kShortAnswerLimit)) {
        end(HttpStatus::Unusable, QString::fromLatin1(m_head),
            m_expected > 0 ? QStringLiteral("the service sent more than the %1 bytes it announced")
                                 .arg(m_expected)
                           : QStringLiteral("the service's answer is longer than %1 bytes")
                                 .arg(kShortAnswerLimit));
        return;
    }
    if (m_total > 0)
        emit progress(double(m_received) / double(m_total), ProgressCaption(m_received, m_total));
}

void HttpRequest::complete()
{
    if (!m_reply || m_ended)
        return;
    const int httpStatus = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_reply->error() == QNetworkReply::NoError || httpStatus >= 400)
        readBody();
    if (m_ended)
        return;
    // An error page of the server is an answer that cannot be used, not a missing connection.
    if (httpStatus >= 400) {
        end(HttpStatus::Unusable, QString::fromLatin1(m_head),
            QStringLiteral("the service answered with HTTP status %1").arg(httpStatus));
        return;
    }
    if (m_reply->error() != QNetworkReply::NoError) {
        end(HttpStatus::NoConnection, QString(), m_reply->errorString());
        return;
    }
    if (m_part.isOpen()) {
        if (!m_part.flush()) {
            const QString error = QStringLiteral("The file \"%1\" could not be written: %2")
                                      .arg(m_part.fileName(), m_part.errorString());
            end(HttpStatus::Failed, error, error);
            return;
        }
        m_part.close();
    }
    if (m_expected > 0 && m_received != m_expected) {
        end(HttpStatus::Unusable, QString::fromLatin1(m_head),
            QStringLiteral("the service announced %1 bytes and sent %2")
                .arg(m_expected)
                .arg(m_received));
        return;
    }
    if (!m_savePath.isEmpty()) {
        QFile::remove(m_savePath);
        if (!QFile::rename(m_part.fileName(), m_savePath)) {
            const QString error = QStringLiteral("The file \"%1\" could not be renamed to "
                                                 "\"%2\".")
                                      .arg(m_part.fileName(), m_savePath);
            end(HttpStatus::Failed, error, error);
            return;
        }
    }
    end(HttpStatus::Done, QString::fromLatin1(m_head));
}

void HttpRequest::end(HttpStatus status, const QString &text, const QString &reason)
{
    if (m_ended)
        return;
    m_ended = true;
    m_rate.stop();
    m_deadlineTimer.stop();
    m_status = status;
    m_text = text;
    m_reason = reason;
    if (m_reply) {
        m_reply->disconnect(this);
        if (m_reply->isRunning())
            m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    if (status != HttpStatus::Done && !m_savePath.isEmpty()) {
        m_part.close();
        m_part.remove();
    }
    emit finished();
}

} // namespace kestrix
