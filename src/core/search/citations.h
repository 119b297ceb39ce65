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
        FarSection,  // "91.103", "§ 91.103", "14 CFR 91.103", "91.103(b)(1)"
        FarPart,     // "Part 91", "14 CFR part 91"
        AimParagraph // "AIM 4-1-20", "4-1-20"
    };
    Kind kind = Kind::None;
    // The section or part number ("91.103", "91"); for AIM "chapter-section-paragraph".
    QString number;
    // A cited paragraph of a section, as typed: "(b)(1)".
    QString paragraph;
};

Citation ParseCitation(const QString &typed);

// A page the typed query names directly.
struct GotoTarget
{
    QString key;      // the tree key that opens it
    QString citation; // "§ 91.103", "Part 91", "AIM 4-1-20", "PCG", or the glossary's name
    QString title;
    // Where on the page: a cited paragraph's anchor, or empty.
    QString anchor;
};

// The pages the typed query cites: a FAR section or part, an AIM paragraph, or a PCG or
// glossary term typed exactly (any letter case). Empty when it cites nothing that exists.
QList<GotoTarget> ResolveCitations(Database &db, const QString &typed);

} // namespace kestrix
