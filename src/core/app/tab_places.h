#pragma once

#include "navigation/page_address.h"
#include "search/page_reference.h"

#include <QStringList>

#include <optional>

namespace kestrix {

class Database;
class NavTree;
struct ServedPage;

// The page a tab showed, kept between runs so that the tab opens it again. A cited page (a FAR
// section, part, appendix or SFAR, an AIM paragraph, a term) is kept by its citation, a list
// page (the home page, the chapters, an AIM section, a glossary) by the captions of its way
// down the tree; row ids are never kept, so an update that renumbers rows still finds the page.
struct TabPlace
{
    PageReference reference;
    // The captions from the root down to the node, for a page that is not cited.
    QStringList treePath;
    // The paragraph the tab was at ("p-b-1"), kept with a cited page.
    QString anchor;

    bool isNull() const { return reference.isNull() && treePath.isEmpty(); }
    bool operator==(const TabPlace &) const = default;

    // A list of texts for a settings store, and back; fromTexts of anything else is null.
    QStringList toTexts() const;
    static TabPlace fromTexts(const QStringList &texts);
};

// The place of a page a tab shows; nothing for pages that are not kept: search results,
// pictures, the update's changes and addresses the tree does not know.
std::optional<TabPlace> PlaceOfPage(Database &db, const NavTree &tree, const PageAddress &page);

// The place of a page as the page service served it: its citation, or its way down the tree;
// nothing for the same pages PlaceOfPage keeps none for.
std::optional<TabPlace> PlaceOfServedPage(const NavTree &tree, const ServedPage &page);

// The page of a kept place in this content and tree; nothing when an update removed it.
std::optional<PageAddress> FindPlace(Database &db, const NavTree &tree, const TabPlace &place);

} // namespace kestrix
