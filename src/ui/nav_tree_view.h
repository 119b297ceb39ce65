#pragma once

#include <QList>
#include <QPersistentModelIndex>
#include <QTreeView>

class QSplitter;
class QTimer;

namespace kestrix {
class NavNode;
class NavTree;
class ReaderSettings;
} // namespace kestrix

namespace kestrix::ui {

class NavTreeModel;

// The navigation tree beside the tabs, over the core's tree and the Bookmarks branch. A click or
// Enter on a row reports its node; the reader's page selects its node. The tree widens to its
// longest visible title (between its first width and a share of the window) unless the user
// dragged it to a width of their own.
class NavTreeView : public QTreeView
{
    Q_OBJECT
public:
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

    NavTreeView(NavTree &tree, QWidget *parent = nullptr);

    NavTreeModel *navModel() const { return m_model; }
    // The page node selected; nothing when none is, or a bookmark row is.
    NavNode *selectedNode() const;
    // Selects the node and scrolls its row into view, whole.
    void selectNode(const NavNode *node);
    // The width the visible titles need, in pixels.
    int titlesWidth() const;

    // Fits the tree in the splitter from now on (once the window has its size), and stores a
    // width the user drags it to.
    void fitIn(QSplitter *splitter, ReaderSettings *settings);
    // Fits the width after this step's expansions.
    void fitSoon();

signals:
    // A row was clicked or Enter was pressed on it.
    void nodeActivated(kestrix::NavNode *node);

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void fitWidth();

    NavTreeModel *m_model;
    // The branches selectNode opened for the page it showed last.
    QList<QPersistentModelIndex> m_followOpened;
    QSplitter *m_splitter = nullptr;
    ReaderSettings *m_settings = nullptr;
    // Coalesces the expansions of one step into one fit of the width.
    QTimer *m_fit;
};

} // namespace kestrix::ui
