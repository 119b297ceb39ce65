#include "app/edition.h"
#include "app/session.h"
#include "navigation/dispatcher.h"
#include "navigation/link_vocabulary.h"
#include "navigation/nav_tree.h"
#include "navigation/page_display.h"
#include "navigation/tree_builder.h"
#include "options/reading_options.h"
#include "pages/page_frame.h"
#include "support/test_support.h"
#include "updates/far_import.h"
#include "util/file_utils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUrl>

using namespace kestrix;
using namespace kestrix::test;

TEST(Navigation, ShortenAtWordAndPageFileName)
{
    EXPECT_EQ(ShortenAtWord("Welcome / Help / About", 10), "Welcome / Help...");
    EXPECT_EQ(ShortenAtWord("Transponders", 10), "Transponders");
    EXPECT_EQ(ShortenAtWord("Short text", 10), "Short text");
    EXPECT_EQ(ShortenAtWord("Extraordinarily long", 10), "Extraordinarily...");
    EXPECT_EQ(ShortenAtWord("91.3: Responsibility", 10), "91.3: Responsibility");
    EXPECT_EQ(PageFileName("91: General."), "91 General");
    EXPECT_EQ(PageFileName("a/b\\c;d\r\ne"), "abcde");
}

TEST(Navigation, GetYear)
{
    EXPECT_EQ(GetYear(QDate(2018, 7, 14)), "2018");
    EXPECT_EQ(GetYear(QDate(2018, 7, 15)), "2018-19");
    EXPECT_EQ(GetYear(QDate(2018, 12, 14)), "2018-19");
    EXPECT_EQ(GetYear(QDate(2018, 12, 15)), "2019");
    EXPECT_EQ(GetYear(QDate(2099, 7, 15)), "2099-00");
}

TEST(Navigation, ClassifyKeyFollowsTheVocabularyOrder)
{
    const struct
    {
        const char *key;
        PageKind kind;
        const char *argument;
    } cases[] = {
        {"GOHOME", PageKind::Home, ""},
        {"GOHOMEX", PageKind::None, ""},
        {"UPDCHANGES", PageKind::UpdateChanges, ""},
        {"AIMCONB", PageKind::AimChapter, "B"},
        {"PCGLETA", PageKind::PcgLetter, "A"},
        {"PCGITE12", PageKind::PcgTerm, "12"},
        {"PCGTOP", PageKind::PcgTop, ""},
        {"DEFTOP", PageKind::GlossaryTop, ""},
        {"DEFSOURCE3", PageKind::GlossarySource, "3"},
        {"FARTOP", PageKind::FarTop, ""},
        {"DEFLET3-A", PageKind::GlossaryLetter, "3-A"},
        {"DEFITE3-9", PageKind::GlossaryTerm, "3-9"},
        {"AIMTOP", PageKind::AimTop, ""},
        {"AIMSECC", PageKind::AimSection, "C"},
        {"AIMSSC57", PageKind::AimSubsection, "57"},
        {"SBCD", PageKind::FarSection, "BCD"},
        {"PJB", PageKind::FarPart, "JB"},
        {"CB", PageKind::FarChapter, "B"},
        {"fartop", PageKind::None, ""},
        {"", PageKind::None, ""},
    };
    for (const auto &c : cases) {
        const KeyMatch match = ClassifyKey(c.key);
        EXPECT_EQ(match.kind, c.kind) << c.key;
        if (c.kind != PageKind::None) {
            EXPECT_EQ(match.argument, c.argument) << c.key;
        }
    }
}

TEST(Navigation, BeforeNavigateDecisions)
{
    const QString base = "file:///data/TEMP/";
    const struct
    {
        QString address;
        bool cancel;
        const char *key;
        bool fromSearch;
    } cases[] = {
        {base + "~FARTOP", true, "FARTOP", false},
        {base + "~UPDCHANGES", true, "UPDCHANGES", false},
        {base + "~GETPPPJB", true, "PJB", false},
        {base + "~PJB", true, "PJB", false},
        {base + "~CB", true, "CB", false},
        {base + "~PCGLETA", true, "PCGLETA", false},
        {base + "~PCGITE12", true, "PCGITE12", false},
        {base + "~DEFLET1-Other", true, "DEFLET1-Other", false},
        {base + "x.html#~GOHOME", true, "GOHOME", false},
        {base + "~VVVSEARCHVVVAIMSSC57", true, "AIMSSC57", true},
        {base + "VVVSEARCHVVVSearchresult\\123", true, "SBCD", true},
        {base + "VVVSEARCHVVVSearchresult/123", true, "SBCD", true},
        {base + "91.html", false, "", false},
        {base + "SResult0.html", false, "", false},
        {"about:blank", false, "", false},
        {base + "~fartop", false, "", false},
    };
    for (const auto &c : cases) {
        NavigationState state;
        const NavigationDecision decision = DecideBeforeNavigate(c.address, state);
        EXPECT_EQ(decision.cancel, c.cancel) << c.address.toStdString();
        EXPECT_EQ(decision.key, c.key) << c.address.toStdString();
        EXPECT_EQ(state.openedFromSearch, c.fromSearch) << c.address.toStdString();
        EXPECT_TRUE(decision.error.isEmpty());
    }

    // A hit link asks for the back button at the next navigation, in whatever tab.
    NavigationState state;
    EXPECT_FALSE(DecideBeforeNavigate(base + "~VVVSEARCHVVVPCGITE3", state).showBackButton);
    const NavigationDecision next = DecideBeforeNavigate("about:blank", state);
    EXPECT_TRUE(next.showBackButton);
    EXPECT_FALSE(state.openedFromSearch);
    EXPECT_FALSE(DecideBeforeNavigate("about:blank", state).showBackButton);

    const NavigationDecision bad =
        DecideBeforeNavigate(base + "VVVSEARCHVVVSearchresult\\x1", state);
    EXPECT_TRUE(bad.cancel);
    EXPECT_FALSE(bad.error.isEmpty());
}

TEST(Navigation, AddressParts)
{
    EXPECT_EQ(AddressFilePart("/d/TEMP/91.html?search=1#SBCD"), "/d/TEMP/91.html");
    EXPECT_EQ(AddHighlightMarker("/d/91.html#SBCD"), "/d/91.html?search=1#SBCD");
    EXPECT_EQ(AddHighlightMarker("/d/91.html"), "/d/91.html?search=1");
}

TEST(Navigation, FinalisePageFile)
{
    QTemporaryDir dir;
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    auto read = [](const QString &path) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    const QString plain =
        write("p.html", "<meta charset=UTF-8>\r\n\r\n  \r\ncaf\xC3\xA9 \xE2\x82\xAC 5\r\n"
                        "bad \xC3\xA2\xE2\x82\xAC\xE2\x84\xA2 quote\r\n");
    ASSERT_TRUE(FinalisePageFile(plain));
    EXPECT_EQ(read(plain), "\xEF\xBB\xBF<meta charset=UTF-8>\r\ncaf\xC3\xA9 \xE2\x82\xAC 5\r\n"
                           "bad   quote\r\n");
    const QByteArray finished = read(plain);
    ASSERT_TRUE(FinalisePageFile(plain, [](const QString &) { return QString("changed"); }));
    EXPECT_EQ(read(plain), finished); // already finalised: untouched

    const QString menu = write("home.html", "<style>x</style>\r\n\r\nbody");
    ASSERT_TRUE(FinalisePageFile(menu));
    EXPECT_EQ(read(menu), "<style>x</style>\r\n\r\nbody"); // no charset=UTF-8: not rewritten

    const QString marked = write("m.html", "charset=UTF-8 pilot");
    ASSERT_TRUE(FinalisePageFile(marked, [](const QString &t) { return t.toUpper(); }));
    EXPECT_EQ(read(marked), "\xEF\xBB\xBF"
                            "CHARSET=UTF-8 PILOT\r\n");

    write("keep.bmp", "x");
    EXPECT_EQ(DeletePageFiles(dir.path()), 3);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.bmp"});
}

namespace {

// A content database with the sample-like FAR and the tree built from it.
class TreeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        session.setPageFolder(f.folder() + "/TEMP");
        QDir().mkpath(session.pageFolder());
        ASSERT_TRUE(session.openContentDatabase());
        const QString doc =
            "<CHAPTER><VOLUME>1</VOLUME><NUMBER>I</NUMBER><TITLE>Federal Aviation "
            "Administration, Department of Transportation</TITLE><PARTS>"
            "<PART><NUMBER>1</NUMBER><TITLE>Definitions</TITLE></PART>"
            "<PART><NUMBER>25</NUMBER><TITLE>Airworthiness standards</TITLE></PART>"
            "<PART><NUMBER>91</NUMBER><TITLE>General operating and flight rules</TITLE>"
            "<SECTION><NUMBER>91.3</NUMBER><TITLE>Responsibility.</TITLE><BODY>(a) First.\r\n"
            "(b) Second.</BODY></SECTION>"
            "<SECTION><NUMBER>91.5</NUMBER><TITLE>Running.</TITLE><BODY>Line one\r\nLine two"
            "</BODY></SECTION>"
            "<SECTION><NUMBER>91.7</NUMBER><TITLE>One line.</TITLE><BODY>Only text</BODY>"
            "</SECTION><SECTION><NUMBER>91.9</NUMBER><TITLE>Hidden.</TITLE><BODY>x</BODY>"
            "</SECTION></PART>"
            "<PART><NUMBER>199</NUMBER><TITLE>Last</TITLE></PART></PARTS></CHAPTER>";
        ASSERT_TRUE(ImportFAR(doc, session.database(), ui));
        ASSERT_TRUE(session.database().exec(
            "UPDATE [Section] SET Downloaded = 0 WHERE [Section] = '91.9'"));
        ASSERT_TRUE(session.database().exec(
            "INSERT INTO AIM_CONTENTS (ContentsID, ChapterNumber, Title, Description) VALUES "
            "(1, 4, 'Chapter 4', 'Air Traffic Control'), (2, 0, 'Annex', 'Unnumbered');"
            "INSERT INTO AIM_SECTIONS VALUES (1, 1, 1, 'Services'), (2, 2, 1, 'Loose');"
            "INSERT INTO AIM_TEXT VALUES (1, 1, 20, 'Transponder Operation', 't'),"
            " (2, 2, 1, 'Plain', 'p');"
            "INSERT INTO PCG (PCGTermIDm, Letter, Term) VALUES (1, 'A', 'ALPHA'), (2, 'B', "
            "'BRAVO'),"
            " (3, 'A', 'ABLE');"
            "INSERT INTO tblDefSources VALUES (1, 'Some Glossary (Agency)'), (2, 'Plain');"
            "INSERT INTO tblTerms VALUES (1, 'Wing'), (2, '7 Series'), (3, 'apron'), (4, 'Axle');"
            "INSERT INTO tblDefinitions (ID, SourceID, Definition) VALUES (1, 1, 'a'), (2, 1, 'b'),"
            " (3, 1, 'c'), (4, 2, 'd'), (5, 1, 'e');"
            "INSERT INTO tblTermsDefinitions (TermID, DefinitionID) VALUES (1, 1), (2, 2), (3, 3),"
            " (1, 4), (4, 5);"));
        BuildNavigationTree(session, tree, [this](int p) { progress << p; });
    }

    QStringList childKeys(const QString &key)
    {
        QStringList keys;
        if (NavNode *node = tree.findNodeByKey(key))
            for (const auto &child : node->children())
                keys << child->key;
        return keys;
    }

    RecordingInterface ui;
    ContentFixture f;
    Session session{f.folder(), ui};
    NavTree tree;
    QList<int> progress;
};

} // namespace

TEST_F(TreeFixture, BuildsEveryLevelWithKeysCaptionsAndTags)
{
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_FALSE(QFile::exists(session.errorLogPath()));
    QStringList roots;
    for (const auto &root : tree.roots())
        roots << root->key + "=" + root->caption;
    EXPECT_EQ(
        roots,
        (QStringList{"GOHOME=Welcome / Help / About", "FARTOP=Federal Aviation Regulations (FAR)",
                     "AIMTOP=Aeronautical Information Manual (AIM)",
                     "PCGTOP=Pilot / Controller Glossary (PCG)", "DEFTOP=Aviation Glossaries"}));
    const NavNode *chapter = tree.findNodeByKey("CB");
    ASSERT_TRUE(chapter);
    EXPECT_EQ(chapter->caption, "I Federal Aviation Administration, Department o.....");
    EXPECT_EQ(chapter->tag, "I Federal Aviation Administration, Department of Transportation");
    EXPECT_EQ(childKeys("CB"), (QStringList{"PB", "PC", "PD", "PE"}));
    EXPECT_EQ(childKeys("PD"), (QStringList{"SB", "SC", "SD"})); // 91.9 is not downloaded
    EXPECT_EQ(tree.findNodeByKey("SB")->caption, "91.3: Responsibility.");
    EXPECT_EQ(tree.findNodeByKey("AIMSECB")->caption, "4-1 Services");
    EXPECT_EQ(tree.findNodeByKey("AIMSSC1")->caption, "4-1-20 Transponder Operation");
    EXPECT_EQ(tree.findNodeByKey("AIMSECC")->caption, "Loose"); // chapter number 0
    EXPECT_EQ(tree.findNodeByKey("AIMSSC2")->tag, "Plain");
    EXPECT_EQ(childKeys("PCGTOP"), (QStringList{"PCGLETA", "PCGLETB"}));
    EXPECT_EQ(childKeys("PCGLETA"), (QStringList{"PCGITE3", "PCGITE1"})); // by term
    EXPECT_EQ(tree.findNodeByKey("DEFSOURCE1")->caption, "Some Glossary ");
    EXPECT_EQ(tree.findNodeByKey("DEFSOURCE1")->tag, "Some Glossary (Agency)");
    EXPECT_EQ(childKeys("DEFSOURCE1"), (QStringList{"DEFLET1-A", "DEFLET1-W", "DEFLET1-Other"}));
    EXPECT_EQ(childKeys("DEFLET1-A"), (QStringList{"DEFITE1-3", "DEFITE1-4"})); // apron, Axle
    EXPECT_EQ(childKeys("DEFSOURCE2"), (QStringList{"DEFLET2-W"}));
    // The chapter with four parts raises the progress by 1 (4th part) + 1 (chapter).
    EXPECT_EQ(progress.mid(0, 2), (QList<int>{21, 22}));
    EXPECT_TRUE(progress.contains(85) && progress.contains(90) && progress.endsWith(95));
}

TEST_F(TreeFixture, BreadcrumbOfASectionLinksEachAncestor)
{
    const QString html = BreadcrumbHTML(tree.findNodeByKey("SB"), session);
    EXPECT_TRUE(html.contains("<a href=\"~FARTOP\" style=\"font-size:13 pt\">Federal Aviation "
                              "Regulations (FAR)</a>"));
    EXPECT_TRUE(html.contains("<a href=\"~CB\" style=\"font-size:12 pt\">I Federal Aviation "
                              "Administration, Department of Transportation</a>"));
    EXPECT_TRUE(html.contains("<a href=\"~PD\" style=\"font-size:11 pt\">91 General"));
    EXPECT_TRUE(html.contains("<span style=\"font-size:10 pt\">91.3: Responsibility.</span>"));
    EXPECT_TRUE(html.contains(
        "src=\"" +
        QUrl::fromLocalFile(session.pageFolder() + "/nav_home.bmp").toString(QUrl::FullyEncoded)));
    EXPECT_TRUE(html.endsWith("<div style='display:none'>{{{ENDOFBREADCRUMB}}}</div>"));
    const QString root = BreadcrumbHTML(tree.findNodeByKey("FARTOP"), session);
    EXPECT_EQ(root.count("<tr>"), 2); // the outer row and the root's row
    EXPECT_TRUE(root.contains("<span style=\"font-size:13 pt\">Federal Aviation Regulations "
                              "(FAR)</span></td></tr>"));
}

TEST_F(TreeFixture, DispatcherWritesFarPagesAndSaysWhatToShow)
{
    Dispatcher dispatcher(session, tree);
    ReadingOptions options;
    auto read = [](const QString &path) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    };

    DispatchOutcome top = dispatcher.dispatch(tree.findNodeByKey("FARTOP"), options);
    ASSERT_TRUE(top.error.isEmpty()) << top.error.toStdString();
    EXPECT_EQ(top.tabCaption, "Federal Aviation...");
    EXPECT_EQ(top.address, session.pageFolder() + "/Federal Aviation Regulations (FAR).html");
    EXPECT_TRUE(
        read(top.address)
            .contains("<A HREF=\"~CB\">Volume I - Federal Aviation Administration, Department of "
                      "Transportation (Parts 1 to 199)</A>"));
    EXPECT_TRUE(read(top.address).contains("<font face='Verdana' size='1'>"));
    {
        // Written finished: UTF-8 with its mark, no blank lines.
        QFile file(top.address);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF<HTML>"));
        EXPECT_FALSE(bytes.contains("\r\n\r\n"));
    }

    const DispatchOutcome chapter = dispatcher.dispatch(tree.findNodeByKey("CB"), options);
    EXPECT_TRUE(read(chapter.address)
                    .contains("<LI><A HREF=\"~GETPPPD\">Part 91</A> - General "
                              "operating and flight rules"));

    // The part page: labelled paragraphs get running anchors, running text a block.
    const NavNode *part = tree.findNodeByKey("PD");
    const DispatchOutcome partPage = dispatcher.dispatch(tree.findNodeByKey("PD"), options);
    EXPECT_EQ(partPage.address, session.pageFolder() + "/91.html");
    const QString html = read(partPage.address);
    const int i = part->index();
    EXPECT_TRUE(html.contains(QString("<P><A Name='SB'></A><Center><B>91.3&nbsp;&nbsp;"
                                      "Responsibility.</B></Center><P><P><A Name='%1'>(a) First."
                                      "<P><P><A Name='%2'>(b) Second.<P><P>")
                                  .arg(i + 2)
                                  .arg(i + 3)));
    EXPECT_TRUE(html.contains("<div style='line-height:1.5'>Line one\r\nLine two</div>"));
    EXPECT_TRUE(html.contains("</B></Center><P>Only text<P>"));
    EXPECT_FALSE(html.contains("Hidden."));
    EXPECT_EQ(dispatcher.bookmarkNode(), part);

    // A section alone, then in bookmark mode its part page at the section's anchor.
    const DispatchOutcome section = dispatcher.dispatch(tree.findNodeByKey("SC"), options);
    EXPECT_EQ(section.address, session.pageFolder() + "/SC.html");
    EXPECT_TRUE(read(section.address).contains("<P>Line one<P>Line two<P>"));
    options.bookmarkMode = true;
    const DispatchOutcome bookmark = dispatcher.dispatch(tree.findNodeByKey("SC"), options);
    EXPECT_EQ(bookmark.address, session.pageFolder() + "/91.html#SC");
    EXPECT_EQ(dispatcher.bookmarkNode(), tree.findNodeByKey("SC"));
    EXPECT_TRUE(read(session.pageFolder() + "/91.html")
                    .contains("<span style=\"font-size:10 pt\">91.5: "
                              "Running.</span>"));

    const DispatchOutcome home = dispatcher.dispatch(tree.findNodeByKey("GOHOME"), options);
    EXPECT_TRUE(home.show && home.direct);
    EXPECT_EQ(home.tabCaption, "Welcome / Help...");
}

TEST_F(TreeFixture, DispatcherFailuresBecomeMessages)
{
    Dispatcher dispatcher(session, tree);
    const ReadingOptions options;
    const DispatchOutcome none = dispatcher.dispatch(nullptr, options);
    EXPECT_EQ(none.error, "Error 91 (Object variable or With block variable not set) on line 20 "
                          "in Sub tvwSec_NodeClick of Form frmParse");
    EXPECT_FALSE(none.setCaption);

    NavNode *orphan = tree.addNode(nullptr, "SJJJ", "99.9: Gone");
    const DispatchOutcome missing = dispatcher.dispatch(orphan, options);
    EXPECT_TRUE(missing.setCaption);
    EXPECT_FALSE(missing.show);
    EXPECT_TRUE(missing.error.startsWith("Error 3021 ("));

    NavNode *noDash = tree.addNode(nullptr, "DEFLET12", "Odd");
    const DispatchOutcome quiet = dispatcher.dispatch(noDash, options);
    EXPECT_TRUE(quiet.error.isEmpty());
    EXPECT_FALSE(quiet.show);
    EXPECT_EQ(quiet.tabCaption, "Odd");
}

TEST(TreeBuilder, LoaderFailuresGoToTheErrorLog)
{
    RecordingInterface ui;
    ContentFixture f;
    Session session(f.folder(), ui);
    ASSERT_TRUE(session.openContentDatabase());
    ASSERT_TRUE(f.db.exec("DROP TABLE AIM_CONTENTS; DROP TABLE PCG;"));
    NavTree tree;
    BuildNavigationTree(session, tree);
    EXPECT_TRUE(ui.messages.isEmpty());
    QFile log(session.errorLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains("Error loadAIMContent: no such table: AIM_CONTENTS"));
    EXPECT_TRUE(text.contains("Error Loading PCG Letters: no such table: PCG"));
    EXPECT_TRUE(tree.findNodeByKey("DEFTOP")); // the building went on

    // A failure outside the loaders stops the building with a message.
    ASSERT_TRUE(f.db.exec("DROP TABLE tblTerms"));
    NavTree partial;
    BuildNavigationTree(session, partial);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].text.endsWith("on line 0 in Sub loadChapter of Form frmParse"));
    EXPECT_TRUE(partial.findNodeByKey("DEFTOP"));
}
