#pragma once

#include "query_words.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kestrix {

class Database;

// The connection's own search indexes, in its temporary schema (nothing is written to the
// database file):
// - BestMatchesIndex, a full-text index of every record of the four corpora (key, citation,
//   title, heading, body), words folded by letter case, accents and endings;
// - FarText, AimText, PcgText, GlossaryTermText and GlossaryDefinitionText, trigram indexes of
//   the columns the corpus searches look in, each row under the key of its record, which
//   answer LIKE '%term%' for terms of three characters or more.
// Built the first time they are needed and again whenever an indexed table changed since, on
// this connection (temporary triggers note it) or on another (PRAGMA data_version). False
// when they cannot be built; error says why.
bool EnsureSearchIndexes(Database &db, QString *error);

// The best-matches index kept in the content file itself (main.BestMatchesIndex), made by the
// import inside its transaction so that a reader never waits for it: true when it is there.
// The content changes only through an import, which makes it anew.
bool HasStoredBestMatchesIndex(Database &db);

// The abbreviations of the texts beside the index (the stored one or the connection's own).
std::optional<SearchVocabulary> ReadSearchVocabulary(Database &db, bool stored, QString *error);

// One citation of a FAR section by another record.
struct SectionCitation
{
    QString cited;  // the cited section's number: "91.205"
    QString citing; // where it is cited from: "§ 91.213(d)(2)", "Appendix A to Part 91",
                    // "AIM 4-1-20"
    QString group;  // the citing record's part ("Part 91") or "AIM"
    QString record; // which record cites (each counts once, whatever its paragraphs)
};

// Every citation of a FAR section in the FAR's sections and appendices (with the paragraph it
// stands in) and in the AIM's paragraphs, in the order of the texts, each citing place once.
// A section citing itself does not count. Nothing when the records cannot be read.
std::optional<std::vector<SectionCitation>> FindSectionCitations(Database &db);

// For each FAR section number ("91.107"), how many other records cite it, and for each part
// ("part 91") how many citations its sections have from outside the part.
QHash<QString, int> CountSectionCitations(const std::vector<SectionCitation> &citations);

// The places that cite a section, as the import kept them (main.CitedBy), in the order of the
// texts; none for content imported before they were kept. Nothing when they cannot be read.
std::optional<std::vector<SectionCitation>> CitingRecords(Database &db, const QString &section);

// The FAR section numbers a text cites: "§ 91.103", each of "§§ 91.103, 91.105 and 91.107",
// "14 CFR 91.103", "section 91.103", in order, without their paragraphs.
QStringList CitedSections(const QString &text);

// The corpus indexes kept in the content file (main.FarText, main.AimText, main.PcgText,
// main.GlossaryTermText, main.GlossaryDefinitionText), made by the import inside its
// transaction: trigram indexes of the searched columns that name the records that may hold a
// word (HOLDS decides). True when they are there.
bool HasStoredCorpusIndexes(Database &db);

// Makes the stored corpus indexes anew from the content; run inside the import's transaction,
// after the last table they index was written.
bool StoreCorpusIndexes(Database &db, QString *error);

// Makes main.BestMatchesIndex anew from the content; run inside the import's transaction.
bool StoreBestMatchesIndex(Database &db, QString *error);

// Makes both of the above anew, the trigram index of the section bodies on a second thread
// while the rest is made on this one; run inside the import's transaction.
bool StoreSearchIndexes(Database &db, QString *error);

} // namespace kestrix
