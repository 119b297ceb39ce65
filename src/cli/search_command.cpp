#include "search_command.h"

#include "commands.h"

#include "search/best_matches.h"
#include "search/citations.h"
#include "search/corpus_search.h"
#include "search/search_driver.h"
#include "search/search_text.h"
#include "store/database.h"
#include "updates/update_changes.h"
#include "updates/update_import.h"
#include "util/text_utils.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTextStream>

#include <vector>

namespace kestrix::cli {

namespace {

// What a listing shows of one hit.
struct HitLine
{
    QString key;
    QString citation;
    QString title;
    QString excerpt;
    // The words around the term's first occurrence in the record's text.
    QString context;
};

struct Corpus
{
    QString name;    // the heading of the text listing
    QString jsonKey; // its member in the JSON object
    std::vector<HitLine> hits;
};

// The tables the corpus queries and the citations read.
const QStringList &searchedTables()
{
    static const QStringList tables{
        QStringLiteral("Part"),          QStringLiteral("Section"),
        QStringLiteral("AIM_CONTENTS"),  QStringLiteral("AIM_SECTIONS"),
        QStringLiteral("AIM_TEXT"),      QStringLiteral("PCG"),
        QStringLiteral("tblDefSources"), QStringLiteral("tblDefinitions"),
        QStringLiteral("tblTerms"),      QStringLiteral("tblTermsDefinitions")};
    return tables;
}

// A record's stored markup as one line of plain text of about 150 characters: only its start
// is made text, as a long section would cost the whole of it.
QString plainExcerpt(const QString &markup)
{
    return TruncateText(StripTags(markup.left(1500)).simplified(), 150);
}

std::vector<Corpus> hitLines(const SearchResults &results, const QString &term)
{
    std::vector<Corpus> corpora{{QStringLiteral("FAR"), QStringLiteral("far"), {}},
                                {QStringLiteral("AIM"), QStringLiteral("aim"), {}},
                                {QStringLiteral("PCG"), QStringLiteral("pcg"), {}},
                                {QStringLiteral("Glossaries"), QStringLiteral("glossaries"), {}}};
    for (const FarHit &hit : results.far) {
        corpora[0].hits.push_back({FarHitKey(hit), QStringLiteral("§ ") + hit.section,
                                   TrimBlanks(hit.description), plainExcerpt(hit.body),
                                   HitContext(hit.body, term)});
    }
    for (const AimHit &hit : results.aim) {
        // Chapters 1 to 12 cite as "AIM 4-1-20"; the others (appendices, for instance) put
        // their title before the section and paragraph numbers, as the results page does.
        const QString citation = QStringLiteral("AIM ") + AimHitPrefix(hit) +
                                 QString::number(hit.sectionNumber) + QLatin1Char('-') +
                                 QString::number(hit.subsectionNumber);
        corpora[1].hits.push_back({AimHitKey(hit), citation, TrimBlanks(hit.subsectionDescription),
                                   plainExcerpt(hit.text), HitContext(hit.text, term)});
    }
    for (const PcgHit &hit : results.pcg) {
        corpora[2].hits.push_back({PcgHitKey(hit), QStringLiteral("PCG"), hit.term,
                                   plainExcerpt(hit.definition), HitContext(hit.definition, term)});
    }
    for (const GlossaryHit &hit : results.glossaries) {
        corpora[3].hits.push_back({GlossaryHitKey(hit), TrimBlanks(hit.source), hit.term,
                                   plainExcerpt(hit.definition), HitContext(hit.definition, term)});
    }
    return corpora;
}

QString hitCount(qsizetype count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" hit") : QStringLiteral(" hits"));
}

// The section or paragraph the query cites that an update removed, as the results page says it:
// "§ 91.999  Title  Removed by the update of 15 Mar 2021  [UPDHIST5]".
struct RemovedLine
{
    QString citation;
    QString title;
    QString change;
    QString key;
};

std::optional<RemovedLine> removedLine(const std::optional<HistoryEntry> &removed)
{
    if (!removed)
        return std::nullopt;
    return RemovedLine{removed->citation, removed->title, HistoryChangeText(*removed),
                       QStringLiteral("UPDHIST") + QString::number(removed->id)};
}

void printText(const QString &typed, const QString &term, const QList<GotoTarget> &targets,
               const std::vector<BestHit> &best, const std::vector<Corpus> &corpora,
               const QString &suggestion, const std::optional<RemovedLine> &removed,
               QTextStream &out)
{
    out << "Search for \"" << typed << "\" (term: " << term << ")\n";
    if (removed)
        out << removed->citation << "  " << removed->title << "  " << removed->change << "  ["
            << removed->key << "]\n";
    if (!suggestion.isEmpty())
        out << "Nothing holds these words. Did you mean \"" << suggestion << "\"?\n";
    if (!targets.isEmpty()) {
        out << "\nGo to\n";
        for (const GotoTarget &target : targets)
            out << "  " << target.citation << "  " << target.title << "  [" << target.key << "]\n";
    }
    if (!best.empty()) {
        out << "\nBest matches\n";
        for (const BestHit &hit : best) {
            out << "  " << hit.citation << "  " << hit.title << "  [" << hit.key << "]\n";
            if (!hit.excerpt.isEmpty())
                out << "      " << BestExcerptText(hit.excerpt).simplified() << "\n";
        }
    }
    for (const Corpus &corpus : corpora) {
        out << "\n"
            << corpus.name << ": " << hitCount(static_cast<qsizetype>(corpus.hits.size())) << "\n";
        for (const HitLine &hit : corpus.hits) {
            out << "  " << hit.citation << "  " << hit.title << "  [" << hit.key << "]\n";
            if (!hit.excerpt.isEmpty())
                out << "      " << hit.excerpt << "\n";
            if (!hit.context.isEmpty() && !hit.excerpt.contains(term, Qt::CaseInsensitive))
                out << "      " << hit.context << "\n";
        }
    }
    out << Qt::flush;
}

void printJson(const QString &typed, const QString &term, const QList<GotoTarget> &targets,
               const std::vector<BestHit> &best, const std::vector<Corpus> &corpora,
               const QString &suggestion, const std::optional<RemovedLine> &removed,
               QTextStream &out)
{
    QJsonObject object;
    object.insert(QStringLiteral("query"), typed);
    object.insert(QStringLiteral("term"), term);
    if (removed) {
        object.insert(QStringLiteral("removed"),
                      QJsonObject{{QStringLiteral("key"), removed->key},
                                  {QStringLiteral("citation"), removed->citation},
                                  {QStringLiteral("title"), removed->title},
                                  {QStringLiteral("change"), removed->change}});
    }
    if (!suggestion.isEmpty())
        object.insert(QStringLiteral("suggestion"), suggestion);
    QJsonArray gotoArray;
    for (const GotoTarget &target : targets) {
        gotoArray.append(QJsonObject{{QStringLiteral("key"), target.key},
                                     {QStringLiteral("citation"), target.citation},
                                     {QStringLiteral("title"), target.title}});
    }
    object.insert(QStringLiteral("goto"), gotoArray);
    QJsonArray bestArray;
    for (const BestHit &hit : best) {
        bestArray.append(
            QJsonObject{{QStringLiteral("key"), hit.key},
                        {QStringLiteral("citation"), hit.citation},
                        {QStringLiteral("title"), hit.title},
                        {QStringLiteral("excerpt"), BestExcerptText(hit.excerpt).simplified()}});
    }
    object.insert(QStringLiteral("best"), bestArray);
    for (const Corpus &corpus : corpora) {
        QJsonArray hits;
        for (const HitLine &hit : corpus.hits) {
            hits.append(QJsonObject{{QStringLiteral("key"), hit.key},
                                    {QStringLiteral("citation"), hit.citation},
                                    {QStringLiteral("title"), hit.title},
                                    {QStringLiteral("excerpt"), hit.excerpt},
                                    {QStringLiteral("context"), hit.context}});
        }
        object.insert(corpus.jsonKey, hits);
    }
    out << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented)) << Qt::flush;
}

} // namespace

int SearchCommand(const QString &path, const QString &typed, bool json, QTextStream &out,
                  QTextStream &err)
{
    const QString term = NormaliseSearchTerm(typed);
    if (term.isEmpty()) {
        err << "kestrix-cli: \"" << typed
            << "\" leaves nothing to search for (blanks and double quotes are dropped)" << Qt::endl;
        return 2;
    }
    if (!QFileInfo(path).isFile()) {
        err << "kestrix-cli: \"" << path << "\" does not exist" << Qt::endl;
        return 1;
    }
    RecoverInterruptedUpdate(path);
    Database db;
    if (!db.open(path, Database::Mode::ReadOnly)) {
        err << "kestrix-cli: cannot open \"" << path << "\": " << db.lastError() << Qt::endl;
        return 1;
    }
    QStringList missing;
    for (const QString &table : searchedTables()) {
        if (!db.tableExists(table))
            missing << table;
    }
    if (!missing.isEmpty()) {
        err << "kestrix-cli: \"" << path << "\" is not a content database: it has no "
            << missing.join(QStringLiteral(", ")) << (missing.size() == 1 ? " table" : " tables")
            << Qt::endl;
        return 1;
    }

    if (const std::optional<QString> refused = SearchTermRefusal(term)) {
        err << "kestrix-cli: " << *refused << Qt::endl;
        return 1;
    }
    // The reader's own search, so that both list and rank the same records.
    const SearchOutcome outcome = RunSearch(db, typed);
    if (!outcome.ok) {
        err << "kestrix-cli: the search failed: "
            << QString(outcome.error).replace(QLatin1String("\r\n"), QLatin1String(": "))
            << Qt::endl;
        return 1;
    }
    const std::vector<Corpus> corpora = hitLines(outcome.results, term);
    const std::optional<RemovedLine> removed = removedLine(outcome.removed);
    if (json)
        printJson(typed, term, outcome.gotoTargets, outcome.best, corpora, outcome.suggestion,
                  removed, out);
    else
        printText(typed, term, outcome.gotoTargets, outcome.best, corpora, outcome.suggestion,
                  removed, out);
    return 0;
}

namespace {

int runSearch(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("Print the results as one JSON object."));
    parser.addOption(jsonOption);
    parser.addPositionalArgument(QStringLiteral("CONTENT"),
                                 QStringLiteral("The content database."));
    parser.addPositionalArgument(QStringLiteral("TEXT"), QStringLiteral("What to search for."));
    if (const std::optional<int> status = ParseCommand(parser, kSearchCommand, arguments))
        return *status;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2)
        return CommandUsage(kSearchCommand, QStringLiteral("search takes CONTENT and TEXT"));
    return SearchCommand(positional[0], positional[1], parser.isSet(jsonOption), Out(), Err());
}

} // namespace

const Command kSearchCommand{
    "search", "CONTENT TEXT [--json]",
    "Searches FAR, AIM, the Pilot/Controller Glossary and the glossaries of\n"
    "CONTENT as the reader's search box does and prints the pages TEXT cites,\n"
    "then per corpus the number of hits and each hit's citation, title and\n"
    "excerpt; with --json as one JSON object.",
    runSearch};

} // namespace kestrix::cli
