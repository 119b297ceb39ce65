#include "single_instance.h"

#include "main_window.h"
#include "nav_tree_view.h"
#include "navigation/page_address.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QtEndian>

namespace kestrix::ui {

namespace {

// A message on the socket: its length as 4 bytes (big-endian), then its bytes. Requests are
// their texts in UTF-8, each ended by a NUL (no command-line argument holds one); the answer
// is the refusal's text, empty when the requests were applied.
constexpr qint64 kMaxMessageBytes = 64 * 1024;

QByteArray frame(const QByteArray &message)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(message.size()), bytes.data());
    return bytes + message;
}

enum class Take
{
    Whole,
    Incomplete,
    TooLarge
};

// Takes one whole message from the device when it has arrived.
Take takeMessage(QIODevice &device, QByteArray &message)
{
    if (device.bytesAvailable() < 4)
        return Take::Incomplete;
    char header[4];
    device.peek(header, 4);
    const qint64 size = qFromBigEndian<quint32>(header);
    if (size > kMaxMessageBytes)
        return Take::TooLarge;
    if (device.bytesAvailable() < 4 + size)
        return Take::Incomplete;
    device.skip(4);
    message = device.read(size);
    return Take::Whole;
}

QByteArray encode(const QList<ReaderRequest> &requests)
{
    QByteArray bytes;
    for (const QString &text : EncodeReaderRequests(requests))
        bytes += text.toUtf8() + '\0';
    return bytes;
}

std::optional<QList<ReaderRequest>> decode(const QByteArray &bytes)
{
    if (!bytes.isEmpty() && !bytes.endsWith('\0'))
        return std::nullopt;
    QStringList texts;
    for (const QByteArray &text : bytes.chopped(bytes.isEmpty() ? 0 : 1).split('\0'))
        texts << QString::fromUtf8(text);
    if (bytes.isEmpty())
        texts.clear();
    return DecodeReaderRequests(texts);
}

void bringToFront(MainWindow &window)
{
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

QString ReaderInstance::defaultSocketPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
           QStringLiteral("/kestrix-reader");
}

ReaderInstance::ReaderInstance(const QString &socketPath, QObject *parent)
    : QObject(parent), m_socketPath(socketPath)
{
}

ReaderInstance::~ReaderInstance() = default;

bool ReaderInstance::isReaderRunning() const
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    return socket.waitForConnected(2000);
}

ReaderInstance::HandOff ReaderInstance::exchange(QLocalSocket &socket,
                                                 const QList<ReaderRequest> &requests, int timeout)
{
    const QDeadlineTimer deadline(timeout);
    const auto failed = [this](const QString &why) {
        m_refusal = why;
        return HandOff::Failed;
    };
    socket.write(frame(encode(requests)));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return failed(QStringLiteral("the running reader did not take the request (%1)")
                              .arg(socket.errorString()));
    }
    QByteArray answer;
    for (;;) {
        const Take take = takeMessage(socket, answer);
        if (take == Take::Whole)
            break;
        if (take == Take::TooLarge)
            return failed(QStringLiteral("the running reader's answer is not one"));
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            return failed(
                QStringLiteral("the running reader did not answer (%1)").arg(socket.errorString()));
    }
    if (answer.isEmpty())
        return HandOff::Done;
    m_refusal = QString::fromUtf8(answer);
    return HandOff::Refused;
}

bool ReaderInstance::listen()
{
    if (m_server)
        return m_server->isListening();
    QDir().mkpath(QFileInfo(m_socketPath).path());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &ReaderInstance::onNewConnection);
    // A socket file no reader answers on is what a reader that ended abruptly left.
    QLocalServer::removeServer(m_socketPath);
    return m_server->listen(m_socketPath);
}

ReaderInstance::HandOff ReaderInstance::handOffOrListen(const QList<ReaderRequest> &requests)
{
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    // Held only while deciding; a lock left by a killed start is taken over when stale.
    lock.setStaleLockTime(10000);
    lock.tryLock(10000);
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(2000)) {
        listen();
        return HandOff::NoneRunning;
    }
    lock.unlock();
    return exchange(socket, requests, 60000);
}

void ReaderInstance::stopListening()
{
    if (m_server)
        m_server->close();
}

void ReaderInstance::setWindow(MainWindow *window)
{
    m_window = window;
    if (!m_window)
        return;
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto &[socket, requests] : waiting) {
        if (socket)
            answer(socket, requests);
    }
}

QString ReaderInstance::refusalFor(const MainWindow &window, const QList<ReaderRequest> &requests)
{
    for (const ReaderRequest &request : requests) {
        if (request.kind == ReaderRequest::Kind::OpenKey && !window.findNodeByKey(request.text))
            return QStringLiteral("--open: no page has the tree key \"%1\"").arg(request.text);
        if (request.kind == ReaderRequest::Kind::OpenAddress) {
            const std::optional<PageAddress> address = ParsePageAddress(QUrl(request.text));
            if (!address ||
                (address->kind == PageAddress::Kind::Node && !window.findNodeByKey(address->key)))
                return QStringLiteral("no page has the address \"%1\"").arg(request.text);
        }
    }
    return {};
}

QString ReaderInstance::apply(MainWindow &window, const QList<ReaderRequest> &requests)
{
    // Everything is checked before anything is shown.
    if (const QString refused = refusalFor(window, requests); !refused.isEmpty())
        return refused;
    for (const ReaderRequest &request : requests) {
        switch (request.kind) {
        case ReaderRequest::Kind::OpenKey:
            window.openNode(window.findNodeByKey(request.text));
            window.treeView()->expand(window.treeView()->currentIndex());
            break;
        case ReaderRequest::Kind::OpenAddress:
            window.showAddress(QUrl(request.text));
            break;
        case ReaderRequest::Kind::Search:
            window.searchBox()->setText(request.text);
            window.search();
            break;
        }
    }
    return {};
}

void ReaderInstance::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        read(socket);
    }
}

void ReaderInstance::read(QLocalSocket *socket)
{
    QByteArray message;
    const Take take = takeMessage(*socket, message);
    if (take == Take::Incomplete)
        return;
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    const std::optional<QList<ReaderRequest>> requests =
        take == Take::Whole ? decode(message) : std::nullopt;
    if (!requests) {
        socket->write(frame(QByteArrayLiteral("the running reader received no request it knows")));
        socket->disconnectFromServer();
        return;
    }
    if (!m_window) {
        m_waiting.append({socket, *requests});
        return;
    }
    answer(socket, *requests);
}

void ReaderInstance::answer(QLocalSocket *socket, const QList<ReaderRequest> &requests)
{
    const QString error = apply(*m_window, requests);
    bringToFront(*m_window);
    emit requestsHandled(requests, error);
    socket->write(frame(error.toUtf8()));
    socket->disconnectFromServer();
}

} // namespace kestrix::ui
