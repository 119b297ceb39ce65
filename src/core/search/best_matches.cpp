#include "best_matches.h"

#include "query_words.h"
#include "relevance.h"
#include "search_index.h"
#include "store/database.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cstdlib>

namespace kestrix {

namespace {

// How many of the best records a part named in the query is looked for among, and how much its
// records are raised: above every other record.
constexpr int kPartCandidates = 200;
constexpr double kPartRaise = 12;
// How many of the best records the rules written for a narrower audience step back among, and
// by how much: those for air carriers and commercial operators, and the design standards.
// Chosen on the question sets of the relevance benchmark.
constexpr int kStepBackCandidates = 40;
constexpr double kOperatorStepBack = 1.5;
constexpr double kDesignStepBack = 3;

// The citations of the rules for air carriers and commercial operators: Parts 121, 125, 129 and
// 135, and Part 91's subparts from § 91.1001 on (fractional ownership, continued airworthiness,
// particular aircraft). They restate for an operator many general rules with the same words.
bool isOperatorRule(const QString &citation)
{
    static const QRegularExpression rule(
        QStringLiteral(R"(^§ (121|125|129|135)\.|^§ 91\.1\d{3}\b|\bPart (121|125|129|135)\)?$)"));
    return rule.match(citation).hasMatch();
}

// The citations of the airworthiness standards an aircraft, engine or propeller is designed to:
// Parts 23 to 35. Their words (seats, safety belts, lights, fuel) are the operating rules' too.
bool isDesignRule(const QString &citation)
{
    static const QRegularExpression rule(
        QStringLiteral(R"(^§ (23|25|26|27|29|31|33|35)\.|\bPart (23|25|26|27|29|31|33|35)\)?$)"));
    return rule.match(citation).hasMatch();
}

// Whether a citation is of the part: its sections, appendices and SFARs.
bool isOfPart(const QString &citation, const QString &part)
{
    return citation.startsWith(QStringLiteral("§ ") + part + QLatin1Char('.')) ||
           citation.endsWith(QStringLiteral("Part ") + part) ||
           citation.endsWith(QStringLiteral("(Part ") + part + QLatin1Char(')'));
}

// Row ids as an SQL list, "12,40,7"; they are integers the index gave.
QString joinedRows(const std::vector<qint64> &rows)
{
    QStringList list;
    for (const qint64 row : rows)
        list << QString::number(row);
    return list.join(QLatin1Char(','));
}

} // namespace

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
    // The ranking is then adjusted by the records' citations, read for the best few only:
    // reading the citation of every record found would cost more than the ranking.
    // - A part the query names puts its sections, appendices and SFARs first: of the best
    //   kPartCandidates records, those of the part are raised above the others.
    // - Otherwise the rules written for a narrower audience step back behind the general rule
    //   with the same words, unless the query speaks of that audience: the rules for air
    //   carriers and commercial operators ("IFR takeoff minimums" asks for § 91.175 before
    //   § 135.225), and the design standards ("seat belts" for the rule on wearing them).
    const bool named = !query.part.isEmpty();
    const bool operatorsBack = !named && !query.asksOperatorRules;
    const bool designBack = !named && !query.asksDesignRules;
    const int ranking = named                         ? std::max(limit, kPartCandidates)
                        : operatorsBack || designBack ? std::max(limit, kStepBackCandidates)
                                                      : limit;
    Statement ranked(db, QStringLiteral("SELECT rowid, rank_best(BestMatchesIndex, ?3, ?4, ?5, "
                                        "?6) AS score FROM %1.BestMatchesIndex WHERE "
                                        "BestMatchesIndex MATCH ?1 ORDER BY score DESC, rowid "
                                        "LIMIT ?2")
                             .arg(schema));
    ranked.bind(1, match);
    ranked.bind(2, ranking);
    ranked.bind(3, concepts.join(QLatin1Char(' ')));
    ranked.bind(4, query.typedWords);
    ranked.bind(5, query.asksDefinition ? 1 : 0);
    ranked.bind(6, schema);
    struct Ranked
    {
        qint64 row;
        double score;
    };
    std::vector<Ranked> ranks;
    while (ranked.next())
        ranks.push_back({ranked.integer(0), ranked.value(1).toDouble()});
    if (!ranked.isValid() || ranked.hasError()) {
        *error = ranked.error();
        return std::nullopt;
    }
    const auto rowsOf = [&ranks] {
        std::vector<qint64> rows;
        for (const Ranked &r : ranks)
            rows.push_back(r.row);
        return rows;
    };
    if ((named || operatorsBack || designBack) && !ranks.empty()) {
        Statement cited(db, QStringLiteral("SELECT rowid, citation FROM %1.BestMatchesIndex WHERE "
                                           "rowid IN (%2)")
                                .arg(schema, joinedRows(rowsOf())));
        QHash<qint64, double> adjusted;
        while (cited.next()) {
            const QString citation = cited.text(1);
            if (named && isOfPart(citation, query.part))
                adjusted.insert(cited.integer(0), kPartRaise);
            else if (operatorsBack && isOperatorRule(citation))
                adjusted.insert(cited.integer(0), -kOperatorStepBack);
            else if (designBack && isDesignRule(citation))
                adjusted.insert(cited.integer(0), -kDesignStepBack);
        }
        if (!cited.isValid() || cited.hasError()) {
            *error = cited.error();
            return std::nullopt;
        }
        for (Ranked &r : ranks)
            r.score += adjusted.value(r.row);
        std::sort(ranks.begin(), ranks.end(), [](const Ranked &a, const Ranked &b) {
            return a.score != b.score ? a.score > b.score : a.row < b.row;
        });
        if (ranks.size() > static_cast<size_t>(limit))
            ranks.resize(static_cast<size_t>(limit));
    }
    const std::vector<qint64> rows = rowsOf();
    if (rows.empty())
        return hits;
    // The shown records in one statement, then put back in the ranking's order.
    Statement shown(db,
                    QStringLiteral("SELECT rowid, key, citation, title, "
                                   "excerpt_best(BestMatchesIndex, %2, char(1), char(2), '…', 24) "
                                   "FROM %1.BestMatchesIndex WHERE BestMatchesIndex MATCH ?1 "
                                   "AND rowid IN (%3)")
                        .arg(schema)
                        .arg(kBestBodyColumn)
                        .arg(joinedRows(rows)));
    shown.bind(1, match);
    QHash<qint64, BestHit> found;
    while (shown.next())
        found.insert(shown.integer(0),
                     {shown.text(1), shown.text(2), shown.text(3), shown.text(4)});
    if (!shown.isValid() || shown.hasError()) {
        *error = shown.error();
        return std::nullopt;
    }
    for (const qint64 row : rows) {
        if (const auto it = found.constFind(row); it != found.cend())
            hits.push_back(*it);
    }
    return hits;
}

namespace {

// The edit distance of two words (insertions, deletions, substitutions and swaps of two
// neighbours), or limit + 1 once it passes limit.
int editDistance(const QString &a, const QString &b, int limit)
{
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    if (std::abs(n - m) > limit)
        return limit + 1;
    std::vector<std::vector<int>> d(size_t(n + 1), std::vector<int>(size_t(m + 1)));
    for (qsizetype i = 0; i <= n; ++i)
        d[size_t(i)][0] = int(i);
    for (qsizetype j = 0; j <= m; ++j)
        d[0][size_t(j)] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        int rowBest = limit + 1;
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            int value = std::min({d[size_t(i - 1)][size_t(j)] + 1, d[size_t(i)][size_t(j - 1)] + 1,
                                  d[size_t(i - 1)][size_t(j - 1)] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                value = std::min(value, d[size_t(i - 2)][size_t(j - 2)] + 1);
            d[size_t(i)][size_t(j)] = value;
            rowBest = std::min(rowBest, value);
        }
        if (rowBest > limit)
            return limit + 1;
    }
    return d[size_t(n)][size_t(m)];
}

} // namespace

QString SpellingSuggestion(Database &db, const QString &term)
{
    const bool stored = HasStoredBestMatchesIndex(db);
    QString error;
    if (!stored && !EnsureSearchIndexes(db, &error))
        return {};
    const QString schema = stored ? QStringLiteral("main") : QStringLiteral("temp");
    const AnalysedQuery query = AnalyseQuery(term, {});
    Statement found(db, QStringLiteral("SELECT count(*) FROM %1.BestMatchesIndex WHERE "
                                       "BestMatchesIndex MATCH ?")
                            .arg(schema));
    const auto inTheTexts = [&found](const QString &typed) {
        found.reset();
        found.bind(1, QLatin1Char('"') + typed + QLatin1Char('"'));
        return found.next() && found.integer(0) > 0;
    };
    // The words worth correcting: four letters or more, found nowhere in the texts. Most
    // queries have none, and the titles' words are not read for them.
    std::vector<const QueryConcept *> unknown;
    for (const QueryConcept &asked : query.concepts) {
        const QString typed = asked.word.toCaseFolded();
        if (typed.size() >= 4 &&
            std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.isLetter(); }) &&
            !inTheTexts(typed))
            unknown.push_back(&asked);
    }
    if (unknown.empty())
        return {};
    // The words of the titles, with how many titles hold each: the names people search by.
    QHash<QString, int> known;
    Statement titles(db, QStringLiteral("SELECT title FROM %1.BestMatchesIndex").arg(schema));
    static const QRegularExpression word(QStringLiteral(R"(\p{L}{4,})"));
    while (titles.next()) {
        for (auto it = word.globalMatch(titles.text(0)); it.hasNext();)
            ++known[it.next().captured(0).toCaseFolded()];
    }
    QString suggestion = term;
    bool changed = false;
    for (const QueryConcept *asked : unknown) {
        const QString typed = asked->word.toCaseFolded();
        if (known.contains(typed))
            continue;
        const int limit = typed.size() <= 5 ? 1 : 2;
        QString best;
        int bestDistance = limit + 1;
        int bestCount = 0;
        for (auto it = known.cbegin(); it != known.cend(); ++it) {
            const int distance = editDistance(typed, it.key(), limit);
            if (distance < bestDistance || (distance == bestDistance && it.value() > bestCount)) {
                best = it.key();
                bestDistance = distance;
                bestCount = it.value();
            }
        }
        if (bestDistance <= limit) {
            suggestion.replace(asked->word, best);
            changed = true;
        }
    }
    return changed ? suggestion : QString();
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
