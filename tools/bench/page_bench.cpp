// kestrix-page-bench: measures, on a real content database, the navigation tree's building and
// the making and showing of the largest pages in the real reader window (Qt WebEngine), and
// opens every AIM chapter, PCG letter and glossary source once, shows every tab anew in the
// dark and light schemes, and times searches to their results on show with the window's longest
// pause meanwhile. Prints medians, and the
// memory (PSS) of the reader and its web engine processes with Part 91 open.
//
//   kestrix-page-bench DATA_FOLDER [RUNS]

#include "app/session.h"
#include "bench_support.h"
#include "command_line.h"
#include "main_window.h"
#include "navigation/nav_tree.h"
#include "navigation/tree_builder.h"
#include "options_pane.h"
#include "page_scheme.h"
#include "pages/page_service.h"
#include "store/content_database.h"
#include "store/database.h"
#include "user_interface.h"
#include "web_engine_setup.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <optional>
#include <vector>

using namespace kestrix;

namespace {

// Counts the messages the reader would show.
class CountingInterface : public ConsoleInterface
{
public:
    MessageAnswer showMessage(const QString &title, const QString &text, MessageIcon icon,
                              MessageButtons buttons) override
    {
        messages << text;
        return ConsoleInterface::showMessage(title, text, icon, buttons);
    }
    QStringList messages;
};

// Waits until the window has no page request left (every tab has shown its latest page).
// The wait ends on the window's signals: a polling wait (QTest::qWaitFor) sleeps between passes
// and multiplied the measured times tenfold.
bool waitUntilShown(ui::MainWindow &window)
{
    QSignalSpy shown(&window, &ui::MainWindow::pageShown);
    while (window.isBusy()) {
        if (!shown.wait(30000))
            return false;
    }
    return true;
}

QString largestKey(Database &db, const QString &sql)
{
    Statement q(db, sql);
    return q.next() ? q.text(0) : QString();
}

// The time from the start of the page's navigation to its first paint with content, as the
// engine measured it; negative when it did not say.
double firstContentfulPaint(ui::MainWindow &window)
{
    QWebEngineView *view = window.viewer(window.activeTab());
    double value = -1;
    bool done = false;
    view->page()->runJavaScript(
        QStringLiteral("(function(){var e=performance.getEntriesByName('first-contentful-paint');"
                       "return e.length?e[0].startTime:-1;})()"),
        [&](const QVariant &result) {
            value = result.toDouble();
            done = true;
        });
    // The engine's own measure is read after the timing: waiting here changes no figure.
    return QTest::qWaitFor([&done] { return done; }, 5000) ? value : -1;
}

// The proportional set size of this process and of its children (the web engine's), in MiB.
double pssMiB()
{
    double kib = 0;
    QStringList pids{QString::number(QCoreApplication::applicationPid())};
    for (QDir proc(QStringLiteral("/proc")); const QString &pid : proc.entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = stat.readAll().split(' ');
        // The parent's pid is the fourth field (the name in the second has no blanks here).
        if (fields.size() > 3 && pids.contains(QString::fromLatin1(fields[3])))
            pids << pid;
    }
    for (const QString &pid : pids) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : rollup.readAll().split('\n')) {
            if (line.startsWith("Pss:"))
                kib += line.mid(4).trimmed().split(' ').value(0).toDouble();
        }
    }
    return kib / 1024;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The reader's own set-up, so that the figures are the reader's.
    ui::ConfigureWebEngine();
    ui::RegisterPageScheme();
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Times the reader's start-up, tree building and its largest pages in the real window."));
    bench::BenchArguments args;
    if (const std::optional<int> status = bench::ReadBenchArguments(
            parser, app.arguments(), QStringLiteral("kestrix-page-bench"), true,
            {{QStringLiteral("RUNS"), QStringLiteral("Runs of each step (default: 5)."), 5}},
            &args))
        return *status;
    QTextStream out(stdout);
    const int runs = args.counts[0];
    CountingInterface messages;
    Session session(QDir(args.dataFolder).absolutePath());

    QElapsedTimer timer;
    timer.start();
    // The benchmark's window keeps its zoom and size to itself.
    QTemporaryDir storeFolder;
    QSettings store(storeFolder.filePath("user.ini"), QSettings::IniFormat);
    ui::MainWindow window(session, store, messages);
    if (!window.load(nullptr))
        return 1;
    const double startMs = timer.nsecsElapsed() / 1e6;
    window.show();
    waitUntilShown(window);
    const double loadMs = timer.nsecsElapsed() / 1e6;
    out << "Start-up (database, tree): " << startMs << " ms" << Qt::endl;
    out << "Start-up until all five tabs show the home page: " << loadMs << " ms" << Qt::endl;

    std::vector<double> treeMs;
    for (int i = 0; i < runs; ++i) {
        NavTree tree;
        timer.restart();
        BuildNavigationTree(session.database(), tree);
        treeMs.push_back(timer.nsecsElapsed() / 1e6);
        if (i == 0)
            out << "Tree nodes: " << tree.size() << Qt::endl;
    }
    out << "Tree building, median of " << runs << ": " << bench::Median(treeMs) << " ms"
        << Qt::endl;

    Database &db = session.database();
    const QString largestPart = largestKey(
        db, "SELECT p.PID FROM Part p JOIN [Section] s ON s.PartID = p.PID GROUP BY p.PID "
            "ORDER BY sum(length(s.Body)) DESC LIMIT 1");
    const QString part91 = largestKey(db, "SELECT PID FROM Part WHERE Part = '91'");
    const QString part25 = largestKey(db, "SELECT PID FROM Part WHERE Part = '25'");
    const QString largestAim = largestKey(
        db, "SELECT s.ContentsID FROM AIM_SECTIONS s JOIN AIM_TEXT t ON t.AIMSectionID = "
            "s.AIMSectionID GROUP BY s.ContentsID ORDER BY sum(length(t.theText)) DESC LIMIT 1");
    const QString largestLetter = largestKey(
        db, "SELECT Letter FROM PCG GROUP BY Letter ORDER BY sum(length(Definition)) DESC LIMIT 1");
    struct Page
    {
        QString label;
        QString key;
    };
    const std::vector<Page> pages{
        {"largest FAR part page", "P" + EncodeKeyNumber(largestPart.toLongLong())},
        {"Part 91 page", "P" + EncodeKeyNumber(part91.toLongLong())},
        {"Part 25 page", "P" + EncodeKeyNumber(part25.toLongLong())},
        {"largest AIM chapter page", "AIMCON" + EncodeKeyNumber(largestAim.toLongLong())},
        {"largest PCG letter page", "PCGLET" + largestLetter},
    };
    for (const Page &page : pages) {
        NavNode *node = window.findNodeByKey(page.key);
        if (!node) {
            out << page.label << ": no node " << page.key << Qt::endl;
            continue;
        }
        std::vector<double> ms, makeMs, firstMs;
        for (int i = 0; i < runs; ++i) {
            // The making alone, as the scheme handler makes the page when the tab asks for it.
            timer.restart();
            window.pages().render(PageAddress{PageAddress::Kind::Node, page.key},
                                  window.readingOptions());
            makeMs.push_back(timer.nsecsElapsed() / 1e6);
            timer.restart();
            window.openNode(node);
            if (!waitUntilShown(window))
                out << "  " << page.label << " did not load" << Qt::endl;
            ms.push_back(timer.nsecsElapsed() / 1e6);
            // The first screen: from the request, the page made and the engine's way to its
            // first paint.
            const double paint = firstContentfulPaint(window);
            if (paint >= 0)
                firstMs.push_back(paint);
        }
        out << "Make and show " << page.label << " (" << node->caption << "), median of " << runs
            << ": " << bench::Median(ms) << " ms (making " << bench::Median(makeMs)
            << " ms, first screen "
            // The engine gives no first paint for a page it shows again in place.
            << (firstMs.empty() ? QStringLiteral("not measured")
                                : QString::number(bench::Median(firstMs)) + QStringLiteral(" ms"))
            << ")" << Qt::endl;
        if (page.key == "P" + EncodeKeyNumber(part91.toLongLong()))
            out << "Memory (PSS) of all processes with Part 91 open: " << pssMiB() << " MiB"
                << Qt::endl;
    }

    // A change of appearance: every tab (Part 91 and the pages before it) is made and shown anew
    // in the other scheme, from the choice to the last tab on show.
    QComboBox *appearance = window.optionsPane()->appearanceBox();
    std::vector<double> schemeMs;
    for (int i = 0; i < runs; ++i) {
        appearance->setCurrentIndex(
            static_cast<int>(i % 2 == 0 ? Appearance::Dark : Appearance::Light));
        timer.restart();
        emit appearance->activated(appearance->currentIndex());
        waitUntilShown(window);
        schemeMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    appearance->setCurrentIndex(static_cast<int>(Appearance::System));
    emit appearance->activated(appearance->currentIndex());
    waitUntilShown(window);
    out << "Every tab shown anew in the other scheme, median of " << runs << ": "
        << bench::Median(schemeMs) << " ms" << Qt::endl;

    // Searches shown in the window: from the click to the results page on show, and the
    // longest the window's event loop went without a turn meanwhile (how long the window did
    // not answer).
    for (const char *text : {"qqzxqq", "transponder", "pilot", "a", "91.103"}) {
        std::vector<double> ms, stallMs;
        for (int i = 0; i < runs; ++i) {
            window.searchBox()->setText(QString::fromLatin1(text));
            QElapsedTimer sinceTurn;
            double longestTurn = 0;
            QTimer turns;
            turns.setInterval(0);
            QObject::connect(&turns, &QTimer::timeout, &turns, [&] {
                longestTurn = std::max(longestTurn, sinceTurn.nsecsElapsed() / 1e6);
                sinceTurn.restart();
            });
            timer.restart();
            sinceTurn.start();
            turns.start();
            window.search();
            waitUntilShown(window);
            ms.push_back(timer.nsecsElapsed() / 1e6);
            turns.stop();
            stallMs.push_back(std::max(longestTurn, sinceTurn.nsecsElapsed() / 1e6));
        }
        // For scale: the same results page made on the window's thread, as long as the window
        // would not answer if the search ran there.
        std::vector<double> inlineMs;
        for (int i = 0; i < runs; ++i) {
            timer.restart();
            // Made anew, as the page service's kept results would answer at once.
            RenderResultsPage(session.database(),
                              PageAddress{PageAddress::Kind::Results,
                                          {},
                                          {},
                                          QString::fromLatin1(text),
                                          window.activeTab()},
                              window.readingOptions());
            inlineMs.push_back(timer.nsecsElapsed() / 1e6);
        }
        out << "Search \"" << text << "\" shown, median of " << runs << ": " << bench::Median(ms)
            << " ms; longest pause of the window meanwhile " << bench::Median(stallMs)
            << " ms (the results page made on the window's thread: " << bench::Median(inlineMs)
            << " ms)" << Qt::endl;
    }

    // Every AIM chapter, PCG letter and glossary source opens without a message.
    int opened = 0;
    timer.restart();
    for (const char *root : {"AIMTOP", "PCGTOP", "DEFTOP"}) {
        NavNode *rootNode = window.findNodeByKey(QLatin1String(root));
        for (int i = 0; rootNode && i < rootNode->childCount(); ++i) {
            window.openNode(rootNode->child(i));
            waitUntilShown(window);
            ++opened;
        }
    }
    out << "Opened " << opened << " AIM chapters, PCG letters and glossary sources in "
        << timer.elapsed() << " ms; messages: " << messages.messages.size() << Qt::endl;
    window.close();
    return messages.messages.isEmpty() ? 0 : 1;
}
