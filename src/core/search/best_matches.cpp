#include "best_matches.h"

#include "query_words.h"
#include "relevance.h"
#include "search_index.h"
#include "store/database.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace kestrix {

std::optional<std::vector<BestHit>> SearchBestMatches(Database &db, const QString &term, int limit,
                                                      QString *error)
{
    std::vector<BestHit> hits;
    // The index the import stored in the content, or else one of this connection's own.
    const bool stored = HasStoredBestMatchesIndex(db);
    if (!stored && !EnsureSearchIndexes(db, error))
        return std::nullopt;
    const std::optional<SearchVocabulary> vocabulary = ReadSearchVocabulary(db, stored, error);
    if (!vocabulary || !RegisterRanking(db, error))
        return std::nullopt;
    const AnalysedQuery query = AnalyseQuery(term, *vocabulary);
    const QString match = ConceptMatchQuery(query);
    if (match.isEmpty())
        return hits;
    QStringList concepts;
    for (const int wanted : PhraseConcepts(query))
        concepts << QString::number(wanted);
    // Any of the words finds a record; the ranking puts first those that hold the most and the
    // rarest of them, close together, in their title, among the rules others cite most.
    const QString schema = stored ? QStringLiteral("main") : QStringLiteral("temp");
    // The ranking reads the matches of every record found; the texts and the excerpt are read
    // for the few records shown (the sorter would otherwise make an excerpt of each).
    Statement ranked(db, QStringLiteral("SELECT rowid FROM %1.BestMatchesIndex WHERE "
                                        "BestMatchesIndex MATCH ?1 ORDER BY "
                                        "rank_best(BestMatchesIndex, ?3, ?4, ?5, ?6) DESC, rowid "
                                        "LIMIT ?2")
                             .arg(schema));
    ranked.bind(1, match);
    ranked.bind(2, limit);
    ranked.bind(3, concepts.join(QLatin1Char(' ')));
    ranked.bind(4, static_cast<int>(term.split(QLatin1Char(' '), Qt::SkipEmptyParts).size()));
    ranked.bind(5, query.asksDefinition ? 1 : 0);
    ranked.bind(6, schema);
    std::vector<qint64> rows;
    while (ranked.next())
        rows.push_back(ranked.integer(0));
    if (!ranked.isValid() || ranked.hasError()) {
        *error = ranked.error();
        return std::nullopt;
    }
    Statement shown(db, QStringLiteral("SELECT key, citation, title, snippet(BestMatchesIndex, "
                                       "%2, char(1), char(2), '…', 24) FROM %1.BestMatchesIndex "
                                       "WHERE BestMatchesIndex MATCH ?1 AND rowid = ?2")
                            .arg(schema)
                            .arg(kBestBodyColumn));
    for (const qint64 row : rows) {
        shown.reset();
        shown.bind(1, match);
        shown.bind(2, row);
        if (shown.next())
            hits.push_back({shown.text(0), shown.text(1), shown.text(2), shown.text(3)});
        if (!shown.isValid() || shown.hasError()) {
            *error = shown.error();
            return std::nullopt;
        }
    }
    return hits;
}

QString BestExcerptHtml(const QString &excerpt, bool yellow)
{
    return excerpt.toHtmlEscaped()
        .replace(kBestMarkOpen, yellow
                                    ? QStringLiteral("<b><span style=\"background-color:yellow\">")
                                    : QStringLiteral("<b>"))
        .replace(kBestMarkClose, yellow ? QStringLiteral("</span></b>") : QStringLiteral("</b>"));
}

QString BestExcerptText(const QString &excerpt)
{
    return QString(excerpt).remove(kBestMarkOpen).remove(kBestMarkClose);
}

} // namespace kestrix
