#include "nav_tree.h"

namespace kestrix {

NavNode *NavTree::addNode(NavNode *parent, const QString &key, const QString &caption,
                          const QString &tag)
{
    if (m_byKey.contains(key))
        return nullptr;
    auto node = std::make_unique<NavNode>();
    node->key = key;
    node->caption = caption;
    node->tag = tag;
    node->m_parent = parent;
    node->m_index = ++m_created;
    ++m_count;
    auto &siblings = parent ? parent->m_children : m_roots;
    node->m_row = static_cast<int>(siblings.size());
    NavNode *raw = node.get();
    siblings.push_back(std::move(node));
    m_byKey.insert(key, raw);
    return raw;
}

void NavTree::removeChildren(NavNode *parent)
{
    for (const std::unique_ptr<NavNode> &child : parent->m_children) {
        removeChildren(child.get());
        m_byKey.remove(child->key);
        --m_count;
    }
    parent->m_children.clear();
}

void NavTree::clear()
{
    m_roots.clear();
    m_byKey.clear();
    m_count = 0;
    m_created = 0;
}

} // namespace kestrix
