#include "reader_page.h"

#include <QDesktopServices>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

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

// What the link-catching script writes to the console before a clicked link's address.
const QString kLinkClicked = QStringLiteral("kestrix:link-clicked ");

} // namespace

void ReaderPage::InstallLinkCatcher(QWebEngineProfile *profile)
{
    QWebEngineScript script;
    script.setName(QStringLiteral("kestrix-link-catcher"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    // Plain left clicks on links whose address holds a "~" (every link code does); the click
    // is stopped before the browser starts to navigate.
    script.setSourceCode(
        QStringLiteral(
            "document.addEventListener('click', function (event) {"
            "  if (event.defaultPrevented || event.button !== 0 || event.ctrlKey || event.shiftKey"
            "      || event.metaKey || event.altKey) return;"
            "  var link = event.target.closest ? event.target.closest('a[href]') : null;"
            "  if (!link || (link.target && link.target !== '_self')"
            "      || link.getAttribute('href').indexOf('~') < 0) return;"
            "  event.preventDefault();"
            "  console.log('%1' + link.href);"
            "}, true);")
            .arg(kLinkClicked));
    profile->scripts()->insert(script);
}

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

void ReaderPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message,
                                          int, const QString &)
{
    // Other console output of the pages is not shown.
    if (message.startsWith(kLinkClicked))
        emit linkClicked(QUrl(message.mid(kLinkClicked.size())));
}

} // namespace kestrix::ui
