#pragma once

#include <QAbstractItemModel>

namespace kestrix {
class NavNode;
class NavTree;
} // namespace kestrix

namespace kestrix::ui {

// A read-only item model over the core's navigation tree; captions are not editable.
class NavTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit NavTreeModel(NavTree &tree, QObject *parent = nullptr);

    // Call around changes of the tree.
    void beginRebuild() { beginResetModel(); }
    void endRebuild() { endResetModel(); }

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
};

} // namespace kestrix::ui
