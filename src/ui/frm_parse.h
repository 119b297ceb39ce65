#pragma once

#include "navigation/dispatcher.h"
#include "navigation/link_vocabulary.h"
#include "navigation/nav_tree.h"
#include "options/reading_options.h"

#include <QMainWindow>
#include <QStringList>

#include <array>
#include <optional>

class QLabel;
class QPushButton;
class QTabWidget;
class QTreeView;
class QWebEngineProfile;
class QWebEngineView;

namespace kestrix::ui {

class FindBar;
class FrmStartup;
class NavTreeModel;

// The main window: the navigation tree on the left, five tabs of web views on the right.
class FrmParse : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int kTabCount = 5;

    explicit FrmParse(QWidget *parent = nullptr);
    ~FrmParse() override;

    // Runs the start-up steps with progress on the splash (may be null). False when the content
    // database could not be opened; the message has been shown and the window must not show.
    bool load(FrmStartup *splash);

    // The dispatcher: selects the node, names the active tab, writes and shows its page.
    void tvwSec_NodeClick(NavNode *node);
    NavNode *FindNodeByKey(const QString &key) const { return m_tree.findNodeByKey(key); }

    // Shows an address (a page file, possibly with "?..." or "#anchor", or "about:blank") in the
    // active tab; unless direct, the blank page first so that the file is loaded anew. Waits for
    // the page to load, within the load time limit. False when it did not load.
    bool ShowPageFile(const QString &address, bool direct);

    void cmdHome_Click();
    void cmdBack_Click(int index);

    // Runs the shutdown steps once (also run when the window closes).
    void shutdown();

    // For tests and the screenshot option.
    NavTree &tree() { return m_tree; }
    QTreeView *treeView() const { return m_treeView; }
    QTabWidget *tabs() const { return m_tabs; }
    QWebEngineView *viewer(int index) const { return m_viewers[static_cast<std::size_t>(index)]; }
    QPushButton *backButton(int index) const { return m_backs[static_cast<std::size_t>(index)]; }
    FindBar *findBar(int index) const { return m_findBars[static_cast<std::size_t>(index)]; }
    int activeTab() const;
    ReadingOptions &readingOptions() { return m_options; }
    bool isBusy() const { return m_showing; }
    void setLoadTimeout(int ms) { m_loadTimeoutMs = ms; }
    Dispatcher &dispatcher() { return m_dispatcher; }

signals:
    // A page was shown in a tab; loaded is false when it did not finish loading in time.
    void pageShown(int tab, const QUrl &url, bool loaded);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void buildUi();
    bool onNavigate(int tab, const QUrl &url);
    void applyOutcome(const DispatchOutcome &outcome);
    void setTabCaption(int tab, const QString &caption);
    bool loadAndWait(QWebEngineView *view, const QUrl &url);
    void onBecameActive();

    NavTree m_tree;
    Dispatcher m_dispatcher;
    ReadingOptions m_options;
    NavigationState m_navigation;
    NavTreeModel *m_model = nullptr;
    QTreeView *m_treeView = nullptr;
    QTabWidget *m_tabs = nullptr;
    QPushButton *m_home = nullptr;
    QLabel *m_year = nullptr;
    QWebEngineProfile *m_profile = nullptr;
    std::array<QWebEngineView *, kTabCount> m_viewers{};
    std::array<QPushButton *, kTabCount> m_backs{};
    std::array<FindBar *, kTabCount> m_findBars{};
    QStringList m_tabTitles;
    bool m_isLoaded = false;
    bool m_activatedOnce = false;
    bool m_shutDown = false;
    bool m_showing = false;
    std::optional<QString> m_pendingKey;
    int m_loadTimeoutMs = 15000;
};

} // namespace kestrix::ui
