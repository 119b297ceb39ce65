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
                                     QHash<QString, QByteArray> interfacePictures,
                                     QObject *parent)
    : QWebEngineUrlSchemeHandler(parent), m_service(service), m_options(std::move(options)),
      m_interfacePictures(std::move(interfacePictures))
{
}

void PageSchemeHandler::offer(const QUrl &url, const QByteArray &html)
{
    // Only the latest page of an address is kept; older offers of other addresses that were
    // never asked for (a newer request replaced them) go with the next offer.
    m_offered.clear();
    m_offered.insert(offerKey(url), html);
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
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const auto offered = m_offered.find(offerKey(url));
    if (offered != m_offered.end()) {
        const QByteArray html = *offered;
        m_offered.erase(offered);
        reply(job, kHtml, html);
        return;
    }
    ++m_pagesMade;
    const ReadingOptions options = m_options();
    const PageOutcome outcome = m_service.render(url, options);
    if (outcome.ok())
        reply(job, kHtml, outcome.page.html);
    else if (outcome.status == PageOutcome::Status::Nothing)
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    else
        reply(job, kHtml, PageService::ErrorPage(outcome.error, options.dark));
}

} // namespace kestrix::ui
