#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace kestrix {

// How a request ended. The numbers are the ones the update messages are chosen by.
enum class HttpStatus
{
    Done = 0,         // the body was received completely
    Failed = 1,       // an unexpected failure (the text says which)
    NoConnection = 2, // no connection, or the transfer broke off
    Unusable = 3      // an answer that cannot be used: an HTTP error status, or not the size
                      // announced
};

// "45%     12.34 / 27.50 Kb": the share received (rounded half to even), five blanks, the
// received and total sizes in the largest of Mb and Kb that shows the total as at least 10 (two
// decimals), else in whole bytes. Without a total only the received size is given.
QString ProgressCaption(qint64 received, qint64 total);

// One HTTP GET whose body is saved to a file or, without one, kept (its first 4096 bytes) for
// the caller. Asynchronous: finished() is emitted once, on every path. Never served from a
// cache; the system's proxy settings apply (not to the loopback address).
//
// A saved body is written to savePath + ".part" and renamed to savePath only when it arrived
// whole and, when an expected size was given, of exactly that size; otherwise nothing is left
// at either path. abort() stops the transfer at once.
class HttpRequest : public QObject
{
    Q_OBJECT
public:
    HttpRequest(QNetworkAccessManager &network, QObject *parent = nullptr);
    ~HttpRequest() override;

    // A transfer counts as broken off (NoConnection) when less than 1 KiB arrives within this
    // many milliseconds, be it nothing at all or a trickle of single bytes; 0 for no limit.
    void setStallTimeout(int milliseconds) { m_stallTimeout = milliseconds; }

    // The whole transfer is given up (NoConnection) when it has not ended within this many
    // milliseconds, however steadily bytes arrive; 0 for no limit.
    void setDeadline(int milliseconds) { m_deadline = milliseconds; }

    // savePath empty: nothing is written to disk. expectedSize 0: none announced.
    void start(const QUrl &url, const QString &savePath = QString(), qint64 expectedSize = 0);
    void abort();

    HttpStatus status() const { return m_status; }
    // The first 4096 bytes of the body, one character per byte (Latin-1); after Failed, the
    // description of the failure.
    const QString &text() const { return m_text; }
    qint64 received() const { return m_received; }
    // What went wrong, in words, when the status is not Done.
    const QString &reason() const { return m_reason; }

signals:
    // fraction is in 0..1 when a total is known, else -1.
    void progress(double fraction, const QString &caption);
    void finished();

private:
    void readBody();
    void complete();
    void end(HttpStatus status, const QString &text, const QString &reason = QString());
    void checkRate();

    QNetworkAccessManager &m_network;
    QPointer<QNetworkReply> m_reply;
    QFile m_part;
    QString m_savePath;
    QByteArray m_head;
    qint64 m_expected = 0;
    qint64 m_total = 0;
    qint64 m_received = 0;
    qint64 m_receivedAtCheck = 0;
    QTimer m_rate;
    QTimer m_deadlineTimer;
    int m_stallTimeout = 60000;
    int m_deadline = 0;
    bool m_aborted = false;
    bool m_ended = false;
    HttpStatus m_status = HttpStatus::Done;
    QString m_text;
    QString m_reason;
};

// The proxy the system names for a request, except for the loopback address.
void UseSystemProxy(QNetworkAccessManager &network);

} // namespace kestrix
