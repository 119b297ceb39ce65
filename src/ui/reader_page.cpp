#include "reader_page.h"

#include "navigation/page_address.h"

#include <QDesktopServices>
#include <QLoggingCategory>
#include <QWebEngineProfile>

namespace kestrix::ui {

namespace {

Q_LOGGING_CATEGORY(lcPage, "kestrix.page", QtWarningMsg)

// Receives the first navigation of a window a page asked for (a link with a target), hands a
// web or mail address to the system's browser and goes away.
class ExternalLinkPage : public QWebEnginePage
{
public:
    ExternalLinkPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (JudgeNavigation(url, type == NavigationTypeLinkClicked, false, isMainFrame) ==
            NavigationRule::External)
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
    const bool clicked = type == NavigationTypeLinkClicked;
    // Back and forward move through pages the reader loaded itself.
    const bool expected = isMainFrame && !m_announced.isEmpty() &&
                          AddressText(url) == AddressText(m_announced);
    if (expected)
        m_announced.clear();
    const bool announced = expected || type == NavigationTypeBackForward;
    switch (JudgeNavigation(url, clicked, announced, isMainFrame)) {
    case NavigationRule::Accept:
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
    Q_UNUSED(type);
    return new ExternalLinkPage(profile(), this);
}

void ReaderPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message,
                                          int lineNumber, const QString &sourceID)
{
    // Only for diagnosis (QT_LOGGING_RULES="kestrix.page.debug=true"): the page policy's
    // refusals end up here.
    qCDebug(lcPage) << sourceID << lineNumber << message;
}

} // namespace kestrix::ui
