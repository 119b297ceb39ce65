#include "reader_tabs.h"

#include "app/tab_places.h"
#include "find_bar.h"
#include "navigation/link_vocabulary.h"
#include "options/reader_settings.h"
#include "page_loader.h"
#include "page_printer.h"
#include "page_scheme.h"
#include "pages/page_frame.h"
#include "reader_tab.h"
#include "user_interface.h"
#include "util/product.h"

#include "widget_interface.h"
#include <QTabBar>
#include <QWebEngineView>

#include <QPushButton>
#include <QWebEngineHistory>
#include <QWebEngineView>

#include <algorithm>

namespace kestrix::ui {

namespace {

constexpr int kZoomStepPercent = 10;

bool isFar(const PageReference &reference)
{
    return QuotedCitation(reference).startsWith(u"14 CFR ");
}

} // namespace

ReaderTabs::ReaderTabs(QWebEngineProfile *profile, PageSchemeHandler &scheme, Database &db,
                       const NavTree &tree, ReaderSettings &settings, UserInterface &messages,
                       OptionsSource options, QWidget *parent)
    : QTabWidget(parent), m_scheme(scheme), m_db(db), m_tree(tree), m_settings(settings),
      m_messages(messages), m_options(std::move(options))
{
    setObjectName(QStringLiteral("SSTab1"));
    setTabPosition(QTabWidget::South);
    setDocumentMode(true);
    for (int i = 0; i < kCount; ++i) {
        auto *tab = new ReaderTab(i, profile, scheme, this);
        // Opened once the engine has finished refusing the click's own navigation.
        connect(
            tab, &ReaderTab::linkCodeClicked, this,
            [this, i](const QUrl &url) { followLinkCode(i, i, url); }, Qt::QueuedConnection);
        // Like a browser's Ctrl+click, the page opens in the tab after this one (the last
        // tab's next is the first) while this tab stays on show.
        connect(tab, &ReaderTab::linkCodeForNextTab, this,
                [this, i](const QUrl &url) { followLinkCode(i, (i + 1) % kCount, url); });
        connect(tab->backButton(), &QPushButton::clicked, this, [this, i] { goBack(i); });
        connect(tab->view(), &QWebEngineView::titleChanged, this, [this, i] { nameTab(i); });
        connect(tab, &ReaderTab::pageShown, this,
                [this, tab](const ServedPage &page) { onPageShown(tab, page); });
        connect(tab, &ReaderTab::pageLoaded, this,
                [this, i](const QUrl &url, bool ok) { emit pageShown(i, url, ok); });
        connect(tab, &ReaderTab::historyStepWanted, this, &ReaderTabs::historyStep);
        connect(tab->printer(), &PagePrinter::finished, this, &ReaderTabs::printFinished);
        tab->setCitationFinder(
            [this, tab](const QUrl &url, const QString &section, const QString &paragraph) {
                const std::optional<ServedPage> &shown = tab->shownPage();
                if (!shown || AddressText(shown->address, false) != AddressText(url, false))
                    return QString();
                return citationFor(*shown, section, paragraph);
            });
        m_tabs[static_cast<std::size_t>(i)] = tab;
        addTab(tab, QString());
    }
    connect(&scheme, &PageSchemeHandler::pageRefused, this, &ReaderTabs::onPageRefused);
    connect(this, &QTabWidget::currentChanged, this, [this](int index) {
        if (index < 0 || index >= kCount)
            return;
        if (const std::optional<ServedPage> &shown = current()->shownPage()) {
            if (!shown->treeKey.isEmpty())
                emit treeNodeReached(shown->treeKey);
            emit currentPageChanged(*shown);
        }
        emit historyChanged();
        emit zoomChanged(zoomPercent(), false);
        if (m_keepingPlaces)
            m_settings.setActiveTab(index);
    });
}

void ReaderTabs::open(int index, const PageAddress &address)
{
    emit pageRequested(index);
    // The tree follows the current tab at once, as the click that asked for the page did.
    if (index == currentIndex() && address.kind == PageAddress::Kind::Node)
        emit treeNodeReached(address.key);
    tab(index)->showPage(AddressUrl(OpeningAddress(address, m_options())));
}

void ReaderTabs::showAddress(const QUrl &url)
{
    emit pageRequested(currentIndex());
    current()->showPage(url);
}

void ReaderTabs::showResults(int index, const ServedPage &results, bool openCited)
{
    ReaderTab *target = tab(index);
    target->setResults(results);
    setCaption(index, results.caption);
    // A typed citation opens its page at the paragraph; the results stay the tab's results,
    // which its back button and Home show again.
    if (openCited && !results.cited.isEmpty()) {
        showBackButton(index);
        target->showPage(results.cited);
        return;
    }
    target->showPage(results.address);
}

void ReaderTabs::showSearching(int index, bool searching)
{
    ReaderTab *target = tab(index);
    const std::size_t slot = static_cast<std::size_t>(index);
    if (searching) {
        m_captionBeforeSearch[slot] = m_captions[slot];
        target->setCursor(Qt::BusyCursor);
        setCaption(index, QStringLiteral("Searching…"));
    } else {
        target->unsetCursor();
        setCaption(index, m_captionBeforeSearch[slot]);
    }
}

void ReaderTabs::showFirstPages(const std::array<std::optional<PageAddress>, kCount> &places,
                                int active)
{
    for (int i = kCount - 1; i >= 0; --i) {
        setTabText(i, QString());
        setCurrentIndex(i);
        tab(i)->backButton()->setVisible(false);
        const std::optional<PageAddress> &place = places[static_cast<std::size_t>(i)];
        if (place && place->kind == PageAddress::Kind::Node)
            open(i, *place);
        else
            tab(i)->showPage(HomeAddress());
    }
    if (active > 0 && active < kCount)
        setCurrentIndex(active);
}

void ReaderTabs::showPagesAnew()
{
    // Each page is asked for again and made anew by the scheme handler, the kept results too.
    for (ReaderTab *tab : m_tabs) {
        const QUrl shown = tab->address();
        if (!shown.isEmpty())
            tab->showPage(shown);
    }
}

void ReaderTabs::goHome()
{
    ReaderTab *tab = current();
    setCaption(currentIndex(), tab->resultsCaption());
    if (!tab->resultsAddress().isEmpty())
        tab->showPage(tab->resultsAddress());
    else
        emit searchWanted();
}

void ReaderTabs::goBack(int index)
{
    tab(index)->backButton()->setVisible(false);
    goHome();
}

void ReaderTabs::historyStep(int step)
{
    QWebEngineView *view = current()->view();
    if (step < 0 && view->history()->canGoBack())
        view->back();
    else if (step > 0 && view->history()->canGoForward())
        view->forward();
}

bool ReaderTabs::canGoBack() const
{
    return current()->view()->history()->canGoBack();
}

bool ReaderTabs::canGoForward() const
{
    return current()->view()->history()->canGoForward();
}

void ReaderTabs::zoom(int steps)
{
    QWebEngineView *view = current()->view();
    const int percent =
        steps == 0 ? 100
                   : std::clamp(qRound(view->zoomFactor() * 100) + steps * kZoomStepPercent,
                                ReaderSettings::kZoomMinPercent, ReaderSettings::kZoomMaxPercent);
    view->setZoomFactor(percent / 100.0);
    m_settings.setZoomPercent(percent);
    emit zoomChanged(percent, steps == 0);
}

int ReaderTabs::zoomPercent() const
{
    return qRound(current()->view()->zoomFactor() * 100);
}

void ReaderTabs::applyStoredZoom()
{
    const int percent = m_settings.zoomPercent();
    for (ReaderTab *tab : m_tabs)
        tab->view()->setZoomFactor(percent / 100.0);
    emit zoomChanged(percent, false);
}

void ReaderTabs::setDataDate(const QString &text)
{
    for (ReaderTab *tab : m_tabs)
        tab->printer()->setDataDate(text);
}

void ReaderTabs::print(QWidget *dialogParent)
{
    current()->printer()->printWithDialog(dialogParent);
}

void ReaderTabs::printToPdf(const QString &filePath)
{
    current()->printer()->printToPdf(filePath);
}

bool ReaderTabs::isBusy() const
{
    return std::any_of(m_tabs.cbegin(), m_tabs.cend(),
                       [](const ReaderTab *tab) { return tab->isBusy(); });
}

void ReaderTabs::nameTab(int index)
{
    // A screen reader says the page's own title ("14 CFR 91.103 Preflight action"), not the
    // caption cut to fit the tab.
    const QString title = tab(index)->view()->title();
    const bool own = !title.isEmpty() && title != GeneralPageTitle() &&
                     !title.startsWith(product::PageScheme() + QLatin1Char(':'));
    // A tab on the home page has no caption: it is named for it rather than left unnamed.
    const QString caption = m_captions[static_cast<std::size_t>(index)];
    tabBar()->setAccessibleTabName(
        index, own ? title : (caption.isEmpty() ? QStringLiteral("Home page") : caption));
}

void ReaderTabs::setCaption(int index, const QString &caption)
{
    // Captions come from the content: shown as they are, an ampersand included.
    m_captions[static_cast<std::size_t>(index)] = caption;
    QString text = caption;
    setTabText(index, text.replace(QLatin1Char('&'), QLatin1String("&&")));
    setTabToolTip(index, PlainToolTip(caption));
    nameTab(index);
    emit captionsChanged();
}

void ReaderTabs::followLinkCode(int from, int to, const QUrl &url)
{
    // The tab's next load waits until the engine has finished the refused navigation, which
    // only a click in the same tab started.
    if (from == to)
        tab(to)->loader()->holdForCancelledNavigation();
    const NavigationDecision decision = DecideLinkCode(LinkCodeOf(url));
    // The way back to the results belongs to the tab that shows them.
    if (decision.showBackButton && from == to)
        showBackButton(to);
    if (!decision.error.isEmpty()) {
        m_messages.showMessage(QStringLiteral("Kestrix"),
                               QStringLiteral("Navigate Before Error: ") + decision.error,
                               MessageIcon::Error, MessageButtons::Ok);
    }
    if (decision.key.isEmpty())
        return;
    PageAddress address{PageAddress::Kind::Node, decision.key};
    // A page opened from a search hit shows the term of the search marked.
    if (decision.fromSearch)
        address.mark = tab(from)->shownResultsTerm();
    address.anchor = url.fragment(QUrl::FullyDecoded);
    open(to, address);
}

void ReaderTabs::showBackButton(int index)
{
    tab(index)->backButton()->setVisible(true);
    tab(index)->backButton()->raise();
}

void ReaderTabs::onPageShown(ReaderTab *tab, const ServedPage &page)
{
    if (page.request.kind == PageAddress::Kind::Results || !page.treeKey.isEmpty())
        setCaption(tab->index(), page.caption);
    if (tab == current()) {
        if (!page.treeKey.isEmpty())
            emit treeNodeReached(page.treeKey);
        emit currentPageChanged(page);
        emit historyChanged();
    }
    keepPlace(tab, page);
}

void ReaderTabs::onPageRefused(const QUrl &url, const PageOutcome &outcome)
{
    // Only a page a tab asked for is told of: a picture or frame of a page that names no page
    // fails quietly. The tab that asked still names the node and the tree follows, as for a
    // page it shows.
    const QString asked = AddressText(url, false);
    bool requested = false;
    for (ReaderTab *tab : m_tabs) {
        if (!tab->isBusy() || AddressText(tab->loader()->target(), false) != asked)
            continue;
        requested = true;
        tab->loader()->markRefused(url);
        if (outcome.page.treeKey.isEmpty())
            continue;
        setCaption(tab->index(), outcome.page.caption);
        if (tab == current())
            emit treeNodeReached(outcome.page.treeKey);
    }
    if (requested && outcome.status == PageOutcome::Status::Failed)
        m_messages.showMessage(outcome.errorTitle, outcome.error, MessageIcon::Warning,
                               MessageButtons::Ok);
}

void ReaderTabs::keepPlace(ReaderTab *tab, const ServedPage &page)
{
    if (!m_keepingPlaces)
        return;
    // A page that is not kept (search results, an update's changes) leaves the tab to open
    // at home.
    const std::optional<TabPlace> place = PlaceOfServedPage(m_tree, page);
    m_settings.setTabPlace(tab->index(), place ? place->toTexts() : QStringList());
}

QString ReaderTabs::citationFor(const ServedPage &page, const QString &section,
                                const QString &paragraph)
{
    if (page.reference.isNull())
        return {};
    // A whole part's page (also the one a section opens in bookmark mode) cites the section
    // under the pointer; only FAR pages carry section anchors.
    if (!section.isEmpty() && isFar(page.reference)) {
        const std::optional<ReferencedPage> under = ReferToKey(m_db, section);
        if (under && isFar(under->reference))
            return QuotedCitation(under->reference, paragraph);
    }
    return QuotedCitation(page.reference, paragraph);
}

} // namespace kestrix::ui
