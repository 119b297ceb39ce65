#include "relevance.h"

#include "store/database.h"

#include <QByteArray>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

namespace kestrix {

namespace {

// Above this many matches of the query's words, what is known of the records beforehand is
// read for all of them at once.
constexpr qint64 kReadAllRecords = 1500;

struct Instance
{
    int offset;
    int tokens;
    int wanted;
};

// What the ranking knows of the whole query, worked out at its first record.
struct QueryFacts
{
    ~QueryFacts() { sqlite3_finalize(record); }
    // Reads what is known of a record beforehand: kind, citations of it and of its part.
    sqlite3_stmt *record = nullptr;
    // The same for every record, read at once when the query finds many records.
    struct Known
    {
        int kind = 0;
        double cited = 0;
        double partCited = 0;
    };
    std::vector<Known> known;
    std::vector<int> phraseConcept;
    std::vector<int> phraseTokens;
    int concepts = 0;
    // How rare each wanted is: a word in few records tells more than one in most.
    std::vector<double> weight;
    double totalWeight = 0;
    double averageBody = 1;
    // Per-record working space, kept from record to record: thousands of records are ranked.
    std::vector<int> inTitle, inHeading, inBody, inWindow, tokensOf;
    std::vector<Instance> bodyInstances;
};

int countRow(const Fts5ExtensionApi *, Fts5Context *, void *count)
{
    ++*static_cast<qint64 *>(count);
    return SQLITE_OK;
}

std::unique_ptr<QueryFacts> queryFacts(const Fts5ExtensionApi *api, Fts5Context *ctx, sqlite3 *db,
                                       const char *conceptList, const char *schema, int *rc)
{
    auto facts = std::make_unique<QueryFacts>();
    const QByteArray sql = QByteArray("SELECT Kind, Cited, PartCited FROM ") +
                           (qstrcmp(schema, "main") == 0 ? "main" : "temp") +
                           ".BestMatchesRecord WHERE Row = ?";
    *rc = sqlite3_prepare_v2(db, sql.constData(), -1, &facts->record, nullptr);
    if (*rc != SQLITE_OK)
        return nullptr;
    const int phrases = api->xPhraseCount(ctx);
    const char *at = conceptList ? conceptList : "";
    for (int phrase = 0; phrase < phrases; ++phrase) {
        char *end = nullptr;
        const long wanted = std::strtol(at, &end, 10);
        const int number = end == at ? phrase : static_cast<int>(std::max(0L, wanted));
        at = end;
        facts->phraseConcept.push_back(number);
        facts->phraseTokens.push_back(std::max(1, api->xPhraseSize(ctx, phrase)));
        facts->concepts = std::max(facts->concepts, number + 1);
    }
    sqlite3_int64 rows = 0;
    sqlite3_int64 bodyTokens = 0;
    *rc = api->xRowCount(ctx, &rows);
    if (*rc == SQLITE_OK)
        *rc = api->xColumnTotalSize(ctx, kBestBodyColumn, &bodyTokens);
    if (*rc != SQLITE_OK)
        return nullptr;
    facts->averageBody = rows > 0 ? std::max(1.0, double(bodyTokens) / double(rows)) : 1.0;
    std::vector<qint64> holding(static_cast<size_t>(facts->concepts), 0);
    for (int phrase = 0; phrase < phrases; ++phrase) {
        qint64 count = 0;
        *rc = api->xQueryPhrase(ctx, phrase, &count, countRow);
        if (*rc != SQLITE_OK)
            return nullptr;
        holding[static_cast<size_t>(facts->phraseConcept[static_cast<size_t>(phrase)])] += count;
    }
    for (const qint64 n : holding) {
        const double held = double(std::min<qint64>(n, rows));
        const double weight = std::log(1.0 + (double(rows) - held + 0.5) / (held + 0.5));
        facts->weight.push_back(weight);
        facts->totalWeight += weight;
    }
    if (facts->totalWeight <= 0)
        facts->totalWeight = 1;
    // A query of common words ranks thousands of records: one read of the whole table costs
    // less than a look-up for each.
    if (std::accumulate(holding.begin(), holding.end(), qint64(0)) > kReadAllRecords) {
        const QByteArray all = QByteArray("SELECT Row, Kind, Cited, PartCited FROM ") +
                               (qstrcmp(schema, "main") == 0 ? "main" : "temp") +
                               ".BestMatchesRecord";
        sqlite3_stmt *rows = nullptr;
        *rc = sqlite3_prepare_v2(db, all.constData(), -1, &rows, nullptr);
        while (*rc == SQLITE_OK && sqlite3_step(rows) == SQLITE_ROW) {
            const sqlite3_int64 row = sqlite3_column_int64(rows, 0);
            if (row < 0 || row > (sqlite3_int64(1) << 24))
                continue;
            if (std::size_t(row) >= facts->known.size())
                facts->known.resize(std::size_t(row) + 1);
            facts->known[std::size_t(row)] = {sqlite3_column_int(rows, 1),
                                              sqlite3_column_double(rows, 2),
                                              sqlite3_column_double(rows, 3)};
        }
        sqlite3_finalize(rows);
        if (*rc != SQLITE_OK)
            return nullptr;
    }
    return facts;
}

// The narrowest stretch of text that holds every wanted of the list at least once, as the
// share of its words that are the concepts' own (1 when they stand side by side). inWindow and
// tokensOf are working space.
double closeness(std::vector<Instance> &instances, int concepts, std::vector<int> &inWindow,
                 std::vector<int> &tokensOf)
{
    // The matches come in the order of the text; sorting is a check that costs nothing then.
    const auto byOffset = [](const Instance &a, const Instance &b) { return a.offset < b.offset; };
    if (!std::is_sorted(instances.begin(), instances.end(), byOffset))
        std::sort(instances.begin(), instances.end(), byOffset);
    inWindow.assign(static_cast<size_t>(concepts), 0);
    int present = 0;
    int needed = 0;
    for (const Instance &i : instances) {
        if (inWindow[static_cast<size_t>(i.wanted)]++ == 0)
            ++needed;
    }
    std::fill(inWindow.begin(), inWindow.end(), 0);
    if (needed < 2)
        return 0;
    int wanted = 0; // the words of one instance of each wanted
    tokensOf.assign(static_cast<size_t>(concepts), 0);
    for (const Instance &i : instances)
        tokensOf[static_cast<size_t>(i.wanted)] = i.tokens;
    for (const int t : tokensOf)
        wanted += t;
    double best = 0;
    size_t first = 0;
    for (size_t last = 0; last < instances.size(); ++last) {
        if (inWindow[static_cast<size_t>(instances[last].wanted)]++ == 0)
            ++present;
        while (present == needed) {
            const int span =
                instances[last].offset + instances[last].tokens - instances[first].offset;
            best = std::max(best, std::min(1.0, double(wanted) / double(std::max(span, 1))));
            if (--inWindow[static_cast<size_t>(instances[first].wanted)] == 0)
                --present;
            ++first;
        }
    }
    return best;
}

void rankBest(const Fts5ExtensionApi *api, Fts5Context *ctx, sqlite3_context *result, int argc,
              sqlite3_value **argv)
{
    auto *facts = static_cast<QueryFacts *>(api->xGetAuxdata(ctx, 0));
    if (!facts) {
        int rc = SQLITE_OK;
        const auto text = [argc, argv](int i) {
            return argc > i ? reinterpret_cast<const char *>(sqlite3_value_text(argv[i])) : nullptr;
        };
        std::unique_ptr<QueryFacts> made =
            queryFacts(api, ctx, static_cast<sqlite3 *>(api->xUserData(ctx)), text(0),
                       text(3) ? text(3) : "temp", &rc);
        if (!made) {
            sqlite3_result_error_code(result, rc);
            return;
        }
        facts = made.release();
        api->xSetAuxdata(ctx, facts, [](void *p) { delete static_cast<QueryFacts *>(p); });
    }
    const int typedWords = argc > 1 ? sqlite3_value_int(argv[1]) : 0;
    const bool asksDefinition = argc > 2 && sqlite3_value_int(argv[2]) != 0;
    const size_t concepts = static_cast<size_t>(facts->concepts);

    int count = 0;
    if (api->xInstCount(ctx, &count) != SQLITE_OK) {
        sqlite3_result_error(result, "cannot read the matches", -1);
        return;
    }
    std::vector<int> &inTitle = facts->inTitle;
    std::vector<int> &inHeading = facts->inHeading;
    std::vector<int> &inBody = facts->inBody;
    std::vector<Instance> &bodyInstances = facts->bodyInstances;
    inTitle.assign(concepts, 0);
    inHeading.assign(concepts, 0);
    inBody.assign(concepts, 0);
    bodyInstances.clear();
    int titleTokens = 0;
    for (int i = 0; i < count; ++i) {
        int phrase = 0;
        int column = 0;
        int offset = 0;
        if (api->xInst(ctx, i, &phrase, &column, &offset) != SQLITE_OK)
            break;
        const size_t wanted = static_cast<size_t>(facts->phraseConcept[size_t(phrase)]);
        const int tokens = facts->phraseTokens[size_t(phrase)];
        if (column == kBestTitleColumn) {
            if (inTitle[wanted]++ == 0)
                titleTokens += tokens;
        } else if (column == kBestHeadingColumn) {
            ++inHeading[wanted];
        } else if (column == kBestBodyColumn) {
            ++inBody[wanted];
            bodyInstances.push_back({offset, tokens, int(wanted)});
        }
    }
    int titleLength = 0;
    int bodyLength = 0;
    api->xColumnSize(ctx, kBestTitleColumn, &titleLength);
    api->xColumnSize(ctx, kBestBodyColumn, &bodyLength);

    double held = 0, titled = 0, headed = 0, bodyWeight = 0, bodyRelevance = 0;
    size_t titledConcepts = 0;
    const double k1 = 1.2;
    const double b = 0.75;
    const double lengthFactor = 1 - b + b * double(bodyLength) / facts->averageBody;
    for (size_t c = 0; c < concepts; ++c) {
        const double weight = facts->weight[c];
        if (inTitle[c] || inHeading[c] || inBody[c])
            held += weight;
        if (inTitle[c]) {
            titled += weight;
            ++titledConcepts;
        }
        if (inHeading[c])
            headed += weight;
        if (inBody[c]) {
            bodyWeight += weight;
            const double tf = inBody[c];
            bodyRelevance += weight * tf / (tf + k1 * lengthFactor);
        }
    }
    const double total = facts->totalWeight;
    const double cover = held / total;
    const double titleCover = titled / total;
    // How much of the title the query's words make up: "Flight review." is all query for
    // "flight review"; a long title that mentions both words is not.
    const double titleFocus =
        titleLength > 0 ? std::min(1.0, double(titleTokens) / double(titleLength)) : 0;
    const bool titleIsQuery = titledConcepts == concepts && titleLength > 0 &&
                              titleLength <= std::max(typedWords, int(concepts));
    const double near = closeness(bodyInstances, facts->concepts, facts->inWindow, facts->tokensOf);

    // Weights chosen on the question set of the relevance benchmark: holding the words comes
    // first, then where they stand.
    double score = 8 * cover + 3 * titleCover + 2 * titleFocus * titleCover +
                   (titleIsQuery ? 4 : 0) + 1.5 * headed / total + 3 * bodyRelevance / total +
                   near * bodyWeight / total;

    // Sections that many others cite are the ones people look for.
    RecordKind kind = RecordKind::Far;
    double cited = 0;
    double partCited = 0;
    const sqlite3_int64 rowid = api->xRowid(ctx);
    if (!facts->known.empty()) {
        if (rowid >= 0 && std::size_t(rowid) < facts->known.size()) {
            const QueryFacts::Known &record = facts->known[std::size_t(rowid)];
            kind = static_cast<RecordKind>(record.kind);
            cited = record.cited;
            partCited = record.partCited;
        }
    } else {
        sqlite3_bind_int64(facts->record, 1, rowid);
        if (sqlite3_step(facts->record) == SQLITE_ROW) {
            kind = static_cast<RecordKind>(sqlite3_column_int(facts->record, 0));
            cited = sqlite3_column_double(facts->record, 1);
            partCited = sqlite3_column_double(facts->record, 2);
        }
        sqlite3_reset(facts->record);
    }
    // Sections that many others cite, and parts whose sections are cited often from outside,
    // are the ones people look for.
    score += 1.6 * std::min(1.0, std::log1p(cited) / std::log(50.0)) +
             1.6 * std::min(1.0, std::log1p(partCited) / std::log(5000.0));
    const bool term = kind == RecordKind::Term; // the PCG and the glossaries
    if (asksDefinition) {
        const bool definitions = term || kind == RecordKind::FarDefinitions;
        // A definitions section that holds the words as one phrase defines them.
        const bool phraseDefined =
            kind == RecordKind::FarDefinitions && cover >= 1 && (concepts < 2 || near >= 1);
        score += (definitions ? 3 : 0) + (titleIsQuery && term ? 3 : 0) + (phraseDefined ? 3 : 0);
    } else if (term) {
        // A bare term asks about the subject more often than for its definition.
        score -= 0.5;
    } else if (kind == RecordKind::FarDefinitions) {
        // A definitions section holds most words of any question; unless a meaning is asked,
        // the rule that uses them answers.
        score -= 1;
    }
    sqlite3_result_double(result, score);
}

// The byte ranges of a column's tokens, in order, as its tokenizer gives them.
int collectToken(void *context, int flags, const char *, int, int start, int end)
{
    // A token at the same place as the one before (a synonym) takes no position of its own.
    if (!(flags & FTS5_TOKEN_COLOCATED))
        static_cast<std::vector<std::pair<int, int>> *>(context)->emplace_back(start, end);
    return SQLITE_OK;
}

// The byte ranges of the words of text as the index's tokenizer cuts them. The index stems its
// words with "porter" over "unicode61 remove_diacritics 2"; stemming keeps each word where it is,
// so the unicode61 tokenizer alone cuts the same words, without the cost of stemming them.
bool wordRanges(fts5_api *fullText, const char *text, int bytes,
                std::vector<std::pair<int, int>> *ranges)
{
    void *user = nullptr;
    fts5_tokenizer methods{};
    if (!fullText || fullText->xFindTokenizer(fullText, "unicode61", &user, &methods) != SQLITE_OK)
        return false;
    const char *options[] = {"remove_diacritics", "2"};
    Fts5Tokenizer *tokenizer = nullptr;
    if (methods.xCreate(user, options, 2, &tokenizer) != SQLITE_OK)
        return false;
    const int rc =
        methods.xTokenize(tokenizer, ranges, FTS5_TOKENIZE_DOCUMENT, text, bytes, collectToken);
    methods.xDelete(tokenizer);
    return rc == SQLITE_OK;
}

// One match of a phrase in the excerpt's column.
struct ColumnMatch
{
    int phrase;
    int offset;
    int size;
};

// How many of the query's phrases a stretch of tokens tokens from start holds (1000 each, and 1
// for each match of a phrase already counted), and where a stretch centred on them would start.
// The matches come in the order of the text, as FTS5 gives them, so that the stretch's are
// found by a binary search; the order is checked, and without it every match is looked at.
int stretchScore(const std::vector<ColumnMatch> &matches, bool inOrder, int phrases,
                 int columnTokens, int start, int tokens, int *centred)
{
    std::vector<char> seen(static_cast<size_t>(std::max(1, phrases)), 0);
    int score = 0;
    int first = -1;
    int last = 0;
    auto from = matches.begin();
    if (inOrder) {
        from = std::lower_bound(matches.begin(), matches.end(), start,
                                [](const ColumnMatch &m, int offset) { return m.offset < offset; });
    }
    for (auto it = from; it != matches.end(); ++it) {
        const ColumnMatch &m = *it;
        if (inOrder && m.offset >= start + tokens)
            break;
        if (m.offset < start || m.offset >= start + tokens)
            continue;
        char &phraseSeen = seen[static_cast<size_t>(m.phrase)];
        score += phraseSeen ? 1 : 1000;
        phraseSeen = 1;
        if (first < 0)
            first = m.offset;
        last = m.offset + m.size;
    }
    if (centred) {
        int adjusted = first - (tokens - (last - first)) / 2;
        if (adjusted + tokens > columnTokens)
            adjusted = columnTokens - tokens;
        *centred = std::max(0, adjusted);
    }
    return score;
}

// excerpt_best(index, column, open, close, ellipsis, tokens) gives what FTS5's
// snippet(index, column, open, close, ellipsis, tokens) gives: the stretch of the column that
// holds the most of the query's phrases, preferring one that starts a sentence, with each match
// between open and close and ellipsis where the column goes on. snippet() runs the index's
// tokenizer over the whole column twice, stemming every word; this cuts the words once, without
// stemming. A long appendix among the shown records made snippet() most of a query's time.
void excerptBest(const Fts5ExtensionApi *api, Fts5Context *ctx, sqlite3_context *result, int argc,
                 sqlite3_value **argv)
{
    if (argc != 5) {
        sqlite3_result_error(result, "excerpt_best: wrong number of arguments", -1);
        return;
    }
    const int column = sqlite3_value_int(argv[0]);
    const auto argument = [argv](int i) {
        const auto *value = reinterpret_cast<const char *>(sqlite3_value_text(argv[i]));
        return QByteArray(value ? value : "", sqlite3_value_bytes(argv[i]));
    };
    const QByteArray open = argument(1);
    const QByteArray close = argument(2);
    const QByteArray ellipsis = argument(3);
    const int tokens = std::clamp(sqlite3_value_int(argv[4]), 1, 64);

    const char *text = nullptr;
    int textBytes = 0;
    int columnTokens = 0;
    int count = 0;
    std::vector<std::pair<int, int>> ranges;
    if (api->xColumnText(ctx, column, &text, &textBytes) != SQLITE_OK ||
        api->xColumnSize(ctx, column, &columnTokens) != SQLITE_OK ||
        api->xInstCount(ctx, &count) != SQLITE_OK ||
        (text && textBytes > 0 &&
         !wordRanges(static_cast<fts5_api *>(api->xUserData(ctx)), text, textBytes, &ranges))) {
        sqlite3_result_error(result, "excerpt_best: cannot read the column", -1);
        return;
    }
    std::vector<ColumnMatch> matches;
    for (int i = 0; i < count; ++i) {
        int phrase = 0;
        int inColumn = 0;
        int offset = 0;
        if (api->xInst(ctx, i, &phrase, &inColumn, &offset) == SQLITE_OK && inColumn == column)
            matches.push_back({phrase, offset, api->xPhraseSize(ctx, phrase)});
    }
    // A sentence starts at the first token and at each token after blanks that follow "." or
    // ":".
    std::vector<int> sentences;
    for (size_t i = 0; i < ranges.size(); ++i) {
        int at = ranges[i].first - 1;
        while (at >= 0 &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            --at;
        if (i == 0 ||
            (at != ranges[i].first - 1 && at >= 0 && (text[at] == '.' || text[at] == ':')))
            sentences.push_back(static_cast<int>(i));
    }

    const int phrases = api->xPhraseCount(ctx);
    const bool inOrder = std::is_sorted(
        matches.begin(), matches.end(),
        [](const ColumnMatch &a, const ColumnMatch &b) { return a.offset < b.offset; });
    int bestScore = 0;
    int bestStart = 0;
    for (const ColumnMatch &m : matches) {
        if (m.offset > columnTokens)
            continue;
        int centred = 0;
        int score =
            stretchScore(matches, inOrder, phrases, columnTokens, m.offset, tokens, &centred);
        if (score > bestScore) {
            bestScore = score;
            bestStart = centred;
        }
        if (!sentences.empty() && columnTokens > tokens) {
            size_t j = 0;
            while (j + 1 < sentences.size() && sentences[j + 1] <= m.offset)
                ++j;
            if (sentences[j] < m.offset) {
                score = stretchScore(matches, inOrder, phrases, columnTokens, sentences[j], tokens,
                                     nullptr) +
                        (sentences[j] == 0 ? 120 : 100);
                if (score > bestScore) {
                    bestScore = score;
                    bestStart = sentences[j];
                }
            }
        }
    }
    const int rangeEnd = bestStart + tokens - 1;

    // The matches to mark, overlapping ones joined: [start, end] in token positions.
    std::vector<std::pair<int, int>> marks;
    for (const ColumnMatch &m : matches) {
        const int end = m.offset - 1 + m.size;
        if (!marks.empty() && m.offset <= marks.back().second)
            marks.back().second = std::max(marks.back().second, end);
        else
            marks.emplace_back(m.offset, end);
    }
    size_t mark = 0;
    while (mark < marks.size() && marks[mark].first < bestStart)
        ++mark;

    QByteArray excerpt;
    if (bestStart > 0)
        excerpt += ellipsis;
    int copied = 0;
    const auto copyTo = [&](int end) {
        excerpt.append(text + copied, end - copied);
        copied = end;
    };
    for (int position = bestStart;
         position <= rangeEnd && position < static_cast<int>(ranges.size()); ++position) {
        const auto [start, end] = ranges[static_cast<size_t>(position)];
        if (bestStart > 0 && position == bestStart)
            copied = start;
        const bool marking = mark < marks.size();
        if (marking && position == marks[mark].first) {
            copyTo(start);
            excerpt += open;
            copied = start;
        }
        if (marking && position == marks[mark].second) {
            copyTo(end);
            excerpt += close;
            ++mark;
        }
        if (position == rangeEnd) {
            copyTo(end);
            if (mark < marks.size() && position >= marks[mark].first &&
                position < marks[mark].second)
                excerpt += close;
        }
    }
    if (rangeEnd >= columnTokens - 1)
        copyTo(textBytes);
    else
        excerpt += ellipsis;
    sqlite3_result_text(result, excerpt.constData(), static_cast<int>(excerpt.size()),
                        SQLITE_TRANSIENT);
}

fts5_api *fullTextApi(sqlite3 *db)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK)
        return nullptr;
    sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    return api;
}

} // namespace

bool RegisterRanking(Database &db, QString *error)
{
    if (!db.firstUseOf(QStringLiteral("rank_best")))
        return true;
    fts5_api *api = fullTextApi(db.handle());
    if (!api ||
        api->xCreateFunction(api, "rank_best", db.handle(), rankBest, nullptr) != SQLITE_OK ||
        api->xCreateFunction(api, "excerpt_best", api, excerptBest, nullptr) != SQLITE_OK) {
        *error = QStringLiteral("the full-text ranking cannot be set up");
        return false;
    }
    return true;
}

} // namespace kestrix
