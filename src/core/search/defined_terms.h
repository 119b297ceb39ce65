#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace kestrix {

class Database;

// A term the rules define: "<i>Night</i> means the time between …" in § 1.1, "<i>VFR</i> means
// visual flight rules" in § 1.2, "<i>Control station</i> means …" in § 107.3.
struct DefinedTerm
{
    QString term;
    // The part whose own definitions hold it ("107"), or empty for §§ 1.1 and 1.2, which hold
    // for parts 1 through 199 (Subchapters A through K).
    QString part;
    // The definition as text, cut near kMaxDefinition characters.
    QString definition;
    // The defining section ("1.1") and its record.
    QString section;
    qint64 sectionPid = 0;
    // The page that defines it ("S" + the section's key, "PCGITE" + the term's number) and how
    // a link to it reads ("§ 1.1", "Pilot/Controller Glossary").
    QString pageKey;
    QString source;
    // An abbreviation ("VFR", "ATC") is the term only in its own letter case.
    bool exactCase = false;
};

inline constexpr int kMaxDefinition = 600;

// The definitions of the rules: every "<i>Term</i> means …" (or "includes …") line of §§ 1.1
// and 1.2 and of the sections whose title names definitions or abbreviations. A term followed
// by its abbreviation ("Enhanced flight vision system (EFVS)") is found under both.
std::optional<std::vector<DefinedTerm>> FindDefinedTerms(Database &db);

// Makes main.DefinedTerm anew from the rules; run inside the import's transaction.
bool StoreDefinedTerms(Database &db, QString *error);

// The terms defined for a page of the part: the part's own and, for parts 1 through 199, those
// of §§ 1.1 and 1.2 that the part does not define itself. Empty when the content has none.
std::vector<DefinedTerm> TermsDefinedForPart(Database &db, const QString &part);

// The terms of the Pilot/Controller Glossary, the AIM's own glossary, for the AIM's pages: those
// of several words ("MODE C", "CLEARANCE LIMIT") and the abbreviations ("ATC", "NOTAM"); a
// single word of the language ("ALTITUDE", "APPROACH") is left to the reader.
std::vector<DefinedTerm> TermsDefinedForAim(Database &db);

} // namespace kestrix
