#include "reader_tab.h"

#include "find_bar.h"
#include "page_loader.h"
#include "page_printer.h"
#include "page_scheme.h"

#include "navigation/page_address.h"

#include <QChildEvent>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <utility>

namespace kestrix::ui {

namespace {

// Reads the place at the top of the view: the nearest element with an id or a named anchor at
// or above the top, and how far the view is past it; the scroll offset when the page has none.
const QString kReadPlace = QStringLiteral(
    "(function () {"
    "  var place = function (n, top) { return JSON.stringify(n.id ? {id: n.id, off: -top} :"
    "      {name: n.getAttribute('name'), off: -top}); };"
    "  var e = document.elementFromPoint(Math.min(40, window.innerWidth - 1), 1);"
    "  while (e && e !== document.body && e !== document.documentElement) {"
    "    if (e.id || (e.tagName === 'A' && e.getAttribute('name')))"
    "      return place(e, e.getBoundingClientRect().top);"
    "    var inner = e.querySelectorAll('a[name], [id]');"
    "    for (var i = inner.length - 1; i >= 0; --i) {"
    "      var top = inner[i].getBoundingClientRect().top;"
    "      if (top <= 1) return place(inner[i], top);"
    "    }"
    "    e = e.previousElementSibling || e.parentElement;"
    "  }"
    "  return JSON.stringify({y: window.scrollY});"
    "})()");

// Takes a place read by kReadPlace up again (given as the object literal %1).
const QString kRestorePlace =
    QStringLiteral("(function (p) {"
                   "  var e = p.id ? document.getElementById(p.id) :"
                   "      (p.name ? document.getElementsByName(p.name)[0] : null);"
                   "  if (e) { e.scrollIntoView(); window.scrollBy(0, p.off || 0); }"
                   "  else window.scrollTo(0, p.y || 0);"
                   "})(%1)");

} // namespace

ReaderTab::ReaderTab(int index, QWebEngineProfile *profile, const PageSchemeHandler &scheme,
                     QWidget *parent)
    : QWidget(parent), m_view(new QWebEngineView(this)), m_page(new ReaderPage(profile, m_view)),
      m_back(new QPushButton(QStringLiteral("< Back to results"), this)),
      m_loader(new PageLoader(m_page, this)), m_printer(new PagePrinter(m_view, this)),
      m_scheme(scheme), m_index(index), m_placeTimer(new QTimer(this))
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
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] { m_adopted = false; });
    // A page the reader asked for, and one reached by back or forward, each once.
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok)
            adoptServedPage();
    });
    connect(m_loader, &PageLoader::loaded, this, [this](const QUrl &url, bool ok) {
        if (ok)
            adoptServedPage();
        emit pageLoaded(url, ok);
    });
    // The place read is noted once scrolling rests, and taken up again when back or forward
    // return to the page: the engine's own memory of the scroll offset lands elsewhere on long
    // pages whose blocks are laid out only as they come near.
    m_placeTimer->setSingleShot(true);
    m_placeTimer->setInterval(250);
    connect(m_placeTimer, &QTimer::timeout, this, &ReaderTab::recordPlace);
    connect(m_page, &QWebEnginePage::scrollPositionChanged, m_placeTimer,
            qOverload<>(&QTimer::start));
    connect(m_page, &ReaderPage::historyNavigation, this, [this] { m_returning = true; });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok && std::exchange(m_returning, false))
            restorePlace();
    });
    connect(m_page, &ReaderPage::linkCodeClicked, this, &ReaderTab::linkCodeClicked);
    connect(m_page, &ReaderPage::linkCodeForNextTab, this, &ReaderTab::linkCodeForNextTab);
    // The pages switch the engine's own menu off; the reader's menu comes from the right
    // click on the view's input widget, which the engine creates with the page's view.
    m_view->installEventFilter(this);
    for (QObject *child : m_view->children())
        child->installEventFilter(this);
}

bool ReaderTab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::ChildAdded)
        static_cast<QChildEvent *>(event)->child()->installEventFilter(this);
    if (watched == m_view || watched->parent() != m_view || !watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    // The input widget takes the right button itself, so no context menu event follows it:
    // the menu opens on the press, as menus do here, and from the keyboard's menu key. The
    // engine still sees the press; the page keeps its own menu off.
    const auto *input = static_cast<QWidget *>(watched);
    if (event->type() == QEvent::MouseButtonPress) {
        const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
        if (button == Qt::BackButton || button == Qt::ForwardButton) {
            emit historyStepWanted(button == Qt::BackButton ? -1 : 1);
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        showContextMenu(
            input->mapTo(m_view, static_cast<QMouseEvent *>(event)->position().toPoint()));
    } else if (event->type() == QEvent::ContextMenu &&
               static_cast<QContextMenuEvent *>(event)->reason() != QContextMenuEvent::Mouse) {
        showContextMenu(input->mapTo(m_view, static_cast<QContextMenuEvent *>(event)->pos()));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ReaderTab::readPoint(const QPoint &position,
                          const std::function<void(const QUrl &, const QStringList &)> &then)
{
    // The link under the point, and the last paragraph anchor ("p-b-1") and section anchor
    // ("S" + key, on a whole part's page) before the text under it, in document order. All of
    // it is the page's own text: the link only opens if it is a link code, and the names only
    // ever select a citation, checked where they are read.
    const double zoom = m_view->zoomFactor();
    const QString script =
        QStringLiteral(
            "(function(x, y) {"
            "  var found = ['', '', ''];"
            "  var under = document.elementFromPoint(x, y);"
            "  var link = under && under.closest('a[href]');"
            "  if (link) found[0] = link.href;"
            "  var range = document.caretRangeFromPoint(x, y);"
            "  var at = range ? range.startContainer : under;"
            "  if (!at) return found;"
            "  var anchors = document.querySelectorAll('a[name]');"
            "  for (var i = 0; i < anchors.length; ++i) {"
            "    var a = anchors[i];"
            "    if (a !== at && !(a.compareDocumentPosition(at) &"
            "        (Node.DOCUMENT_POSITION_FOLLOWING | Node.DOCUMENT_POSITION_CONTAINED_BY)))"
            "      break;"
            "    var name = a.getAttribute('name');"
            "    if (/^p-/.test(name)) found[1] = name;"
            "    else if (/^S[A-Za-z]+$/.test(name)) { found[1] = ''; found[2] = name; }"
            "  }"
            "  return found;"
            "})(%1, %2)")
            .arg(position.x() / zoom)
            .arg(position.y() / zoom);
    const QUrl shown = address();
    QPointer<ReaderTab> self(this);
    // A page going away answers with nothing.
    m_page->runJavaScript(script, [self, shown, then](const QVariant &result) {
        if (self && result.isValid())
            then(shown, result.toStringList());
    });
}

QString ReaderTab::citationOf(const QUrl &shown, const QStringList &point) const
{
    return m_citationFinder ? m_citationFinder(shown, point.value(2), point.value(1)) : QString();
}

void ReaderTab::copyCitation(const QString &citation)
{
    if (!citation.isEmpty())
        QGuiApplication::clipboard()->setText(citation);
    emit citationCopied(citation);
}

void ReaderTab::showContextMenu(const QPoint &position)
{
    const QPoint global = m_view->mapToGlobal(position);
    readPoint(position, [this, global](const QUrl &shown, const QStringList &point) {
        const QString citation = citationOf(shown, point);
        const QUrl link(point.value(0));
        const bool linkCode =
            !link.isEmpty() && JudgeNavigation(link, true, false, true) == NavigationRule::LinkCode;
        // Where there is nothing to cite, open or copy, a right click shows nothing, as
        // before the menu was there.
        if (citation.isEmpty() && !linkCode && !m_view->hasSelection())
            return;
        auto *menu = new QMenu(m_view);
        menu->setObjectName(QStringLiteral("mnuPage"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The engine's own Copy of the selected text.
        menu->addAction(m_view->pageAction(QWebEnginePage::Copy));
        if (linkCode) {
            connect(menu->addAction(QStringLiteral("Open in next tab")), &QAction::triggered, this,
                    [this, link] { emit linkCodeForNextTab(link); });
        }
        QAction *cite = menu->addAction(QStringLiteral("Copy citation"));
        cite->setEnabled(!citation.isEmpty());
        connect(cite, &QAction::triggered, this, [this, citation] { copyCitation(citation); });
        menu->popup(global);
    });
}

void ReaderTab::copyCitationAt(const QPoint &position)
{
    readPoint(position, [this](const QUrl &shown, const QStringList &point) {
        copyCitation(citationOf(shown, point));
    });
}

void ReaderTab::showPage(const QUrl &url)
{
    m_loader->load(url);
}

QString ReaderTab::placeKey() const
{
    return QString::number(m_view->history()->currentItemIndex()) + QLatin1Char(' ') +
           m_page->url().adjusted(QUrl::RemoveFragment).toString();
}

void ReaderTab::recordPlace()
{
    m_placeTimer->stop();
    const QString key = placeKey();
    QPointer<ReaderTab> self(this);
    m_page->runJavaScript(kReadPlace, [self, key](const QVariant &place) {
        if (!self || !place.canConvert<QString>())
            return;
        // A history holds tens of entries; past a few hundred places the oldest matter least.
        if (self->m_places.size() > 500)
            self->m_places.clear();
        self->m_places.insert(key, place.toString());
        emit self->placeNoted();
    });
}

void ReaderTab::restorePlace()
{
    const QString place = m_places.value(placeKey());
    // The place is JSON the page's own script made: an object literal of strings and numbers.
    if (place.startsWith(QLatin1Char('{')))
        m_page->runJavaScript(kRestorePlace.arg(place));
}

void ReaderTab::adoptServedPage()
{
    if (m_adopted)
        return;
    std::optional<ServedPage> served = m_scheme.servedPage(m_view->url());
    if (!served)
        return;
    m_adopted = true;
    m_shown = std::move(served);
    emit pageShown(*m_shown);
}

void ReaderTab::setResults(const ServedPage &results)
{
    m_resultsAddress = results.address;
    m_resultsCaption = results.caption;
}

QString ReaderTab::shownResultsTerm() const
{
    if (!m_shown || m_shown->request.kind != PageAddress::Kind::Results)
        return {};
    return m_shown->searchTerm;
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
