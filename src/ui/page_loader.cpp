#include "page_loader.h"

#include "navigation/page_address.h"
#include "reader_page.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QWebEngineLoadingInfo>

namespace kestrix::ui {

namespace {

Q_LOGGING_CATEGORY(lcLoader, "kestrix.loader", QtWarningMsg)

bool sameDocument(const QUrl &a, const QUrl &b)
{
    return AddressText(a, false) == AddressText(b, false);
}

// A navigation that ended because another one replaced it or it was refused.
bool isAbort(const QWebEngineLoadingInfo &info)
{
    constexpr int kAborted = -3; // net::ERR_ABORTED
    return info.status() == QWebEngineLoadingInfo::LoadStoppedStatus ||
           (info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
            info.errorCode() == kAborted);
}

// How long a request waits for the end of a refused navigation before it goes anyway.
constexpr int kHoldLimitMs = 1000;
// How often a load that something else cancelled is started again.
constexpr int kRestartLimit = 3;

} // namespace

PageLoader::PageLoader(ReaderPage *page, QObject *parent) : QObject(parent), m_page(page)
{
    connect(m_page, &QWebEnginePage::loadingChanged, this, &PageLoader::onLoadingChanged);
}

void PageLoader::load(const QUrl &url)
{
    ++m_request;
    qCDebug(lcLoader) << this << "load" << url << "held" << m_held;
    m_target = url;
    m_busy = true;
    m_restarts = 0;
    m_refused = false;
    if (m_held) {
        m_waiting = true;
        return;
    }
    start();
}

void PageLoader::holdForCancelledNavigation()
{
    m_held = true;
    // The engine reports the refused navigation's end; should it not, the request goes anyway.
    QTimer::singleShot(kHoldLimitMs, this, [this, hold = ++m_hold] {
        if (m_held && hold == m_hold) {
            m_held = false;
            if (m_waiting)
                start();
        }
    });
}

void PageLoader::markRefused(const QUrl &url)
{
    if (m_busy && sameDocument(url, m_target))
        m_refused = true;
}

void PageLoader::startSoon()
{
    // Never inside the engine's own signal: a load started there can be dropped by the engine
    // as it finishes the navigation it is reporting.
    QTimer::singleShot(0, this, [this, request = m_request] {
        if (request == m_request && m_busy)
            start();
    });
}

void PageLoader::start()
{
    m_waiting = false;
    if (m_inFlight)
        ++m_interrupted;
    m_inFlight = true;
    m_page->announce(m_target);
    if (m_page->url() == m_target) {
        // Loading the address shown already would only scroll; the page is made anew instead.
        m_page->triggerAction(QWebEnginePage::Reload);
    } else {
        m_page->load(m_target);
    }
}

void PageLoader::onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    qCDebug(lcLoader) << this << "busy" << m_busy << "status" << info.status() << info.url()
                      << info.errorCode() << info.errorString() << "held" << m_held << "interrupted"
                      << m_interrupted << "target" << m_target;
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
        return;
    if (m_refused && m_busy && isAbort(info) && sameDocument(info.url(), m_target)) {
        // The page asked for was refused by the handler: this is its end.
        m_inFlight = false;
        m_busy = false;
        emit loaded(m_target, false);
        return;
    }
    if (m_held && isAbort(info)) {
        // The refused navigation has ended; a request that waited for it can go.
        m_held = false;
        if (m_waiting)
            startSoon();
        return;
    }
    if (m_interrupted > 0 && isAbort(info)) {
        --m_interrupted;
        return;
    }
    m_inFlight = false;
    if (!m_busy || !sameDocument(info.url(), m_target))
        return;
    if (isAbort(info) && m_restarts < kRestartLimit && !m_refused) {
        // Something else (a click in the page while it loaded) cancelled the load: the page
        // asked for is loaded again rather than given up.
        ++m_restarts;
        startSoon();
        return;
    }
    m_busy = false;
    emit loaded(m_target, info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
}

} // namespace kestrix::ui
