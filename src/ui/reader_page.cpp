#include "reader_page.h"

#include <QDesktopServices>

namespace kestrix::ui {

namespace {

// Receives the first navigation of a window a page asked for, hands its address to the
// system's browser and goes away.
class ExternalLinkPage : public QWebEnginePage
{
public:
    ExternalLinkPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https") ||
            url.scheme() == QLatin1String("mailto"))
            QDesktopServices::openUrl(url);
        deleteLater();
        return false;
    }
};

} // namespace

ReaderPage::ReaderPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
}

bool ReaderPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    Q_UNUSED(type);
    if (m_handler)
        return m_handler(url, isMainFrame);
    return true;
}

QWebEnginePage *ReaderPage::createWindow(WebWindowType type)
{
    Q_UNUSED(type);
    return new ExternalLinkPage(profile(), this);
}

void ReaderPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int,
                                          const QString &)
{
    // Page scripts are the program's own; their console output is not shown.
}

} // namespace kestrix::ui
