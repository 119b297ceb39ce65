// kestrix-bookmark-bench: measures the bookmarks on a real content database: reading the list
// from the per-user store, resolving every bookmark to its current page (done at start-up and
// after each change), and one star and unstar with the store written each time. The list
// holds FAR sections, AIM paragraphs and PCG terms spread over the whole data. Prints medians.
//
//   kestrix-bookmark-bench DATA_FOLDER [COUNT] [RUNS]

#include "app/session.h"
#include "bench_support.h"
#include "search/bookmark_list.h"
#include "store/content_database.h"
#include "store/database.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <optional>
#include <vector>

using namespace kestrix;

namespace {

// Up to count tree keys made from the ids the query lists, taken evenly from all of them.
QStringList spreadKeys(Database &db, const QString &sql, const QString &prefix, bool encoded,
                       int count)
{
    QStringList all;
    Statement q(db, sql);
    while (q.next()) {
        const qint64 id = q.integer(0);
        all << prefix + (encoded ? EncodeKeyNumber(id) : QString::number(id));
    }
    if (count <= 0 || all.isEmpty())
        return {};
    QStringList keys;
    const qsizetype step = std::max<qsizetype>(1, all.size() / count);
    for (qsizetype i = 0; i < all.size() && keys.size() < count; i += step)
        keys << all[i];
    return keys;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Times reading, resolving and changing the bookmarks of a content database."));
    bench::BenchArguments args;
    if (const std::optional<int> status = bench::ReadBenchArguments(
            parser, app.arguments(), QStringLiteral("kestrix-bookmark-bench"), true,
            {{QStringLiteral("COUNT"), QStringLiteral("Bookmarks in the list (default: 100)."),
              100},
             {QStringLiteral("RUNS"), QStringLiteral("Runs of each step (default: 5)."), 5}},
            &args))
        return *status;
    QTextStream out(stdout);
    const int count = args.counts[0];
    const int runs = args.counts[1];
    Session session(QDir(args.dataFolder).absolutePath());
    if (!session.openContentDatabase()) {
        out << "cannot open " << session.contentDatabasePath() << ": "
            << session.database().lastError() << Qt::endl;
        return 1;
    }
    Database &db = session.database();

    const int sections = count * 6 / 10;
    const int paragraphs = count * 3 / 10;
    QStringList keys = spreadKeys(
        db, QStringLiteral("SELECT PID FROM [Section] WHERE Downloaded = true ORDER BY PID"),
        QStringLiteral("S"), true, sections);
    keys << spreadKeys(db, QStringLiteral("SELECT AIMDataID FROM AIM_TEXT ORDER BY AIMDataID"),
                       QStringLiteral("AIMSSC"), false, paragraphs);
    keys << spreadKeys(db, QStringLiteral("SELECT PCGTermIDm FROM PCG ORDER BY PCGTermIDm"),
                       QStringLiteral("PCGITE"), false, count - sections - paragraphs);

    QTemporaryDir folder;
    const QString storePath = folder.filePath(QStringLiteral("user.ini"));
    {
        QSettings store(storePath, QSettings::IniFormat);
        BookmarkList list(store);
        for (const QString &key : keys) {
            if (const std::optional<ReferencedPage> page = ReferToKey(db, key))
                list.add(page->reference);
        }
    }

    std::vector<double> reading, resolving, changing;
    int found = 0;
    int listed = 0;
    for (int run = 0; run < runs; ++run) {
        QSettings store(storePath, QSettings::IniFormat);
        QElapsedTimer timer;
        timer.start();
        BookmarkList list(store);
        reading.push_back(bench::ElapsedMs(timer));
        listed = list.size();

        timer.restart();
        const std::vector<ResolvedBookmark> resolved = list.resolve(db);
        resolving.push_back(bench::ElapsedMs(timer));
        found = static_cast<int>(std::count_if(resolved.begin(), resolved.end(),
                                               [](const ResolvedBookmark &b) { return b.target; }));

        // A star and its removal, as Ctrl+D twice: each writes the list and resolves it again.
        const PageReference last = list.at(list.size() - 1);
        timer.restart();
        list.remove(list.size() - 1);
        list.resolve(db);
        list.add(last);
        list.resolve(db);
        changing.push_back(bench::ElapsedMs(timer) / 2);
    }

    out << "Database " << session.contentDatabasePath() << "; " << listed << " bookmarks ("
        << keys.size() << " keys asked), " << found << " found; median of " << runs << " runs"
        << Qt::endl;
    // Bookmarks made from this very database should all be found.
    QSettings store(storePath, QSettings::IniFormat);
    for (const ResolvedBookmark &bookmark : BookmarkList(store).resolve(db)) {
        if (!bookmark.target)
            out << "  not found: " << bookmark.reference.label << " | " << bookmark.reference.query
                << Qt::endl;
    }
    out << "  read the list from the store   " << bench::Median(reading) << " ms" << Qt::endl;
    out << "  resolve every bookmark         " << bench::Median(resolving) << " ms" << Qt::endl;
    out << "  one star or unstar, resolved   " << bench::Median(changing) << " ms" << Qt::endl;
    return 0;
}
