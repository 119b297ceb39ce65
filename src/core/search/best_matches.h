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

// The full-text query for the typed term: every word that holds a letter or a digit, each
// quoted as a string so that no character of it is read as query syntax, all of them required.
// Empty when no word is left.
QString BestMatchQuery(const QString &term);

// Up to limit records of the four corpora that contain every word of the term, in any order
// and in any form the index folds them to (letter case, accents, endings), best first: words
// in a title count more than words in a heading, and those more than words in the text. The
// index lives with the connection and is built the first time it is needed and again whenever
// the indexed tables changed since; nothing is written to the database file. Nothing when the
// index cannot be built or queried; error says why.
std::optional<std::vector<BestHit>> SearchBestMatches(Database &db, const QString &term, int limit,
                                                      QString *error);

// The excerpt as HTML (its text escaped) with the matched words marked as search terms are:
// bold on a yellow background when yellow, otherwise bold.
QString BestExcerptHtml(const QString &excerpt, bool yellow);
// The excerpt as plain text, without its marks.
QString BestExcerptText(const QString &excerpt);

} // namespace kestrix
