#pragma once

#include <QObject>
#include <QUrl>

class QWebEngineLoadingInfo;
class QWebEnginePage;

namespace kestrix::ui {

// Shows pages in one web page, moving on only from the engine's loading signals (no waiting
// loop, no fixed delay). A request loads the blank page and then the address, so that a page file
// written anew is read anew; a direct request loads the address alone. The latest request
// wins: an older one still on its way is dropped and never reported.
class PageLoader : public QObject
{
    Q_OBJECT
public:
    explicit PageLoader(QWebEnginePage *page, QObject *parent = nullptr);

    void load(const QUrl &url, bool direct);

    // The page has just refused a navigation. The engine still finishes it (as stopped or
    // failed), and a load started before that can be swallowed, so the next load waits for it.
    void holdForCancelledNavigation();

    // True while a request has not been answered.
    bool isBusy() const { return m_stage != Stage::Idle; }
    QUrl target() const { return m_target; }

signals:
    // The latest request has loaded (ok) or failed to load.
    void loaded(const QUrl &url, bool ok);

private:
    enum class Stage
    {
        Idle,
        Blank,
        Page
    };

    void start();
    void startSoon();
    void startLoad(const QUrl &url);
    void leaveBlankWhenDone();
    void finish(bool ok);
    void onLoadingChanged(const QWebEngineLoadingInfo &info);

    QWebEnginePage *m_page;
    Stage m_stage = Stage::Idle;
    QUrl m_target;
    // The engine has reported the blank page's load as ended.
    bool m_blankEnded = false;
    // A refused navigation has not finished yet; the request waits for it.
    bool m_held = false;
    bool m_waiting = false;
    // Loads of ours that a newer load interrupted and whose end has not been seen yet.
    int m_interrupted = 0;
    bool m_inFlight = false;
    // Counts requests, so that a start planned for an older one is dropped.
    quint64 m_request = 0;
};

} // namespace kestrix::ui
