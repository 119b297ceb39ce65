#pragma once

#include "nav_tree_view.h"
#include "navigation/nav_tree.h"
#include "navigation/page_address.h"
#include "options/reading_options.h"
#include "reader_tabs.h"

#include <QMainWindow>
#include <QStringList>

#include <memory>

class QAbstractItemView;
class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;
class QSplitter;
class QToolButton;
class QWebEngineProfile;
class QWebEngineView;

namespace kestrix {
class PageService;
class ReaderSettings;
class Session;
class UserInterface;
} // namespace kestrix

namespace kestrix::ui {

class Banner;
class BookmarkController;
class FindBar;
class ImageButton;
class OptionsPane;
class PageSchemeHandler;
class ReaderTab;
class SearchBox;
class SplashWindow;
class UpdateScheduler;

// The main window: the banner above the navigation tree, the search strip under it, five tabs
// of pages on the right and the maker's logo at the bottom right. It composes them, owns the
// window's actions, and runs start-up, the appearance, the notices and shutdown; each part
// keeps its own state. The reading options live in "Settings.ini" of the data folder, the
// window's size, the tree's width and the tabs' pages in the per-user store.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int kTabCount = ReaderTabs::kCount;
    // The engine's default font size, from which the pages' reading sizes are stepped.
    static constexpr int kPageBaseFontSize = 18;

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

    // Runs start-up with progress on the splash (may be null) and asks every tab for its first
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

    // The parts of the window.
    NavNode *findNodeByKey(const QString &key) const { return m_tree.findNodeByKey(key); }
    NavTree &tree() { return m_tree; }
    NavTreeView *treeView() const { return m_treeView; }
    SearchBox *searchStrip() const { return m_search; }
    QLineEdit *searchBox() const;
    QPushButton *searchButton() const;
    // The list offered while a query is typed; null before the box first had the focus.
    QAbstractItemView *completionPopup() const;
    QToolButton *historyBackButton() const;
    QToolButton *historyForwardButton() const;
    ReaderTabs *tabs() const { return m_tabs; }
    ReaderTab *tab(int index) const { return m_tabs->tab(index); }
    QWebEngineView *viewer(int index) const;
    QPushButton *backButton(int index) const;
    FindBar *findBar(int index) const;
    int activeTab() const { return m_tabs->currentIndex(); }
    const ReadingOptions &readingOptions() const { return m_options; }
    // Shows the options in the pane and uses them from the next page on, without storing them.
    void applyReadingOptions(const ReadingOptions &options);
    OptionsPane *optionsPane() const { return m_optionsPane; }
    ImageButton *printButton() const;
    ImageButton *optionsButton() const;
    QWidget *logo() const;
    // The line that says the monthly update check could not be made, or what the update before
    // this run brought.
    QLabel *updateLine() const { return m_updateLine; }
    QSplitter *splitter() const { return m_splitter; }
    // The address the active tab shows or is about to show.
    QUrl activeAddress() const;
    // The pages the tabs show, and the handler that serves them.
    PageService &pages() { return *m_pages; }
    PageSchemeHandler *pageScheme() const { return m_scheme; }
    ReaderSettings &settings() const { return *m_settings; }
    QAction *printAction() const { return m_printAction; }
    // Ctrl+D and the star beside the history buttons: bookmarks the active tab's page, or
    // removes its bookmark.
    QAction *bookmarkAction() const;
    QToolButton *bookmarkButton() const;
    // Removes the bookmark selected in the tree (Delete there, and its context menu).
    QAction *removeBookmarkAction() const;
    // True while a search runs or some tab has a page request that has not loaded yet.
    bool isBusy() const;
    // True from the start of a search until its results are delivered.
    bool isSearching() const;
    // The update window's scheduling; its checkNow() is "Check for updates now".
    UpdateScheduler *updates() const { return m_updates; }

public slots:
    // Opens the page of a tree node in the active tab (a bookmark row: its bookmark's page).
    void openNode(kestrix::NavNode *node);
    // Shows the active tab's search results again, when it has any.
    void goHome();
    // Hides the tab's back button and goes home.
    void goBack(int index);
    // Searches the four corpora for the text of the search box, off the window's thread, and
    // shows the results in the active tab; a query written as a citation opens the cited page
    // instead, the results kept for the tab's back button.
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

private:
    void buildUi();
    void buildActions();
    void orderFocus();
    void connectParts();
    void connectOptions();
    void loadOptions();
    // Each tab's first page: the one it showed at the last close when the tabs are reopened
    // (always in the run after an update), else the home page.
    void showFirstPages();
    // The one line that says what the update before this run brought, with a link to it.
    void showUpdatedNotice();
    void showNotice(const QString &text, const QString &links);
    // Gives the window the palette of the appearance chosen (the system's own when following
    // it), then follows the palette.
    void applyAppearance();
    // Pages are dark exactly when the window's palette is; when that changes, every tab shows
    // its page anew in the new colours.
    void followPalette();
    void restoreLayout();
    // The stored size, or the one given for this run.
    void restoreSize();
    void placeLogo();
    void onBecameActive();
    void updateHistoryActions();

    Session &m_session;
    UserInterface &m_messages;
    ReaderSettings *m_settings;
    NavTree m_tree;
    std::unique_ptr<PageService> m_pages;
    PageSchemeHandler *m_scheme = nullptr;
    QWebEngineProfile *m_profile = nullptr;
    ReadingOptions m_options;
    Appearance m_appearance = Appearance::System;
    QString m_startupError;
    Banner *m_banner = nullptr;
    NavTreeView *m_treeView = nullptr;
    SearchBox *m_search = nullptr;
    ReaderTabs *m_tabs = nullptr;
    BookmarkController *m_bookmarks = nullptr;
    QSplitter *m_splitter = nullptr;
    QLabel *m_updateLine = nullptr;
    ImageButton *m_logo = nullptr;
    QWidget *m_logoRow = nullptr;
    OptionsPane *m_optionsPane = nullptr;
    QAction *m_homeAction = nullptr;
    QAction *m_backAction = nullptr;
    QAction *m_forwardAction = nullptr;
    QAction *m_printAction = nullptr;
    QAction *m_optionsAction = nullptr;
    UpdateScheduler *m_updates = nullptr;
    bool m_isLoaded = false;
    bool m_activatedOnce = false;
    // The stored size has been applied with the window's frame known.
    bool m_geometrySettled = false;
    // A size given for this run only, or none.
    QSize m_sizeForThisRun;
    bool m_shutDown = false;
};

} // namespace kestrix::ui
