// kestrix-search-bench: measures the reader's search on a real content database: reading the
// texts the lists keep in memory, the four corpus queries (through the indexes, over every kept
// text, and reading every record from the file), the citations of the typed text and the whole
// search with its results page, for a few terms from no hit to nearly every record. For scale, the
// same records are written once as plain text, one record a line, and searched with ripgrep (rg -i
// -c --fixed-strings) when it is installed. Then the type-ahead of the search box: the time to
// build its list and the time of each keystroke of a few typical queries. Prints medians and the
// process's peak memory.
//
//   kestrix-search-bench DATA_FOLDER [RUNS]

#include "app/session.h"
#include "bench_support.h"
#include "options/reading_options.h"
#include "search/best_matches.h"
#include "search/citations.h"
#include "search/completion_index.h"
#include "search/corpus_search.h"
#include "search/corpus_texts.h"
#include "search/search_driver.h"
#include "search/search_index.h"
#include "search/search_text.h"
#include "store/database.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

#include <algorithm>
#include <optional>
#include <vector>

using namespace kestrix;

namespace {

QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// Writes the searched text of the four corpora to path, one record a line: FAR section
// bodies, AIM paragraphs without their tags, PCG definitions and glossary definitions. The
// number of records written, -1 when a query or the file failed.
qint64 writePlainDump(Database &db, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    QTextStream out(&file);
    const struct
    {
        const char *sql;
        bool stripTags;
    } corpora[] = {
        {"SELECT Body FROM [Section] WHERE Downloaded = true ORDER BY PID", false},
        {"SELECT theText FROM AIM_TEXT ORDER BY AIMDataID", true},
        {"SELECT Definition FROM PCG ORDER BY PCGTermIDm", false},
        {"SELECT Definition FROM tblDefinitions ORDER BY ID", false},
    };
    qint64 records = 0;
    for (const auto &corpus : corpora) {
        Statement q(db, QString::fromLatin1(corpus.sql));
        while (q.next()) {
            const QString text = q.text(0);
            out << oneLine(corpus.stripTags ? StripTags(text) : text) << '\n';
            ++records;
        }
        if (!q.isValid() || q.hasError())
            return -1;
    }
    out.flush();
    return out.status() == QTextStream::Ok ? records : -1;
}

struct RgRun
{
    double ms = 0;
    QString count; // rg's count of matching lines
};

// One run of rg -i -c --fixed-strings term file, timed from start to exit (process start-up
// included). A negative time when rg failed (status 1 only means no line matched).
RgRun runRg(const QString &rg, const QString &term, const QString &file)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(rg, {QStringLiteral("-i"), QStringLiteral("-c"),
                       QStringLiteral("--fixed-strings"), QStringLiteral("--"), term, file});
    const bool finished = process.waitForFinished(60000);
    RgRun run{bench::ElapsedMs(timer),
              QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() > 1)
        run.ms = -1;
    if (run.count.isEmpty())
        run.count = QStringLiteral("0");
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Times the search of a content database: corpus queries, citations and the results page."));
    bench::BenchArguments args;
    if (const std::optional<int> status = bench::ReadBenchArguments(
            parser, app.arguments(), QStringLiteral("kestrix-search-bench"), true,
            {{QStringLiteral("RUNS"), QStringLiteral("Runs of each step (default: 5)."), 5}},
            &args))
        return *status;
    QTextStream out(stdout);
    const int runs = args.counts[0];
    Session session(QDir(args.dataFolder).absolutePath());
    if (!session.openContentDatabase()) {
        out << "cannot open " << session.contentDatabasePath() << ": "
            << session.database().lastError() << Qt::endl;
        return 1;
    }
    Database &db = session.database();
    const ReadingOptions options;
    out << "Database " << session.contentDatabasePath() << " ("
        << QFileInfo(session.contentDatabasePath()).size() / 1e6 << " MB); median of " << runs
        << " runs per figure" << Qt::endl;

    // The records as plain text for rg, in a folder of their own.
    QTemporaryDir dumpFolder;
    if (!dumpFolder.isValid())
        return 1;
    const QString dumpPath = dumpFolder.filePath(QStringLiteral("records.txt"));
    QElapsedTimer timer;
    timer.start();
    const qint64 records = writePlainDump(db, dumpPath);
    if (records < 0) {
        out << "cannot write the plain-text records to " << dumpPath << Qt::endl;
        return 1;
    }
    out << "Plain-text records for rg: " << records << " lines, "
        << QFileInfo(dumpPath).size() / 1e6 << " MB, written in " << bench::ElapsedMs(timer)
        << " ms" << Qt::endl;
    const QString rg = QStandardPaths::findExecutable(QStringLiteral("rg"));
    if (rg.isEmpty()) {
        out << "rg (ripgrep) is not installed: the comparison with it is skipped" << Qt::endl;
    } else {
        // What starting rg costs, measured on an empty file, to read the figures below by.
        const QString empty = dumpFolder.filePath(QStringLiteral("empty.txt"));
        QFile(empty).open(QIODevice::WriteOnly);
        std::vector<double> startMs;
        for (int run = 0; run < runs; ++run)
            startMs.push_back(runRg(rg, QStringLiteral("qqzxqq"), empty).ms);
        out << "rg on an empty file (process start): " << bench::Median(startMs) << " ms"
            << Qt::endl;
    }

    // The connection's search indexes are made at its first search.
    {
        QString error;
        timer.restart();
        if (!EnsureSearchIndexes(db, &error)) {
            out << "the search indexes cannot be built: " << error << Qt::endl;
            return 1;
        }
        out << "Search indexes (EnsureSearchIndexes, first use of the connection): "
            << bench::ElapsedMs(timer) << " ms" << Qt::endl;
    }

    // The texts the lists test are read at the connection's first search and kept.
    {
        std::vector<double> readMs;
        size_t keptBytes = 0;
        for (int run = 0; run < runs; ++run) {
            Database fresh;
            if (!fresh.open(db.path(), Database::Mode::ReadOnly)) {
                out << "the database cannot be opened again: " << fresh.lastError() << Qt::endl;
                return 1;
            }
            QString error;
            timer.restart();
            const std::shared_ptr<const CorpusTexts> texts = CorpusTexts::Of(fresh, &error);
            readMs.push_back(bench::ElapsedMs(timer));
            if (!texts) {
                out << "the texts to search cannot be read: " << error << Qt::endl;
                return 1;
            }
            keptBytes = texts->memoryBytes();
        }
        out << "Kept texts (CorpusTexts::Of, first search of a connection): "
            << bench::Median(readMs) << " ms, " << keptBytes / (1024.0 * 1024.0) << " MB"
            << Qt::endl;
    }

    const QStringList terms{QStringLiteral("qqzxqq"), QStringLiteral("transponder"),
                            QStringLiteral("pilot"), QStringLiteral("a"), QStringLiteral("91.103")};
    for (const QString &typed : terms) {
        const QString term = NormaliseSearchTerm(typed);
        std::vector<double> queryMs, keptMs, scanMs, bestMs, citationMs, searchMs, bodyMs, rgMs;
        std::vector<BestHit> best;
        SearchResults results;
        QList<GotoTarget> targets;
        qint64 pageBytes = 0;
        QString rgCount;
        for (int run = 0; run < runs; ++run) {
            SearchError error;
            timer.restart();
            // As the reader asks: the texts of the listed hits only.
            std::optional<SearchResults> found =
                SearchCorpora(db, term, &error, CorpusLookup::Indexed, nullptr, kListedHits);
            queryMs.push_back(bench::ElapsedMs(timer));
            if (!found) {
                out << "the search for \"" << term << "\" failed: " << error.description
                    << Qt::endl;
                return 1;
            }
            results = std::move(*found);

            timer.restart();
            const std::optional<SearchResults> kept =
                SearchCorpora(db, term, &error, CorpusLookup::Kept, nullptr, kListedHits);
            keptMs.push_back(bench::ElapsedMs(timer));
            timer.restart();
            const std::optional<SearchResults> scanned =
                SearchCorpora(db, term, &error, CorpusLookup::Scan, nullptr, kListedHits);
            scanMs.push_back(bench::ElapsedMs(timer));
            if (!kept || !scanned) {
                out << "the scan for \"" << term << "\" failed: " << error.description << Qt::endl;
                return 1;
            }

            timer.restart();
            QString bestError;
            std::optional<std::vector<BestHit>> bestFound =
                SearchBestMatches(db, term, 10, &bestError);
            bestMs.push_back(bench::ElapsedMs(timer));
            if (!bestFound) {
                out << "the best matches for \"" << term << "\" failed: " << bestError << Qt::endl;
                return 1;
            }
            best = std::move(*bestFound);

            timer.restart();
            targets = ResolveCitations(db, typed);
            citationMs.push_back(bench::ElapsedMs(timer));

            timer.restart();
            // As the reader makes it: the first hits of a long list, with a link to them all.
            const QString body =
                ResultsPageBody(typed, term, targets, best, results, options, {}, kListedHits);
            bodyMs.push_back(bench::ElapsedMs(timer));

            timer.restart();
            const SearchOutcome outcome = RunSearch(db, typed, nullptr, kListedHits);
            searchMs.push_back(bench::ElapsedMs(timer));
            if (!outcome.ok) {
                out << "RunSearch for \"" << typed << "\" failed: " << outcome.error << Qt::endl;
                return 1;
            }
            pageBytes = body.toUtf8().size();

            if (!rg.isEmpty()) {
                const RgRun rgRun = runRg(rg, term, dumpPath);
                if (rgRun.ms < 0) {
                    out << "rg failed for \"" << term << "\"" << Qt::endl;
                    return 1;
                }
                rgMs.push_back(rgRun.ms);
                rgCount = rgRun.count;
            }
        }
        const qsizetype hits =
            static_cast<qsizetype>(results.far.size() + results.aim.size() + results.pcg.size() +
                                   results.glossaries.size());
        out << "\n\"" << typed << "\": " << hits << " hits (FAR " << results.far.size() << ", AIM "
            << results.aim.size() << ", PCG " << results.pcg.size() << ", glossaries "
            << results.glossaries.size() << "), go-to targets " << targets.size() << Qt::endl;
        out << "  four corpus queries (SearchCorpora, texts of the first " << kListedHits
            << " hits): " << bench::Median(queryMs) << " ms"
            << (IndexAnswers(term) ? " (indexed)" : " (the term is too short for the index)")
            << Qt::endl;
        out << "  the same lists testing every kept text: " << bench::Median(keptMs) << " ms"
            << Qt::endl;
        out << "  the same lists reading every record from the file: " << bench::Median(scanMs)
            << " ms" << Qt::endl;
        out << "  best matches (SearchBestMatches):     " << bench::Median(bestMs) << " ms, "
            << best.size() << " records" << Qt::endl;
        out << "  citations (ResolveCitations):         " << bench::Median(citationMs) << " ms"
            << Qt::endl;
        out << "  results page body (ResultsPageBody):  " << bench::Median(bodyMs) << " ms"
            << Qt::endl;
        out << "  whole search (RunSearch: queries, best matches and citations): "
            << bench::Median(searchMs) << " ms; results page body " << pageBytes << " bytes"
            << Qt::endl;
        if (!rg.isEmpty()) {
            const double rgMedian = bench::Median(rgMs);
            out << "  rg -i -c --fixed-strings on the records: " << rgMedian << " ms (" << rgCount
                << " matching lines, process start included); queries / rg = "
                << (rgMedian > 0 ? bench::Median(queryMs) / rgMedian : 0) << Qt::endl;
        }
    }

    // The type-ahead: its list is built once, then every keystroke is answered from memory.
    std::vector<double> buildMs;
    std::optional<CompletionIndex> completions;
    for (int run = 0; run < runs; ++run) {
        QString error;
        timer.restart();
        completions = CompletionIndex::Build(db, &error);
        buildMs.push_back(bench::ElapsedMs(timer));
        if (!completions) {
            out << "the type-ahead list cannot be built: " << error << Qt::endl;
            return 1;
        }
    }
    out << "\nType-ahead list (CompletionIndex::Build): " << completions->size() << " entries in "
        << bench::Median(buildMs) << " ms" << Qt::endl;
    double worstMs = 0;
    for (const QString &query : {QStringLiteral("91.1"), QStringLiteral("transponder"),
                                 QStringLiteral("vfr on top"), QStringLiteral("4-1-2")}) {
        // Every prefix of the query, as it is typed, each answered runs times.
        double totalMs = 0;
        double maxMs = 0;
        int keystrokes = 0;
        std::vector<Completion> offered;
        for (qsizetype length = 1; length <= query.size(); ++length) {
            const QString typed = query.left(length);
            for (int run = 0; run < runs; ++run) {
                timer.restart();
                offered = completions->complete(typed);
                const double ms = bench::ElapsedMs(timer);
                totalMs += ms;
                maxMs = std::max(maxMs, ms);
                ++keystrokes;
            }
        }
        worstMs = std::max(worstMs, maxMs);
        out << "  \"" << query << "\": per keystroke mean " << totalMs / keystrokes << " ms, max "
            << maxMs << " ms; " << offered.size() << " offered for the whole query, first \""
            << (offered.empty() ? QString() : offered.front().text) << '"' << Qt::endl;
    }
    out << "  slowest keystroke: " << worstMs << " ms (budget 16 ms)" << Qt::endl;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    out << "\nPeak memory (max RSS): " << usage.ru_maxrss / 1024 << " MB" << Qt::endl;
    return 0;
}
