#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace kestrix {

class Database;

// A record of any corpus that holds all the typed words.
struct BestHit
{
    QString key;      // the tree key of its page
    QString citation; // "§ 91.151", "AIM 4-1-20", "PCG", or the glossary's name
    QString title;
    // Words of its text around the matched words, as plain text; each matched word lies
    // between kBestMarkOpen and kBestMarkClose.
    QString excerpt;
};

inline constexpr QChar kBestMarkOpen = QChar(0x0001);
inline constexpr QChar kBestMarkClose = QChar(0x0002);

// Up to limit records of the four corpora that hold any of the words of the term that carry
// meaning (not "what", "does", "the"), in the forms the index folds them to (letter case,
// accents, endings) or as the texts also write them (an abbreviation and its words, "12,500"
// for "12500"), best first: records that hold more of the words and the rarer ones, with the
// words close together or in their title (first of all a title that is the query), sections
// other rules cite often, and definitions when the query asks what something means. The index
// lives in the content (made by the import) or else with the connection, built the first time
// it is needed and again whenever the indexed tables changed since. Nothing when the index
// cannot be built or queried; error says why.
std::optional<std::vector<BestHit>> SearchBestMatches(Database &db, const QString &term, int limit,
                                                      QString *error);

// The term with its words that no title holds ("transpoder") put right as the titles spell them
// ("transponder"): the nearest word by a letter or two, the more common of equals. Empty when
// every word is known or nothing near is.
QString SpellingSuggestion(Database &db, const QString &term);

// The excerpt as HTML (its text escaped) with the matched words marked as search terms are:
// bold on a yellow background when yellow, otherwise bold.
QString BestExcerptHtml(const QString &excerpt, bool yellow);
// The excerpt as plain text, without its marks.
QString BestExcerptText(const QString &excerpt);

} // namespace kestrix
