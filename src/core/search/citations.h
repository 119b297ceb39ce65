#pragma once

#include <QList>
#include <QString>

namespace kestrix {

class Database;

// What a typed query cites, before it is looked up.
struct Citation
{
    enum class Kind
    {
        None,
        FarSection,   // "91.103", "§ 91.103", "14 CFR 91.103", "91.103(b)(1)"
        FarPart,      // "Part 91", "14 CFR part 91"
        AimParagraph, // "AIM 4-1-20", "4-1-20"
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
};

Citation ParseCitation(const QString &typed);

// Whether a stored range of reserved appendices ("Appendixes C-E to Part 36") takes in the
// appendix with letter of part.
bool AppendixRangeHolds(const QString &number, const QString &part, const QString &letter);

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

} // namespace kestrix
