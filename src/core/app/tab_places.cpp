#include "tab_places.h"

#include "pages/page_service.h"

#include "navigation/nav_tree.h"

namespace kestrix {

namespace {

// The first text of a stored place says how the rest is read.
const QString kCitedPlace = QStringLiteral("cited");
const QString kTreePlace = QStringLiteral("tree");
// Stored places are short; anything longer is not one of ours.
constexpr qsizetype kMostStoredTexts = 16;

} // namespace

QStringList TabPlace::toTexts() const
{
    if (!reference.isNull())
        return {kCitedPlace, reference.toText(), anchor};
    if (!treePath.isEmpty())
        return QStringList{kTreePlace} + treePath;
    return {};
}

TabPlace TabPlace::fromTexts(const QStringList &texts)
{
    if (texts.size() > kMostStoredTexts)
        return {};
    TabPlace place;
    if (texts.value(0) == kCitedPlace && texts.size() == 3) {
        place.reference = PageReference::fromText(texts.at(1));
        if (!place.reference.isNull())
            place.anchor = texts.at(2);
    } else if (texts.value(0) == kTreePlace && texts.size() > 1) {
        place.treePath = texts.mid(1);
    }
    return place;
}

std::optional<TabPlace> PlaceOfPage(Database &db, const NavTree &tree, const PageAddress &page)
{
    TabPlace place;
    if (page.kind == PageAddress::Kind::Home) {
        place.treePath = QStringList{QString()};
        return place;
    }
    if (page.kind != PageAddress::Kind::Node)
        return std::nullopt;
    const NavNode *node = tree.findNodeByKey(page.key);
    if (!node)
        return std::nullopt;
    if (const std::optional<ReferencedPage> cited = ReferToKey(db, page.key)) {
        place.reference = cited->reference;
        place.anchor = page.anchor;
        return place;
    }
    for (; node; node = node->parent())
        place.treePath.prepend(node->caption);
    return place;
}

std::optional<TabPlace> PlaceOfServedPage(const NavTree &tree, const ServedPage &page)
{
    const PageAddress &asked = page.request;
    TabPlace place;
    if (asked.kind == PageAddress::Kind::Home) {
        place.treePath = QStringList{QString()};
        return place;
    }
    // Pages of their own under a tree node (an update's diff) are not kept.
    if (asked.kind != PageAddress::Kind::Node || page.treeKey.isEmpty() ||
        page.treeKey != asked.key)
        return std::nullopt;
    if (!page.reference.isNull()) {
        place.reference = page.reference;
        place.anchor = page.address.fragment(QUrl::FullyDecoded);
        return place;
    }
    for (const NavNode *node = tree.findNodeByKey(page.treeKey); node; node = node->parent())
        place.treePath.prepend(node->caption);
    return place;
}

std::optional<PageAddress> FindPlace(Database &db, const NavTree &tree, const TabPlace &place)
{
    if (!place.reference.isNull()) {
        const std::optional<GotoTarget> target = FindReference(db, place.reference);
        if (!target || !tree.findNodeByKey(target->key))
            return std::nullopt;
        return PageAddress{PageAddress::Kind::Node, target->key, {}, {}, 0, place.anchor};
    }
    // The home page is kept as a path of one empty caption.
    if (place.treePath == QStringList{QString()})
        return PageAddress{};
    const NavNode *node = nullptr;
    for (const QString &caption : place.treePath) {
        const NavNode *found = nullptr;
        const auto search = [&caption, &found](const auto &children) {
            for (const auto &child : children) {
                if (child->caption == caption) {
                    found = child.get();
                    return;
                }
            }
        };
        if (node)
            search(node->children());
        else
            search(tree.roots());
        if (!found)
            return std::nullopt;
        node = found;
    }
    if (!node)
        return std::nullopt;
    return PageAddress{PageAddress::Kind::Node, node->key};
}

} // namespace kestrix
