#include "page_scheme.h"

#include "navigation/page_address.h"
#include "pages/page_service.h"
#include "util/product.h"

#include <QBuffer>
#include <QLoggingCategory>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace kestrix::ui {

namespace {

Q_LOGGING_CATEGORY(lcScheme, "kestrix.scheme", QtWarningMsg)

QString offerKey(const QUrl &url)
{
    return AddressText(url, false);
}

void reply(QWebEngineUrlRequestJob *job, const QByteArray &mime, const QByteArray &bytes)
{
    // The engine reads the page from the buffer piece by piece; the buffer lives as long as
    // the request.
    auto *buffer = new QBuffer(job);
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    job->reply(mime, buffer);
}

const QByteArray kHtml = QByteArrayLiteral("text/html;charset=utf-8");

// How many served pages are remembered: far more than five tabs' histories ever go back.
constexpr int kServedPagesKept = 500;

} // namespace

void RegisterPageScheme()
{
    QWebEngineUrlScheme scheme(product::PageScheme().toLatin1());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Local: no web page can load it. Local access: its pages can load its own pictures (the
    // pages' policy and the navigation rule keep them from any other local address).
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                    QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
}

PageSchemeHandler::PageSchemeHandler(PageService &service, OptionsSource options,
                                     QHash<QString, QByteArray> interfacePictures, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent), m_service(service), m_options(std::move(options)),
      m_interfacePictures(std::move(interfacePictures))
{
}

std::optional<ServedPage> PageSchemeHandler::servedPage(const QUrl &url) const
{
    const auto found = m_served.constFind(offerKey(url));
    if (found == m_served.cend())
        return std::nullopt;
    return *found;
}

void PageSchemeHandler::keep(const QUrl &url, ServedPage page)
{
    page.html.clear();
    const QString key = offerKey(url);
    if (m_served.contains(key))
        m_servedOrder.removeOne(key);
    else if (m_servedOrder.size() >= kServedPagesKept)
        m_served.remove(m_servedOrder.takeFirst());
    m_served.insert(key, std::move(page));
    m_servedOrder.append(key);
}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QUrl url = job->requestUrl();
    qCDebug(lcScheme) << "request" << url << job->initiator();
    const std::optional<PageAddress> address = ParsePageAddress(url);
    if (address && address->kind == PageAddress::Kind::Picture) {
        const QString &path = address->key;
        if (path.startsWith(QLatin1String("ui/"))) {
            const auto picture = m_interfacePictures.constFind(path.mid(3));
            if (picture != m_interfacePictures.cend()) {
                reply(job, "image/bmp", *picture);
                return;
            }
        } else if (const std::optional<ServedPicture> picture = m_service.picture(path)) {
            reply(job, picture->mimeType, picture->bytes);
            return;
        }
        // Aborted rather than not found: a picture address opened as a page leaves the tab
        // as it was instead of showing the engine's own error page.
        job->fail(QWebEngineUrlRequestJob::RequestAborted);
        return;
    }
    ++m_pagesMade;
    PageOutcome outcome = m_service.render(url, m_options());
    if (outcome.ok()) {
        keep(url, outcome.page);
        reply(job, kHtml, outcome.page.html);
        return;
    }
    // Aborted, the navigation ends without a page of its own: the tab keeps what it showed.
    job->fail(QWebEngineUrlRequestJob::RequestAborted);
    outcome.page.html.clear();
    emit pageRefused(url, outcome);
}

} // namespace kestrix::ui
