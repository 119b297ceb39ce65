#pragma once

#include <QString>

namespace kestrix {

class Database;

// The columns of the best-matches index, in order.
enum BestMatchesColumn
{
    kBestKeyColumn,      // the tree key of the record's page (not indexed)
    kBestCitationColumn, // "§ 91.103", "AIM 4-1-20", "PCG", a glossary's name (not indexed)
    kBestTitleColumn,
    kBestHeadingColumn,
    kBestBodyColumn
};

// What a record of the best-matches index is, as its BestMatchesRecord row says.
enum class RecordKind
{
    Far,            // a section, appendix or SFAR
    FarDefinitions, // 1.1, 1.2 and the definitions sections of the parts
    Aim,
    Term // a term of the Pilot/Controller Glossary or of a glossary
};

// Registers the ranking function on the connection (once): rank_best(BestMatchesIndex,
// concepts, typed words, asks definition, schema) scores a record found by an OR of the query's
// phrases. concepts names each phrase's concept, as blank-separated numbers in phrase order;
// typed words is the number of words typed from the first concept's to the last one's; asks
// definition is 1 when the query asks what something means; schema holds the index and its
// BestMatchesRecord table.
// Higher is better. Also excerpt_best(BestMatchesIndex, column, open, close, ellipsis, tokens):
// what snippet() gives, with the column's words cut once and not stemmed. False when the
// full-text module is missing.
bool RegisterRanking(Database &db, QString *error);

} // namespace kestrix
