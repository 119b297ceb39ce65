#pragma once

#include <QWebEnginePage>

#include <functional>

namespace kestrix::ui {

// The page of one tab's web view. Every navigation first goes through the window's
// before-navigation handler, which may cancel it (link codes are dispatched by the window).
// Links that open a new window (outside addresses) go to the system's browser.
class ReaderPage : public QWebEnginePage
{
    Q_OBJECT
public:
    using NavigationHandler = std::function<bool(const QUrl &url, bool isMainFrame)>;

    ReaderPage(QWebEngineProfile *profile, QObject *parent);
    void setNavigationHandler(NavigationHandler handler) { m_handler = std::move(handler); }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceID) override;

private:
    NavigationHandler m_handler;
};

} // namespace kestrix::ui
