#pragma once

#include <QWebEnginePage>

#include <functional>

namespace kestrix::ui {

// The page of one tab's web view. Every navigation first goes through the window's
// before-navigation handler, which may cancel it (link codes are dispatched by the window).
// Links that open a new window (outside addresses) go to the system's browser.
//
// A click on a link code never starts a navigation: the page script that InstallLinkCatcher
// adds to the profile stops it and reports the link's address, which linkClicked passes on.
// (A navigation refused by the handler unsettles the engine: the loads that follow it can be
// dropped or misreported.)
class ReaderPage : public QWebEnginePage
{
    Q_OBJECT
public:
    using NavigationHandler = std::function<bool(const QUrl &url, bool isMainFrame)>;

    ReaderPage(QWebEngineProfile *profile, QObject *parent);

    // Adds the link-catching script to every page of the profile.
    static void InstallLinkCatcher(QWebEngineProfile *profile);
    void setNavigationHandler(NavigationHandler handler) { m_handler = std::move(handler); }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceID) override;

signals:
    // A link whose address holds a link code was clicked; url is its address as the page
    // resolves it.
    void linkClicked(const QUrl &url);

private:
    NavigationHandler m_handler;
};

} // namespace kestrix::ui
