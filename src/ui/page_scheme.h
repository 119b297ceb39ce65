#pragma once

#include "options/reading_options.h"
#include "pages/page_service.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

#include <functional>
#include <optional>

namespace kestrix::ui {

// Registers the kestrix: scheme with the web engine: a local, secure scheme with path
// addresses. Must run before the application object is made.
void RegisterPageScheme();

// Answers every kestrix: request of the reader's profile from memory: pages from the page
// service, made from their addresses alone, the data's pictures from the service, the
// interface pictures from the windows. Nothing is read from or written to a page file.
// What a tab needs to know of the page it shows (caption, tree node, citation) is kept with
// the address it was served for; a page that could not be made is refused (the tab keeps the
// page it showed) and told through pageRefused.
class PageSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    using OptionsSource = std::function<ReadingOptions()>;

    PageSchemeHandler(PageService &service, OptionsSource options,
                      QHash<QString, QByteArray> interfacePictures, QObject *parent = nullptr);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

    // The page last served for url (its fragment aside), without its bytes; nothing when none
    // was, or too long ago.
    std::optional<ServedPage> servedPage(const QUrl &url) const;

    // The number of pages made.
    int pagesMade() const { return m_pagesMade; }

signals:
    // The page of url could not be made (Failed, with its message) or the address shows no
    // page of its own (Nothing); the outcome carries no bytes. The request was refused.
    void pageRefused(const QUrl &url, const kestrix::PageOutcome &outcome);

private:
    void keep(const QUrl &url, ServedPage page);

    PageService &m_service;
    OptionsSource m_options;
    QHash<QString, QByteArray> m_interfacePictures;
    // The pages served, by address, oldest first in m_servedOrder.
    QHash<QString, ServedPage> m_served;
    QList<QString> m_servedOrder;
    int m_pagesMade = 0;
};

} // namespace kestrix::ui
