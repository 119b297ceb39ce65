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

namespace {

// The place of a page: home; a cited page by its citation and anchor; any other node by the
// captions of its way down the tree; nothing for a node the tree does not hold.
std::optional<TabPlace> placeOf(const NavTree &tree, bool home, const QString &key,
                                const PageReference &reference, const QString &anchor)
{
    TabPlace place;
    if (home) {
        place.treePath = QStringList{QString()};
        return place;
    }
    const NavNode *node = tree.findNodeByKey(key);
    if (!node)
        return std::nullopt;
    if (!reference.isNull()) {
        place.reference = reference;
        place.anchor = anchor;
        return place;
    }
    for (; node; node = node->parent())
        place.treePath.prepend(node->caption);
    return place;
}

} // namespace

std::optional<TabPlace> PlaceOfPage(Database &db, const NavTree &tree, const PageAddress &page)
{
    const bool home = page.kind == PageAddress::Kind::Home;
    if (!home && (page.kind != PageAddress::Kind::Node || !tree.findNodeByKey(page.key)))
        return std::nullopt;
    const std::optional<ReferencedPage> cited = home ? std::nullopt : ReferToKey(db, page.key);
    return placeOf(tree, home, page.key, cited ? cited->reference : PageReference(), page.anchor);
}

std::optional<TabPlace> PlaceOfServedPage(const NavTree &tree, const ServedPage &page)
{
    const PageAddress &asked = page.request;
    const bool home = asked.kind == PageAddress::Kind::Home;
    // Pages of their own under a tree node (an update's diff) are not kept.
    if (!home && (asked.kind != PageAddress::Kind::Node || page.treeKey.isEmpty() ||
                  page.treeKey != asked.key))
        return std::nullopt;
    return placeOf(tree, home, page.treeKey, page.reference,
                   page.address.fragment(QUrl::FullyDecoded));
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
