/*
 * Builds and runs the reader's main window. The left side of a splitter holds the banner, the
 * navigation tree and the search box; the right side holds the notice line, the reader tabs and
 * the maker's logo. The constructor builds the widgets, then the update scheduler, the actions,
 * the signal wiring and the tab order, because each step uses parts made by the ones before it.
 * load must then run start-up into the tree, read options, open the first pages and set
 * m_isLoaded. Until then, option choices, resizes and palette changes are passed over. m_options
 * is the single copy of the reading options, read by the page scheme and the tabs through lambdas.
 */
#include "main_window.h"

#include "app/edition.h"
#include "app/session.h"
#include "app/startup.h"
#include "app/tab_places.h"
#include "banner.h"
#include "bookmark_controller.h"
#include "find_bar.h"
#include "image_button.h"
#include "interface_pictures.h"
#include "nav_tree_model.h"
#include "nav_tree_view.h"
#include "navigation/tree_builder.h"
#include "options/reader_settings.h"
#include "options_pane.h"
#include "page_scheme.h"
#include "pages/page_service.h"
#include "reader_tab.h"
#include "search_box.h"
#include "splash_window.h"
#include "update_scheduler.h"
#include "updates/data_date.h"
#include "updates/update_changes.h"
#include "updates/update_failure.h"
#include "user_interface.h"
#include "util/error_message.h"
#include "util/product.h"
#include "web_engine_setup.h"
#include "window_geometry.h"
#include "window_palette.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace kestrix::ui {

namespace {

// The height of the row under the tree and the tabs: the search strip on the left, the logo on
// the right. Both rows have it, so that the tab control ends where the tree ends.
constexpr int kBottomRowHeight = 40;
// The links of the notice line: the last update's changes, a new try of the update check, and
// putting the line away.
constexpr char kChangesLink[] = "changes";
// Each notice link's href is one of these names and is matched in the linkActivated handler.
// kCloseLink matches no branch there, so it only hides the line.
constexpr char kTryLink[] = "try";
constexpr char kCloseLink[] = "close";

} // namespace

// The settings object and the page service are made in the initialiser list. Both read from the
// session, which must outlive the window.
MainWindow::MainWindow(Session &session, QSettings &store, UserInterface &messages, QWidget *parent,
                       const QStringList &arguments)
    : QMainWindow(parent), m_session(session), m_messages(messages),
      m_settings(new ReaderSettings(session.dataFile(QLatin1String(SettingKeys::kProfileFile)),
                                    store, this)),
      m_pages(std::make_unique<PageService>(session.database(), m_tree, session.aimImagesFolder()))
{
    setObjectName(QStringLiteral("frmParse"));
    buildUi();
    // The scheduler is made after buildUi and before the wiring, because connectParts and
    // connectOptions connect to it. An empty argument list falls back to the process's own
    // arguments.
    m_updates = new UpdateScheduler(m_session, m_messages,
                                    arguments.isEmpty() ? QCoreApplication::arguments() : arguments,
                                    this, *m_settings);
    // Actions use m_banner, m_bookmarks and m_tabs from buildUi, so this call must follow it.
    buildActions();
    connectParts();
    connectOptions();
    orderFocus();
}

void MainWindow::orderFocus()
{
    // Tab goes the way the screen reads: the banner's top row and its buttons, the tree, the
    // search, the notice line, the tabs and their page (the logo follows them). Hidden or disabled
    // controls are passed over.
    const QList<QWidget *> order{m_banner->printButton(),
                                 m_banner->optionsButton(),
                                 m_banner->homeButton(),
                                 m_banner->backButton(),
                                 m_banner->forwardButton(),
                                 m_banner->bookmarkButton(),
                                 m_banner->zoomButton(),
                                 m_treeView,
                                 m_search->edit(),
                                 m_search->button(),
                                 m_updateLine,
                                 m_tabs};
    // Each step links one widget to the next, so the twelve widgets need eleven setTabOrder calls.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

MainWindow::~MainWindow()
{
    // The destructor runs the same once-only shutdown as closeEvent, so a window destroyed without
    // being closed still cancels the search and closes the content database.
    shutdown();
}

void MainWindow::buildUi()
{
    // This first size is only a starting point, which restoreLayout replaces. The splitter's sizes
    // below assume the 1200 width.
    resize(1200, 800);
    setMinimumWidth(800);
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("imgBG"));
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(4, 4, 4, 0);

    m_splitter = new QSplitter(Qt::Horizontal, central);
    // Neither side can be dragged down to zero width, so the tree and the tabs always stay in
    // view.
    m_splitter->setChildrenCollapsible(false);
    auto *left = new QWidget(m_splitter);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(4);
    m_banner = new Banner(left);
    leftLayout->addWidget(m_banner);
    m_treeView = new NavTreeView(m_tree, left);
    leftLayout->addWidget(m_treeView, 1);
    m_search = new SearchBox(m_session.database(), left);
    // The search strip has the same height as the logo row, so the bottom rows of both columns
    // line up.
    m_search->setFixedHeight(kBottomRowHeight);
    leftLayout->addWidget(m_search);

    auto *right = new QWidget(m_splitter);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(4);
    // Every page comes from memory through the reader's own scheme, made from its address.
    m_profile = MakeReaderProfile(kPageBaseFontSize, this);
    // The lambda returns m_options as it is at each request, so option changes reach the next page
    // served without rebuilding the handler.
    m_scheme = new PageSchemeHandler(
        *m_pages, [this] { return m_options; }, DrawInterfacePictures(), this);
    // The scheme name from product::PageScheme is passed as Latin-1 bytes, the form that
    // installUrlSchemeHandler takes.
    m_profile->installUrlSchemeHandler(product::PageScheme().toLatin1(), m_scheme);
    m_tabs = new ReaderTabs(
        m_profile, *m_scheme, m_session.database(), m_tree, *m_settings, m_messages,
        [this] { return m_options; }, right);
    // Said here, not in a box: the monthly check could not reach the update service, or what
    // the update before this run brought.
    m_updateLine = new QLabel(right);
    m_updateLine->setObjectName(QStringLiteral("lblUpdateCheck"));
    m_updateLine->setAccessibleName(QStringLiteral("Notice"));
    m_updateLine->setTextFormat(Qt::RichText);
    m_updateLine->setWordWrap(true);
    // Its links ("Try now", "Close") are reached with Tab and followed with Enter.
    m_updateLine->setTextInteractionFlags(Qt::LinksAccessibleByMouse |
                                          Qt::LinksAccessibleByKeyboard);
    m_updateLine->setFocusPolicy(Qt::TabFocus);
    m_updateLine->setStyleSheet(QStringLiteral(
        "QLabel#lblUpdateCheck { background: #fff4cc; color: #3a2f00; border: 1px solid #e0c860; "
        "border-radius: 3px; padding: 4px 8px; } "
        "QLabel#lblUpdateCheck:focus { border: 2px solid #1a5fb4; padding: 3px 7px; }"));
    // The line starts hidden and appears only through showNotice. Any link in it hides it again.
    m_updateLine->hide();
    rightLayout->addWidget(m_updateLine);
    rightLayout->addWidget(m_tabs, 1);

    // The maker's logo at the bottom right; a click opens the maker's site.
    m_logoRow = new QWidget(right);
    m_logoRow->setFixedHeight(kBottomRowHeight);
    auto *logoLayout = new QHBoxLayout(m_logoRow);
    // The bottom margin of 10 is only a first value; placeLogo replaces it once the tab headers'
    // width is known.
    logoLayout->setContentsMargins(0, 0, 6, 10);
    const QPixmap logoPicture = DrawLogoPicture();
    // The same picture is passed as normal and rolled, so hovering does not change the logo.
    m_logo = new ImageButton(logoPicture, logoPicture, m_logoRow);
    m_logo->setObjectName(QStringLiteral("imgDS"));
    m_logo->setToolTip(product::MakerSite());
    m_logo->setAccessibleName(QStringLiteral("The maker's site"));
    m_logo->setAccessibleDescription(product::MakerSite());
    connect(m_logo, &QAbstractButton::clicked, this, [] {
        QDesktopServices::openUrl(QUrl(QStringLiteral("https://") + product::MakerSite()));
    });
    logoLayout->addStretch(1);
    logoLayout->addWidget(m_logo, 0, Qt::AlignBottom);
    rightLayout->addWidget(m_logoRow);

    m_splitter->addWidget(left);
    m_splitter->addWidget(right);
    m_splitter->setStretchFactor(1, 1);
    // With the 1200 width from resize, the tree gets its fixed width and the tabs get the rest.
    // restoreLayout may later replace both.
    m_splitter->setSizes({NavTreeView::kTreeWidth, 1200 - NavTreeView::kTreeWidth});
    outer->addWidget(m_splitter, 1);
    setCentralWidget(central);

    m_optionsPane = new OptionsPane(central);
    m_bookmarks =
        new BookmarkController(m_session.database(), m_settings->store(), m_treeView, this);
}

void MainWindow::buildActions()
{
    // add makes a window-wide shortcut action and adds it to the window, so its keys work without
    // a menu. It then connects triggered to the given slot and returns the action for the banner
    // to use.
    const auto add = [this](const QString &text, const QList<QKeySequence> &keys, auto slot) {
        auto *action = new QAction(text, this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    // Alt+Left and Alt+Right move through the tab's history as in every browser, beside the
    // platform's own keys (a key given twice to one action would make it ambiguous).
    const auto withKey = [](QList<QKeySequence> keys, const QKeySequence &key) {
        if (!keys.contains(key))
            keys << key;
        return keys;
    };
    m_homeAction =
        add(QStringLiteral("Home"), {QKeySequence(Qt::ALT | Qt::Key_H)}, [this] { goHome(); });
    m_homeAction->setToolTip(QStringLiteral("Back to the search results of this tab"));
    m_backAction = add(QStringLiteral("\u25C0"),
                       withKey(QKeySequence::keyBindings(QKeySequence::Back),
                               QKeySequence(Qt::ALT | Qt::Key_Left)),
                       [this] { m_tabs->historyStep(-1); });
    m_backAction->setToolTip(QStringLiteral("Previous page of this tab (Alt+Left)"));
    m_forwardAction = add(QStringLiteral("\u25B6"),
                          withKey(QKeySequence::keyBindings(QKeySequence::Forward),
                                  QKeySequence(Qt::ALT | Qt::Key_Right)),
                          [this] { m_tabs->historyStep(1); });
    m_forwardAction->setToolTip(QStringLiteral("Next page of this tab (Alt+Right)"));
    m_printAction = add(QStringLiteral("Print"), QKeySequence::keyBindings(QKeySequence::Print),
                        [this] { printActivePage(); });
    m_printAction->setToolTip(QStringLiteral("Print (Ctrl+P)"));
    m_optionsAction = add(QStringLiteral("Options"), {}, [this] { m_optionsPane->toggle(); });
    m_optionsAction->setToolTip(QStringLiteral("Options"));
    addAction(m_bookmarks->toggleAction());
    add(QStringLiteral("Find in page"), QKeySequence::keyBindings(QKeySequence::Find),
        [this] { findBar(activeTab())->open(); });
    add(QStringLiteral("Zoom in"),
        QKeySequence::keyBindings(QKeySequence::ZoomIn) << QKeySequence(Qt::CTRL | Qt::Key_Equal),
        [this] { zoomActivePage(1); });
    add(QStringLiteral("Zoom out"), QKeySequence::keyBindings(QKeySequence::ZoomOut),
        [this] { zoomActivePage(-1); });
    QAction *normalSize = add(QStringLiteral("Normal size"), {QKeySequence(Qt::CTRL | Qt::Key_0)},
                              [this] { zoomActivePage(0); });
    // The banner's buttons are driven by these actions, so enabling or disabling an action also
    // updates its button.
    m_banner->setActions({m_homeAction, m_backAction, m_forwardAction, m_bookmarks->toggleAction(),
                          m_printAction, m_optionsAction, normalSize});
    // Back and forward are set for the current tab here, before any historyChanged signal has
    // arrived.
    updateHistoryActions();
    connect(m_tabs, &ReaderTabs::zoomChanged, m_banner, &Banner::showZoom);
    // The way back to the tab's search results, hiding its back button.
    add(QStringLiteral("Back to the results"), {QKeySequence(Qt::ALT | Qt::Key_Up)},
        [this] { goBack(activeTab()); });
    add(QStringLiteral("Search"), {QKeySequence(Qt::CTRL | Qt::Key_L), QKeySequence(Qt::Key_F3)},
        [this] {
            searchBox()->setFocus(Qt::ShortcutFocusReason);
            searchBox()->selectAll();
        });
    add(QStringLiteral("Next tab"), {QKeySequence(Qt::CTRL | Qt::Key_Tab)},
        [this] { m_tabs->setCurrentIndex((activeTab() + 1) % kTabCount); });
    add(QStringLiteral("Previous tab"), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)},
        [this] { m_tabs->setCurrentIndex((activeTab() + kTabCount - 1) % kTabCount); });
    for (int i = 0; i < kTabCount; ++i) {
        // Qt::Key_1 + i gives the digit key for tab i+1, so Ctrl+1 onward pick tabs by position.
        add(QStringLiteral("Tab %1").arg(i + 1), {QKeySequence(Qt::CTRL | (Qt::Key_1 + i))},
            [this, i] { m_tabs->setCurrentIndex(i); });
    }
}

void MainWindow::connectParts()
{
    connect(m_treeView, &NavTreeView::nodeActivated, this, &MainWindow::openNode);
    connect(m_bookmarks, &BookmarkController::pageWanted, this,
            [this](const PageAddress &address) { m_tabs->open(activeTab(), address); });

    connect(m_search, &SearchBox::searchRequested, this, &MainWindow::search);
    connect(m_search, &SearchBox::pageChosen, this, [this](const QString &key) {
        m_tabs->open(activeTab(), PageAddress{PageAddress::Kind::Node, key});
    });
    connect(m_search, &SearchBox::searchingShown, m_tabs, &ReaderTabs::showSearching);
    // Results carry the index of the tab they were started for, so they land in that tab even if
    // another tab is now current. A failed outcome shows an error box and changes no page.
    connect(m_search, &SearchBox::resultsReady, this,
            [this](int tab, const PageOutcome &outcome, bool openCited) {
                if (!outcome.ok()) {
                    m_messages.showMessage(outcome.errorTitle, outcome.error, MessageIcon::Error,
                                           MessageButtons::Ok);
                    return;
                }
                // The results made beside the window are served from the page service.
                m_pages->keepResults(outcome, m_options);
                m_tabs->showResults(tab, outcome.page, openCited);
            });

    connect(m_tabs, &ReaderTabs::pageRequested, m_search, &SearchBox::cancelFor);
    connect(m_tabs, &ReaderTabs::searchWanted, this, [this] {
        // An empty search box makes the tab's request do nothing.
        if (!m_search->text().isEmpty())
            search();
    });
    connect(m_tabs, &ReaderTabs::treeNodeReached, this, [this](const QString &key) {
        // A key with no node in the tree leaves the tree's selection as it is.
        if (NavNode *node = m_tree.findNodeByKey(key))
            m_treeView->selectNode(node);
    });
    connect(m_tabs, &ReaderTabs::currentPageChanged, m_bookmarks, &BookmarkController::followPage);
    connect(m_tabs, &ReaderTabs::historyChanged, this, &MainWindow::updateHistoryActions);
    // New captions change the tab headers' width, which placeLogo uses to set the logo's gap.
    connect(m_tabs, &ReaderTabs::captionsChanged, this, &MainWindow::placeLogo);
    connect(m_tabs, &ReaderTabs::pageShown, this, &MainWindow::pageShown);
    connect(m_tabs, &ReaderTabs::printFinished, this, &MainWindow::printFinished);

    connect(m_bookmarks, &BookmarkController::noticeWanted, this, [this](const QString &text) {
        showNotice(text, QStringLiteral("<a href=\"%1\">Close</a>").arg(QLatin1String(kCloseLink)));
    });
    connect(m_updates, &UpdateScheduler::automaticCheckFailed, this, [this](UpdateFailure failure) {
        // Every failure other than NoConnection gets the same wording.
        const QString why = failure == UpdateFailure::NoConnection
                                ? QStringLiteral("no connection")
                                : QStringLiteral("the update service's answer could not be used");
        showNotice(QStringLiteral("Could not check for updates: %1. Kestrix will try again at "
                                  "the next start.")
                       .arg(why),
                   QStringLiteral("<a href=\"%1\">Try now</a> \u00B7 <a href=\"%2\">Close</a>")
                       .arg(QLatin1String(kTryLink), QLatin1String(kCloseLink)));
    });
    connect(m_updateLine, &QLabel::linkActivated, this, [this](const QString &link) {
        // Any link hides the line first. Only the changes and try links do more, so Close just
        // hides it.
        m_updateLine->hide();
        if (link == QLatin1String(kChangesLink))
            m_tabs->open(activeTab(),
                         PageAddress{PageAddress::Kind::Node, QLatin1String(kUpdateChangesKey)});
        else if (link == QLatin1String(kTryLink))
            m_updates->checkNow();
    });
}

void MainWindow::connectOptions()
{
    connect(m_optionsPane, &OptionsPane::fontChosen, this, [this] {
        // The boxes are filled during start-up; only the user's choices count.
        if (!m_isLoaded)
            return;
        const ReadingOptions chosen = m_optionsPane->readingOptions();
        m_options.fontName = chosen.fontName;
        m_options.fontSize = chosen.fontSize;
        m_settings->setFont(m_options.fontName, m_options.fontSize);
        // The selected node's page in the new font, unmarked; a results page is replaced.
        if (NavNode *node = m_treeView->selectedNode())
            m_tabs->open(activeTab(), PageAddress{PageAddress::Kind::Node, node->key});
    });
    connect(m_optionsPane, &OptionsPane::highlightClicked, this, [this](bool ticked) {
        m_options.highlight = ticked;
        m_settings->setHighlight(ticked);
        // Only a page that shows marking changes: the results, or a page opened from a hit.
        const std::optional<ServedPage> &shown = m_tabs->current()->shownPage();
        if (shown &&
            (shown->request.kind == PageAddress::Kind::Results || !shown->request.mark.isEmpty()))
            refreshActivePage(true);
    });
    connect(m_optionsPane, &OptionsPane::bookmarkClicked, this, [this](bool ticked) {
        m_options.bookmarkMode = ticked;
        m_settings->setBookmarkMode(ticked);
        // Bookmark mode and term definitions affect any node page, so a node page is reopened. A
        // results page is left as it is, because the search is not run again.
        refreshActivePage(false);
    });
    connect(m_optionsPane, &OptionsPane::defineTermsClicked, this, [this](bool ticked) {
        m_options.defineTerms = ticked;
        m_settings->setDefineTerms(ticked);
        refreshActivePage(false);
    });
    // These two choices are only stored; no page is reloaded.
    connect(m_optionsPane, &OptionsPane::monthlyCheckClicked, m_settings,
            &ReaderSettings::setMonthlyUpdateCheck);
    connect(m_optionsPane, &OptionsPane::reopenTabsClicked, m_settings,
            &ReaderSettings::setReopensTabs);
    connect(m_optionsPane, &OptionsPane::checkForUpdatesNow, m_updates, &UpdateScheduler::checkNow);
    connect(m_optionsPane, &OptionsPane::appearanceChosen, this, [this](Appearance appearance) {
        m_appearance = appearance;
        m_settings->setAppearance(appearance);
        applyAppearance();
    });
}

void MainWindow::loadOptions()
{
    // dark follows the palette, not the stored settings, so it is kept across the read.
    // applyAppearance then sets it anew through followPalette.
    const bool dark = m_options.dark;
    m_options = m_settings->readingOptions();
    m_options.dark = dark;
    m_optionsPane->setOptions(m_options, m_settings->monthlyUpdateCheck());
    m_optionsPane->reopenTabsBox()->setChecked(m_settings->reopensTabs());
    m_appearance = m_settings->appearance();
    m_optionsPane->setAppearance(m_appearance);
    applyAppearance();
}

void MainWindow::showFirstPages()
{
    // After an update the tabs always come back: the restart was not the user's doing.
    const bool reopen = m_settings->reopensTabs() || m_updates->isRunAfterUpdate();
    // Slots without a stored place, or every slot when tabs are not reopened, stay nullopt.
    std::array<std::optional<PageAddress>, kTabCount> places{};
    if (reopen) {
        for (int i = 0; i < kTabCount; ++i) {
            const TabPlace place = TabPlace::fromTexts(m_settings->tabPlace(i));
            if (!place.isNull())
                places[static_cast<std::size_t>(i)] =
                    FindPlace(m_session.database(), m_tree, place);
        }
    }
    // The first tab ends up current unless another was on show at the last close.
    m_tabs->showFirstPages(places, reopen ? m_settings->activeTab() : 0);
    if (m_updates->isRunAfterUpdate())
        showUpdatedNotice();
}

void MainWindow::showNotice(const QString &text, const QString &links)
{
    // The text may come from the content: it is escaped; only the links are the window's own.
    // The line stays pale yellow in a dark window too: its links keep a dark blue that reads
    // on it, instead of the dark palette's pale one.
    QString coloured = links;
    // Only the links string gets the inline colour, so an anchor tag inside the escaped text never
    // becomes a styled link.
    coloured.replace(QLatin1String("<a "), QLatin1String("<a style=\"color: #1a4fa0;\" "));
    m_updateLine->setText(text.toHtmlEscaped() + QLatin1Char(' ') + coloured);
    m_updateLine->show();
}

void MainWindow::showUpdatedNotice()
{
    Database &db = m_session.database();
    const std::optional<std::vector<UpdateChange>> changes = ReadUpdateChanges(db);
    // With no recorded update changes, no notice is shown.
    if (!changes)
        return;
    showNotice(
        UpdatedNotice(*changes, LastUpdateWasFirstDataSet(db), DataDate(db)),
        QStringLiteral("\u2014 <a href=\"%1\">What changed</a> \u00B7 <a href=\"%2\">Close</a>")
            .arg(QLatin1String(kChangesLink), QLatin1String(kCloseLink)));
}

void MainWindow::applyReadingOptions(const ReadingOptions &options)
{
    // As in loadOptions, dark is kept because only followPalette decides it.
    const bool dark = m_options.dark;
    m_options = options;
    m_options.dark = dark;
    // The monthly check value is read back from the pane itself, so applying reading options
    // leaves that box as it is.
    m_optionsPane->setOptions(options, m_optionsPane->monthlyUpdateCheck());
}

void MainWindow::applyAppearance()
{
    switch (m_appearance) {
    case Appearance::System: {
        // A palette that sets no colour of its own is the system's, and keeps following it.
        QPalette system;
        system.setResolveMask(0);
        QApplication::setPalette(system);
        break;
    }
    case Appearance::Light:
        QApplication::setPalette(QApplication::style()->standardPalette());
        break;
    case Appearance::Dark:
        QApplication::setPalette(DarkPalette());
        break;
    }
    // This runs after any of the three palettes is set, so the options pane, the logo and the
    // pages follow the new palette.
    followPalette();
}

void MainWindow::followPalette()
{
    m_optionsPane->followPalette();
    const bool dark = IsDarkPalette(QApplication::palette());
    // Only a switch between light and dark redraws the logo and shows the pages again. A palette
    // change that stays on the same side stops here.
    if (dark == m_options.dark)
        return;
    m_options.dark = dark;
    // The maker's mark stands on the window's own ground.
    const QPixmap logo = DrawLogoPicture(dark);
    m_logo->setPictures(logo, logo);
    m_tabs->showPagesAnew();
}

void MainWindow::restoreLayout()
{
    restoreSize();
    // A stored width of 0 or less keeps the default split. Otherwise the current total is shared
    // out: for example, a total of 1200 with 300 pixels for the tree leaves 900 for the tabs, and
    // never less than 1.
    if (const int treeWidth = m_settings->treeWidthTwips(); treeWidth > 0) {
        const int pixels = TwipsToPixels(treeWidth, logicalDpiX());
        const int total = m_splitter->sizes().value(0) + m_splitter->sizes().value(1);
        m_splitter->setSizes({pixels, std::max(total - pixels, 1)});
    }
    m_tabs->applyStoredZoom();
}

void MainWindow::restoreSize()
{
    // A valid size for this run takes the place of the stored geometry.
    if (m_sizeForThisRun.isValid())
        resize(m_sizeForThisRun);
    else
        RestoreWindowGeometry(*m_settings, *this);
}

bool MainWindow::load(SplashWindow *splash)
{
    // The flag is cleared for the whole of start-up, so option signals fired while the pane is
    // being filled are ignored.
    m_isLoaded = false;
    restoreLayout();
    StartupHooks hooks;
    // The splash may be null; progress is then simply not shown.
    hooks.progress = [splash](int value) {
        if (splash)
            splash->setPercent(value);
    };
    // begin and end bracket the whole of RunStartup, which fills m_tree. endRebuild runs before
    // the failure check, so the pair stays matched even when start-up fails.
    m_treeView->navModel()->beginRebuild();
    const StartupReport report = RunStartup(m_session, m_tree, hooks);
    m_treeView->navModel()->endRebuild();
    if (!report.ok) {
        m_startupError = report.error;
        // On failure the error is kept in m_startupError, m_isLoaded stays false and no page is
        // shown.
        return false;
    }
    for (const Notice &message : report.warnings)
        m_messages.showMessage(message.title, message.text, MessageIcon::Warning,
                               MessageButtons::Ok);
    loadOptions();
    m_bookmarks->showBookmarks();
    // A bookmark problem found while loading is shown on the same notice line as other bookmark
    // notices.
    if (!m_bookmarks->problem().isEmpty())
        emit m_bookmarks->noticeWanted(m_bookmarks->problem());
    hooks.progress(98);
    // The GOHOME node is made current only when the tree has one.
    if (NavNode *welcome = m_tree.findNodeByKey(QStringLiteral("GOHOME")))
        m_treeView->setCurrentIndex(m_treeView->navModel()->indexOf(welcome));

    // The home page is made once; a part of it that failed is told once.
    const PageOutcome home = m_pages->render(PageAddress{}, m_options);
    if (!home.warning.isEmpty())
        m_messages.showMessage(QStringLiteral("An Error was occured"), home.warning,
                               MessageIcon::Warning, MessageButtons::Ok);
    showFirstPages();
    hooks.progress(99);
    const QString dataDate = DataDateText(m_session.database());
    m_banner->setEdition(GetYear(), dataDate);
    m_tabs->setDataDate(dataDate);
    // The flag is set only after the first pages are shown, so resizes and option signals during
    // load did nothing until now.
    m_isLoaded = true;
    m_tabs->keepPlaces();
    m_treeView->fitIn(m_splitter, m_settings);
    placeLogo();

    if (report.errorsLogged) {
        m_messages.showMessage(QStringLiteral("Kestrix"),
                               QStringLiteral("There were errors while loading"),
                               MessageIcon::Error, MessageButtons::Ok);
        // When start-up logged errors, the error log file is opened with the system's handler
        // after the message box.
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_session.errorLogPath()));
    }
    return true;
}

bool MainWindow::event(QEvent *event)
{
    // Every show and every activation reaches onBecameActive, which does its one-time work only on
    // the first call.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show)
        onBecameActive();
    // The system switched between light and dark.
    if (event->type() == QEvent::ApplicationPaletteChange && m_isLoaded &&
        m_appearance == Appearance::System)
        followPalette();
    return QMainWindow::event(event);
}

void MainWindow::onBecameActive()
{
    // One override cursor is removed on each activation or show, before the once-only check.
    QGuiApplication::restoreOverrideCursor();
    if (m_activatedOnce)
        return;
    m_activatedOnce = true;
    setWindowTitle(MainWindowTitle());
    // The stored size is the outer one; now that the window has its frame, the size is applied
    // again so that the frame is taken off. Until then the window's sizes are not stored.
    QTimer::singleShot(0, this, [this] {
        if (!isMaximized() && !isMinimized())
            restoreSize();
        // A size for this run only is never stored.
        m_geometrySettled = !m_sizeForThisRun.isValid();
    });
    // The monthly update rule is applied once per run, on the first activation.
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
        "QTabWidget#SSTab1 > QTabBar::tab:hover:!selected { background: #2b5088; } "
        // The tab strip's keyboard focus: the current tab gets the banner's amber ring.
        "QTabWidget#SSTab1 > QTabBar::tab:selected:focus { border: 2px solid #ffc533; "
        "padding: 3px 9px; }"));
}

void MainWindow::updateHistoryActions()
{
    m_backAction->setEnabled(m_tabs->canGoBack());
    m_forwardAction->setEnabled(m_tabs->canGoForward());
}

QLineEdit *MainWindow::searchBox() const
{
    return m_search->edit();
}

QPushButton *MainWindow::searchButton() const
{
    return m_search->button();
}

QAbstractItemView *MainWindow::completionPopup() const
{
    return m_search->completionPopup();
}

QToolButton *MainWindow::historyBackButton() const
{
    return m_banner->backButton();
}

QToolButton *MainWindow::historyForwardButton() const
{
    return m_banner->forwardButton();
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

QWidget *MainWindow::logo() const
{
    return m_logo;
}

ImageButton *MainWindow::printButton() const
{
    return m_banner->printButton();
}

ImageButton *MainWindow::optionsButton() const
{
    return m_banner->optionsButton();
}

QAction *MainWindow::bookmarkAction() const
{
    return m_bookmarks->toggleAction();
}

QToolButton *MainWindow::bookmarkButton() const
{
    return m_banner->bookmarkButton();
}

QAction *MainWindow::removeBookmarkAction() const
{
    return m_bookmarks->removeAction();
}

bool MainWindow::isSearching() const
{
    return m_search->isSearching();
}

bool MainWindow::isBusy() const
{
    return isSearching() || m_tabs->isBusy();
}

QUrl MainWindow::activeAddress() const
{
    return m_tabs->current()->address();
}

void MainWindow::showAddress(const QUrl &url)
{
    m_tabs->showAddress(url);
}

void MainWindow::openNode(NavNode *node)
{
    // A null node gets a warning box and opens nothing.
    if (!node) {
        m_messages.showMessage(
            QStringLiteral("KESTRIX"),
            FormatErrorMessage(91, QStringLiteral("Object variable or With block variable not set"),
                               20, QStringLiteral("Sub"), QStringLiteral("tvwSec_NodeClick"),
                               QStringLiteral("Form"), QStringLiteral("frmParse")),
            MessageIcon::Warning, MessageButtons::Ok);
        return;
    }
    // A node the bookmark controller handles itself is not opened as a page.
    if (m_bookmarks->activateNode(node))
        return;
    m_tabs->open(activeTab(), PageAddress{PageAddress::Kind::Node, node->key});
}

void MainWindow::goHome()
{
    m_tabs->goHome();
}

void MainWindow::goBack(int index)
{
    m_tabs->goBack(index);
}

void MainWindow::search()
{
    m_search->start(activeTab(), m_options, true);
}

void MainWindow::refreshActivePage(bool rerunSearch)
{
    const std::optional<ServedPage> &shown = m_tabs->current()->shownPage();
    // A results page is refreshed only by running the search again, and only when the caller asks
    // for that.
    if (shown && shown->request.kind == PageAddress::Kind::Results) {
        if (rerunSearch)
            m_search->start(activeTab(), m_options, false);
        return;
    }
    if (shown && shown->request.kind == PageAddress::Kind::Node) {
        // The page comes back as it was, marked when it was marked, in the options now chosen.
        PageAddress again = shown->request;
        again.anchor.clear();
        m_tabs->open(activeTab(), again);
    } else if (NavNode *node = m_treeView->selectedNode()) {
        m_tabs->open(activeTab(), PageAddress{PageAddress::Kind::Node, node->key});
    }
}

void MainWindow::printActivePage()
{
    m_tabs->print(this);
}

void MainWindow::printActivePageToPdf(const QString &filePath)
{
    m_tabs->printToPdf(filePath);
}

void MainWindow::zoomActivePage(int steps)
{
    m_tabs->zoom(steps);
}

void MainWindow::placeLogo()
{
    if (!m_logo || !m_logoRow)
        return;
    // Both left edges are mapped into window coordinates, so they can be compared whatever widgets
    // lie between.
    const int logoLeft = m_logo->mapTo(this, QPoint(0, 0)).x();
    const int tabsLeft = m_tabs->mapTo(this, QPoint(0, 0)).x();
    const int gap = LogoBottomGap(logoLeft, tabsLeft, TabHeadersWidth(*m_tabs->tabBar()));
    QMargins margins = m_logoRow->layout()->contentsMargins();
    // The margins are reset only when the gap changes, so a resize that keeps the gap causes no
    // relayout.
    if (margins.bottom() != gap) {
        margins.setBottom(gap);
        m_logoRow->layout()->setContentsMargins(margins);
    }
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Resizes before load finishes neither fit the tree, move the logo nor store the geometry.
    if (!m_isLoaded)
        return;
    if (m_optionsPane->isVisible())
        m_optionsPane->centre();
    m_treeView->fitSoon();
    placeLogo();
    // Geometry is stored only after the first activation has settled the size, and never when a
    // size was given for this run only.
    if (m_geometrySettled)
        SaveWindowGeometry(*m_settings, *this);
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Maximising or restoring the window stores the geometry, under the same conditions as a
    // resize.
    if (event->type() == QEvent::WindowStateChange && m_isLoaded && m_geometrySettled)
        SaveWindowGeometry(*m_settings, *this);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Shutdown runs before the base handler, so the search and tabs stop even though the window is
    // still closing.
    shutdown();
    QMainWindow::closeEvent(event);
}

void MainWindow::shutdown()
{
    // The guard makes the destructor's call a no-op after closeEvent has already shut the window
    // down.
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_search->cancel();
    m_tabs->stopKeepingPlaces();
    // The font is written back as the reader used it (a font the system lacks stays as it was
    // stored); only a window that loaded its options writes them.
    if (m_isLoaded)
        m_settings->setFont(m_options.fontName, m_options.fontSize);
    // The content database is closed last, after the search is cancelled and the tabs stop keeping
    // places.
    m_session.closeContentDatabase();
}

} // namespace kestrix::ui
