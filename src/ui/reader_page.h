#pragma once

#include <QUrl>
#include <QWebEnginePage>

namespace kestrix::ui {

// The page of one tab's web view. It loads kestrix: pages only: a clicked link code is reported
// (linkCodeClicked, or linkCodeForNextTab when the click asked for a tab) and never loaded, a
// clicked web or mail link goes to the system's browser, and every other navigation is refused
// unless the reader itself announced it (a load, a reload, back or forward). A page therefore
// cannot navigate by itself: no refresh, script or frame of its content can reach a file, the
// network or a loop.
class ReaderPage : public QWebEnginePage
{
    Q_OBJECT
public:
    ReaderPage(QWebEngineProfile *profile, QObject *parent);

    // The reader is about to load url in this page (or reload it).
    void announce(const QUrl &url) { m_announced = url; }

signals:
    // A link code was clicked; url is its address as the page resolved it. The navigation has
    // been refused.
    void linkCodeClicked(const QUrl &url);
    // A link code was clicked to be opened in another tab (Ctrl+click, middle click, or the
    // link's "Open in next tab"); this page stays as it is.
    void linkCodeForNextTab(const QUrl &url);
    // A navigation was refused (not emitted for link codes and external links).
    void navigationRefused(const QUrl &url);
    // The view moves through its history (back or forward) to url.
    void historyNavigation(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceID) override;

private:
    QUrl m_announced;
};

} // namespace kestrix::ui
