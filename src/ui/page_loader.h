#pragma once

#include <QObject>
#include <QUrl>

class QWebEngineLoadingInfo;

namespace kestrix::ui {

class ReaderPage;

// Shows pages in one tab's page, moving on only from the engine's loading signals (no waiting
// loop, no fixed delay). The latest request wins: an older one still on its way is dropped and
// never reported.
class PageLoader : public QObject
{
    Q_OBJECT
public:
    explicit PageLoader(ReaderPage *page, QObject *parent = nullptr);

    // Loads url; the address shown already is loaded anew (its page may have changed).
    void load(const QUrl &url);

    // The page has just refused a navigation. The engine still finishes it (as stopped or
    // failed), and a load started before that can be swallowed, so the next load waits for it
    // (for a second at most).
    void holdForCancelledNavigation();

    // The page of url was refused by the handler that makes it: its aborted load is its end,
    // not a cancellation to start again.
    void markRefused(const QUrl &url);

    // True while a request has not been answered.
    bool isBusy() const { return m_busy; }
    QUrl target() const { return m_target; }

signals:
    // The latest request has loaded (ok) or failed to load.
    void loaded(const QUrl &url, bool ok);

private:
    void start();
    void startSoon();
    void onLoadingChanged(const QWebEngineLoadingInfo &info);

    ReaderPage *m_page;
    bool m_busy = false;
    QUrl m_target;
    // A refused navigation has not finished yet; the request waits for it.
    bool m_held = false;
    bool m_waiting = false;
    // Loads of ours that a newer load interrupted and whose end has not been seen yet.
    int m_interrupted = 0;
    bool m_inFlight = false;
    // Counts requests, so that a start planned for an older one is dropped.
    quint64 m_request = 0;
    // Counts holds, so that the time limit of an older one is dropped.
    quint64 m_hold = 0;
    int m_restarts = 0;
    bool m_refused = false;
};

} // namespace kestrix::ui
