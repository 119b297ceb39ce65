#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace kestrix {

class Database;

// What a typed query cites, before it is looked up.
struct Citation
{
    enum class Kind
    {
        None,
        FarSection,   // "91.103", "§ 91.103", "FAR 91.103", "14 CFR 91.103", "91.103(b)(1)"
        FarPart,      // "Part 91", "14 CFR part 91", "FAR Part 135", "part 91 subpart B"
        AimParagraph, // "AIM 4-1-20", "AIM ¶ 4-1-20", "AIM para 4-1-20", "4-1-20"
        FarAppendix,  // "Appendix D to Part 43", "Part 43 Appendix D", "43 App D"
        Sfar          // "SFAR 73", "SFAR No. 73"
    };
    Kind kind = Kind::None;
    // The section or part number ("91.103", "91"); for AIM "chapter-section-paragraph"; for an
    // appendix or SFAR the number it is stored under ("Appendix D to Part 43", "Appendix A to
    // Subpart U of Part 93", "SFAR No. 73").
    QString number;
    // A cited paragraph of a section, as typed: "(b)(1)".
    QString paragraph;
    // An appendix's part and letter ("43", "D"), to find it inside a reserved range such as
    // "Appendixes C-E to Part 36".
    QString part;
    QString letter;
    // Written as a citation rather than as a bare number: with a prefix ("FAR", "14 CFR", "§",
    // "Part", "AIM", "SFAR", an appendix) or with a paragraph ("91.175(c)(1)"). Such a query
    // opens the cited page itself; a bare "91.103" or "4-1-20" may as well be searched text.
    bool direct = false;
};

Citation ParseCitation(const QString &typed);

// Whether a stored range of reserved appendices ("Appendixes C-E to Part 36") takes in the
// appendix with letter of part.
bool AppendixRangeHolds(const QString &number, const QString &part, const QString &letter);

// How a stored FAR section of a part is cited: "§ 91.103" and "§ 91.884-91.899" for numbered
// sections, an appendix or table as it is numbered ("Appendix D to Part 43", "Table C to Part
// 117"), an SFAR with its part ("SFAR No. 73 (Part 61)").
QString StoredSectionCitation(const QString &number, const QString &part);

// A page the typed query names directly.
struct GotoTarget
{
    QString key; // the tree key that opens it
    // "§ 91.103", "Part 91", "Appendix D to Part 43", "SFAR No. 73 (Part 61)", "AIM 4-1-20",
    // "PCG", or the glossary's name
    QString citation;
    QString title;
    // Where on the page: a cited paragraph's anchor, or empty.
    QString anchor = {};
};

// The pages the typed query cites: a FAR section, part, appendix or SFAR (an SFAR in every
// part that prints it, or the section that codifies it; "SFAR 118" also finds its revision
// "SFAR No. 118-2"), an AIM paragraph,
// or a PCG or glossary term typed exactly (any letter case). Empty when it cites nothing that
// exists.
QList<GotoTarget> ResolveCitations(Database &db, const QString &typed);

// The page a query written as a citation (see Citation::direct) opens at once: its only
// target. Nothing for a bare number, for text that cites nothing and for a citation that names
// several pages (an SFAR printed in several parts), which the results page lists instead.
std::optional<GotoTarget> DirectCitation(const Citation &citation,
                                         const QList<GotoTarget> &targets);

} // namespace kestrix
