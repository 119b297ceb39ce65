// kestrix-import-bench: measures the import of generated documents of the full data's size
// (a FAR of about 6,000 sections and 15 MB, an AIM of about 400 paragraphs, a PCG of about
// 1,400 entries) into a fresh content database. Prints the median of several runs per step
// and the process's peak memory.

#include "bench_support.h"
#include "store/content_database.h"
#include "store/database.h"
#include "store/notices.h"
#include "updates/aim_import.h"
#include "updates/far_import.h"
#include "updates/glossary_tables.h"
#include "updates/pcg_import.h"
#include "updates/update_import.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

#include <algorithm>
#include <optional>
#include <vector>

using namespace kestrix;

namespace {

// Builds a FAR-shaped document in 5 chapters. Chapter 1 has 3 volumes of 40 parts; the others have
// one volume of 20 parts. Each part gets sectionsWanted / 200 sections with integer division, so
// 6000 gives 30 per part and any remainder is dropped.
QString farDocument(int sectionsWanted, int bodyBytes)
{
    QString doc;
    // Each section is estimated at its body plus about 200 characters of markup: 6000 × 2600 ≈
    // 15.6 million characters.
    doc.reserve(sectionsWanted * (bodyBytes + 200));
    const QString paragraph = QStringLiteral(
        "No person may operate an aircraft in a careless or reckless manner so as to endanger "
        "the life or property of another, except as provided in paragraph (b) of this section. ");
    int section = 0;
    // 3 volumes × 40 parts + 4 chapters × 20 parts = 200 parts.
    const int parts = 3 * 40 + 4 * 20;
    const int sectionsPerPart = sectionsWanted / parts;
    for (int chapter = 1; chapter <= 5; ++chapter) {
        // The first chapter is printed in three volumes, as Title 14's chapter I is.
        const int volumes = chapter == 1 ? 3 : 1;
        for (int v = 0; v < volumes; ++v) {
            // Volume numbers run on without gaps: chapter 1 uses 1–3, then chapter + 2 gives
            // chapter 2 volume 4, up to chapter 5 volume 7.
            doc += QStringLiteral("<CHAPTER><VOLUME>%1</VOLUME><NUMBER>%2</NUMBER>"
                                  "<TITLE>Chapter %2</TITLE><PARTS>\r\n")
                       .arg(chapter == 1 ? v + 1 : chapter + 2)
                       .arg(chapter);
            const int partsHere = chapter == 1 ? 40 : 20;
            for (int p = 0; p < partsHere; ++p) {
                // Chapter 1 parts are 200–319 across its three volumes; chapter 2 is 400–419, and
                // so on.
                const int partNumber = chapter * 200 + v * 40 + p;
                doc += QStringLiteral("<PART><NUMBER>%1</NUMBER><TITLE>Part %1 title</TITLE>\r\n")
                           .arg(partNumber);
                for (int s = 1; s <= sectionsPerPart; ++s, ++section) {
                    QString body;
                    char label = 'a';
                    // The length is counted in QChar units. The loop stops after the paragraph
                    // that reaches bodyBytes, so a body can exceed it by up to one paragraph.
                    // Labels cycle a–z and then start again.
                    while (body.size() < bodyBytes) {
                        body += QStringLiteral("(%1) ").arg(QLatin1Char(label)) + paragraph +
                                QStringLiteral("\r\n");
                        label = label == 'z' ? 'a' : label + 1;
                    }
                    doc += QStringLiteral("<SECTION><NUMBER>%1.%2</NUMBER><TITLE>Section %1.%2 "
                                          "title.</TITLE><BODY>%3</BODY></SECTION>\r\n")
                               .arg(partNumber)
                               .arg(s)
                               .arg(body);
                }
                doc += QStringLiteral("</PART>\r\n");
            }
            doc += QStringLiteral("</PARTS></CHAPTER>\r\n");
        }
    }
    return doc;
}

// Builds 10 chapters × 5 sections × 8 paragraphs = 400 subsections. Titles are numbered
// chapter-section-paragraph, such as 3-2-7, and each body is the text block repeated 30 times.
QString aimDocument()
{
    QString doc;
    const QString text = QStringLiteral(
        "<p>Pilots should be aware that the information in this paragraph is used for planning "
        "and may change; see the figure.</p><p><img src=\"AIMIMAGES/fig.png\"></p>");
    for (int c = 1; c <= 10; ++c) {
        doc += QStringLiteral("<CHAPTER><NAME>Chapter %1</NAME><SECTIONS>").arg(c);
        for (int s = 1; s <= 5; ++s) {
            doc += QStringLiteral("<SECTION><NAME>Section %1-%2</NAME>").arg(c).arg(s);
            for (int p = 1; p <= 8; ++p)
                doc += QStringLiteral("<SUBSECTION><TITLE>%1-%2-%3. Paragraph</TITLE>%4"
                                      "</SUBSECTION>\r\n")
                           .arg(c)
                           .arg(s)
                           .arg(p)
                           .arg(text.repeated(30));
            doc += QStringLiteral("</SECTION>");
        }
        doc += QStringLiteral("</SECTIONS></CHAPTER>\r\n");
    }
    return doc;
}

QString pcgDocument()
{
    QString doc;
    for (int i = 0; i < 1400; ++i) {
        // The letter cycles A–Z and the number is zero-padded to four digits: i = 27 gives "B TERM
        // 0027".
        const QString term =
            QStringLiteral("%1 TERM %2").arg(QChar(u'A' + i % 26)).arg(i, 4, 10, QLatin1Char('0'));
        // Points seven entries ahead, so i = 0 refers to "H TERM 0007", the name given to entry 7.
        // Each entry also lists one see-item that names no term and one refer-to-AIM item.
        const QString see = QStringLiteral("%1 TERM %2")
                                .arg(QChar(u'A' + (i + 7) % 26))
                                .arg((i + 7) % 1400, 4, 10, QLatin1Char('0'));
        doc += QStringLiteral("<TERM><CONTENT>%1- A definition of the term used by pilots and "
                              "controllers alike.</CONTENT><REFERERLIST><ITEM>(See %2.)</ITEM>"
                              "<ITEM>(See NOT A TERM.)</ITEM><ITEM>(Refer to AIM.)</ITEM>"
                              "</REFERERLIST></TERM>\r\n")
                   .arg(term, see);
    }
    return doc;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Times the import of generated full-size FAR, AIM and PCG documents."));
    bench::BenchArguments args;
    if (const std::optional<int> status = bench::ReadBenchArguments(
            parser, app.arguments(), QStringLiteral("kestrix-import-bench"), false,
            {{QStringLiteral("RUNS"), QStringLiteral("Runs of each import (default: 5)."), 5}},
            &args))
        return *status;
    QTextStream out(stdout);
    const int runs = args.counts[0];
    // 6000 sections, each body at least 2400 characters.
    const QString far = farDocument(6000, 2400);
    const QString aim = aimDocument();
    const QString pcg = pcgDocument();
    // Sizes are the UTF-8 byte counts divided by one million.
    out << "FAR document: " << far.toUtf8().size() / 1e6 << " MB, AIM " << aim.toUtf8().size() / 1e6
        << " MB, PCG " << pcg.toUtf8().size() / 1e6 << " MB" << Qt::endl;

    // Collects the import messages across all runs; the failure path prints all of them.
    Notices console;
    // A failed import says why on standard error.
    const auto failed = [&console] {
        QTextStream err(stderr);
        for (const Notice &notice : std::as_const(console.messages))
            err << notice.title << ": " << notice.text << Qt::endl;
        return 1;
    };
    std::vector<double> farMs, aimMs, pcgMs, totalMs;
    for (int run = 0; run < runs; ++run) {
        // Each run imports into a new database file, made from the content schema in a fresh
        // temporary folder. The folder is removed when the iteration ends, after db, which is
        // declared later and so is destroyed first.
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrix.dat");
        CreateDatabaseFile(path, ContentSchemaSql());
        Database db;
        db.open(path);
        QElapsedTimer timer;
        timer.start();
        // Every run times the three imports in the same order: AIM, then FAR, then PCG.
        if (!ImportAIM(aim, db, console))
            return failed();
        aimMs.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        if (!ImportFAR(far, db, console))
            return failed();
        farMs.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        if (!ImportPCG(pcg, db, console))
            return failed();
        pcgMs.push_back(timer.nsecsElapsed() / 1e6);
        // The total is summed within each run, so the reported median total need not equal the sum
        // of the three step medians.
        totalMs.push_back(aimMs.back() + farMs.back() + pcgMs.back());
        // Only the first run prints the section count, as a check that the import actually
        // happened.
        if (run == 0) {
            Statement count(db, QStringLiteral("SELECT count(*) FROM [Section]"));
            count.next();
            out << "Sections imported: " << count.integer(0) << Qt::endl;
        }
    }
    // Peak resident size of the whole process, including the generated documents held in memory.
    // ru_maxrss is taken as kilobytes, as Linux reports it, so dividing by 1024 gives whole
    // megabytes.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    out << "Median of " << runs << " runs: AIM " << bench::Median(aimMs) << " ms, FAR "
        << bench::Median(farMs) << " ms, PCG " << bench::Median(pcgMs) << " ms, total "
        << bench::Median(totalMs) << " ms" << Qt::endl;
    out << "Peak memory (max RSS, documents included): " << usage.ru_maxrss / 1024 << " MB"
        << Qt::endl;
    return 0;
}
