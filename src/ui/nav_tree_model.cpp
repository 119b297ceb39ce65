#include "nav_tree_model.h"

#include "widget_interface.h"

#include <QGuiApplication>
#include <QPalette>

namespace kestrix::ui {

namespace {
const QString kBookmarkKeyPrefix = QStringLiteral("BOOKMARK");
} // namespace

NavTreeModel::NavTreeModel(NavTree &tree, QObject *parent)
    : QAbstractItemModel(parent), m_tree(tree)
{
    m_bookmarks.addNode(nullptr, QStringLiteral("BOOKMARKS"), QStringLiteral("Bookmarks"),
                        QStringLiteral("The pages you bookmarked (Ctrl+D)"));
}

void NavTreeModel::setBookmarks(const QList<BookmarkRow> &rows)
{
    NavNode *branch = bookmarksBranch();
    const QModelIndex branchIndex = bookmarksIndex();
    if (branch->childCount() > 0) {
        beginRemoveRows(branchIndex, 0, branch->childCount() - 1);
        m_bookmarks.removeChildren(branch);
        m_removed.clear();
        endRemoveRows();
    }
    if (rows.isEmpty())
        return;
    beginInsertRows(branchIndex, 0, static_cast<int>(rows.size()) - 1);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        m_bookmarks.addNode(branch, kBookmarkKeyPrefix + QString::number(i), rows[i].caption);
        m_removed << rows[i].removed;
    }
    endInsertRows();
}

int NavTreeModel::bookmarkOf(const NavNode *node) const
{
    if (!node || node->parent() != bookmarksBranch())
        return -1;
    return node->row();
}

QModelIndex NavTreeModel::indexOf(const NavNode *node) const
{
    if (!node)
        return {};
    // The tree's roots come after the Bookmarks branch.
    int row = node->row();
    if (!node->parent() && node != bookmarksBranch())
        ++row;
    return createIndex(row, 0, const_cast<NavNode *>(node));
}

NavNode *NavTreeModel::nodeAt(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<NavNode *>(index.internalPointer()) : nullptr;
}

QModelIndex NavTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (const NavNode *parentNode = nodeAt(parent)) {
        if (row >= parentNode->childCount())
            return {};
        return createIndex(row, 0, parentNode->child(row));
    }
    if (row == 0)
        return createIndex(0, 0, bookmarksBranch());
    if (row > m_tree.rootCount())
        return {};
    return createIndex(row, 0, m_tree.root(row - 1));
}

QModelIndex NavTreeModel::parent(const QModelIndex &child) const
{
    const NavNode *node = nodeAt(child);
    return node ? indexOf(node->parent()) : QModelIndex();
}

int NavTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    const NavNode *node = nodeAt(parent);
    return node ? node->childCount() : m_tree.rootCount() + 1;
}

int NavTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant NavTreeModel::data(const QModelIndex &index, int role) const
{
    const NavNode *node = nodeAt(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return node->caption;
    case Qt::ToolTipRole:
        return PlainToolTip(node->tag.isEmpty() ? node->caption : node->tag);
    case Qt::AccessibleTextRole:
        // A screen reader says the row's whole title where the caption is cut to fit the tree
        // ("Department o....."); otherwise the caption on show ("Bookmarks", not its tip).
        return !node->tag.isEmpty() && node->caption.endsWith(QLatin1String("...")) ? node->tag
                                                                                    : node->caption;
    case Qt::ForegroundRole:
        if (const int bookmark = bookmarkOf(node); bookmark >= 0 && m_removed.value(bookmark))
            return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags NavTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace kestrix::ui
