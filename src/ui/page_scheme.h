#pragma once

#include "options/reading_options.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

#include <functional>

namespace kestrix {
class PageService;
}

namespace kestrix::ui {

// Registers the kestrix: scheme with the web engine: a local, secure scheme with path
// addresses. Must run before the application object is made.
void RegisterPageScheme();

// Answers every kestrix: request of the reader's profile from memory: pages from the page
// service (or the page the window made just before it asked for it), the data's pictures
// from the service, the interface pictures from the windows. An address that names no page
// gets a page that says so; nothing is read from or written to a page file.
class PageSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    using OptionsSource = std::function<ReadingOptions()>;

    PageSchemeHandler(PageService &service, OptionsSource options,
                      QHash<QString, QByteArray> interfacePictures, QObject *parent = nullptr);

    // A page the window has made for url: its next request gets it instead of a page made
    // anew. Keyed without the fragment.
    void offer(const QUrl &url, const QByteArray &html);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

    // The number of pages made by the handler itself (not offered by the window).
    int pagesMade() const { return m_pagesMade; }

private:
    PageService &m_service;
    OptionsSource m_options;
    QHash<QString, QByteArray> m_interfacePictures;
    QHash<QString, QByteArray> m_offered;
    int m_pagesMade = 0;
};

} // namespace kestrix::ui
