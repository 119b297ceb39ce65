#include "page_loader.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

namespace kestrix::ui {

namespace {

Q_LOGGING_CATEGORY(lcLoader, "kestrix.loader", QtWarningMsg)

const QUrl kBlank(QStringLiteral("about:blank"));

bool sameDocument(const QUrl &a, const QUrl &b)
{
    const auto strip = QUrl::RemoveFragment | QUrl::RemoveQuery | QUrl::NormalizePathSegments;
    return a.adjusted(strip) == b.adjusted(strip);
}

// A navigation that ended because another one replaced it or it was refused.
bool isAbort(const QWebEngineLoadingInfo &info)
{
    constexpr int kAborted = -3; // net::ERR_ABORTED
    return info.status() == QWebEngineLoadingInfo::LoadStoppedStatus ||
           (info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
            info.errorCode() == kAborted);
}

} // namespace

PageLoader::PageLoader(QWebEnginePage *page, QObject *parent) : QObject(parent), m_page(page)
{
    connect(m_page, &QWebEnginePage::loadingChanged, this, &PageLoader::onLoadingChanged);
    connect(m_page, &QWebEnginePage::urlChanged, this, [this] {
        if (m_stage == Stage::Blank)
            leaveBlankWhenDone();
    });
}

void PageLoader::load(const QUrl &url, bool direct)
{
    ++m_request;
    qCDebug(lcLoader) << this << "load" << url << "direct" << direct << "held" << m_held;
    m_target = url;
    // After a refused navigation the engine may misreport the first load that follows; the
    // blank page takes that load, even for a direct request.
    m_stage = direct && !m_held ? Stage::Page : Stage::Blank;
    m_blankEnded = false;
    if (m_held) {
        m_waiting = true;
        return;
    }
    start();
}

void PageLoader::holdForCancelledNavigation()
{
    m_held = true;
}

void PageLoader::startSoon()
{
    // Never inside the engine's own signal: a load started there can be dropped by the engine
    // as it finishes the navigation it is reporting.
    QTimer::singleShot(0, this, [this, request = m_request] {
        if (request == m_request)
            start();
    });
}

void PageLoader::start()
{
    m_waiting = false;
    if (m_stage == Stage::Blank) {
        startLoad(kBlank);
    } else if (m_page->url() == m_target && m_target.isLocalFile()) {
        // Loading the address shown already would only scroll; the file is read anew instead.
        if (m_inFlight)
            ++m_interrupted;
        m_inFlight = true;
        m_page->triggerAction(QWebEnginePage::Reload);
    } else {
        startLoad(m_target);
    }
}

void PageLoader::startLoad(const QUrl &url)
{
    if (m_inFlight)
        ++m_interrupted;
    m_inFlight = true;
    m_page->load(url);
}

void PageLoader::leaveBlankWhenDone()
{
    // Done means reported as ended and shown: only then is the page itself loaded, so that
    // the engine cannot drop that load while it finishes with the blank page.
    if (m_blankEnded && m_page->url() == kBlank) {
        m_stage = Stage::Page;
        startSoon();
    }
}

void PageLoader::finish(bool ok)
{
    m_stage = Stage::Idle;
    emit loaded(m_target, ok);
}

void PageLoader::onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    qCDebug(lcLoader) << this << "stage" << int(m_stage) << "status" << info.status() << info.url()
                      << info.errorCode() << info.errorDomain() << info.errorString()
                      << info.isErrorPage() << "held" << m_held << "interrupted" << m_interrupted
                      << "target" << m_target;
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
        return;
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
    switch (m_stage) {
    case Stage::Idle:
        return;
    case Stage::Blank:
        if (info.url() != kBlank)
            return;
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus ||
            info.errorDomain() == QWebEngineLoadingInfo::NoErrorDomain) {
            // After a refused navigation the engine can report the blank page as failed,
            // without an error, before it has even shown it.
            m_blankEnded = true;
            leaveBlankWhenDone();
        } else {
            finish(false);
        }
        return;
    case Stage::Page:
        if (!sameDocument(info.url(), m_target))
            return;
        finish(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
        return;
    }
}

} // namespace kestrix::ui
