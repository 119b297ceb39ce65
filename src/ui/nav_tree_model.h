#pragma once

#include "navigation/nav_tree.h"

#include <QAbstractItemModel>
#include <QList>

namespace kestrix::ui {

// A read-only item model over the core's navigation tree, headed by a "Bookmarks" branch of
// its own; captions are not editable. The branch's nodes are kept apart from the tree, so no
// page key can name them and the tree's keys and roots stay as the core built them.
class NavTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    // One row of the Bookmarks branch; a removed one is shown greyed.
    struct BookmarkRow
    {
        QString caption;
        bool removed = false;
    };

    explicit NavTreeModel(NavTree &tree, QObject *parent = nullptr);

    // Call around changes of the tree.
    void beginRebuild() { beginResetModel(); }
    void endRebuild() { endResetModel(); }

    // Replaces the rows of the Bookmarks branch.
    void setBookmarks(const QList<BookmarkRow> &rows);
    // The branch's node and index.
    NavNode *bookmarksBranch() const { return m_bookmarks.root(0); }
    QModelIndex bookmarksIndex() const { return indexOf(bookmarksBranch()); }
    // The bookmark a node stands for, counted from 0; -1 for every other node, the branch too.
    int bookmarkOf(const NavNode *node) const;
    // The branch or one of its rows.
    bool isBookmarkNode(const NavNode *node) const
    {
        return node && (node == bookmarksBranch() || node->parent() == bookmarksBranch());
    }

    QModelIndex indexOf(const NavNode *node) const;
    NavNode *nodeAt(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    NavTree &m_tree;
    // One root, "BOOKMARKS", with a row "BOOKMARK<n>" per bookmark.
    NavTree m_bookmarks;
    QList<bool> m_removed;
};

} // namespace kestrix::ui
