#include "main_window.h"

#include "app/edition.h"
#include "app/session.h"
#include "app/startup.h"
#include "find_bar.h"
#include "interface_pictures.h"
#include "nav_tree_model.h"
#include "navigation/page_display.h"
#include "page_loader.h"
#include "reader_page.h"
#include "reader_tab.h"
#include "search/search_driver.h"
#include "search/search_text.h"
#include "splash_window.h"
#include "update_scheduler.h"
#include "util/file_utils.h"
#include "util/user_interface.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace kestrix::ui {

MainWindow::MainWindow(Session &session, QWidget *parent)
    : QMainWindow(parent), m_session(session), m_dispatcher(session, m_tree), m_tabTitles(21)
{
    setObjectName(QStringLiteral("frmParse"));
    buildUi();
    m_updates = new UpdateScheduler(m_session, QCoreApplication::arguments(), this);
}

MainWindow::~MainWindow()
{
    shutdown();
}

void MainWindow::buildUi()
{
    resize(1200, 800);
    auto *central = new QWidget(this);
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(4, 4, 4, 4);

    auto *banner = new QHBoxLayout;
    m_home = new QPushButton(QStringLiteral("&Home"), central);
    m_home->setObjectName(QStringLiteral("cmdHome"));
    connect(m_home, &QPushButton::clicked, this, &MainWindow::goHome);
    m_year = new QLabel(QStringLiteral("3000-01"), central);
    m_year->setObjectName(QStringLiteral("lblYear"));
    banner->addWidget(m_home);
    banner->addStretch(1);
    banner->addWidget(m_year);
    outer->addLayout(banner);

    auto *splitter = new QSplitter(Qt::Horizontal, central);
    auto *left = new QWidget(splitter);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(4);
    m_model = new NavTreeModel(m_tree, this);
    m_treeView = new QTreeView(left);
    m_treeView->setObjectName(QStringLiteral("tvwSec"));
    m_treeView->setModel(m_model);
    m_treeView->setHeaderHidden(true);
    m_treeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_treeView->setUniformRowHeights(true);
    m_treeView->header()->setStretchLastSection(false);
    m_treeView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    connect(m_treeView, &QTreeView::clicked, this,
            [this](const QModelIndex &index) { openNode(m_model->nodeAt(index)); });
    auto *enter = new QShortcut(QKeySequence(Qt::Key_Return), m_treeView);
    enter->setContext(Qt::WidgetShortcut);
    connect(enter, &QShortcut::activated, this,
            [this] { openNode(m_model->nodeAt(m_treeView->currentIndex())); });

    // The search strip under the tree: Enter in the box searches as the button does.
    auto *strip = new QHBoxLayout;
    m_searchBox = new QLineEdit(left);
    m_searchBox->setObjectName(QStringLiteral("txtSearch"));
    m_searchBox->setPlaceholderText(QStringLiteral("Search FAR, AIM, PCG, glossaries"));
    m_searchBox->setClearButtonEnabled(true);
    m_searchButton = new QPushButton(QStringLiteral("&Search"), left);
    m_searchButton->setObjectName(QStringLiteral("cmdSearch"));
    connect(m_searchBox, &QLineEdit::returnPressed, this, &MainWindow::search);
    connect(m_searchButton, &QPushButton::clicked, this, &MainWindow::search);
    strip->addWidget(m_searchBox, 1);
    strip->addWidget(m_searchButton);
    leftLayout->addWidget(m_treeView, 1);
    leftLayout->addLayout(strip);

    m_tabs = new QTabWidget(splitter);
    m_tabs->setObjectName(QStringLiteral("SSTab1"));
    m_tabs->setTabPosition(QTabWidget::South);
    // One profile for all tabs: they share its network context and memory cache settings.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    ReaderPage::InstallLinkCatcher(m_profile);
    for (int i = 0; i < kTabCount; ++i) {
        auto *tab = new ReaderTab(i, m_profile, m_tabs);
        tab->setNavigationHandler(
            [this, i](const QUrl &url, bool) { return acceptNavigation(i, url); });
        connect(tab, &ReaderTab::linkClicked, this,
                [this, i](const QUrl &url) { followLink(i, url); });
        connect(tab->backButton(), &QPushButton::clicked, this, [this, i] { goBack(i); });
        connect(tab, &ReaderTab::pageLoaded, this, [this, i](const QUrl &url, bool ok) {
            // The tab has answered its latest request, the results or whatever replaced them.
            if (i == m_searchingTab)
                setSearchEnabled(true);
            emit pageShown(i, url, ok);
        });
        m_readerTabs[static_cast<std::size_t>(i)] = tab;
        m_tabs->addTab(tab, QString());
    }
    auto *findShortcut = new QShortcut(QKeySequence::Find, this);
    connect(findShortcut, &QShortcut::activated, this, [this] { findBar(activeTab())->open(); });
    splitter->addWidget(left);
    splitter->addWidget(m_tabs);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({330, 870});
    outer->addWidget(splitter, 1);
    setCentralWidget(central);
}

bool MainWindow::load(SplashWindow *splash)
{
    m_isLoaded = false;
    StartupHooks hooks;
    hooks.progress = [splash](int value) {
        if (splash)
            splash->setPercent(value);
    };
    hooks.writeInterfacePictures = WriteInterfacePictures;
    hooks.programFolder = QCoreApplication::applicationDirPath();
    m_model->beginRebuild();
    const StartupReport report = RunStartup(m_session, m_tree, hooks);
    m_model->endRebuild();
    if (!report.ok) {
        m_session.ui().showMessage(QStringLiteral("KESTRIX"), report.error, MessageIcon::Error,
                                   MessageButtons::Ok);
        return false;
    }
    hooks.progress(98);
    if (NavNode *welcome = m_tree.findNodeByKey(QStringLiteral("GOHOME")))
        m_treeView->setCurrentIndex(m_model->indexOf(welcome));

    // Every tab starts on the home page; the first tab ends up current.
    const QString first =
        report.homeFrame.isEmpty() ? QStringLiteral("about:blank") : report.homeFrame;
    for (int i = kTabCount - 1; i >= 0; --i) {
        m_tabs->setTabText(i, QString());
        m_tabs->setCurrentIndex(i);
        showPageFile(first, false);
        backButton(i)->setVisible(false);
    }
    hooks.progress(99);
    m_year->setText(GetYear());
    m_isLoaded = true;

    if (report.errorsLogged) {
        m_session.ui().showMessage(QStringLiteral("Kestrix"),
                                   QStringLiteral("There were errors while loading"),
                                   MessageIcon::Error, MessageButtons::Ok);
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_session.errorLogPath()));
    }
    return true;
}

bool MainWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show)
        onBecameActive();
    return QMainWindow::event(event);
}

void MainWindow::onBecameActive()
{
    QGuiApplication::restoreOverrideCursor();
    if (m_activatedOnce)
        return;
    m_activatedOnce = true;
    setWindowTitle(MainWindowTitle());
    m_updates->applyMonthlyRule();
    // Each tab is its own block, with a lighter edge, so that five tabs without captions still
    // read as five tabs; the one on show is lighter still.
    m_tabs->setStyleSheet(QStringLiteral(
        "QTabWidget#SSTab1 > QTabBar { background: rgb(0, 38, 102); } "
        "QTabWidget#SSTab1 > QTabBar::tab { color: white; background: #1a3d70; "
        "border: 1px solid #5a7fae; border-top: none; padding: 4px 10px; min-width: 90px; "
        "margin-right: 3px; } "
        "QTabWidget#SSTab1 > QTabBar::tab:selected { background: #3c618e; "
        "border-color: #a9c2e2; } "
        "QTabWidget#SSTab1 > QTabBar::tab:hover:!selected { background: #2b5088; }"));
}

QWebEngineView *MainWindow::viewer(int index) const
{
    return tab(index)->view();
}

QPushButton *MainWindow::backButton(int index) const
{
    return tab(index)->backButton();
}

FindBar *MainWindow::findBar(int index) const
{
    return tab(index)->findBar();
}

int MainWindow::activeTab() const
{
    return m_tabs->currentIndex();
}

bool MainWindow::isBusy() const
{
    for (const ReaderTab *tab : m_readerTabs) {
        if (tab->isBusy())
            return true;
    }
    return false;
}

void MainWindow::setTabCaption(int tab, const QString &caption)
{
    QString text = caption;
    m_tabs->setTabText(tab, text.replace(QLatin1Char('&'), QLatin1String("&&")));
    m_tabs->setTabToolTip(tab, caption);
}

void MainWindow::openNode(NavNode *node)
{
    dispatch(node, false);
}

void MainWindow::dispatch(NavNode *node, bool fromSearch, const QString &anchor)
{
    const bool marked = fromSearch && !m_searchTerm.isEmpty();
    if (marked) {
        m_dispatcher.setHighlighter(
            [term = m_searchTerm, yellow = m_options.highlight](const QString &page) {
                return HighlightPage(page, term, yellow);
            });
    }
    DispatchOutcome outcome = m_dispatcher.dispatch(node, m_options);
    m_dispatcher.setHighlighter({});
    // A page opened at a place of its own (a part at its section) keeps that place.
    if (!anchor.isEmpty() && outcome.show && !outcome.address.contains(QLatin1Char('#')))
        outcome.address += QLatin1Char('#') + anchor;
    applyOutcome(outcome, marked);
}

void MainWindow::applyOutcome(const DispatchOutcome &outcome, bool marked)
{
    if (outcome.select) {
        const QModelIndex index = m_model->indexOf(outcome.select);
        m_treeView->scrollTo(index);
        m_treeView->setCurrentIndex(index);
    }
    if (outcome.setCaption)
        setTabCaption(activeTab(), outcome.tabCaption);
    if (!outcome.error.isEmpty()) {
        m_session.ui().showMessage(QStringLiteral("KESTRIX"), outcome.error, MessageIcon::Warning,
                                   MessageButtons::Ok);
        return;
    }
    // A marked page carries "?search=1" in its address, so that it is marked again when it
    // is rendered anew.
    if (outcome.show)
        showPageFile(marked ? AddHighlightMarker(outcome.address) : outcome.address,
                     outcome.direct);
}

NavigationDecision MainWindow::decideNavigation(int tab, const QUrl &url)
{
    // A link code may name a place on its page ("#p-b-1"); the code is decided without it.
    const QString anchor = url.fragment();
    const QString address = url.adjusted(QUrl::RemoveFragment).toString(QUrl::PrettyDecoded);
    const NavigationDecision decision = DecideBeforeNavigate(address, m_navigation);
    if (decision.showBackButton) {
        backButton(tab)->setVisible(true);
        backButton(tab)->raise();
    }
    if (!decision.error.isEmpty()) {
        // Shown after the engine's callback has returned.
        QTimer::singleShot(0, this, [this, error = decision.error] {
            m_session.ui().showMessage(QStringLiteral("Kestrix"),
                                       QStringLiteral("Navigate Before Error: ") + error,
                                       MessageIcon::Error, MessageButtons::Ok);
        });
    }
    if (decision.cancel && !decision.key.isEmpty()) {
        // Dispatched once the engine's callback has returned, never inside it; whether the
        // link was a search hit is taken now, before the next navigation resets it.
        QTimer::singleShot(0, this,
                           [this, key = decision.key, fromSearch = m_navigation.openedFromSearch,
                            anchor] { dispatch(m_tree.findNodeByKey(key), fromSearch, anchor); });
    }
    return decision;
}

bool MainWindow::acceptNavigation(int tab, const QUrl &url)
{
    const NavigationDecision decision = decideNavigation(tab, url);
    // The tab's next load waits until the engine has finished the refused navigation.
    if (decision.cancel)
        this->tab(tab)->loader()->holdForCancelledNavigation();
    return !decision.cancel;
}

void MainWindow::followLink(int tab, const QUrl &url)
{
    // The browser has not started this navigation; when it is no link code after all, it
    // goes where the browser would have gone.
    if (!decideNavigation(tab, url).cancel)
        viewer(tab)->load(url);
}

void MainWindow::showPageFile(const QString &address, bool direct)
{
    tab(activeTab())->showPage(address, direct);
}

void MainWindow::goHome()
{
    const int tab = activeTab();
    setTabCaption(tab, m_tabTitles.value(tab));
    const QString results = m_session.pageFilePath(ResultsPageFileName(tab));
    if (FileExists(results))
        showPageFile(results, false);
    else if (!m_searchBox->text().isEmpty())
        search();
}

void MainWindow::search()
{
    const QString typed = m_searchBox->text();
    if (!IsSearchable(typed))
        return;
    const int tab = activeTab();
    setSearchEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const SearchOutcome outcome = RunSearch(m_session, typed, tab, m_options);
    QGuiApplication::restoreOverrideCursor();
    if (!outcome.ok) {
        setSearchEnabled(true);
        m_session.ui().showMessage(QStringLiteral("Kestrix"), outcome.error, MessageIcon::Error,
                                   MessageButtons::Ok);
        return;
    }
    m_searchTerm = outcome.term;
    setTabCaption(tab, outcome.caption);
    m_tabTitles[tab] = outcome.caption;
    m_searchingTab = tab;
    showPageFile(outcome.path, false);
}

void MainWindow::setSearchEnabled(bool enabled)
{
    m_searchBox->setEnabled(enabled);
    m_searchButton->setEnabled(enabled);
    if (enabled && m_searchingTab >= 0) {
        m_searchingTab = -1;
        m_searchBox->setFocus();
    }
}

void MainWindow::goBack(int index)
{
    backButton(index)->setVisible(false);
    goHome();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    shutdown();
    QMainWindow::closeEvent(event);
}

void MainWindow::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    if (!m_session.pageFolder().isEmpty())
        DeletePageFiles(m_session.pageFolder());
    m_session.closeContentDatabase();
}

} // namespace kestrix::ui
