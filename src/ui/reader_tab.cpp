#include "reader_tab.h"

#include "find_bar.h"
#include "navigation/page_display.h"
#include "page_loader.h"
#include "page_printer.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace kestrix::ui {

QUrl AddressToUrl(const QString &address)
{
    if (address.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0)
        return QUrl(QStringLiteral("about:blank"));
    const QString file = AddressFilePart(address);
    QString rest = address.mid(file.size());
    QUrl url = QUrl::fromLocalFile(file);
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        url.setFragment(rest.mid(hash + 1));
        rest.truncate(hash);
    }
    if (rest.startsWith(QLatin1Char('?')))
        url.setQuery(rest.mid(1));
    return url;
}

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
    // Pages show the pictures of the data folder (the engine counts those as access to other
    // files) but never reach the network; each page's policy keeps content script from
    // running and from reading anything.
    QWebEngineSettings *settings = m_view->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    layout->addWidget(m_back, 0, Qt::AlignLeft);
    layout->addWidget(m_find);
    layout->addWidget(m_view, 1);
    connect(m_loader, &PageLoader::loaded, this, &ReaderTab::pageLoaded);
    connect(m_page, &ReaderPage::linkClicked, this, &ReaderTab::linkClicked);
}

void ReaderTab::showPage(const QString &address, bool direct)
{
    m_loader->load(AddressToUrl(address), direct);
}

void ReaderTab::setNavigationHandler(ReaderPage::NavigationHandler handler)
{
    m_page->setNavigationHandler(std::move(handler));
}

bool ReaderTab::isBusy() const
{
    return m_loader->isBusy();
}

QString ReaderTab::address() const
{
    const QUrl url = m_loader->isBusy() ? m_loader->target() : m_view->url();
    return url.toString(QUrl::PrettyDecoded);
}

} // namespace kestrix::ui
