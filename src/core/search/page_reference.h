#pragma once

#include "citations.h"

#include <QString>

#include <optional>

namespace kestrix {

class Database;

// A page named the way its readers cite it ("§ 91.103", "AIM 4-1-20", a PCG term), so that it is
// found again after an update has renumbered the rows behind it. Bookmarks and the pages the
// tabs showed are kept this way, never by row id.
struct PageReference
{
    // What ResolveCitations takes: "§ 91.103", "Part 91", "Appendix D to Part 43",
    // "SFAR No. 73", "AIM 4-1-20", or a PCG or glossary term as it stands.
    QString query;
    // Which of the query's pages: the GotoTarget citation it had ("§ 91.103",
    // "SFAR No. 73 (Part 61)", "PCG", a glossary's name).
    QString label;

    bool isNull() const { return query.isEmpty(); }
    bool operator==(const PageReference &) const = default;

    // One line of text for a settings store, and back; fromText of anything else is null.
    QString toText() const;
    static PageReference fromText(const QString &text);
};

// The reference of the page a tree key opens, with the page's title; nothing for pages that
// are not cited (home, the lists of chapters, parts and AIM sections, the glossaries' lists).
struct ReferencedPage
{
    PageReference reference;
    QString title;
};
std::optional<ReferencedPage> ReferToKey(Database &db, const QString &key);

// The page a reference names in this database (its key, citation and title); nothing when
// an update removed it.
std::optional<GotoTarget> FindReference(Database &db, const PageReference &reference);

// The citation to quote for the reference, at a paragraph of the page when anchor names one
// ("p-b-1"): "14 CFR 91.103(b)(1)", "14 CFR Part 91", "14 CFR Part 43, Appendix D",
// "14 CFR Part 61, SFAR No. 73", "AIM 4-1-20", "Pilot/Controller Glossary: ABEAM".
QString QuotedCitation(const PageReference &reference, const QString &anchor = QString());

// The paragraph an anchor names: "p-b-1" is "(b)(1)"; empty for anything else.
QString ParagraphOfAnchor(const QString &anchor);

} // namespace kestrix
