#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace kestrix {

// One node of the navigation tree: the key of its page, the caption shown in the tree and the
// full title (tag) the breadcrumb shows.
class NavNode
{
public:
    QString key;
    QString caption;
    QString tag;

    NavNode *parent() const { return m_parent; }
    const std::vector<std::unique_ptr<NavNode>> &children() const { return m_children; }
    int childCount() const { return static_cast<int>(m_children.size()); }
    NavNode *child(int row) const { return m_children[static_cast<std::size_t>(row)].get(); }
    // Position among its parent's children (or among the roots), from 0.
    int row() const { return m_row; }
    // Position in the tree's creation order, from 1.
    int index() const { return m_index; }

private:
    friend class NavTree;
    NavNode *m_parent = nullptr;
    int m_row = 0;
    int m_index = 0;
    std::vector<std::unique_ptr<NavNode>> m_children;
};

// The whole navigation tree. Children keep their insertion order; keys are unique.
class NavTree
{
public:
    // Adds a node under parent (nullptr for a root). Nothing, and nullptr, when the key is
    // already taken.
    NavNode *addNode(NavNode *parent, const QString &key, const QString &caption,
                     const QString &tag = QString());
    NavNode *findNodeByKey(const QString &key) const { return m_byKey.value(key, nullptr); }
    const std::vector<std::unique_ptr<NavNode>> &roots() const { return m_roots; }
    int rootCount() const { return static_cast<int>(m_roots.size()); }
    NavNode *root(int row) const { return m_roots[static_cast<std::size_t>(row)].get(); }
    int size() const { return m_count; }
    // Removes the node's children and everything under them; the node stays.
    void removeChildren(NavNode *parent);
    void clear();

private:
    std::vector<std::unique_ptr<NavNode>> m_roots;
    QHash<QString, NavNode *> m_byKey;
    int m_count = 0;
    // Nodes ever added since the last clear: the next node's index.
    int m_created = 0;
};

} // namespace kestrix
