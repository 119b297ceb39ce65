/*
 * Main window: builds the navigation tree and five tab web views, runs start-up, and shows page
 * files in the active tab by loading them synchronously. Tree clicks, Enter on the tree, and links
 * that onNavigate intercepts all reach tvwSec_NodeClick, which hands the node to the Dispatcher
 * and applies the DispatchOutcome it returns. ShowPageFile then loads about:blank and the address
 * through loadAndWait, which runs a nested event loop. m_showing is set while that loop runs, and
 * clicks that arrive meanwhile are queued in m_pendingKey. shutdown runs once, from closing or
 * destruction, deleting page files and closing the content database.
 */
#include "frm_parse.h"

#include "app/error_log.h"
#include "find_bar.h"
#include "frm_startup.h"
#include "interface_pictures.h"
#include "nav_tree_model.h"
#include "navigation/page_display.h"
#include "navigation/tree_builder.h"
#include "pages/home_page.h"
#include "reader_page.h"
#include "store/content_database.h"
#include "updates/aim_import.h"
#include "updates/glossary_update.h"
#include "util/file_utils.h"
#include "util/user_interface.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace kestrix::ui {

namespace {

// An address as the program writes it (a file path with an optional "?query" and "#anchor",
// or "about:blank") as a URL.
QUrl addressToUrl(const QString &address)
{
    // about:blank is matched in any case and returned as is, never turned into a file URL.
    if (address.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0)
        return QUrl(QStringLiteral("about:blank"));
    const QString file = AddressFilePart(address);
    // Example: if the file part is "a.html" and the address is "a.html?x=1#top", rest is
    // "?x=1#top". The fragment becomes "top", rest is cut to "?x=1", and the query becomes "x=1".
    // Anything left that does not start with '?' is dropped.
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

bool sameDocument(const QUrl &a, const QUrl &b)
{
    // Query and fragment are ignored, so loading reports for "a.html#top" count as "a.html".
    const auto strip = QUrl::RemoveFragment | QUrl::RemoveQuery | QUrl::NormalizePathSegments;
    return a.adjusted(strip) == b.adjusted(strip);
}

} // namespace

// m_tree is declared before m_dispatcher, so it is already constructed when the dispatcher
// receives it. m_tabTitles starts as 21 empty strings.
FrmParse::FrmParse(QWidget *parent)
    : QMainWindow(parent), m_dispatcher(ContentConnection(), m_tree), m_tabTitles(21)
{
    setObjectName(QStringLiteral("frmParse"));
    buildUi();
}

FrmParse::~FrmParse()
{
    // Guarded by m_shutDown, so this does nothing after closeEvent has already run it.
    shutdown();
}

void FrmParse::buildUi()
{
    resize(1200, 800);
    auto *central = new QWidget(this);
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(4, 4, 4, 4);

    auto *banner = new QHBoxLayout;
    m_home = new QPushButton(QStringLiteral("&Home"), central);
    m_home->setObjectName(QStringLiteral("cmdHome"));
    connect(m_home, &QPushButton::clicked, this, &FrmParse::cmdHome_Click);
    // load replaces this text with GetYear().
    m_year = new QLabel(QStringLiteral("3000-01"), central);
    m_year->setObjectName(QStringLiteral("lblYear"));
    banner->addWidget(m_home);
    banner->addStretch(1);
    banner->addWidget(m_year);
    outer->addLayout(banner);

    auto *splitter = new QSplitter(Qt::Horizontal, central);
    m_model = new NavTreeModel(m_tree, this);
    m_treeView = new QTreeView(splitter);
    m_treeView->setObjectName(QStringLiteral("tvwSec"));
    m_treeView->setModel(m_model);
    m_treeView->setHeaderHidden(true);
    m_treeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_treeView->setUniformRowHeights(true);
    m_treeView->header()->setStretchLastSection(false);
    // With no stretching and a column sized to its contents, long captions widen the column and
    // the tree scrolls sideways.
    m_treeView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    connect(m_treeView, &QTreeView::clicked, this,
            [this](const QModelIndex &index) { tvwSec_NodeClick(m_model->nodeAt(index)); });
    // Enter on the focused tree dispatches the current node, as a click would.
    auto *enter = new QShortcut(QKeySequence(Qt::Key_Return), m_treeView);
    enter->setContext(Qt::WidgetShortcut);
    connect(enter, &QShortcut::activated, this,
            [this] { tvwSec_NodeClick(m_model->nodeAt(m_treeView->currentIndex())); });

    m_tabs = new QTabWidget(splitter);
    m_tabs->setObjectName(QStringLiteral("SSTab1"));
    m_tabs->setTabPosition(QTabWidget::South);
    // One profile serves all tabs, with its HTTP cache disabled.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    for (int i = 0; i < kTabCount; ++i) {
        auto *page = new QWidget(m_tabs);
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        auto *back = new QPushButton(QStringLiteral("< Back to results"), page);
        back->setObjectName(QStringLiteral("cmdBack%1").arg(i));
        back->setVisible(false);
        connect(back, &QPushButton::clicked, this, [this, i] { cmdBack_Click(i); });
        auto *view = new QWebEngineView(page);
        view->setObjectName(QStringLiteral("wbViewer%1").arg(i));
        view->setContextMenuPolicy(Qt::NoContextMenu);
        auto *readerPage = new ReaderPage(m_profile, view);
        // Every navigation in tab i first passes onNavigate; a false return cancels it.
        readerPage->setNavigationHandler(
            [this, i](const QUrl &url, bool) { return onNavigate(i, url); });
        view->setPage(readerPage);
        // Local pages may reach other local files but no remote addresses.
        view->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
        view->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        auto *find = new FindBar(view, page);
        layout->addWidget(back, 0, Qt::AlignLeft);
        layout->addWidget(find);
        layout->addWidget(view, 1);
        // The arrays are indexed by tab number in addTab order, so tab i's view is m_viewers[i].
        m_viewers[static_cast<std::size_t>(i)] = view;
        m_findBars[static_cast<std::size_t>(i)] = find;
        m_backs[static_cast<std::size_t>(i)] = back;
        m_tabs->addTab(page, QString());
    }
    auto *findShortcut = new QShortcut(QKeySequence::Find, this);
    // Ctrl+F (or the platform's Find key) anywhere in the window opens the active tab's bar.
    connect(findShortcut, &QShortcut::activated, this, [this] { findBar(activeTab())->open(); });
    splitter->addWidget(m_treeView);
    splitter->addWidget(m_tabs);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({330, 870});
    outer->addWidget(splitter, 1);
    setCentralWidget(central);
}

bool FrmParse::load(FrmStartup *splash)
{
    // A null splash simply gets no progress.
    auto progress = [splash](int value) {
        if (splash)
            splash->SetPercent(value);
    };
    // Folders: the AIM pictures and the page folder "TEMP" inside the data folder; the
    // program's own folder when "TEMP" cannot be made.
    MakeDirPath(AimImagesFolder());
    const QString temp = DataFolder() + QStringLiteral("TEMP");
    MakeDirPath(temp);
    SetPageFolder(DirExists(temp) ? temp : QCoreApplication::applicationDirPath());

    m_isLoaded = false;
    progress(5);
    progress(8);
    progress(10);
    // The old log is removed so that the check near the end reports only this run's errors.
    QFile::remove(ErrorLogPath());
    ShowPageFile(QStringLiteral("about:blank"), true);

    // On failure, nothing after this point runs: no tree, no home pages.
    if (!OpenContentDatabase()) {
        userInterface().showMessage(
            QStringLiteral("KESTRIX"),
            QStringLiteral("The reference database \"%1\" could not be opened: %2\r\n\r\n"
                           "Kestrix cannot start without it.")
                .arg(QDir::toNativeSeparators(ContentDatabasePath()),
                     ContentConnection().lastError()),
            MessageIcon::Error, MessageButtons::Ok);
        return false;
    }
    DefineDefinitionTables(ContentConnection());
    progress(13);
    progress(15);
    WriteInterfacePictures(PageFolder());
    WriteHomePageResources();
    progress(16);
    WriteHomePageFiles(ContentConnection());
    progress(17);
    m_dispatcher.setHomePageFile(DataFolder() + QStringLiteral("farhome.html"));
    progress(18);
    progress(19);

    // The rebuild calls bracket the tree change so the view does not read the tree while it is
    // rebuilt.
    m_model->beginRebuild();
    m_tree.clear();
    progress(20);
    BuildNavigationTree(ContentConnection(), m_tree, progress);
    m_model->endRebuild();
    progress(97);
    progress(98);
    if (NavNode *welcome = m_tree.findNodeByKey(QStringLiteral("GOHOME")))
        m_treeView->setCurrentIndex(m_model->indexOf(welcome));

    const QString homeFrame = DataFolder() + QStringLiteral("homeframe.html");
    // Counting down and making each tab current, because ShowPageFile uses the active tab, leaves
    // tab 0 current at the end.
    for (int i = kTabCount - 1; i >= 0; --i) {
        m_tabs->setTabText(i, QString());
        m_tabs->setCurrentIndex(i);
        ShowPageFile(FileExists(homeFrame) ? homeFrame : QStringLiteral("about:blank"), false);
    }
    for (QPushButton *back : m_backs)
        back->setVisible(false);
    progress(99);
    m_year->setText(GetYear());
    m_isLoaded = true;

    if (FileExists(ErrorLogPath())) {
        userInterface().showMessage(QStringLiteral("Kestrix"),
                                    QStringLiteral("There were errors while loading"),
                                    MessageIcon::Error, MessageButtons::Ok);
        QDesktopServices::openUrl(QUrl::fromLocalFile(ErrorLogPath()));
    }
    return true;
}

bool FrmParse::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show)
        onBecameActive();
    return QMainWindow::event(event);
}

void FrmParse::onBecameActive()
{
    // Each activation pops one override cursor; everything below runs only on the first
    // activation.
    QGuiApplication::restoreOverrideCursor();
    if (m_activatedOnce)
        return;
    m_activatedOnce = true;
    setWindowTitle(MainWindowTitle());
    m_tabs->setStyleSheet(
        QStringLiteral("QTabWidget#SSTab1 > QTabBar { background: rgb(0, 38, "
                       "102); } QTabWidget#SSTab1 > QTabBar::tab { color: "
                       "white; background: rgb(0, 38, 102); padding: 4px 10px; "
                       "min-width: 90px; } QTabWidget#SSTab1 > QTabBar::tab:selected { "
                       "background: #3c618e; }"));
}

int FrmParse::activeTab() const
{
    return m_tabs->currentIndex();
}

void FrmParse::setTabCaption(int tab, const QString &caption)
{
    QString text = caption;
    // Doubling '&' shows it literally instead of as a mnemonic: "Q&A" becomes "Q&&A". The tooltip
    // keeps the plain caption.
    m_tabs->setTabText(tab, text.replace(QLatin1Char('&'), QLatin1String("&&")));
    m_tabs->setTabToolTip(tab, caption);
}

void FrmParse::tvwSec_NodeClick(NavNode *node)
{
    // m_showing is set while ShowPageFile's nested event loop runs, so a click arriving then is
    // re-entrant. Only the latest key is kept, and a null node queues an empty key.
    if (m_showing) {
        // One page at a time: the latest click waits for the page being shown.
        m_pendingKey = node ? node->key : QString();
        return;
    }
    applyOutcome(m_dispatcher.dispatch(node, m_options));
    // Keeps draining while clicks keep arriving during each queued dispatch.
    while (m_pendingKey) {
        const QString key = *m_pendingKey;
        m_pendingKey.reset();
        applyOutcome(m_dispatcher.dispatch(m_tree.findNodeByKey(key), m_options));
    }
}

void FrmParse::applyOutcome(const DispatchOutcome &outcome)
{
    // Selection and caption apply even when the outcome carries an error; the error only stops the
    // page from showing.
    if (outcome.select) {
        const QModelIndex index = m_model->indexOf(outcome.select);
        m_treeView->scrollTo(index);
        m_treeView->setCurrentIndex(index);
    }
    if (outcome.setCaption)
        setTabCaption(activeTab(), outcome.tabCaption);
    if (!outcome.error.isEmpty()) {
        userInterface().showMessage(QStringLiteral("KESTRIX"), outcome.error, MessageIcon::Warning,
                                    MessageButtons::Ok);
        return;
    }
    if (outcome.show)
        ShowPageFile(outcome.address, outcome.direct);
}

bool FrmParse::onNavigate(int tab, const QUrl &url)
{
    const QString address = url.toString(QUrl::PrettyDecoded);
    const NavigationDecision decision = DecideBeforeNavigate(address, m_navigation);
    if (decision.showBackButton) {
        m_backs[static_cast<std::size_t>(tab)]->setVisible(true);
        m_backs[static_cast<std::size_t>(tab)]->raise();
    }
    if (!decision.error.isEmpty()) {
        // Shown after the engine's callback has returned.
        QTimer::singleShot(0, this, [error = decision.error] {
            userInterface().showMessage(QStringLiteral("Kestrix"),
                                        QStringLiteral("Navigate Before Error: ") + error,
                                        MessageIcon::Error, MessageButtons::Ok);
        });
    }
    if (decision.cancel && !decision.key.isEmpty()) {
        // The dispatch runs after the engine's callback has returned, never inside it, and only
        // once the engine has finished with the cancelled navigation (it reports it as a failed
        // load): a new navigation started before that is swallowed by the cancellation.
        const QString key = decision.key;
        QWebEnginePage *page = viewer(tab)->page();
        // The timer runs the dispatch either at once after a failed load is reported, or after 500
        // ms if none is.
        auto *settled = new QTimer(this);
        settled->setSingleShot(true);
        auto dispatch = [this, key, settled, page] {
            // Once only: later loads of the page must not start it again.
            disconnect(page, nullptr, settled, nullptr);
            // Deleted later because it may be the very timer whose timeout is running.
            settled->deleteLater();
            tvwSec_NodeClick(m_tree.findNodeByKey(key));
        };
        connect(settled, &QTimer::timeout, this, dispatch);
        // The cancelled navigation ends as a failed load; a late successful finish belongs to
        // the page shown before and does not count.
        connect(page, &QWebEnginePage::loadFinished, settled, [settled](bool loaded) {
            if (!loaded)
                settled->start(0);
        });
        settled->start(500);
    }
    // Cancelling is what keeps the engine off the link's own address.
    return !decision.cancel;
}

bool FrmParse::loadAndWait(QWebEngineView *view, const QUrl &url)
{
    // A load can be aborted or swallowed by the engine's late clean-up of a navigation the
    // handler cancelled; such a load is tried again, a few times, within the time limit.
    constexpr int attempts = 3;
    QString failure;
    // Each attempt gets a third of the limit; with the default 15000 ms, that is 5000 ms per
    // attempt.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        QEventLoop loop;
        bool finished = false;
        bool ok = false;
        // The loop is the connection's context, and the connection is also cut explicitly once
        // each attempt ends.
        const auto connection =
            connect(view->page(), &QWebEnginePage::loadingChanged, &loop,
                    [&](const QWebEngineLoadingInfo &info) {
                        // A cancelled navigation reports itself stopped, possibly under the
                        // address being loaded now; only success or failure ends the wait.
                        const auto status = info.status();
                        if ((status != QWebEngineLoadingInfo::LoadSucceededStatus &&
                             status != QWebEngineLoadingInfo::LoadFailedStatus) ||
                            !sameDocument(info.url(), url))
                            return;
                        finished = true;
                        ok = status == QWebEngineLoadingInfo::LoadSucceededStatus;
                        failure = info.errorString();
                        loop.quit();
                    });
        QTimer timeout;
        timeout.setSingleShot(true);
        connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        timeout.start(m_loadTimeoutMs / attempts);
        // Loading the address shown already would only scroll (or do nothing); a page file is
        // reloaded instead so that its new content shows.
        if (view->url() == url && url.isLocalFile())
            view->page()->triggerAction(QWebEnginePage::Reload);
        else
            view->load(url);
        // The signal may already have arrived during load, and entering the loop then would wait
        // for the timeout.
        if (!finished)
            loop.exec();
        disconnect(connection);
        if (ok)
            return true;
        // Only a missing answer replaces the engine's error text.
        if (!finished)
            failure = QStringLiteral("no answer within %1 ms").arg(m_loadTimeoutMs / attempts);
    }
    qWarning("Kestrix: %s could not be loaded: %s", qPrintable(url.toString()),
             qPrintable(failure));
    return false;
}

bool FrmParse::ShowPageFile(const QString &address, bool direct)
{
    const QString file = AddressFilePart(address);
    // Only an existing page file is finalised; about:blank and empty file parts are skipped.
    if (!file.isEmpty() && file.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) != 0 &&
        FileExists(file))
        FinalisePageFile(file);
    const int tab = activeTab();
    QWebEngineView *view = viewer(tab);
    // m_showing stays set across both nested loads.
    m_showing = true;
    // When direct is set, the blank load is skipped and counts as shown.
    const bool blankShown = direct || loadAndWait(view, QUrl(QStringLiteral("about:blank")));
    const QUrl url = addressToUrl(address);
    // The address is loaded even if the blank page failed; the result is true only when both
    // loaded.
    const bool ok = loadAndWait(view, url) && blankShown;
    m_showing = false;
    emit pageShown(tab, url, ok);
    return ok;
}

void FrmParse::cmdHome_Click()
{
    const int tab = activeTab();
    // Example: tab 2 gets the title from m_tabTitles and shows "SResult2.html" from the page
    // folder. Nothing is shown if that file does not exist.
    setTabCaption(tab, m_tabTitles.value(tab));
    const QString results = PageFilePath(QStringLiteral("SResult%1.html").arg(tab));
    if (FileExists(results))
        ShowPageFile(results, false);
}

void FrmParse::cmdBack_Click(int index)
{
    // Hides the tab's back button, then returns the tab to its results like Home.
    m_backs[static_cast<std::size_t>(index)]->setVisible(false);
    cmdHome_Click();
}

void FrmParse::closeEvent(QCloseEvent *event)
{
    shutdown();
    QMainWindow::closeEvent(event);
}

void FrmParse::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    // With no page folder set, there are no page files to delete.
    if (!PageFolder().isEmpty())
        DeletePageFiles(PageFolder());
    CloseContentDatabase();
}

} // namespace kestrix::ui
