#include "app/session.h"
#include "app/startup.h"
#include "app/tab_places.h"
#include "navigation/nav_tree.h"
#include "options/reading_options.h"
#include "pages/page_service.h"
#include "store/content_database.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

using namespace kestrix;
using namespace kestrix::test;

namespace {

struct StartupRun
{
    StartupReport report;
    QList<int> progress;
};

StartupRun runStartup(Session &session, NavTree &tree)
{
    StartupRun run;
    StartupHooks hooks;
    hooks.progress = [&run](int value) { run.progress << value; };
    run.report = RunStartup(session, tree, hooks);
    return run;
}

// The names of the files and folders below folder, for "nothing was written" checks.
QStringList entriesBelow(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << it.next().mid(folder.size());
    names.sort();
    return names;
}

} // namespace

TEST(Startup, PreparesFoldersFilesDatabaseAndTree)
{
    SampleDataFolder data;
    ASSERT_TRUE(data.isValid());
    // A log left by the last run goes; the glossary tables an older database lacks come back.
    QFile stale(data.path() + "/Error.log");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old\r\n");
    stale.close();
    ASSERT_TRUE(data.exec("DROP TABLE tblImagesDefinitions"));

    Session session(data.path());
    NavTree tree;
    tree.addNode(nullptr, "OLD", "Left from before");
    const StartupRun run = runStartup(session, tree);

    EXPECT_TRUE(run.report.ok);
    EXPECT_TRUE(run.report.error.isEmpty());
    EXPECT_FALSE(run.report.errorsLogged);
    EXPECT_TRUE(run.report.warnings.isEmpty());
    EXPECT_FALSE(QFile::exists(session.errorLogPath()));
    EXPECT_TRUE(session.database().isOpen());
    EXPECT_TRUE(session.database().tableExists("tblImagesDefinitions"));

    // The picture folder, and no page file and no page folder: pages are served from memory.
    EXPECT_TRUE(QFileInfo(data.path() + "/AIMIMAGES").isDir());
    const QStringList written = entriesBelow(data.path());
    EXPECT_TRUE(written.filter(".html").isEmpty()) << written.join(' ').toStdString();
    EXPECT_FALSE(written.contains("/TEMP"));

    // The tree was emptied and built anew.
    EXPECT_FALSE(tree.findNodeByKey("OLD"));
    EXPECT_TRUE(tree.findNodeByKey("GOHOME") && tree.findNodeByKey("FARTOP") &&
                tree.findNodeByKey("AIMTOP") && tree.findNodeByKey("PCGTOP") &&
                tree.findNodeByKey("DEFTOP"));

    // Progress moves forward from 5 to 97, through the tree builder's marks.
    ASSERT_FALSE(run.progress.isEmpty());
    EXPECT_EQ(run.progress.mid(0, 3), (QList<int>{5, 8, 10}));
    EXPECT_EQ(run.progress.last(), 97);
    for (int mark : {13, 15, 16, 17, 18, 19, 20, 85, 90, 95})
        EXPECT_TRUE(run.progress.contains(mark)) << mark;
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
}

TEST(Startup, MissingDatabaseStopsWithAMessageAndCreatesNothing)
{
    QTemporaryDir empty;
    Session session(empty.path());
    NavTree tree;
    const StartupRun run = runStartup(session, tree);
    EXPECT_FALSE(run.report.ok);
    EXPECT_TRUE(run.report.error.contains("kestrix.dat"));
    EXPECT_TRUE(run.report.error.contains("could not be opened"));
    EXPECT_FALSE(QFile::exists(empty.filePath("kestrix.dat")));
    EXPECT_EQ(tree.size(), 0);
}

TEST(Startup, RefusesFilesThatAreNoContentDatabaseWithoutWriting)
{
    const struct
    {
        QByteArray bytes;
        const char *said;
    } cases[] = {
        {QByteArray(), "it is an empty file"},
        {QByteArray(4096, 'x'), "it is not a database"},
        {QByteArray(), "it is a database without the content tables"}, // made below
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrix.dat");
        if (i == 2) {
            Database other;
            ASSERT_TRUE(other.open(path, Database::Mode::Create));
            ASSERT_TRUE(other.exec("CREATE TABLE Notes (Body TEXT)"));
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(cases[i].bytes);
        }
        const QByteArray before = FileBytes(path);
        Session session(dir.path());
        NavTree tree;
        const StartupRun run = runStartup(session, tree);
        EXPECT_FALSE(run.report.ok) << i;
        EXPECT_TRUE(run.report.error.contains(cases[i].said)) << run.report.error.toStdString();
        EXPECT_EQ(FileBytes(path), before) << i;
    }
}

TEST(Startup, LoaderFailuresAreReportedAsLogged)
{
    SampleDataFolder data;
    ASSERT_TRUE(data.isValid());
    ASSERT_TRUE(data.exec("DROP TABLE PCG"));
    Session session(data.path());
    NavTree tree;
    const StartupRun run = runStartup(session, tree);
    EXPECT_TRUE(run.report.ok);
    EXPECT_TRUE(run.report.errorsLogged);
    EXPECT_TRUE(FileBytes(session.errorLogPath()).contains("Error Loading PCG Letters"));
    EXPECT_TRUE(tree.findNodeByKey("DEFTOP")); // the building went on
}

// The sample data folder after start-up, with the key of its first downloaded section.
struct StartedSample
{
    StartedSample() : session(data.path())
    {
        ok = data.isValid() && runStartup(session, tree).report.ok;
        if (ok)
            section =
                "S" + EncodeKeyNumber(QueryInt(session.database(),
                                               "SELECT MIN(PID) FROM [Section] WHERE Downloaded"));
    }
    SampleDataFolder data;
    Session session;
    NavTree tree;
    bool ok = false;
    QString section;
};

// A tab's page is kept by its citation or by its way down the tree, and found again from what
// a settings store gives back; pages that are not kept, and places that are gone, are nothing.
TEST(Startup, TabPlacesComeBackFromTheirStoredTexts)
{
    StartedSample started;
    ASSERT_TRUE(started.ok);
    Database &db = started.session.database();
    const NavTree &tree = started.tree;
    const QString &section = started.section;
    const QString aimParagraph =
        "AIMSSC" + QString::number(QueryInt(db, "SELECT MIN(AIMDataID) FROM AIM_TEXT"));
    const NavNode *aimRoot = tree.findNodeByKey("AIMTOP");
    ASSERT_TRUE(aimRoot && aimRoot->childCount() > 0 && aimRoot->child(0)->childCount() > 0);
    const QString aimSection = aimRoot->child(0)->child(0)->key;
    PageService pages(db, tree, started.session.aimImagesFolder());

    const struct
    {
        PageAddress page;
        bool cited;
    } kept[] = {
        {PageAddress{}, false},
        {PageAddress{PageAddress::Kind::Node, "FARTOP"}, false},
        {PageAddress{PageAddress::Kind::Node, aimSection}, false},
        {PageAddress{PageAddress::Kind::Node, section, {}, {}, 0, "p-a"}, true},
        {PageAddress{PageAddress::Kind::Node, aimParagraph}, true},
    };
    for (const auto &c : kept) {
        const std::optional<TabPlace> place = PlaceOfPage(db, tree, c.page);
        ASSERT_TRUE(place) << c.page.key.toStdString();
        EXPECT_EQ(!place->reference.isNull(), c.cited) << c.page.key.toStdString();
        const TabPlace stored = TabPlace::fromTexts(place->toTexts());
        EXPECT_EQ(stored, *place);
        EXPECT_EQ(FindPlace(db, tree, stored), c.page) << c.page.key.toStdString();
        // The page as it is served says the same, without the database asked again.
        const PageOutcome served = pages.render(c.page, ReadingOptions());
        ASSERT_TRUE(served.ok()) << c.page.key.toStdString();
        EXPECT_EQ(served.page.request, c.page);
        EXPECT_EQ(PlaceOfServedPage(tree, served.page), place) << c.page.key.toStdString();
    }
    const PageOutcome results =
        pages.render(PageAddress{PageAddress::Kind::Results, {}, {}, "pilot", 1}, ReadingOptions());
    ASSERT_TRUE(results.ok());
    EXPECT_FALSE(PlaceOfServedPage(tree, results.page));

    for (const PageAddress &page : {PageAddress{PageAddress::Kind::Results, {}, {}, "pilot", 1},
                                    PageAddress{PageAddress::Kind::Picture, "aim/fig1.png"},
                                    PageAddress{PageAddress::Kind::Node, "UPDDIFF3"},
                                    PageAddress{PageAddress::Kind::Node, "SZZZZZZ"}})
        EXPECT_FALSE(PlaceOfPage(db, tree, page)) << page.key.toStdString();

    for (const QStringList &texts :
         {QStringList{}, QStringList{"cited", "§ 91.103"}, QStringList{"tree"},
          QStringList{"elsewhere", "x"}, QStringList(40, "tree")})
        EXPECT_TRUE(TabPlace::fromTexts(texts).isNull()) << texts.join('|').toStdString();

    // Gone: a section an update removed, a list page no longer in the tree.
    TabPlace removed;
    removed.reference = {"§ 999.999", "§ 999.999"};
    EXPECT_FALSE(FindPlace(db, tree, removed));
    removed = TabPlace{{}, {"Aeronautical Information Manual (AIM)", "No such chapter"}, {}};
    EXPECT_FALSE(FindPlace(db, tree, removed));
}

TEST(Startup, ServedPagesCarryWhatTheWindowNeedsAndKeptResultsComeBack)
{
    StartedSample started;
    ASSERT_TRUE(started.ok);
    PageService pages(started.session.database(), started.tree, started.session.aimImagesFolder());
    const QString &section = started.section;
    const PageOutcome served =
        pages.render(PageAddress{PageAddress::Kind::Node, section}, ReadingOptions());
    ASSERT_TRUE(served.ok());
    EXPECT_EQ(served.page.treeKey, section);
    EXPECT_FALSE(served.page.caption.isEmpty());
    EXPECT_TRUE(QuotedCitation(served.page.reference).startsWith("14 CFR "))
        << QuotedCitation(served.page.reference).toStdString();

    // In bookmark mode a section opens its part at the section, and its address says so.
    ReadingOptions bookmarks;
    bookmarks.bookmarkMode = true;
    const PageAddress asked{PageAddress::Kind::Node, section};
    EXPECT_EQ(OpeningAddress(asked, bookmarks).anchor, section);
    EXPECT_EQ(OpeningAddress(asked, ReadingOptions()), asked);
    const PageAddress atParagraph{PageAddress::Kind::Node, section, {}, {}, 0, "p-a"};
    EXPECT_EQ(OpeningAddress(atParagraph, bookmarks), atParagraph);
    const PageAddress list{PageAddress::Kind::Node, "FARTOP"};
    EXPECT_EQ(OpeningAddress(list, bookmarks), list);

    // A results page made beside the window is served as it was made, in the same options;
    // in other options (the dark scheme) it is made anew.
    const PageAddress search{PageAddress::Kind::Results, {}, {}, "pilot", 2};
    PageOutcome made = pages.render(search, ReadingOptions());
    ASSERT_TRUE(made.ok());
    made.page.html += "<!-- kept -->";
    pages.keepResults(made, ReadingOptions());
    EXPECT_TRUE(pages.render(search, ReadingOptions()).page.html.endsWith("<!-- kept -->"));
    ReadingOptions dark;
    dark.dark = true;
    const PageOutcome anew = pages.render(search, dark);
    ASSERT_TRUE(anew.ok());
    EXPECT_FALSE(anew.page.html.endsWith("<!-- kept -->"));
}
