#pragma once

#include "navigation/nav_tree.h"
#include "navigation/page_address.h"
#include "options/reading_options.h"
#include "options/settings_store.h"
#include "search/bookmark_list.h"

#include <QMainWindow>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

class QAbstractItemView;
class QAction;
class QCompleter;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;
class QSplitter;
class QStandardItemModel;
class QToolButton;
class QTabWidget;
class QTimer;
class QTreeView;
class QWebEngineProfile;
class QWebEngineView;

namespace kestrix {
class CompletionIndex;
class PageService;
class ResultsWorker;
class Session;
class UserInterface;
struct PageOutcome;
}

namespace kestrix::ui {

class FindBar;
class ImageButton;
class NavTreeModel;
class OptionsPane;
class PageSchemeHandler;
class ReaderTab;
class SplashWindow;
class UpdateScheduler;

// The main window: a banner with the print and options buttons above the navigation tree, the
// search strip under it, five tabs of web views on the right and the maker's logo at the bottom
// right. The reading options live in "Settings.ini" of the data folder, the window's size and
// the tree's width in the per-user store.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int kTabCount = 5;
    // The engine's default font size, from which the pages' reading sizes are stepped.
    static constexpr int kPageBaseFontSize = 18;
    // The tree's width at first, the least it fits to, and the largest share of the window it
    // fits to (in per cent).
    static constexpr int kTreeWidth = 360;
    static constexpr int kTreeWidthMaxPercent = 45;
    // What a fitted tree leaves the pages at least: the home page's menu on one line and a
    // whole text column.
    static constexpr int kPagesMinWidth = 860;
    // The widest the tree fits to in a splitter this wide: its share of the window, less where
    // that would take the pages' room, never less than its first width.
    static int treeWidthLimit(int splitterWidth);

    // store: the per-user settings (window geometry, tree width, zoom, the tabs' pages);
    // messages: where the window's messages and questions go; arguments: the run's command line,
    // the program first ("RESTARTED" marks the run after an update), the process's own when
    // empty.
    MainWindow(Session &session, QSettings &store, UserInterface &messages,
               QWidget *parent = nullptr, const QStringList &arguments = {});
    ~MainWindow() override;

    // Shows the window at this size instead of the stored one, and keeps the stored one as it
    // was; before load().
    void setSizeForThisRun(const QSize &size) { m_sizeForThisRun = size; }

    // Runs start-up with progress on the splash (may be null) and asks every tab for the home
    // page. False when the content database could not be opened: startupError() says why, and
    // the window must not show.
    bool load(SplashWindow *splash);
    const QString &startupError() const { return m_startupError; }

    // Shows a kestrix: address in the active tab. pageShown follows once it has loaded, unless
    // a newer request for the tab comes first.
    void showAddress(const QUrl &url);

    // Runs the shutdown steps once (also run when the window closes).
    void shutdown();

    // Opens the print dialog for the active tab's page.
    void printActivePage();
    // Writes the active tab's page as a PDF file with the print footer; printFinished follows.
    void printActivePageToPdf(const QString &filePath);
    // Zooms the active tab's page by steps (0 goes back to the normal size); the zoom is kept
    // for the next run.
    void zoomActivePage(int steps);

    NavNode *findNodeByKey(const QString &key) const { return m_tree.findNodeByKey(key); }
    NavTree &tree() { return m_tree; }
    QTreeView *treeView() const { return m_treeView; }
    QLineEdit *searchBox() const { return m_searchBox; }
    QPushButton *searchButton() const { return m_searchButton; }
    // The list of citations and titles offered while a query is typed; null before the first
    // keystroke in the search box.
    QAbstractItemView *completionPopup() const;
    QPushButton *historyBackButton() const { return m_historyBack; }
    QPushButton *historyForwardButton() const { return m_historyForward; }
    QTabWidget *tabs() const { return m_tabs; }
    ReaderTab *tab(int index) const { return m_readerTabs[static_cast<std::size_t>(index)]; }
    QWebEngineView *viewer(int index) const;
    QPushButton *backButton(int index) const;
    FindBar *findBar(int index) const;
    int activeTab() const;
    const ReadingOptions &readingOptions() const { return m_options; }
    // Shows the options in the pane and uses them from the next page on, without storing them.
    void applyReadingOptions(const ReadingOptions &options);
    OptionsPane *optionsPane() const { return m_optionsPane; }
    ImageButton *printButton() const { return m_printButton; }
    ImageButton *optionsButton() const { return m_optionsButton; }
    QWidget *logo() const { return m_logo; }
    // The line that says the monthly update check could not be made, or what the update before
    // this run brought.
    QLabel *updateLine() const { return m_updateLine; }
    QSplitter *splitter() const { return m_splitter; }
    // The address the active tab shows or is about to show.
    QUrl activeAddress() const;
    // The pages the tabs show, and the handler that serves them.
    PageService &pages() { return *m_pages; }
    PageSchemeHandler *pageScheme() const { return m_scheme; }
    QAction *printAction() const { return m_printAction; }
    // Ctrl+D and the star beside the history buttons: bookmarks the active tab's page, or
    // removes its bookmark.
    QAction *bookmarkAction() const { return m_bookmarkAction; }
    QToolButton *bookmarkButton() const { return m_bookmarkButton; }
    // Removes the bookmark selected in the tree (Delete there, and its context menu).
    QAction *removeBookmarkAction() const { return m_removeBookmarkAction; }
    // True while a search runs or some tab has a page request that has not loaded yet.
    bool isBusy() const;
    // True from the start of a search until its page is offered to its tab.
    bool isSearching() const;
    // The update window's scheduling; its checkNow() is "Check for updates now".
    UpdateScheduler *updates() const { return m_updates; }

public slots:
    // Selects the node, names the active tab, writes and shows its page.
    void openNode(kestrix::NavNode *node);
    // Shows the active tab's search results again, when it has any.
    void goHome();
    // Hides the tab's back button and goes home.
    void goBack(int index);
    // Searches the four corpora for the text of the search box, off the window's thread, and
    // shows the results in the active tab; a query written as a citation opens the cited page
    // instead, the results kept for the tab's back button. A newer search cancels the one
    // still running; a long one says "Searching…" in its tab's caption.
    void search();
    // Renders again what the active tab shows after an option changed: the selected node's
    // page (marked again when it was marked), or the search results when rerunSearch.
    void refreshActivePage(bool rerunSearch);

signals:
    // A page requested for a tab has loaded (loaded true) or failed to load.
    void pageShown(int tab, const QUrl &url, bool loaded);
    // A print of the active page has ended.
    void printFinished(bool ok);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The search; openCited false shows the results even for a citation (a refresh of them).
    void runSearch(bool openCited);
    // The page of the search that ran last has come: shows it in the tab it was made for.
    void showSearchResults(const PageOutcome &outcome);
    // The search is still running after a moment: its tab says so.
    void showSearchProgress();
    // Ends the search that runs, if any, and gives its tab back its caption.
    void cancelSearch();
    // The type-ahead of the search box: the list for the typed text, shown under the box.
    void offerCompletions(const QString &typed);
    // Makes the list of citations and titles, once.
    void prepareCompletions();
    // Enter on a chosen completion opens its page; Enter without one searches, as the box's
    // own Enter does. True when the key was used.
    bool completionKeyPressed(const QKeyEvent &event);
    void openCompletion(const QModelIndex &chosen);
    void buildUi();
    QWidget *buildBanner(QWidget *parent);
    void buildActions();
    void connectOptions();
    void loadOptions();
    // Whether the tabs open at start on the pages they showed at the last close.
    bool reopensTabs() const;
    // Keeps the page a tab now shows (by citation) for the next start.
    void keepTabPlace(int tab, const QUrl &url);
    // Keeps which tab is on show, for the next start.
    void keepActiveTab();
    // Each tab's first page: the one it showed at the last close when the tabs are reopened
    // (always in the run after an update), else the home page.
    void showFirstPages();
    // The one line that says what the update before this run brought, with a link to it.
    void showUpdatedNotice();
    // Gives the window the palette of the appearance chosen (the system's own when following
    // it), then follows the palette.
    void applyAppearance();
    // Pages are dark exactly when the window's palette is; when that changes, every tab shows
    // its page anew in the new colours.
    void followPalette();
    void showPagesAnew();
    void restoreLayout();
    // The stored size, or the one given for this run.
    void restoreSize();
    void placeLogo();
    // The page node selected in the tree; nothing when none is, or a bookmark row is.
    NavNode *selectedNode() const;
    // A link code clicked in tab from opens in tab to (the same tab, or the next one).
    void followLinkCode(int from, int to, const QUrl &url);
    // Ctrl+click, middle click and "Open in next tab" of a tab's page, and what its
    // "Copy citation" copies.
    void connectNextTabAndCitations(ReaderTab *readerTab, int index);
    QString citationFor(const QUrl &url, const QString &section, const QString &paragraph);
    // Selects the node in the tree and scrolls its row into view, whole.
    void selectTreeNode(NavNode *node);
    // Widens or narrows the tree to its longest visible title, between its first width and a
    // share of the window; a width the user gave it by dragging stays as it is.
    void fitTreeWidth();
    // The width the tree's visible titles need, in pixels.
    int treeTitlesWidth() const;
    // A tab now shows url: its caption follows, and for the active tab the tree's selection
    // and the history buttons.
    void followShownPage(int tab, const QUrl &url);
    // One page back (step < 0) or forward in the active tab's history.
    void historyStep(int step);
    // Makes the page of an address and shows it in the tab: selects its node, names the tab,
    // and shows the message when it failed.
    void open(int tab, const PageAddress &address);
    // The search term the tab's results page was made for; empty when it shows none.
    QString resultsTerm(int tab) const;
    void setTabCaption(int tab, const QString &caption);
    void onBecameActive();
    // Bookmarks: the star, the tree's branch, and opening and removing its rows.
    void buildBookmarkActions();
    // What a bookmark of the active tab's page keeps; null when it has none to keep.
    PageReference activePageReference();
    void toggleBookmark();
    void showBookmarks();
    void updateBookmarkButton();
    // Opens the bookmark or folds its branch; false for nodes that are not the branch's.
    bool openBookmarkNode(NavNode *node);
    void removeSelectedBookmark();
    void showTreeMenu(const QPoint &position);

    Session &m_session;
    QSettings &m_store;
    UserInterface &m_messages;
    ProfileFile m_settingsFile;
    NavTree m_tree;
    std::unique_ptr<PageService> m_pages;
    PageSchemeHandler *m_scheme = nullptr;
    ReadingOptions m_options;
    Appearance m_appearance = Appearance::System;
    QString m_startupError;
    NavTreeModel *m_model = nullptr;
    QTreeView *m_treeView = nullptr;
    QLineEdit *m_searchBox = nullptr;
    QPushButton *m_searchButton = nullptr;
    QTabWidget *m_tabs = nullptr;
    QSplitter *m_splitter = nullptr;
    // Coalesces the expansions of one step into one fit of the tree's width.
    QTimer *m_treeFit = nullptr;
    QPushButton *m_home = nullptr;
    QPushButton *m_historyBack = nullptr;
    QPushButton *m_historyForward = nullptr;
    QLabel *m_year = nullptr;
    QLabel *m_updateLine = nullptr;
    QLabel *m_dataDate = nullptr;
    ImageButton *m_printButton = nullptr;
    ImageButton *m_optionsButton = nullptr;
    QWidget *m_logo = nullptr;
    QWidget *m_logoRow = nullptr;
    OptionsPane *m_optionsPane = nullptr;
    QWebEngineProfile *m_profile = nullptr;
    std::array<ReaderTab *, kTabCount> m_readerTabs{};
    QStringList m_tabTitles;
    // Each tab's last results page, shown again by Home and Back.
    std::array<QUrl, kTabCount> m_results{};
    std::array<QByteArray, kTabCount> m_resultsPages{};
    QAction *m_printAction = nullptr;
    // The search running: the tab its results go to, and whether a citation opens its page.
    ResultsWorker *m_searchWorker = nullptr;
    QTimer *m_searchProgress = nullptr;
    std::unique_ptr<BookmarkList> m_bookmarks;
    // The branch's rows as last shown, in the list's order.
    std::vector<ResolvedBookmark> m_bookmarkRows;
    QAction *m_bookmarkAction = nullptr;
    QAction *m_removeBookmarkAction = nullptr;
    QToolButton *m_bookmarkButton = nullptr;
    int m_searchingTab = -1;
    bool m_searchOpensCited = true;
    bool m_searchProgressShown = false;
    // The caption "Searching…" stands in for, given back when the search ends without results.
    QString m_captionBeforeSearch;
    std::unique_ptr<CompletionIndex> m_completions;
    QCompleter *m_completer = nullptr;
    QAbstractItemView *m_completionPopup = nullptr;
    QStandardItemModel *m_completionModel = nullptr;
    bool m_isLoaded = false;
    bool m_activatedOnce = false;
    // The stored size has been applied with the window's frame known.
    bool m_geometrySettled = false;
    // A size given for this run only, or none.
    QSize m_sizeForThisRun;
    UpdateScheduler *m_updates = nullptr;
    bool m_shutDown = false;
};

} // namespace kestrix::ui
