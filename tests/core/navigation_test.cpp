/*
 * Tests how keys, link codes and addresses are read, which navigations are allowed, how the
 * navigation tree is built from a content database, and how PageService turns tree keys into pages
 * and pictures. The free functions are checked from case tables. TreeFixture imports a small FAR
 * document with ImportFAR and adds AIM, PCG and glossary rows. It then builds the tree once with
 * BuildNavigationTree, recording progress values and sending log lines to the session's error log,
 * and the fixture tests read and render from that tree. The last tests drive the tree builder and
 * NavTree directly.
 */
#include "app/edition.h"
#include "app/session.h"
#include "navigation/link_vocabulary.h"
#include "navigation/nav_tree.h"
#include "navigation/page_address.h"
#include "navigation/tree_builder.h"
#include "options/reading_options.h"
#include "pages/page_frame.h"
#include "pages/page_service.h"
#include "support/test_support.h"
#include "updates/far_import.h"
#include "util/file_utils.h"
#include "util/text_utils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUrl>

using namespace kestrix;
using namespace kestrix::test;

TEST(Navigation, ShortenAtWord)
{
    // The cut falls at the first space at or after the limit. In "Welcome / Help / About" the
    // first space from index 10 is at 14, giving "Welcome / Help...". With no such space, as in
    // "91.3: Responsibility", whose only space is at 5, the text stays whole.
    EXPECT_EQ(ShortenAtWord("Welcome / Help / About", 10), "Welcome / Help...");
    EXPECT_EQ(ShortenAtWord("Transponders", 10), "Transponders");
    EXPECT_EQ(ShortenAtWord("Short text", 10), "Short text");
    EXPECT_EQ(ShortenAtWord("Extraordinarily long", 10), "Extraordinarily...");
    EXPECT_EQ(ShortenAtWord("91.3: Responsibility", 10), "91.3: Responsibility");
}

TEST(Navigation, GetYear)
{
    // The label changes at two points in the year. Up to 14 July it is the year alone; from 15
    // July to 14 December it adds the next year's last two digits; from 15 December it is the next
    // year. 2099 wraps to "2099-00".
    EXPECT_EQ(GetYear(QDate(2018, 7, 14)), "2018");
    EXPECT_EQ(GetYear(QDate(2018, 7, 15)), "2018-19");
    EXPECT_EQ(GetYear(QDate(2018, 12, 14)), "2018-19");
    EXPECT_EQ(GetYear(QDate(2018, 12, 15)), "2019");
    EXPECT_EQ(GetYear(QDate(2099, 7, 15)), "2099-00");
}

TEST(Navigation, ClassifyKeyFollowsTheVocabularyOrder)
{
    // Keys are matched case-sensitively by prefix, and the rest of the key is the argument, as
    // "DEFSOURCE3" gives 3. The one-letter FAR prefixes S, P and C would also match keys such as
    // PCGTOP, so these cases pass only if the longer prefixes are tried first. GOHOME must match
    // exactly, so GOHOMEX is none.
    const struct
    {
        const char *key;
        PageKind kind;
        const char *argument;
    } cases[] = {
        {"GOHOME", PageKind::Home, ""},
        {"GOHOMEX", PageKind::None, ""},
        {"UPDCHANGES", PageKind::UpdateChanges, ""},
        {"UPDDIFF3", PageKind::UpdateDiff, "3"},
        {"UPDHIST12", PageKind::UpdateHistory, "12"},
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
        // The argument is checked only for keys that are recognised.
        if (c.kind != PageKind::None) {
            EXPECT_EQ(match.argument, c.argument) << c.key;
        }
    }
}

TEST(Navigation, LinkCodesAreDecidedFromTheirAddress)
{
    // A link code is the text after a "~" that starts a path segment, or after the VVVSEARCHVVV
    // marker of a results page, which also sets fromSearch and the back button. GETPPP is stripped
    // to give a part key, so "~GETPPPJB" gives PJB. A search result number after a backslash,
    // slash or %5C becomes a section key with one letter per digit, 123 giving SBCD. Only URLs
    // with a code are cancelled.
    const struct
    {
        const char *url;
        bool cancel;
        const char *key;
        bool fromSearch;
    } cases[] = {
        {"kestrix:/node/~FARTOP", true, "FARTOP", false},
        {"kestrix:/node/~UPDCHANGES", true, "UPDCHANGES", false},
        {"kestrix:/node/~UPDHIST12", true, "UPDHIST12", false},
        {"kestrix:/results/0/VVVSEARCHVVV~UPDHIST5", true, "UPDHIST5", true},
        {"kestrix:/node/~GETPPPJB", true, "PJB", false},
        {"kestrix:/node/~PJB", true, "PJB", false},
        {"kestrix:/node/~CB", true, "CB", false},
        {"kestrix:/node/~PCGLETA", true, "PCGLETA", false},
        {"kestrix:/node/~PCGITE12", true, "PCGITE12", false},
        {"kestrix:/node/~DEFLET1-Other", true, "DEFLET1-Other", false},
        {"kestrix:/~GOHOME", true, "GOHOME", false},
        {"kestrix:/results/0/~VVVSEARCHVVVAIMSSC57", true, "AIMSSC57", true},
        {"kestrix:/results/0/VVVSEARCHVVV~PCGITE3", true, "PCGITE3", true},
        {"kestrix:/results/0/VVVSEARCHVVVSearchresult\\123", true, "SBCD", true},
        {"kestrix:/results/0/VVVSEARCHVVVSearchresult/123", true, "SBCD", true},
        {"kestrix:/results/0/VVVSEARCHVVVSearchresult%5C123", true, "SBCD", true},
        // Codes count only at the start of a segment: a key or term that holds "~P" is none.
        {"kestrix:/node/PCGITE~P12", false, "", false},
        {"kestrix:/node/SJBAC", false, "", false},
        {"kestrix:/results/0?q=~S1", false, "", false},
        {"file:///data/~S/x.html", false, "", false},
        {"kestrix:/node/~fartop", false, "", false},
        // A part code without a part number in its letters names no page: not followed.
        {"kestrix:/node/~GETPPP", true, "", false},
        {"kestrix:/node/~GETPPPPPPPPPPP", true, "", false},
        {"kestrix:/node/~GETPPPJB%20x", true, "", false},
        {"kestrix:/node/~GETPPP12", true, "", false},
        {"kestrix:/results/0/VVVSEARCHVVV~GETPPPZZ", true, "", true},
    };
    for (const auto &c : cases) {
        const QUrl url(QString::fromUtf8(c.url));
        const NavigationDecision decision = DecideLinkCode(LinkCodeOf(url));
        EXPECT_EQ(decision.cancel, c.cancel) << c.url;
        EXPECT_EQ(decision.key, c.key) << c.url;
        EXPECT_EQ(decision.fromSearch, c.fromSearch) << c.url;
        EXPECT_EQ(decision.showBackButton, c.fromSearch) << c.url;
        // No case in this table yields an error, even when the key is empty.
        EXPECT_TRUE(decision.error.isEmpty()) << c.url;
    }
    // A search result that is not all digits cancels and reports an error instead of giving a key.
    const NavigationDecision bad =
        DecideLinkCode(LinkCodeOf(QUrl("kestrix:/results/0/VVVSEARCHVVVSearchresult\\x1")));
    EXPECT_TRUE(bad.cancel);
    EXPECT_FALSE(bad.error.isEmpty());
}

TEST(Navigation, AddressesSayWhatTheyShow)
{
    // The third argument becomes the URL fragment.
    EXPECT_EQ(NodeAddress("SJBAC", {}, "p-b-1").toString(), "kestrix:/node/SJBAC#p-b-1");
    EXPECT_EQ(HomeAddress().toString(), "kestrix:/home");
    EXPECT_EQ(PictureAddress("aim", "fig4-1-1.png").toString(),
              "kestrix:/picture/aim/fig4-1-1.png");

    // Every kind comes back from its address as it went in, odd characters included.
    const QList<PageAddress> addresses{
        {PageAddress::Kind::Home},
        {PageAddress::Kind::Node, "SJBAC", {}, {}, 0, "p-b-1"},
        {PageAddress::Kind::Node, "SJBAC", "pilot's 100% & a+b #1 ?", {}, 0, {}},
        {PageAddress::Kind::Node, "DEFLET1-Other", "transponder", {}, 0, "x y"},
        {PageAddress::Kind::Results, {}, {}, "\"91.103\" & 50%_+x", 3, {}},
        {PageAddress::Kind::Picture, "glossary/12/a b.png"},
    };
    for (const PageAddress &address : addresses) {
        const QUrl url = AddressUrl(address);
        const std::optional<PageAddress> parsed = ParsePageAddress(QUrl(url.toString()));
        ASSERT_TRUE(parsed) << url.toString().toStdString();
        EXPECT_EQ(*parsed, address) << url.toString().toStdString();
    }
    // kestrix:/changes is an alias that parses to the UPDCHANGES key.
    const std::optional<PageAddress> changes = ParsePageAddress(QUrl("kestrix:/changes"));
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->key, "UPDCHANGES");
    // These do not parse: unknown paths, an empty or two-part node key, a non-numeric results
    // page, a link code in place of a key, and any other scheme or host.
    for (const char *other :
         {"kestrix:/nothing", "kestrix:/node/", "kestrix:/node/a/b", "kestrix:/results/x",
          "kestrix:/node/~S12", "file:///home", "http://kestrix/node/S"})
        EXPECT_FALSE(ParsePageAddress(QUrl(other))) << other;
}

TEST(Navigation, OnlyTheReadersOwnAddressesLoad)
{
    using R = NavigationRule;
    // A reader address loads when announced, or when clicked in the main frame, and a clicked "~"
    // code comes back as LinkCode. Outside schemes are handed out only when clicked. File,
    // javascript, data and about addresses are refused whether clicked or announced, and any
    // navigation neither clicked nor announced is refused.
    const struct
    {
        const char *url;
        bool clicked;
        bool announced;
        bool mainFrame;
        NavigationRule rule;
    } cases[] = {
        {"kestrix:/node/SJBAC", false, true, true, R::Accept},
        {"kestrix:/node/SJBAC#p-b-1", true, false, true, R::Accept},
        {"kestrix:/nothing/here", false, true, true, R::Accept}, // shows why there is no page
        {"kestrix:/node/~SJBAC", true, false, true, R::LinkCode},
        // A page cannot navigate by itself: a refresh to its own link code would loop.
        {"kestrix:/node/~SJBAC", false, false, true, R::Refuse},
        {"kestrix:/node/SJBAC", false, false, true, R::Refuse},
        {"kestrix:/node/SJBAC", true, false, false, R::Refuse}, // a frame of the content
        {"https://www.faa.gov/", true, false, true, R::External},
        {"mailto:help@example.org", true, false, true, R::External},
        {"http://127.0.0.1:8080/steal", false, false, true, R::Refuse},
        {"file:///etc/passwd", true, false, true, R::Refuse},
        {"file:///etc/passwd", false, true, true, R::Refuse},
        {"javascript:alert(1)//~X", true, false, true, R::Refuse},
        {"data:text/html,<b>x</b>", true, false, true, R::Refuse},
        {"about:blank", false, true, true, R::Refuse},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(JudgeNavigation(QUrl(c.url), c.clicked, c.announced, c.mainFrame), c.rule)
            << c.url << " clicked " << c.clicked << " announced " << c.announced;
    }
}

namespace {

// A content database with the sample-like FAR and the tree built from it.
class TreeFixture : public ::testing::Test
{
protected:
    // This runs before each TreeFixture test, so each test gets its own database and tree.
    void SetUp() override
    {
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
        // The FAR document has one chapter with four parts, and only part 91 holds sections.
        ASSERT_TRUE(ImportFAR(doc, session.database(), ui));
        // Marking 91.9 as not downloaded keeps it out of both the tree and the part page.
        ASSERT_TRUE(session.database().exec(
            "UPDATE [Section] SET Downloaded = 0 WHERE [Section] = '91.9'"));
        // Source 1 gets terms starting with W, with a digit, with lower-case a and with upper-case
        // A. Term 1 also has a definition from source 2, so it appears under both sources.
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
        // An empty string from BuildNavigationTree means success. The two callbacks collect
        // progress values and log lines.
        EXPECT_EQ(BuildNavigationTree(
                      session.database(), tree, [this](int p) { progress << p; },
                      [this](const QString &line) { session.logError(line); }),
                  QString());
    }

    // Lists the keys of a node's children in tree order, or nothing when the key is not in the
    // tree.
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
    // session is declared after f because it takes f's folder, and members are built in
    // declaration order.
    Session session{f.folder()};
    NavTree tree;
    // Every value passed to the progress callback, in order.
    QList<int> progress;
};

} // namespace

TEST_F(TreeFixture, BuildsEveryLevelWithKeysCaptionsAndTags)
{
    EXPECT_TRUE(ui.messages.isEmpty());
    // No error log file is written when every loader succeeds.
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
    // The caption is shortened with dots, while the tag keeps the full title.
    EXPECT_EQ(chapter->caption, "I Federal Aviation Administration, Department o.....");
    EXPECT_EQ(chapter->tag, "I Federal Aviation Administration, Department of Transportation");
    // Chapters, parts and sections are keyed by letters from B upward in order. So the first
    // chapter is CB, its four parts are PB to PE, and part 91, the third, is PD.
    EXPECT_EQ(childKeys("CB"), (QStringList{"PB", "PC", "PD", "PE"}));
    EXPECT_EQ(childKeys("PD"), (QStringList{"SB", "SC", "SD"})); // 91.9 is not downloaded
    EXPECT_EQ(tree.findNodeByKey("SB")->caption, "91.3: Responsibility.");
    EXPECT_EQ(tree.findNodeByKey("AIMSECB")->caption, "4-1 Services");
    // AIM captions join the chapter, section and text numbers: chapter 4, section 1 and number 20
    // give 4-1-20.
    EXPECT_EQ(tree.findNodeByKey("AIMSSC1")->caption, "4-1-20 Transponder Operation");
    EXPECT_EQ(tree.findNodeByKey("AIMSECC")->caption, "Loose"); // chapter number 0
    EXPECT_EQ(tree.findNodeByKey("AIMSSC2")->tag, "Plain");
    EXPECT_EQ(childKeys("PCGTOP"), (QStringList{"PCGLETA", "PCGLETB"}));
    EXPECT_EQ(childKeys("PCGLETA"), (QStringList{"PCGITE3", "PCGITE1"})); // by term
    // The source caption drops the parenthesised part and keeps the space before it.
    EXPECT_EQ(tree.findNodeByKey("DEFSOURCE1")->caption, "Some Glossary ");
    EXPECT_EQ(tree.findNodeByKey("DEFSOURCE1")->tag, "Some Glossary (Agency)");
    // Letters follow each term's first character without regard to case. "7 Series" falls under
    // Other, which is listed last.
    EXPECT_EQ(childKeys("DEFSOURCE1"), (QStringList{"DEFLET1-A", "DEFLET1-W", "DEFLET1-Other"}));
    EXPECT_EQ(childKeys("DEFLET1-A"), (QStringList{"DEFITE1-3", "DEFITE1-4"})); // apron, Axle
    // Source 2 holds only Wing's second definition, so it has the single letter W.
    EXPECT_EQ(childKeys("DEFSOURCE2"), (QStringList{"DEFLET2-W"}));
    // The chapter with four parts raises the progress by 1 (4th part) + 1 (chapter).
    EXPECT_EQ(progress.mid(0, 2), (QList<int>{21, 22}));
    // The later stages report fixed progress values, ending at 95.
    EXPECT_TRUE(progress.contains(85) && progress.contains(90) && progress.endsWith(95));
}

TEST_F(TreeFixture, BreadcrumbOfASectionLinksEachAncestor)
{
    // Each ancestor is a link whose font size drops one point per level, from 13 at the root, and
    // the node itself is a span at 10.
    const QString html = BreadcrumbHTML(tree.findNodeByKey("SB"));
    EXPECT_TRUE(html.contains("<a href=\"~FARTOP\" style=\"font-size:13 pt\">Federal Aviation "
                              "Regulations (FAR)</a>"));
    EXPECT_TRUE(html.contains("<a href=\"~CB\" style=\"font-size:12 pt\">I Federal Aviation "
                              "Administration, Department of Transportation</a>"));
    EXPECT_TRUE(html.contains("<a href=\"~PD\" style=\"font-size:11 pt\">91 General"));
    EXPECT_TRUE(html.contains("<span style=\"font-size:10 pt\">91.3: Responsibility.</span>"));
    EXPECT_TRUE(html.contains("src=\"kestrix:/picture/ui/nav_home.bmp\""));
    EXPECT_TRUE(html.endsWith("<div style='display:none'>{{{ENDOFBREADCRUMB}}}</div>"));
    const QString root = BreadcrumbHTML(tree.findNodeByKey("FARTOP"));
    EXPECT_EQ(root.count("<tr>"), 2); // the outer row and the root's row
    EXPECT_TRUE(root.contains("<span style=\"font-size:13 pt\">Federal Aviation Regulations "
                              "(FAR)</span></td></tr>"));
}

TEST_F(TreeFixture, PageServiceMakesFarPagesAndSaysWhatToShow)
{
    // aimImagesFolder is the folder the service reads AIM pictures from, as the picture test below
    // relies on.
    PageService pages(session.database(), tree, session.aimImagesFolder());
    ReadingOptions options;
    const auto node = [](const QString &key, const QString &mark = {}) {
        return PageAddress{PageAddress::Kind::Node, key, mark};
    };
    const auto html = [](const PageOutcome &outcome) {
        return QString::fromUtf8(outcome.page.html);
    };

    const PageOutcome top = pages.render(node("FARTOP"), options);
    ASSERT_TRUE(top.ok()) << top.error.toStdString();
    // Captions are shortened at ten characters: "Federal Aviation Regulations (FAR)" is cut at its
    // space at index 16.
    EXPECT_EQ(top.page.caption, "Federal Aviation...");
    EXPECT_EQ(top.page.treeKey, "FARTOP");
    EXPECT_EQ(top.page.address, QUrl("kestrix:/node/FARTOP"));
    // The volume link's range runs from the first part number to the last, 1 to 199.
    EXPECT_TRUE(html(top).contains(
        "<A HREF=\"~CB\">Volume I - Federal Aviation Administration, Department of "
        "Transportation (Parts 1 to 199)</A>"));
    EXPECT_TRUE(html(top).contains("<font face='Verdana' size='1'>"));
    EXPECT_TRUE(top.page.html.startsWith("<HTML>"));
    // No blank CR LF pairs remain in the page.
    EXPECT_FALSE(top.page.html.contains("\r\n\r\n"));

    const PageOutcome chapter = pages.render(node("CB"), options);
    // Chapter pages link to parts through GETPPP codes, which DecideLinkCode turns back into part
    // keys.
    EXPECT_TRUE(html(chapter).contains("<LI><A HREF=\"~GETPPPD\">Part 91</A> - General "
                                       "operating and flight rules"));

    // The part page: labelled paragraphs get running anchors, running text a block.
    const NavNode *part = tree.findNodeByKey("PD");
    const PageOutcome partPage = pages.render(node("PD"), options);
    EXPECT_EQ(partPage.page.address, QUrl("kestrix:/node/PD"));
    // Paragraph anchors are numbered from the part node's index, so the two labelled paragraphs of
    // 91.3 get index + 2 and index + 3.
    const int i = part->index();
    EXPECT_TRUE(
        html(partPage).contains(QString("<P><A Name='SB'></A><Center role=heading aria-level=2><B>91.3&nbsp;&nbsp;"
                                        "Responsibility.</B></Center><P><P><A Name='%1'>(a) First."
                                        "<P><P><A Name='%2'>(b) Second.<P><P>")
                                    .arg(i + 2)
                                    .arg(i + 3)));
    // A body without labelled paragraphs keeps its CR LF inside a line-height block, while a
    // single-line body is written bare.
    EXPECT_TRUE(html(partPage).contains("<div style='line-height:1.5'>Line one\r\nLine two</div>"));
    EXPECT_TRUE(html(partPage).contains("</B></Center><P>Only text<P>"));
    // 91.9 is not downloaded and is left out of the part page.
    EXPECT_FALSE(html(partPage).contains("Hidden."));

    // A section alone, then in bookmark mode its part page opened at the section, headed by
    // the section's breadcrumb.
    const PageOutcome section = pages.render(node("SC"), options);
    EXPECT_EQ(section.page.address, QUrl("kestrix:/node/SC"));
    // Shown alone, the section's lines become separate paragraphs.
    EXPECT_TRUE(html(section).contains("<P>Line one<P>Line two<P>"));
    options.bookmarkMode = true;
    const PageOutcome bookmark = pages.render(node("SC"), options);
    // In bookmark mode the address gains the section's key as its fragment, so the part page opens
    // there, while treeKey stays the section.
    EXPECT_EQ(bookmark.page.address, QUrl("kestrix:/node/SC#SC"));
    EXPECT_EQ(bookmark.page.treeKey, "SC");
    EXPECT_TRUE(html(bookmark).contains("<P><A Name='SB'></A>"));
    EXPECT_TRUE(html(bookmark).contains("<span style=\"font-size:10 pt\">91.5: Running.</span>"));
    options.bookmarkMode = false;

    // Marked pages: the term in the text, never in the markup; the mark stays in the address.
    const PageOutcome marked = pages.render(node("SB", "second"), options);
    // The mark "second" matches "Second" without regard to case and wraps only that word.
    EXPECT_TRUE(html(marked).contains("(b) <b>Second</b>.")) << html(marked).toStdString();
    EXPECT_EQ(marked.page.address, NodeAddress("SB", "second"));

    const PageOutcome home = pages.render(node("GOHOME"), options);
    ASSERT_TRUE(home.ok());
    EXPECT_EQ(home.page.address, HomeAddress());
    EXPECT_EQ(home.page.caption, "Welcome / Help...");
    // The GOHOME key and a default address give the same page.
    EXPECT_EQ(html(home), html(pages.render(PageAddress{}, options)));

    // The font name comes from a file the user may edit: it never becomes markup.
    options.fontName = "Verdana'><script>alert(1)</script>";
    const PageOutcome hostile = pages.render(node("SB"), options);
    EXPECT_FALSE(html(hostile).contains("<script>alert(1)"));
    // The name is HTML-escaped, quote included, so it cannot close the face attribute.
    EXPECT_TRUE(html(hostile).contains("<font face='Verdana&#39;&gt;&lt;script&gt;"));
}

TEST_F(TreeFixture, PageServiceFailuresAreValues)
{
    PageService pages(session.database(), tree, session.aimImagesFolder());
    const ReadingOptions options;
    // render also accepts a QUrl, which is parsed like an address.
    const PageOutcome unknown = pages.render(QUrl("kestrix:/node/NOSUCHKEY"), options);
    EXPECT_EQ(unknown.status, PageOutcome::Status::Failed);
    // A key that is missing from the tree fails with this message prefix.
    EXPECT_TRUE(unknown.error.startsWith("Error 91 (Object variable or With block variable not "
                                         "set"));
    EXPECT_TRUE(unknown.page.caption.isEmpty());
    const PageOutcome nowhere = pages.render(QUrl("kestrix:/no/such/page"), options);
    EXPECT_EQ(nowhere.status, PageOutcome::Status::Failed);
    EXPECT_TRUE(nowhere.error.contains("kestrix:/no/such/page"));
    EXPECT_TRUE(PageService::ErrorPage("<b>x</b>").contains("&lt;b&gt;x&lt;/b&gt;"));

    // This node is in the tree but has no row behind it. The render fails, yet the outcome still
    // carries the node's caption and key.
    tree.addNode(nullptr, "SJJJ", "99.9: Gone");
    const PageOutcome missing = pages.render(QUrl("kestrix:/node/SJJJ"), options);
    EXPECT_EQ(missing.status, PageOutcome::Status::Failed);
    EXPECT_EQ(missing.page.caption, "99.9: Gone");
    EXPECT_EQ(missing.page.treeKey, "SJJJ");
    EXPECT_TRUE(missing.error.startsWith("Error 3021 ("));

    // A glossary letter key without the source-dash-letter form gives Nothing, meaning no page and
    // no error.
    tree.addNode(nullptr, "DEFLET12", "Odd");
    const PageOutcome quiet = pages.render(QUrl("kestrix:/node/DEFLET12"), options);
    EXPECT_EQ(quiet.status, PageOutcome::Status::Nothing);
    EXPECT_TRUE(quiet.error.isEmpty());
    EXPECT_EQ(quiet.page.caption, "Odd");
}

TEST_F(TreeFixture, PicturesComeFromTheDataAndNeverFromElsewhere)
{
    // One file is written inside the AIM folder and one just outside it, so the test can show that
    // paths cannot reach the second.
    ASSERT_TRUE(QDir().mkpath(session.aimImagesFolder()));
    QFile figure(session.aimImagesFolder() + "/fig4-1-1.png");
    ASSERT_TRUE(figure.open(QIODevice::WriteOnly));
    figure.write("PNG");
    figure.close();
    QFile outside(f.folder() + "/secret.png");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("SECRET");
    outside.close();
    // Glossary pictures come from the Images table by ID, and row 8 has a file name without a
    // picture extension.
    ASSERT_TRUE(session.database().exec(
        "INSERT INTO Images (ID, ImageName, FileName, BinImage) VALUES (7, 'x', 'wing.gif', "
        "x'474946'), (8, 'y', 'page.html', x'3C62');"));

    PageService pages(session.database(), tree, session.aimImagesFolder());
    // The MIME type follows the file extension.
    const auto picture = pages.picture("aim/fig4-1-1.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->bytes, "PNG");
    EXPECT_EQ(picture->mimeType, "image/png");
    // For glossary pictures only the ID selects the row; the file name after it does not have to
    // match.
    const auto glossary = pages.picture("glossary/7/anything.gif");
    ASSERT_TRUE(glossary);
    EXPECT_EQ(glossary->bytes, "GIF");
    EXPECT_EQ(glossary->mimeType, "image/gif");
    // All of these are refused: parent-directory steps in any position, a missing file, a
    // non-picture file name, an unknown or non-numeric ID, the ui folder, which picture() does not
    // serve, and a path outside every folder.
    for (const char *path : {"aim/../secret.png", "aim/..", "aim/missing.png",
                             "aim/x/../../secret.png", "glossary/8/page.html", "glossary/99/x.gif",
                             "glossary/x/y.gif", "ui/nav_home.bmp", "../secret.png"})
        EXPECT_FALSE(pages.picture(path)) << path;
}

TEST(TreeBuilder, LoaderFailuresGoToTheErrorLog)
{
    ContentFixture f;
    Session session(f.folder());
    ASSERT_TRUE(session.openContentDatabase());
    // Dropping the AIM and PCG tables makes two of the loaders fail.
    ASSERT_TRUE(f.db.exec("DROP TABLE AIM_CONTENTS; DROP TABLE PCG;"));
    NavTree tree;
    QStringList log;
    const auto logLine = [&log](const QString &line) { log << line; };
    // Loader failures go to the log callback, and the build still returns an empty string.
    EXPECT_EQ(BuildNavigationTree(session.database(), tree, {}, logLine), QString());
    const QString text = log.join('\n');
    EXPECT_TRUE(text.contains("Error loadAIMContent: no such table: AIM_CONTENTS"));
    EXPECT_TRUE(text.contains("Error Loading PCG Letters: no such table: PCG"));
    EXPECT_TRUE(tree.findNodeByKey("DEFTOP")); // the building went on

    // A failure outside the loaders stops the building with its message.
    ASSERT_TRUE(f.db.exec("DROP TABLE tblTerms"));
    NavTree partial;
    EXPECT_TRUE(BuildNavigationTree(session.database(), partial, {}, logLine)
                    .endsWith("on line 0 in Sub loadChapter of Form frmParse"));
    EXPECT_TRUE(partial.findNodeByKey("DEFTOP"));
}

// A branch can be emptied and filled again: its old keys are free, the rest of the tree and
// the creation order of what stays are untouched.
TEST(NavTreeNodes, RemovingChildrenFreesTheirKeys)
{
    NavTree tree;
    // addNode with a null parent adds a root.
    NavNode *branch = tree.addNode(nullptr, "B", "Branch");
    NavNode *other = tree.addNode(nullptr, "O", "Other");
    NavNode *child = tree.addNode(branch, "B0", "first");
    tree.addNode(child, "B0x", "under the first");
    tree.addNode(branch, "B1", "second");
    ASSERT_EQ(tree.size(), 5);
    tree.removeChildren(branch);
    // Five nodes minus the three below branch, the grandchild included, leaves two.
    EXPECT_EQ(tree.size(), 2);
    EXPECT_EQ(branch->childCount(), 0);
    for (const char *key : {"B0", "B0x", "B1"})
        EXPECT_FALSE(tree.findNodeByKey(key)) << key;
    NavNode *again = tree.addNode(branch, "B0", "again");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->row(), 0);
    // index counts nodes in creation order from 1 and is not reused. branch was 1, other 2 and B1
    // 5, so the new node is 6 while other keeps 2. row is the node's position among its parent's
    // children.
    EXPECT_EQ(again->index(), 6);
    EXPECT_EQ(tree.findNodeByKey("O"), other);
    EXPECT_EQ(other->index(), 2);
}
