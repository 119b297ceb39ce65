#include "reader_page.h"

#include "navigation/page_address.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QWebEngineProfile>

namespace kestrix::ui {

namespace {

Q_LOGGING_CATEGORY(lcPage, "kestrix.page", QtWarningMsg)

// Receives the first navigation of a window a page asked for (a link with a target, a link
// clicked with Ctrl or the middle button), hands a web or mail address to the system's browser
// or, when the engine asked for a tab, a link code to the tab beside its origin, and goes away.
class NewWindowPage : public QWebEnginePage
{
public:
    NewWindowPage(ReaderPage *origin, bool inTab)
        : QWebEnginePage(origin->profile(), origin), m_origin(origin), m_inTab(inTab)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        switch (JudgeNavigation(url, type == NavigationTypeLinkClicked, false, isMainFrame)) {
        case NavigationRule::External:
            QDesktopServices::openUrl(url);
            break;
        case NavigationRule::LinkCode:
            if (m_inTab)
                emit m_origin->linkCodeForNextTab(url);
            break;
        case NavigationRule::Accept:
        case NavigationRule::Refuse:
            break;
        }
        deleteLater();
        return false;
    }

private:
    ReaderPage *m_origin;
    bool m_inTab;
};

} // namespace

ReaderPage::ReaderPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
}

bool ReaderPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    const bool clicked = type == NavigationTypeLinkClicked;
    // Back and forward move through pages the reader loaded itself.
    const bool expected =
        isMainFrame && !m_announced.isEmpty() && AddressText(url) == AddressText(m_announced);
    if (expected)
        m_announced.clear();
    const bool announced = expected || type == NavigationTypeBackForward;
    switch (JudgeNavigation(url, clicked, announced, isMainFrame)) {
    case NavigationRule::Accept:
        if (type == NavigationTypeBackForward && isMainFrame)
            emit historyNavigation(url);
        return true;
    case NavigationRule::LinkCode:
        emit linkCodeClicked(url);
        return false;
    case NavigationRule::External:
        QDesktopServices::openUrl(url);
        return false;
    case NavigationRule::Refuse:
        emit navigationRefused(url);
        return false;
    }
    return false;
}

QWebEnginePage *ReaderPage::createWindow(WebWindowType type)
{
    return new NewWindowPage(this, type == WebBrowserTab || type == WebBrowserBackgroundTab);
}

void ReaderPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message,
                                          int lineNumber, const QString &sourceID)
{
    // Only for diagnosis (QT_LOGGING_RULES="kestrix.page.debug=true"): the page policy's
    // refusals end up here.
    qCDebug(lcPage) << sourceID << lineNumber << message;
}

} // namespace kestrix::ui
