#pragma once

#include "tagged_text.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <span>

namespace kestrix {

// The structure of a tagged document, checked as a whole before an importer replaces anything.

// Where a child element may stand inside its parent.
struct ChildRule
{
    QStringView name = {};
    // Children of a lower group come before those of a higher one.
    int group = 0;
    bool required = false;
    bool repeated = false;
};

// What one element of a document may hold.
struct ElementRule
{
    QStringView name = {};
    std::span<const ChildRule> children = {};
    // The group in which text may stand, before the children of later groups; -1: nowhere but
    // blanks. Markup whose name is not one of the document's elements (HTML) counts as text.
    int textGroup = -1;
    // The children whose values together identify the element: two elements with the same
    // key in one scope are duplicates. Empty: no key.
    std::span<const QStringView> keyChildren = {};
    // The key is unique among the children of one parent only, not in the whole document.
    bool keyPerParent = false;
    // Turns a key child's value (spaces trimmed) into its part of the key; a key whose parts
    // are all empty is not compared. nullptr: the value itself.
    QString (*keyOf)(QStringView value) = nullptr;
};

// A document: any number of top elements, at least one, and nothing but blanks between them.
struct DocumentRules
{
    QStringView top = {};
    // One rule for every element name of the document, the top element's included.
    std::span<const ElementRule> elements = {};
};

// Checks the whole text against rules: every element of the document's set opens and closes
// in the right nesting and order, required children are there, no tag of the set is written
// in another case or carries more than its name, text stands only where allowed, keys are
// unique. The first violation comes back as an import error at step, naming the element and
// the block it is in ("<SECTION> or its closing tag is missing in PART block 3 of CHAPTER
// block 2").
std::optional<ImportError> CheckTaggedDocument(QStringView text, const DocumentRules &rules,
                                               int step);

} // namespace kestrix
