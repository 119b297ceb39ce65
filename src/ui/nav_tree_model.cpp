#include "nav_tree_model.h"

#include "navigation/nav_tree.h"

namespace kestrix::ui {

NavTreeModel::NavTreeModel(NavTree &tree, QObject *parent)
    : QAbstractItemModel(parent), m_tree(tree)
{
}

QModelIndex NavTreeModel::indexOf(const NavNode *node) const
{
    if (!node)
        return {};
    return createIndex(node->row(), 0, const_cast<NavNode *>(node));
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
    if (row >= m_tree.rootCount())
        return {};
    return createIndex(row, 0, m_tree.root(row));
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
    return node ? node->childCount() : m_tree.rootCount();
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
        return node->tag.isEmpty() ? node->caption : node->tag;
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
