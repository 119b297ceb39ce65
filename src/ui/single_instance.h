#pragma once

#include "app/reader_request.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace kestrix::ui {

class MainWindow;

// One reader per user: the first start listens on a local socket in the user's runtime folder;
// a later start hands its requests to it and ends. The requests are applied to the window once
// it has loaded, and the later start hears back whether they could be (an unknown tree key is
// a usage error of its command line).
class ReaderInstance : public QObject
{
    Q_OBJECT
public:
    // The socket of the running reader of this user: in the user's runtime folder
    // ($XDG_RUNTIME_DIR), which only that user may enter.
    static QString defaultSocketPath();

    explicit ReaderInstance(const QString &socketPath, QObject *parent = nullptr);

    // True when a reader answers on the socket.
    bool isReaderRunning() const;
    ~ReaderInstance() override;

    enum class HandOff
    {
        Done,    // the running reader took the requests
        Refused, // it could not apply them: refusal() says why
        Failed,  // it did not answer: refusal() says so
        NoneRunning
    };
    const QString &refusal() const { return m_refusal; }

    // Becomes the running reader: listens on the socket, replacing one that no reader answers
    // on (the run after an update, and the tests, call it directly).
    bool listen();
    // Sends the requests to the reader running for this user and waits (at most a minute) for
    // its answer; when no reader runs, listens instead. The choice is made under a lock in the
    // runtime folder, so that of two starts at once one listens and the other hands off.
    HandOff handOffOrListen(const QList<ReaderRequest> &requests);
    // Stops listening and removes the socket, before the run after an update takes it over
    // (closing the server later would remove that run's socket).
    void stopListening();

    // Applies received requests to the window from now on (those received before it was set
    // first), and brings it to the front each time.
    void setWindow(MainWindow *window);

    // Why the requests cannot be applied to the window (the first key or address that names no
    // page), or empty when they can.
    static QString refusalFor(const MainWindow &window, const QList<ReaderRequest> &requests);
    // Applies requests to the window unless refusalFor() refuses them; returns that refusal.
    static QString apply(MainWindow &window, const QList<ReaderRequest> &requests);

signals:
    // A later start's requests were applied (error empty) or refused.
    void requestsHandled(const QList<kestrix::ReaderRequest> &requests, const QString &error);

private:
    HandOff exchange(QLocalSocket &socket, const QList<ReaderRequest> &requests, int timeout);
    void onNewConnection();
    void read(QLocalSocket *socket);
    void answer(QLocalSocket *socket, const QList<ReaderRequest> &requests);

    QString m_socketPath;
    QString m_refusal;
    QLocalServer *m_server = nullptr;
    QPointer<MainWindow> m_window;
    // Connections whose requests wait for the window.
    QList<std::pair<QPointer<QLocalSocket>, QList<ReaderRequest>>> m_waiting;
};

} // namespace kestrix::ui
