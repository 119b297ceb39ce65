#include "reader_tab.h"

#include "find_bar.h"
#include "page_loader.h"
#include "page_printer.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace kestrix::ui {

ReaderTab::ReaderTab(int index, QWebEngineProfile *profile, QWidget *parent)
    : QWidget(parent), m_view(new QWebEngineView(this)), m_page(new ReaderPage(profile, m_view)),
      m_back(new QPushButton(QStringLiteral("< Back to results"), this)),
      m_loader(new PageLoader(m_page, this)), m_printer(new PagePrinter(m_view, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_back->setObjectName(QStringLiteral("cmdBack%1").arg(index));
    m_back->setVisible(false);
    m_view->setObjectName(QStringLiteral("wbViewer%1").arg(index));
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    m_view->setPage(m_page);
    // The find bar works on the page the view shows: created once the page is set.
    m_find = new FindBar(m_view, this);
    // Pages come from the reader's own scheme and never reach files or the network; each
    // page's policy keeps content script from running and from reading anything.
    QWebEngineSettings *settings = m_view->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    layout->addWidget(m_back, 0, Qt::AlignLeft);
    layout->addWidget(m_find);
    layout->addWidget(m_view, 1);
    connect(m_loader, &PageLoader::loaded, this, &ReaderTab::pageLoaded);
    connect(m_page, &ReaderPage::linkCodeClicked, this, &ReaderTab::linkCodeClicked);
}

void ReaderTab::showPage(const QUrl &url)
{
    m_loader->load(url);
}

bool ReaderTab::isBusy() const
{
    return m_loader->isBusy();
}

QUrl ReaderTab::address() const
{
    return m_loader->isBusy() ? m_loader->target() : m_view->url();
}

} // namespace kestrix::ui
