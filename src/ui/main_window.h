#pragma once

#include "navigation/dispatcher.h"
#include "navigation/link_vocabulary.h"
#include "navigation/nav_tree.h"
#include "options/reading_options.h"

#include <QMainWindow>
#include <QStringList>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeView;
class QWebEngineProfile;
class QWebEngineView;

namespace kestrix {
class Session;
}

namespace kestrix::ui {

class FindBar;
class NavTreeModel;
class ReaderTab;
class SplashWindow;
class UpdateScheduler;

// The main window: the navigation tree on the left, five tabs of web views on the right.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int kTabCount = 5;

    explicit MainWindow(Session &session, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Runs start-up with progress on the splash (may be null) and asks every tab for the home
    // page. False when the content database could not be opened; the message has been shown
    // and the window must not show.
    bool load(SplashWindow *splash);

    // Shows an address (a page file, possibly with "?..." or "#anchor", or "about:blank") in
    // the active tab; unless direct, the blank page first so that the file is read anew.
    // pageShown follows once it has loaded, unless a newer request for the tab comes first.
    void showPageFile(const QString &address, bool direct);

    // Runs the shutdown steps once (also run when the window closes).
    void shutdown();

    NavNode *findNodeByKey(const QString &key) const { return m_tree.findNodeByKey(key); }
    NavTree &tree() { return m_tree; }
    QTreeView *treeView() const { return m_treeView; }
    QLineEdit *searchBox() const { return m_searchBox; }
    QPushButton *searchButton() const { return m_searchButton; }
    // The term of the last search; pages opened from its hits are marked with it.
    const QString &searchTerm() const { return m_searchTerm; }
    QTabWidget *tabs() const { return m_tabs; }
    ReaderTab *tab(int index) const { return m_readerTabs[static_cast<std::size_t>(index)]; }
    QWebEngineView *viewer(int index) const;
    QPushButton *backButton(int index) const;
    FindBar *findBar(int index) const;
    int activeTab() const;
    ReadingOptions &readingOptions() { return m_options; }
    // True while some tab has a page request that has not loaded yet.
    bool isBusy() const;
    // The update window's scheduling; its checkNow() is "Check for updates now".
    UpdateScheduler *updates() const { return m_updates; }

public slots:
    // Selects the node, names the active tab, writes and shows its page.
    void openNode(kestrix::NavNode *node);
    // Shows the active tab's search results again, when it has any.
    void goHome();
    // Hides the tab's back button and goes home.
    void goBack(int index);
    // Searches the four corpora for the text of the search box and shows the results in the
    // active tab. The box and its button stay disabled until the results have loaded.
    void search();

signals:
    // A page requested for a tab has loaded (loaded true) or failed to load.
    void pageShown(int tab, const QUrl &url, bool loaded);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void buildUi();
    bool acceptNavigation(int tab, const QUrl &url);
    void followLink(int tab, const QUrl &url);
    NavigationDecision decideNavigation(int tab, const QUrl &url);
    void applyOutcome(const DispatchOutcome &outcome, bool marked);
    // Opens a node's page, marked with the search term when it was reached from a search hit.
    void dispatch(NavNode *node, bool fromSearch, const QString &anchor = QString());
    void setSearchEnabled(bool enabled);
    void setTabCaption(int tab, const QString &caption);
    void onBecameActive();

    Session &m_session;
    NavTree m_tree;
    Dispatcher m_dispatcher;
    ReadingOptions m_options;
    NavigationState m_navigation;
    NavTreeModel *m_model = nullptr;
    QTreeView *m_treeView = nullptr;
    QLineEdit *m_searchBox = nullptr;
    QPushButton *m_searchButton = nullptr;
    QTabWidget *m_tabs = nullptr;
    QPushButton *m_home = nullptr;
    QLabel *m_year = nullptr;
    QWebEngineProfile *m_profile = nullptr;
    std::array<ReaderTab *, kTabCount> m_readerTabs{};
    QStringList m_tabTitles;
    QString m_searchTerm;
    // The tab whose results are on their way; the search box waits for them.
    int m_searchingTab = -1;
    bool m_isLoaded = false;
    bool m_activatedOnce = false;
    UpdateScheduler *m_updates = nullptr;
    bool m_shutDown = false;
};

} // namespace kestrix::ui
