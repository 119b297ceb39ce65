#include "best_matches.h"

#include "search_index.h"
#include "store/database.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace kestrix {

QString BestMatchQuery(const QString &term)
{
    QStringList phrases;
    // A word asked for twice asks for nothing more; each copy would cost the index a lookup.
    QSet<QString> seen;
    for (const QString &word : term.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (std::none_of(word.begin(), word.end(), [](QChar c) { return c.isLetterOrNumber(); }))
            continue;
        const QString folded = word.toCaseFolded();
        if (seen.contains(folded))
            continue;
        seen.insert(folded);
        phrases << QLatin1Char('"') +
                       QString(word).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
                       QLatin1Char('"');
    }
    return phrases.join(QLatin1String(" AND "));
}

std::optional<std::vector<BestHit>> SearchBestMatches(Database &db, const QString &term, int limit,
                                                      QString *error)
{
    std::vector<BestHit> hits;
    const QString query = BestMatchQuery(term);
    if (query.isEmpty())
        return hits;
    // The index the import stored in the content, or else one of this connection's own.
    const bool stored = HasStoredBestMatchesIndex(db);
    if (!stored && !EnsureSearchIndexes(db, error))
        return std::nullopt;
    // Words in a title weigh most, then those in a heading, then those in the text.
    Statement q(db, QStringLiteral("SELECT key, citation, title, snippet(BestMatchesIndex, 4, "
                                   "char(1), char(2), '…', 24) FROM %1.BestMatchesIndex WHERE "
                                   "BestMatchesIndex MATCH ?1 ORDER BY bm25(BestMatchesIndex, "
                                   "0.0, 0.0, 10.0, 4.0, 1.0), rowid LIMIT ?2")
                        .arg(stored ? QStringLiteral("main") : QStringLiteral("temp")));
    q.bind(1, query);
    q.bind(2, limit);
    while (q.next())
        hits.push_back({q.text(0), q.text(1), q.text(2), q.text(3)});
    if (!q.isValid() || q.hasError()) {
        *error = q.error();
        return std::nullopt;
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
