#include "main_window.h"

#include "app/edition.h"
#include "app/session.h"
#include "app/startup.h"
#include "app/tab_places.h"
#include "navigation/tree_builder.h"
#include "find_bar.h"
#include "image_button.h"
#include "interface_pictures.h"
#include "nav_tree_model.h"
#include "options_pane.h"
#include "page_loader.h"
#include "page_printer.h"
#include "page_scheme.h"
#include "pages/page_service.h"
#include "pages/results_worker.h"
#include "reader_page.h"
#include "reader_tab.h"
#include "search/completion_index.h"
#include "search/search_text.h"
#include "splash_window.h"
#include "update_scheduler.h"
#include "updates/data_date.h"
#include "updates/update_changes.h"
#include "util/product.h"
#include "user_interface.h"
#include "util/text_utils.h"
#include "window_geometry.h"
#include "window_palette.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSettings>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QMenu>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineHistory>
#include <QWebEngineView>
#include <QMouseEvent>
#include <QPersistentModelIndex>

namespace kestrix::ui {

namespace {

// The height of the row under the tree and the tabs: the search strip on the left, the logo on
// the right. Both rows have it, so that the tab control ends where the tree ends.
constexpr int kBottomRowHeight = 40;
constexpr int kZoomStepPercent = 10;
// The link of the notice line that opens the last update's changes.
constexpr char kChangesLink[] = "changes";
// The link that puts the notice line away.
constexpr char kCloseLink[] = "close";
constexpr int kZoomMinPercent = 30;
constexpr int kZoomMaxPercent = 300;

} // namespace

MainWindow::MainWindow(Session &session, QSettings &store, UserInterface &messages,
                       QWidget *parent, const QStringList &arguments)
    : QMainWindow(parent), m_session(session), m_store(store), m_messages(messages),
      m_settingsFile(session.dataFile(QLatin1String(SettingKeys::kProfileFile))),
      m_pages(std::make_unique<PageService>(session.database(), m_tree,
                                            session.aimImagesFolder())),
      m_tabTitles(21), m_bookmarks(std::make_unique<BookmarkList>(store))
{
    setObjectName(QStringLiteral("frmParse"));
    buildUi();
    m_updates =
        new UpdateScheduler(m_session, m_messages,
                            arguments.isEmpty() ? QCoreApplication::arguments() : arguments,
                            this, m_store);
    buildActions();
    buildBookmarkActions();
    connectOptions();
    connect(m_updates, &UpdateScheduler::automaticCheckFailed, this, [this](UpdateFailure failure) {
        const QString why = failure == UpdateFailure::NoConnection
                                ? QStringLiteral("no connection")
                                : QStringLiteral("the update service's answer could not be used");
        m_updateLine->setText(QStringLiteral("Could not check for updates: %1. Kestrix will try "
                                             "again at the next start. <a href=\"try\">Try now</a> "
                                             "\u00B7 <a href=\"%2\">Close</a>")
                                  .arg(why, QLatin1String(kCloseLink)));
        m_updateLine->show();
    });
    connect(m_updateLine, &QLabel::linkActivated, this, [this](const QString &link) {
        m_updateLine->hide();
        if (link == QLatin1String(kCloseLink))
            return;
        if (link == QLatin1String(kChangesLink))
            open(activeTab(),
                 PageAddress{PageAddress::Kind::Node, QLatin1String(kUpdateChangesKey)});
        else
            m_updates->checkNow();
    });
    // The mouse's back and forward buttons reach the pages' own widgets first.
    QCoreApplication::instance()->installEventFilter(this);
}

MainWindow::~MainWindow()
{
    shutdown();
}

QWidget *MainWindow::buildBanner(QWidget *parent)
{
    // The banner: the program's name and edition over the window's navy, the print and options
    // buttons at its right.
    auto *banner = new QFrame(parent);
    banner->setObjectName(QStringLiteral("picTopLeft"));
    banner->setStyleSheet(QStringLiteral(
        "QFrame#picTopLeft { border-radius: 4px; background: qlineargradient(x1:0, y1:0, x2:1, "
        "y2:1, stop:0 rgb(0, 38, 102), stop:1 rgb(60, 97, 142)); } "
        "QFrame#picTopLeft QLabel { color: white; background: transparent; }"));
    auto *name = new QLabel(QStringLiteral("KESTRIX"), banner);
    QFont nameFont = name->font();
    nameFont.setPixelSize(22);
    nameFont.setBold(true);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    name->setFont(nameFont);
    auto *subtitle = new QLabel(QStringLiteral("FAR / AIM / PCG"), banner);
    m_year = new QLabel(QStringLiteral("3000-01"), banner);
    m_year->setObjectName(QStringLiteral("lblYear"));
    QFont yearFont = m_year->font();
    yearFont.setBold(true);
    m_year->setFont(yearFont);
    // Under the edition: how current the text is.
    m_dataDate = new QLabel(banner);
    m_dataDate->setObjectName(QStringLiteral("lblDataDate"));
    m_home = new QPushButton(QStringLiteral("&Home"), banner);
    m_home->setObjectName(QStringLiteral("cmdHome"));
    m_home->setToolTip(QStringLiteral("Back to the search results of this tab"));
    connect(m_home, &QPushButton::clicked, this, &MainWindow::goHome);
    // Each tab's own history of the pages it showed, beside Home.
    m_historyBack = new QPushButton(QStringLiteral("\u25C0"), banner);
    m_historyBack->setObjectName(QStringLiteral("cmdHistoryBack"));
    m_historyBack->setToolTip(QStringLiteral("Previous page of this tab (Alt+Left)"));
    m_historyForward = new QPushButton(QStringLiteral("\u25B6"), banner);
    m_historyForward->setObjectName(QStringLiteral("cmdHistoryForward"));
    m_historyForward->setToolTip(QStringLiteral("Next page of this tab (Alt+Right)"));
    for (QPushButton *button : {m_historyBack, m_historyForward}) {
        button->setEnabled(false);
        button->setFixedWidth(button->fontMetrics().horizontalAdvance(button->text()) * 3);
    }
    connect(m_historyBack, &QPushButton::clicked, this, [this] { historyStep(-1); });
    connect(m_historyForward, &QPushButton::clicked, this, [this] { historyStep(1); });

    m_printButton = new ImageButton(DrawButtonPicture(ButtonPicture::Print, false),
                                    DrawButtonPicture(ButtonPicture::Print, true), banner);
    m_printButton->setObjectName(QStringLiteral("cmdPrint"));
    m_printButton->setToolTip(QStringLiteral("Print (Ctrl+P)"));
    m_optionsButton = new ImageButton(DrawButtonPicture(ButtonPicture::Options, false),
                                      DrawButtonPicture(ButtonPicture::Options, true), banner);
    m_optionsButton->setObjectName(QStringLiteral("cmdOptions"));
    m_optionsButton->setToolTip(QStringLiteral("Options"));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(name);
    auto *edition = new QHBoxLayout;
    edition->addWidget(subtitle);
    edition->addSpacing(8);
    edition->addWidget(m_year);
    edition->addStretch(1);
    texts->addLayout(edition);
    texts->addWidget(m_dataDate);
    auto *layout = new QGridLayout(banner);
    layout->setContentsMargins(10, 6, 8, 6);
    layout->addLayout(texts, 0, 0);
    layout->addWidget(m_printButton, 0, 1);
    layout->addWidget(m_optionsButton, 0, 2);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addWidget(m_home);
    buttons->addWidget(m_historyBack);
    buttons->addWidget(m_historyForward);
    m_bookmarkButton = new QToolButton(banner);
    m_bookmarkButton->setObjectName(QStringLiteral("cmdBookmark"));
    buttons->addWidget(m_bookmarkButton);
    buttons->addStretch(1);
    layout->addLayout(buttons, 1, 0);
    layout->setColumnStretch(0, 1);
    return banner;
}

void MainWindow::buildUi()
{
    resize(1200, 800);
    setMinimumWidth(800);
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("imgBG"));
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(4, 4, 4, 0);

    m_splitter = new QSplitter(Qt::Horizontal, central);
    m_splitter->setChildrenCollapsible(false);
    auto *left = new QWidget(m_splitter);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(4);
    leftLayout->addWidget(buildBanner(left));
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
    auto *openSelected = new QAction(QStringLiteral("Open"), m_treeView);
    openSelected->setShortcut(QKeySequence(Qt::Key_Return));
    openSelected->setShortcutContext(Qt::WidgetShortcut);
    m_treeView->addAction(openSelected);
    connect(openSelected, &QAction::triggered, this,
            [this] { openNode(m_model->nodeAt(m_treeView->currentIndex())); });
    leftLayout->addWidget(m_treeView, 1);
    m_treeFit = new QTimer(this);
    m_treeFit->setSingleShot(true);
    m_treeFit->setInterval(0);
    connect(m_treeFit, &QTimer::timeout, this, &MainWindow::fitTreeWidth);
    connect(m_treeView, &QTreeView::expanded, m_treeFit, qOverload<>(&QTimer::start));
    connect(m_treeView, &QTreeView::collapsed, m_treeFit, qOverload<>(&QTimer::start));

    // The search strip under the tree, its box and button on its lower edge: Enter in the box
    // searches as the button does.
    auto *strip = new QWidget(left);
    strip->setObjectName(QStringLiteral("picSearch"));
    strip->setFixedHeight(kBottomRowHeight);
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 6);
    m_searchBox = new QLineEdit(strip);
    m_searchBox->setObjectName(QStringLiteral("txtSearch"));
    m_searchBox->setPlaceholderText(QStringLiteral("Search FAR, AIM, PCG, glossaries"));
    m_searchBox->setClearButtonEnabled(true);
    m_searchButton = new QPushButton(QStringLiteral("&Search"), strip);
    m_searchButton->setObjectName(QStringLiteral("cmdSearch"));
    connect(m_searchBox, &QLineEdit::returnPressed, this, &MainWindow::search);
    connect(m_searchButton, &QPushButton::clicked, this, &MainWindow::search);
    connect(m_searchBox, &QLineEdit::textEdited, this, &MainWindow::offerCompletions);
    stripLayout->addWidget(m_searchBox, 1, Qt::AlignBottom);
    stripLayout->addWidget(m_searchButton, 0, Qt::AlignBottom);
    leftLayout->addWidget(strip);

    auto *right = new QWidget(m_splitter);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(4);
    m_tabs = new QTabWidget(right);
    m_tabs->setObjectName(QStringLiteral("SSTab1"));
    m_tabs->setTabPosition(QTabWidget::South);
    m_tabs->setDocumentMode(true);
    // One profile for all tabs: they share its network context and memory cache settings.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    // A page font the system lacks falls back to a sans-serif face, like the pages' own.
    QFont sans;
    sans.setStyleHint(QFont::SansSerif);
    const QString sansFamily = QFontInfo(sans).family();
    m_profile->settings()->setFontFamily(QWebEngineSettings::StandardFont, sansFamily);
    m_profile->settings()->setFontFamily(QWebEngineSettings::SansSerifFont, sansFamily);
    // The pages' reading sizes (HTML sizes 1 to 7) are steps from the engine's default size.
    // At 18 px the smallest, the default reading size, is 13.5 px; every larger size stays
    // larger, on screen and in print.
    m_profile->settings()->setFontSize(QWebEngineSettings::DefaultFontSize, kPageBaseFontSize);
    // Every page comes from memory through the reader's own scheme.
    m_scheme = new PageSchemeHandler(
        *m_pages, [this] { return m_options; }, DrawInterfacePictures(), this);
    m_profile->installUrlSchemeHandler(product::PageScheme().toLatin1(), m_scheme);
    for (int i = 0; i < kTabCount; ++i) {
        auto *tab = new ReaderTab(i, m_profile, m_tabs);
        // Opened once the engine has finished refusing the click's own navigation.
        connect(tab, &ReaderTab::linkCodeClicked, this,
                [this, i](const QUrl &url) { followLinkCode(i, i, url); }, Qt::QueuedConnection);
        connectNextTabAndCitations(tab, i);
        connect(tab->backButton(), &QPushButton::clicked, this, [this, i] { goBack(i); });
        connect(tab, &ReaderTab::pageLoaded, this,
                [this, i](const QUrl &url, bool ok) { emit pageShown(i, url, ok); });
        connect(tab->printer(), &PagePrinter::finished, this, &MainWindow::printFinished);
        // The tab's caption, the tree and the history buttons follow the page shown, however
        // it came (a click, a link, back or forward).
        connect(tab->view(), &QWebEngineView::urlChanged, this, [this, i](const QUrl &url) {
            followShownPage(i, url);
            keepTabPlace(i, url);
        });
        m_readerTabs[static_cast<std::size_t>(i)] = tab;
        m_tabs->addTab(tab, QString());
    }
    // Said here, not in a box, when the monthly check could not reach the update service.
    m_updateLine = new QLabel(right);
    m_updateLine->setObjectName(QStringLiteral("lblUpdateCheck"));
    m_updateLine->setTextFormat(Qt::RichText);
    m_updateLine->setWordWrap(true);
    m_updateLine->setStyleSheet(QStringLiteral(
        "QLabel#lblUpdateCheck { background: #fff4cc; color: #3a2f00; border: 1px solid #e0c860; "
        "border-radius: 3px; padding: 4px 8px; }"));
    m_updateLine->hide();
    rightLayout->addWidget(m_updateLine);
    rightLayout->addWidget(m_tabs, 1);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index < 0 || index >= kTabCount)
            return;
        followShownPage(index, tab(index)->view()->url());
        keepActiveTab();
    });

    // The maker's logo at the bottom right; a click opens the maker's site.
    m_logoRow = new QWidget(right);
    m_logoRow->setFixedHeight(kBottomRowHeight);
    auto *logoLayout = new QHBoxLayout(m_logoRow);
    logoLayout->setContentsMargins(0, 0, 6, 10);
    const QPixmap logoPicture = DrawLogoPicture();
    auto *logo = new ImageButton(logoPicture, logoPicture, m_logoRow);
    logo->setObjectName(QStringLiteral("imgDS"));
    logo->setToolTip(product::MakerSite());
    connect(logo, &QAbstractButton::clicked, this, [] {
        QDesktopServices::openUrl(QUrl(QStringLiteral("https://") + product::MakerSite()));
    });
    m_logo = logo;
    logoLayout->addStretch(1);
    logoLayout->addWidget(logo, 0, Qt::AlignBottom);
    rightLayout->addWidget(m_logoRow);

    m_splitter->addWidget(left);
    m_splitter->addWidget(right);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({kTreeWidth, 1200 - kTreeWidth});
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        if (m_isLoaded)
            SaveAppSetting(m_store, QLatin1String(SettingKeys::kTreeWidth),
                           QString::number(PixelsToTwips(m_splitter->sizes().value(0),
                                                         logicalDpiX())));
    });
    outer->addWidget(m_splitter, 1);
    setCentralWidget(central);

    m_optionsPane = new OptionsPane(central);
    connect(m_optionsButton, &QAbstractButton::clicked, m_optionsPane, &OptionsPane::toggle);
}

void MainWindow::buildActions()
{
    const auto add = [this](const QString &text, const QList<QKeySequence> &keys, auto slot) {
        auto *action = new QAction(text, this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add(QStringLiteral("Find in page"), QKeySequence::keyBindings(QKeySequence::Find),
        [this] { findBar(activeTab())->open(); });
    m_printAction = add(QStringLiteral("Print"), QKeySequence::keyBindings(QKeySequence::Print),
                        [this] { printActivePage(); });
    connect(m_printButton, &QAbstractButton::clicked, m_printAction, &QAction::trigger);
    add(QStringLiteral("Zoom in"),
        QKeySequence::keyBindings(QKeySequence::ZoomIn) << QKeySequence(Qt::CTRL | Qt::Key_Equal),
        [this] { zoomActivePage(1); });
    add(QStringLiteral("Zoom out"), QKeySequence::keyBindings(QKeySequence::ZoomOut),
        [this] { zoomActivePage(-1); });
    add(QStringLiteral("Normal size"), {QKeySequence(Qt::CTRL | Qt::Key_0)},
        [this] { zoomActivePage(0); });
    // Alt+Left and Alt+Right move through the tab's history as in every browser; the way back
    // to the tab's search results takes Alt+Up (Home does the same).
    // The platform's own keys for back and forward, and Alt+Left and Alt+Right everywhere (a
    // key given twice to one action would make it ambiguous).
    const auto withKey = [](QList<QKeySequence> keys, const QKeySequence &key) {
        if (!keys.contains(key))
            keys << key;
        return keys;
    };
    add(QStringLiteral("Back"),
        withKey(QKeySequence::keyBindings(QKeySequence::Back), QKeySequence(Qt::ALT | Qt::Key_Left)),
        [this] { historyStep(-1); });
    add(QStringLiteral("Forward"),
        withKey(QKeySequence::keyBindings(QKeySequence::Forward),
                QKeySequence(Qt::ALT | Qt::Key_Right)),
        [this] { historyStep(1); });
    add(QStringLiteral("Back to the results"), {QKeySequence(Qt::ALT | Qt::Key_Up)},
        [this] { goBack(activeTab()); });
    add(QStringLiteral("Search"), {QKeySequence(Qt::CTRL | Qt::Key_L), QKeySequence(Qt::Key_F3)},
        [this] {
            m_searchBox->setFocus(Qt::ShortcutFocusReason);
            m_searchBox->selectAll();
        });
    add(QStringLiteral("Next tab"), {QKeySequence(Qt::CTRL | Qt::Key_Tab)},
        [this] { m_tabs->setCurrentIndex((activeTab() + 1) % kTabCount); });
    add(QStringLiteral("Previous tab"), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)},
        [this] { m_tabs->setCurrentIndex((activeTab() + kTabCount - 1) % kTabCount); });
    for (int i = 0; i < kTabCount; ++i) {
        add(QStringLiteral("Tab %1").arg(i + 1), {QKeySequence(Qt::CTRL | (Qt::Key_1 + i))},
            [this, i] { m_tabs->setCurrentIndex(i); });
    }
}

void MainWindow::buildBookmarkActions()
{
    m_bookmarkAction = new QAction(QStringLiteral("Bookmark this page"), this);
    m_bookmarkAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    m_bookmarkAction->setShortcutContext(Qt::WindowShortcut);
    m_bookmarkAction->setCheckable(true);
    addAction(m_bookmarkAction);
    connect(m_bookmarkAction, &QAction::triggered, this, &MainWindow::toggleBookmark);
    m_bookmarkButton->setDefaultAction(m_bookmarkAction);
    m_bookmarkButton->setToolButtonStyle(Qt::ToolButtonTextOnly);

    m_removeBookmarkAction = new QAction(QStringLiteral("Remove bookmark"), m_treeView);
    m_removeBookmarkAction->setShortcut(QKeySequence(Qt::Key_Delete));
    m_removeBookmarkAction->setShortcutContext(Qt::WidgetShortcut);
    m_treeView->addAction(m_removeBookmarkAction);
    connect(m_removeBookmarkAction, &QAction::triggered, this,
            &MainWindow::removeSelectedBookmark);
    m_treeView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_treeView, &QWidget::customContextMenuRequested, this, &MainWindow::showTreeMenu);
    updateBookmarkButton();
}

void MainWindow::showBookmarks()
{
    m_bookmarkRows = m_bookmarks->resolve(m_session.database());
    QList<NavTreeModel::BookmarkRow> rows;
    for (const ResolvedBookmark &bookmark : m_bookmarkRows)
        rows << NavTreeModel::BookmarkRow{bookmark.caption, !bookmark.target};
    m_model->setBookmarks(rows);
    m_treeView->expand(m_model->bookmarksIndex());
    updateBookmarkButton();
}

PageReference MainWindow::activePageReference()
{
    Database &db = m_session.database();
    const std::optional<PageAddress> address = ParsePageAddress(activeAddress());
    if (!db.isOpen() || !address || address->kind != PageAddress::Kind::Node)
        return {};
    const std::optional<ReferencedPage> page = ReferToKey(db, address->key);
    if (!page)
        return {};
    // A page its own citation does not find again would show as removed at once.
    if (!m_bookmarks->contains(page->reference) && !FindReference(db, page->reference))
        return {};
    return page->reference;
}

void MainWindow::updateBookmarkButton()
{
    const PageReference reference = activePageReference();
    const bool starred = m_bookmarks->contains(reference);
    m_bookmarkAction->setEnabled(!reference.isNull());
    m_bookmarkAction->setChecked(starred);
    m_bookmarkAction->setText(starred ? QStringLiteral("\u2605") : QStringLiteral("\u2606"));
    m_bookmarkAction->setToolTip(starred
                                     ? QStringLiteral("Remove the bookmark of this page (Ctrl+D)")
                                     : QStringLiteral("Bookmark this page (Ctrl+D)"));
}

void MainWindow::toggleBookmark()
{
    const PageReference reference = activePageReference();
    if (reference.isNull()) {
        updateBookmarkButton();
        return;
    }
    const int index = m_bookmarks->indexOf(reference);
    if (index >= 0)
        m_bookmarks->remove(index);
    else
        m_bookmarks->add(reference);
    showBookmarks();
}

bool MainWindow::openBookmarkNode(NavNode *node)
{
    if (node == m_model->bookmarksBranch()) {
        const QModelIndex branch = m_model->bookmarksIndex();
        m_treeView->setExpanded(branch, !m_treeView->isExpanded(branch));
        return true;
    }
    const int index = m_model->bookmarkOf(node);
    if (index < 0)
        return false;
    // A bookmark whose page an update removed leads nowhere; its caption says so.
    const ResolvedBookmark &bookmark = m_bookmarkRows.at(static_cast<std::size_t>(index));
    if (bookmark.target)
        open(activeTab(), PageAddress{PageAddress::Kind::Node, bookmark.target->key});
    return true;
}

void MainWindow::removeSelectedBookmark()
{
    const int index = m_model->bookmarkOf(m_model->nodeAt(m_treeView->currentIndex()));
    if (index < 0)
        return;
    m_bookmarks->remove(index);
    showBookmarks();
    // The next row, or the last, stays selected so that Delete can go on.
    const NavNode *branch = m_model->bookmarksBranch();
    if (branch->childCount() > 0)
        m_treeView->setCurrentIndex(
            m_model->indexOf(branch->child(std::min(index, branch->childCount() - 1))));
    else
        m_treeView->setCurrentIndex(m_model->bookmarksIndex());
}

void MainWindow::showTreeMenu(const QPoint &position)
{
    const QModelIndex index = m_treeView->indexAt(position);
    if (m_model->bookmarkOf(m_model->nodeAt(index)) < 0)
        return;
    m_treeView->setCurrentIndex(index);
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(m_removeBookmarkAction);
    menu->popup(m_treeView->viewport()->mapToGlobal(position));
}

void MainWindow::connectNextTabAndCitations(ReaderTab *readerTab, int index)
{
    // Like a browser's Ctrl+click, the page opens in the tab after this one (the last tab's
    // next is the first) while this tab stays on show; the caption of that tab tells where
    // it went.
    connect(readerTab, &ReaderTab::linkCodeForNextTab, this, [this, index](const QUrl &url) {
        followLinkCode(index, (index + 1) % kTabCount, url);
    });
    readerTab->setCitationFinder(
        [this](const QUrl &url, const QString &section, const QString &paragraph) {
            return citationFor(url, section, paragraph);
        });
}

QString MainWindow::citationFor(const QUrl &url, const QString &section,
                                const QString &paragraph)
{
    Database &db = m_session.database();
    const std::optional<PageAddress> address = ParsePageAddress(url);
    if (!db.isOpen() || !address || address->kind != PageAddress::Kind::Node)
        return {};
    const std::optional<ReferencedPage> page = ReferToKey(db, address->key);
    if (!page)
        return {};
    // A whole part's page (also the one a section opens in bookmark mode) cites the section
    // under the pointer; only FAR pages carry section anchors.
    const auto isFar = [](const PageReference &reference) {
        return QuotedCitation(reference).startsWith(u"14 CFR ");
    };
    if (!section.isEmpty() && isFar(page->reference)) {
        const std::optional<ReferencedPage> under = ReferToKey(db, section);
        if (under && isFar(under->reference))
            return QuotedCitation(under->reference, paragraph);
    }
    return QuotedCitation(page->reference, paragraph);
}

void MainWindow::connectOptions()
{
    connect(m_optionsPane, &OptionsPane::fontChosen, this, [this] {
        // The boxes are filled during start-up; only the user's choices count.
        if (!m_isLoaded)
            return;
        const bool dark = m_options.dark;
        m_options = m_optionsPane->readingOptions();
        m_options.dark = dark;
        WriteFont(m_settingsFile, m_options.fontName, m_options.fontSize);
        // The selected node's page in the new font, unmarked; a results page is replaced.
        if (NavNode *node = selectedNode())
            open(activeTab(), PageAddress{PageAddress::Kind::Node, node->key});
    });
    connect(m_optionsPane, &OptionsPane::highlightClicked, this, [this](bool ticked) {
        m_options.highlight = ticked;
        m_settingsFile.write(QLatin1String(SettingKeys::kOptionsSection),
                        QLatin1String(SettingKeys::kHighlight), YesNo(ticked));
        // Only a page that shows marking changes: the results, or a page opened from a hit.
        const std::optional<PageAddress> address = ParsePageAddress(activeAddress());
        if (address && (address->kind == PageAddress::Kind::Results || !address->mark.isEmpty()))
            refreshActivePage(true);
    });
    connect(m_optionsPane, &OptionsPane::bookmarkClicked, this, [this](bool ticked) {
        m_options.bookmarkMode = ticked;
        m_settingsFile.write(QLatin1String(SettingKeys::kOptionsSection),
                        QLatin1String(SettingKeys::kBookmark), YesNo(ticked));
        refreshActivePage(false);
    });
    connect(m_optionsPane, &OptionsPane::monthlyCheckClicked, this, [this](bool ticked) {
        m_settingsFile.write(QLatin1String(SettingKeys::kOptionsSection),
                        QLatin1String(SettingKeys::kMonthlyUpdateCheck), YesNo(ticked));
    });
    connect(m_optionsPane, &OptionsPane::reopenTabsClicked, this, [this](bool ticked) {
        SaveAppSetting(m_store, QLatin1String(SettingKeys::kReopenTabs), YesNo(ticked));
    });
    connect(m_optionsPane, &OptionsPane::checkForUpdatesNow, m_updates,
            &UpdateScheduler::checkNow);
    connect(m_optionsPane, &OptionsPane::appearanceChosen, this, [this](Appearance appearance) {
        m_appearance = appearance;
        SaveAppSetting(m_store, QLatin1String(SettingKeys::kAppearance),
                       AppearanceText(appearance));
        applyAppearance();
    });
}

void MainWindow::loadOptions()
{
    m_options = ReadReadingOptions(m_settingsFile);
    m_optionsPane->setOptions(m_options, ReadMonthlyUpdateCheck(m_settingsFile));
    m_optionsPane->reopenTabsBox()->setChecked(reopensTabs());
    m_appearance = ParseAppearance(GetAppSetting(m_store, QLatin1String(SettingKeys::kAppearance),
                                                 QLatin1String(SettingKeys::kAppearanceDefault)));
    m_optionsPane->setAppearance(m_appearance);
    applyAppearance();
}

bool MainWindow::reopensTabs() const
{
    return IsYes(GetAppSetting(m_store, QLatin1String(SettingKeys::kReopenTabs),
                               QLatin1String(SettingKeys::kReopenTabsDefault)));
}

void MainWindow::keepTabPlace(int index, const QUrl &url)
{
    if (!m_isLoaded || m_shutDown)
        return;
    const std::optional<PageAddress> address = ParsePageAddress(url);
    if (!address)
        return; // the engine's own pages on the way to ours
    // A page that is not kept (search results, a picture) leaves the tab to open at home.
    const std::optional<TabPlace> place = PlaceOfPage(m_session.database(), m_tree, *address);
    WriteTabTexts(m_store, index, place ? place->toTexts() : QStringList());
}

void MainWindow::keepActiveTab()
{
    if (!m_isLoaded || m_shutDown)
        return;
    WriteAppSetting(m_store, QLatin1String(SettingKeys::kAppName),
                    QLatin1String(SettingKeys::kTabsSection),
                    QLatin1String(SettingKeys::kActiveTab), QString::number(activeTab() + 1));
}

void MainWindow::showFirstPages()
{
    // After an update the tabs always come back: the restart was not the user's doing.
    const bool reopen = reopensTabs() || m_updates->isRunAfterUpdate();
    std::array<std::optional<PageAddress>, kTabCount> places{};
    if (reopen) {
        for (int i = 0; i < kTabCount; ++i) {
            const TabPlace place = TabPlace::fromTexts(ReadTabTexts(m_store, i));
            if (!place.isNull())
                places[static_cast<std::size_t>(i)] =
                    FindPlace(m_session.database(), m_tree, place);
        }
    }
    // The first tab ends up current unless another was on show at the last close.
    const int active =
        reopen ? ReadAppSetting(m_store, QLatin1String(SettingKeys::kAppName),
                                QLatin1String(SettingKeys::kTabsSection),
                                QLatin1String(SettingKeys::kActiveTab), QStringLiteral("1"))
                         .toInt() -
                     1
               : 0;
    for (int i = kTabCount - 1; i >= 0; --i) {
        m_tabs->setTabText(i, QString());
        m_tabs->setCurrentIndex(i);
        backButton(i)->setVisible(false);
        const std::optional<PageAddress> &place = places[static_cast<std::size_t>(i)];
        if (place && place->kind == PageAddress::Kind::Node)
            open(i, *place);
        else
            tab(i)->showPage(HomeAddress());
    }
    if (active > 0 && active < kTabCount)
        m_tabs->setCurrentIndex(active);
    if (m_updates->isRunAfterUpdate())
        showUpdatedNotice();
}

void MainWindow::showUpdatedNotice()
{
    Database &db = m_session.database();
    const std::optional<std::vector<UpdateChange>> changes = ReadUpdateChanges(db);
    if (!changes)
        return;
    m_updateLine->setText(
        UpdatedNotice(*changes, LastUpdateWasFirstDataSet(db), DataDate(db)).toHtmlEscaped() +
        QStringLiteral(" \u2014 <a href=\"%1\">What changed</a> \u00B7 <a href=\"%2\">Close</a>")
            .arg(QLatin1String(kChangesLink), QLatin1String(kCloseLink)));
    m_updateLine->show();
}

void MainWindow::applyReadingOptions(const ReadingOptions &options)
{
    const bool dark = m_options.dark;
    m_options = options;
    m_options.dark = dark;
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
    followPalette();
}

void MainWindow::followPalette()
{
    m_optionsPane->followPalette();
    const bool dark = IsDarkPalette(QApplication::palette());
    if (dark == m_options.dark)
        return;
    m_options.dark = dark;
    // The maker's mark stands on the window's own ground.
    const QPixmap logo = DrawLogoPicture(dark);
    static_cast<ImageButton *>(m_logo)->setPictures(logo, logo);
    showPagesAnew();
}

void MainWindow::showPagesAnew()
{
    for (int i = 0; i < kTabCount; ++i) {
        // The tab's results, shown again by Home and Back, are made in the new colours too.
        const std::size_t slot = static_cast<std::size_t>(i);
        if (const std::optional<PageAddress> results = ParsePageAddress(m_results[slot])) {
            const PageOutcome outcome = m_pages->render(*results, m_options);
            if (outcome.ok())
                m_resultsPages[slot] = outcome.page.html;
        }
        // The page shown is asked for again, and made anew by the scheme handler.
        const QUrl shown = tab(i)->address();
        if (!shown.isEmpty())
            tab(i)->showPage(shown);
    }
}

void MainWindow::restoreLayout()
{
    restoreSize();
    const int treeWidth =
        GetAppSetting(m_store, QLatin1String(SettingKeys::kTreeWidth), QStringLiteral("0"))
            .toInt();
    if (treeWidth > 0) {
        const int pixels = TwipsToPixels(treeWidth, logicalDpiX());
        const int total = m_splitter->sizes().value(0) + m_splitter->sizes().value(1);
        m_splitter->setSizes({pixels, std::max(total - pixels, 1)});
    }
    const int zoom = GetAppSetting(m_store, QLatin1String(SettingKeys::kZoom),
                                   QLatin1String(SettingKeys::kZoomDefault))
                         .toInt();
    if (zoom >= kZoomMinPercent && zoom <= kZoomMaxPercent) {
        for (ReaderTab *tab : m_readerTabs)
            tab->view()->setZoomFactor(zoom / 100.0);
    }
}

void MainWindow::restoreSize()
{
    if (m_sizeForThisRun.isValid())
        resize(m_sizeForThisRun);
    else
        RestoreWindowGeometry(m_store, *this);
}

bool MainWindow::load(SplashWindow *splash)
{
    m_isLoaded = false;
    restoreLayout();
    StartupHooks hooks;
    hooks.progress = [splash](int value) {
        if (splash)
            splash->setPercent(value);
    };
    m_model->beginRebuild();
    const StartupReport report = RunStartup(m_session, m_tree, hooks);
    m_model->endRebuild();
    if (!report.ok) {
        m_startupError = report.error;
        return false;
    }
    for (const Notice &message : report.warnings)
        m_messages.showMessage(message.title, message.text, MessageIcon::Warning,
                               MessageButtons::Ok);
    loadOptions();
    showBookmarks();
    hooks.progress(98);
    if (NavNode *welcome = m_tree.findNodeByKey(QStringLiteral("GOHOME")))
        m_treeView->setCurrentIndex(m_model->indexOf(welcome));

    // Every tab starts on the home page; the first tab ends up current. The home page is made
    // once; a part of it that failed is told once.
    const PageOutcome home = m_pages->render(PageAddress{}, m_options);
    if (!home.warning.isEmpty())
        m_messages.showMessage(QStringLiteral("An Error was occured"), home.warning,
                               MessageIcon::Warning, MessageButtons::Ok);
    showFirstPages();
    hooks.progress(99);
    m_year->setText(GetYear());
    const QString dataDate = DataDateText(m_session.database());
    m_dataDate->setText(dataDate);
    m_dataDate->setVisible(!dataDate.isEmpty());
    for (ReaderTab *readerTab : m_readerTabs)
        readerTab->printer()->setDataDate(dataDate);
    m_isLoaded = true;
    m_treeFit->start();
    placeLogo();

    if (report.errorsLogged) {
        m_messages.showMessage(QStringLiteral("Kestrix"),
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
    // The stored size is the outer one; now that the window has its frame, the size is applied
    // again so that the frame is taken off. Until then the window's sizes are not stored.
    QTimer::singleShot(0, this, [this] {
        if (!isMaximized() && !isMinimized())
            restoreSize();
        // A size for this run only is never stored.
        m_geometrySettled = !m_sizeForThisRun.isValid();
    });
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

bool MainWindow::isSearching() const
{
    return m_searchWorker && m_searchWorker->isRunning();
}

bool MainWindow::isBusy() const
{
    if (isSearching())
        return true;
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
    placeLogo();
}

QUrl MainWindow::activeAddress() const
{
    return tab(activeTab())->address();
}

NavNode *MainWindow::selectedNode() const
{
    // The Bookmarks branch's rows stand for no page of their own.
    NavNode *node = m_model->nodeAt(m_treeView->currentIndex());
    return m_model->isBookmarkNode(node) ? nullptr : node;
}

void MainWindow::refreshActivePage(bool rerunSearch)
{
    const std::optional<PageAddress> address = ParsePageAddress(activeAddress());
    if (address && address->kind == PageAddress::Kind::Results) {
        if (rerunSearch)
            runSearch(false);
        return;
    }
    if (address && address->kind == PageAddress::Kind::Node) {
        // The page comes back as it was, marked when it was marked, in the options now chosen.
        PageAddress again = *address;
        again.anchor.clear();
        open(activeTab(), again);
    } else if (NavNode *node = selectedNode()) {
        open(activeTab(), PageAddress{PageAddress::Kind::Node, node->key});
    }
}

void MainWindow::printActivePage()
{
    tab(activeTab())->printer()->printWithDialog(this);
}

void MainWindow::printActivePageToPdf(const QString &filePath)
{
    tab(activeTab())->printer()->printToPdf(filePath);
}

void MainWindow::zoomActivePage(int steps)
{
    QWebEngineView *view = viewer(activeTab());
    int percent = qRound(view->zoomFactor() * 100);
    percent = steps == 0 ? 100
                         : std::clamp(percent + steps * kZoomStepPercent, kZoomMinPercent,
                                      kZoomMaxPercent);
    view->setZoomFactor(percent / 100.0);
    SaveAppSetting(m_store, QLatin1String(SettingKeys::kZoom), QString::number(percent));
}

void MainWindow::placeLogo()
{
    if (!m_logo || !m_logoRow)
        return;
    const int logoLeft = m_logo->mapTo(this, QPoint(0, 0)).x();
    const int tabsLeft = m_tabs->mapTo(this, QPoint(0, 0)).x();
    const int gap = LogoBottomGap(logoLeft, tabsLeft, TabHeadersWidth(*m_tabs->tabBar()));
    QMargins margins = m_logoRow->layout()->contentsMargins();
    if (margins.bottom() != gap) {
        margins.setBottom(gap);
        m_logoRow->layout()->setContentsMargins(margins);
    }
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (!m_isLoaded)
        return;
    if (m_optionsPane->isVisible())
        m_optionsPane->centre();
    m_treeFit->start();
    placeLogo();
    if (m_geometrySettled)
        SaveWindowGeometry(m_store, *this);
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && m_isLoaded && m_geometrySettled)
        SaveWindowGeometry(m_store, *this);
}

void MainWindow::openNode(NavNode *node)
{
    if (!node) {
        m_messages.showMessage(
            QStringLiteral("KESTRIX"),
            FormatErrorMessage(91, QStringLiteral("Object variable or With block variable not set"),
                               20, QStringLiteral("Sub"), QStringLiteral("tvwSec_NodeClick"),
                               QStringLiteral("Form"), QStringLiteral("frmParse")),
            MessageIcon::Warning, MessageButtons::Ok);
        return;
    }
    if (openBookmarkNode(node))
        return;
    open(activeTab(), PageAddress{PageAddress::Kind::Node, node->key});
}

void MainWindow::open(int index, const PageAddress &address)
{
    // A page asked for in a tab replaces the results still on their way to it.
    if (index == m_searchingTab)
        cancelSearch();
    const PageOutcome outcome = m_pages->render(address, m_options);
    if (!outcome.page.treeKey.isEmpty()) {
        // The tree follows the active tab; a page opened in another tab leaves it alone.
        NavNode *node = m_tree.findNodeByKey(outcome.page.treeKey);
        if (node && index == activeTab())
            selectTreeNode(node);
        setTabCaption(index, outcome.page.caption);
    }
    if (outcome.status == PageOutcome::Status::Failed) {
        m_messages.showMessage(outcome.errorTitle, outcome.error, MessageIcon::Warning,
                               MessageButtons::Ok);
        return;
    }
    if (outcome.status == PageOutcome::Status::Nothing)
        return;
    m_scheme->offer(outcome.page.address, outcome.page.html);
    tab(index)->showPage(outcome.page.address);
}

QString MainWindow::resultsTerm(int index) const
{
    const std::optional<PageAddress> address = ParsePageAddress(tab(index)->address());
    if (!address || address->kind != PageAddress::Kind::Results)
        return {};
    return NormaliseSearchTerm(address->query);
}

void MainWindow::followLinkCode(int from, int index, const QUrl &url)
{
    // The tab's next load waits until the engine has finished the refused navigation, which
    // only a click in the same tab started.
    if (from == index)
        tab(index)->loader()->holdForCancelledNavigation();
    const NavigationDecision decision = DecideLinkCode(LinkCodeOf(url));
    // The way back to the results belongs to the tab that shows them.
    if (decision.showBackButton && from == index) {
        backButton(index)->setVisible(true);
        backButton(index)->raise();
    }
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
        address.mark = resultsTerm(from);
    address.anchor = url.fragment(QUrl::FullyDecoded);
    open(index, address);
}

void MainWindow::showAddress(const QUrl &url)
{
    tab(activeTab())->showPage(url);
}

void MainWindow::goHome()
{
    const int index = activeTab();
    setTabCaption(index, m_tabTitles.value(index));
    const std::size_t slot = static_cast<std::size_t>(index);
    if (!m_results[slot].isEmpty()) {
        m_scheme->offer(m_results[slot], m_resultsPages[slot]);
        tab(index)->showPage(m_results[slot]);
    } else if (!m_searchBox->text().isEmpty()) {
        search();
    }
}

void MainWindow::search()
{
    runSearch(true);
}

void MainWindow::runSearch(bool openCited)
{
    const QString typed = m_searchBox->text();
    if (!IsSearchable(typed))
        return;
    if (!m_searchWorker) {
        m_searchWorker = new ResultsWorker(m_session.database().path(), this);
        connect(m_searchWorker, &ResultsWorker::finished, this,
                [this](quint64, const PageOutcome &outcome) { showSearchResults(outcome); });
        // Short searches show their results without a flicker of the caption.
        m_searchProgress = new QTimer(this);
        m_searchProgress->setSingleShot(true);
        m_searchProgress->setInterval(150);
        connect(m_searchProgress, &QTimer::timeout, this, &MainWindow::showSearchProgress);
    }
    cancelSearch();
    const int index = activeTab();
    m_searchingTab = index;
    m_searchOpensCited = openCited;
    m_searchWorker->start(PageAddress{PageAddress::Kind::Results, {}, {}, typed, index},
                          m_options);
    m_searchProgress->start();
}

void MainWindow::cancelSearch()
{
    if (!m_searchWorker || m_searchingTab < 0)
        return;
    m_searchWorker->cancel();
    m_searchProgress->stop();
    if (m_searchProgressShown) {
        m_searchProgressShown = false;
        tab(m_searchingTab)->unsetCursor();
        setTabCaption(m_searchingTab, m_captionBeforeSearch);
    }
    m_searchingTab = -1;
}

void MainWindow::showSearchProgress()
{
    if (m_searchingTab < 0)
        return;
    m_searchProgressShown = true;
    // The caption in full, as its tool tip keeps it.
    m_captionBeforeSearch = m_tabs->tabToolTip(m_searchingTab);
    tab(m_searchingTab)->setCursor(Qt::BusyCursor);
    setTabCaption(m_searchingTab, QStringLiteral("Searching…"));
}

void MainWindow::showSearchResults(const PageOutcome &outcome)
{
    const int index = m_searchingTab;
    const bool openCited = m_searchOpensCited;
    cancelSearch();
    if (index < 0)
        return;
    if (!outcome.ok()) {
        m_messages.showMessage(outcome.errorTitle, outcome.error, MessageIcon::Error,
                               MessageButtons::Ok);
        return;
    }
    setTabCaption(index, outcome.page.caption);
    m_tabTitles[index] = outcome.page.caption;
    const std::size_t slot = static_cast<std::size_t>(index);
    m_results[slot] = outcome.page.address;
    m_resultsPages[slot] = outcome.page.html;
    m_scheme->offer(outcome.page.address, outcome.page.html);
    // A typed citation opens its page at the paragraph; the results stay the tab's results,
    // which its back button and Home show again.
    const std::optional<PageAddress> cited =
        openCited ? ParsePageAddress(outcome.page.cited) : std::nullopt;
    if (cited) {
        backButton(index)->setVisible(true);
        backButton(index)->raise();
        open(index, *cited);
        return;
    }
    tab(index)->showPage(outcome.page.address);
}

QAbstractItemView *MainWindow::completionPopup() const
{
    return m_completionPopup;
}

void MainWindow::prepareCompletions()
{
    if (m_completer || !m_session.database().isOpen())
        return;
    QString error;
    std::optional<CompletionIndex> built = CompletionIndex::Build(m_session.database(), &error);
    // Without its list (a damaged content file) the box still searches; nothing is offered.
    m_completions =
        std::make_unique<CompletionIndex>(built ? std::move(*built) : CompletionIndex());
    m_completionModel = new QStandardItemModel(this);
    auto *completer = new QCompleter(m_completionModel, this);
    // The list is already the answer for the typed text: the completer filters nothing.
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer->setMaxVisibleItems(CompletionIndex::kDefaultLimit);
    completer->setWidget(m_searchBox);
    // Made here, before the window's event filter looks for it: the filter sees the events of
    // its making.
    QAbstractItemView *popup = completer->popup();
    popup->setObjectName(QStringLiteral("lstCompletions"));
    connect(completer, qOverload<const QModelIndex &>(&QCompleter::activated), this,
            &MainWindow::openCompletion);
    m_completer = completer;
    m_completionPopup = popup;
}

void MainWindow::offerCompletions(const QString &typed)
{
    prepareCompletions();
    if (!m_completer)
        return;
    m_completionModel->clear();
    for (const Completion &completion : m_completions->complete(typed)) {
        auto *item = new QStandardItem(completion.text);
        item->setData(completion.key, Qt::UserRole);
        item->setEditable(false);
        m_completionModel->appendRow(item);
    }
    if (m_completionModel->rowCount() == 0) {
        m_completionPopup->hide();
        return;
    }
    // As wide as its longest line, up to two thirds of the window, and never narrower than
    // the box.
    QRect under = m_searchBox->rect();
    const int wanted = m_completionPopup->sizeHintForColumn(0) +
                       m_completionPopup->verticalScrollBar()->sizeHint().width() +
                       2 * m_completionPopup->frameWidth();
    under.setWidth(std::max(under.width(), std::min(wanted, width() * 2 / 3)));
    m_completer->complete(under);
    // Nothing is chosen until the reader chooses it, so that Enter searches the typed text.
    m_completionPopup->setCurrentIndex(QModelIndex());
}

bool MainWindow::completionKeyPressed(const QKeyEvent &event)
{
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter)
        return false;
    QAbstractItemView *popup = m_completionPopup;
    const QModelIndex chosen = popup->currentIndex();
    // Unused, the key goes on to the box through the completer, and the box searches.
    if (!popup->isVisible() || !chosen.isValid())
        return false;
    popup->hide();
    openCompletion(chosen);
    return true;
}

void MainWindow::openCompletion(const QModelIndex &chosen)
{
    const QString key = chosen.data(Qt::UserRole).toString();
    if (key.isEmpty())
        return;
    cancelSearch();
    open(activeTab(), PageAddress{PageAddress::Kind::Node, key});
}

void MainWindow::selectTreeNode(NavNode *node)
{
    const QModelIndex modelIndex = m_model->indexOf(node);
    if (!modelIndex.isValid())
        return;
    m_treeView->setCurrentIndex(modelIndex);
    m_treeView->scrollTo(modelIndex);
    // Expanding the branch can widen the tree and bring up its horizontal scroll bar over the
    // last row; once the view has laid itself out again the row is scrolled into view whole.
    QTimer::singleShot(0, m_treeView, [view = m_treeView, row = QPersistentModelIndex(modelIndex)] {
        if (row.isValid() && view->currentIndex() == row)
            view->scrollTo(row);
    });
}

int MainWindow::treeTitlesWidth() const
{
    // Every row on show: the top rows and the children of expanded rows, each indented by its
    // depth (the top rows by their branch mark).
    const QFontMetrics metrics(m_treeView->font());
    const int indent = m_treeView->indentation();
    int widest = 0;
    QList<std::pair<QModelIndex, int>> rows{{QModelIndex(), 0}};
    while (!rows.isEmpty()) {
        const auto [parent, depth] = rows.takeLast();
        for (int row = 0, n = m_model->rowCount(parent); row < n; ++row) {
            const QModelIndex index = m_model->index(row, 0, parent);
            widest = std::max(widest, indent * (depth + 1) +
                                          metrics.horizontalAdvance(index.data().toString()));
            if (m_treeView->isExpanded(index))
                rows.append({index, depth + 1});
        }
    }
    // The item's own margins, the frame and a vertical scroll bar beside the rows.
    return widest + 2 * metrics.averageCharWidth() + 2 * m_treeView->frameWidth() +
           m_treeView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_treeView);
}

int MainWindow::treeWidthLimit(int splitterWidth)
{
    return std::max(kTreeWidth, std::min(splitterWidth * kTreeWidthMaxPercent / 100,
                                         splitterWidth - kPagesMinWidth));
}

void MainWindow::fitTreeWidth()
{
    if (!m_isLoaded ||
        GetAppSetting(m_store, QLatin1String(SettingKeys::kTreeWidth), QStringLiteral("0"))
                .toInt() > 0)
        return;
    const QList<int> sizes = m_splitter->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    const int width =
        std::clamp(treeTitlesWidth(), kTreeWidth, treeWidthLimit(m_splitter->width()));
    if (width != sizes.value(0) && total > width)
        m_splitter->setSizes({width, total - width});
}

void MainWindow::followShownPage(int index, const QUrl &url)
{
    if (index == activeTab()) {
        const QWebEngineHistory *history = tab(index)->view()->history();
        m_historyBack->setEnabled(history->canGoBack());
        m_historyForward->setEnabled(history->canGoForward());
        updateBookmarkButton();
    }
    const std::optional<PageAddress> address = ParsePageAddress(url);
    if (!address)
        return;
    if (address->kind == PageAddress::Kind::Results) {
        setTabCaption(index, m_tabTitles.value(index));
        return;
    }
    if (address->kind != PageAddress::Kind::Node)
        return;
    NavNode *node = m_tree.findNodeByKey(address->key);
    if (!node)
        return;
    setTabCaption(index, ShortenAtWord(node->caption, 10));
    if (index == activeTab() && selectedNode() != node)
        selectTreeNode(node);
}

void MainWindow::historyStep(int step)
{
    QWebEngineView *view = tab(activeTab())->view();
    if (step < 0 && view->history()->canGoBack())
        view->back();
    else if (step > 0 && view->history()->canGoForward())
        view->forward();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The system switched between light and dark: the application hears of it first.
    if (event->type() == QEvent::ApplicationPaletteChange &&
        watched == QCoreApplication::instance() && m_isLoaded &&
        m_appearance == Appearance::System)
        followPalette();
    // The type-ahead list is made while the reader moves to the box, not at a keystroke.
    if (watched == m_searchBox && event->type() == QEvent::FocusIn)
        prepareCompletions();
    if (m_completionPopup && watched == m_completionPopup && event->type() == QEvent::KeyPress &&
        completionKeyPressed(*static_cast<QKeyEvent *>(event)))
        return true;
    // The mouse's back and forward buttons anywhere over the window's pages.
    if (event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        auto *widget = qobject_cast<QWidget *>(watched);
        if ((mouse->button() == Qt::BackButton || mouse->button() == Qt::ForwardButton) &&
            widget && widget->window() == this) {
            historyStep(mouse->button() == Qt::BackButton ? -1 : 1);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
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
    cancelSearch();
    // Only a window that loaded its options writes them back.
    if (m_isLoaded)
        WriteFont(m_settingsFile, m_optionsPane->fontBox()->currentText(),
                  m_optionsPane->sizeBox()->currentText());
    m_session.closeContentDatabase();
}

} // namespace kestrix::ui
