/*
 * Checks the anchors and levels given to labelled paragraph lines, and the citation links and
 * indentation in pages served from a small imported FAR. ParagraphAnchors is fed one line at a
 * time and keeps the chain of open labels, so each anchor depends on the lines before it. The
 * fixture imports parts 1, 43, 61 and 91 through ImportFAR, adds one AIM paragraph, builds the
 * navigation tree and renders nodes through PageService; links are made when a page is served, and
 * the stored bodies stay unchanged.
 */
#include "app/session.h"
#include "navigation/nav_tree.h"
#include "navigation/paragraph_labels.h"
#include "navigation/tree_builder.h"
#include "options/reading_options.h"
#include "pages/citation_links.h"
#include "pages/page_service.h"
#include "store/content_database.h"
#include "store/database.h"
#include "support/test_support.h"
#include "updates/far_import.h"

#include <gtest/gtest.h>

using namespace kestrix;
using namespace kestrix::test;

TEST(ParagraphLevels, EachLabelHasTheLevelOfTheOfficialText)
{
    // The lines are given in order to one ParagraphAnchors: each level adds one label to the chain
    // and a sibling replaces the last one, e.g. '(ii)' after '(i)' at level 5 turns p-a-1-i-A-1-i
    // into p-a-1-i-A-1-ii.
    const struct
    {
        const char *line;
        const char *anchor;
        int level;
    } lines[] = {
        {"(a) First.", "p-a", 0},
        {"(1) One.", "p-a-1", 1},
        {"(i) Roman.", "p-a-1-i", 2},
        {"(A) Upper.", "p-a-1-i-A", 3},
        {"(<i>1</i>) Italic number.", "p-a-1-i-A-1", 4},
        {"<i>(i)</i> Italic roman.", "p-a-1-i-A-1-i", 5},
        {"<i>(ii)</i> Italic roman two.", "p-a-1-i-A-1-ii", 5},
        {"(<i>2</i>) <i>Heading.</i> Italic number two.", "p-a-1-i-A-2", 4},
        {"(B) Upper again.", "p-a-1-i-B", 3},
        {"<i>(2)</i> Italic the other way.", "p-a-1-i-B-2", 4},
        {"<i>Term</i> means a definition.", "", 4},
        {"(b)(1) Chained.", "p-b-1", 1},
        {"(c) Back to the top.", "p-c", 0},
    };
    ParagraphAnchors anchors;
    // A line without a label gives an empty anchor and keeps the level of the line before;
    // '(b)(1)' opens two levels at once and returns only the deeper anchor.
    for (const auto &c : lines) {
        EXPECT_EQ(anchors.next(c.line), c.anchor) << c.line;
        EXPECT_EQ(anchors.level(), c.level) << c.line;
    }
    // A definitions list never starts a level of its own.
    ParagraphAnchors definitions;
    // A fresh object, with no paragraph open yet, treats an italic number as no label.
    EXPECT_EQ(definitions.next("<i>(1)</i> before any paragraph"), "");
}

namespace {

// Part 91 whose sections cite each other and the rest of the data: part 1, an appendix of
// part 43, an SFAR of part 61 and an AIM paragraph.
class ServedTextFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Opens the content database in the fixture's folder; the import below writes into it.
        ASSERT_TRUE(session.openContentDatabase());
        const QString doc =
            "<CHAPTER><VOLUME>1</VOLUME><NUMBER>I</NUMBER><TITLE>Federal Aviation "
            "Administration</TITLE><PARTS>"
            "<PART><NUMBER>1</NUMBER><TITLE>Definitions</TITLE>"
            "<SECTION><NUMBER>1.1</NUMBER><TITLE>General definitions.</TITLE><BODY>"
            "<i>Pilot</i> means a person.\r\n<i>(1)</i> Not a paragraph.</BODY></SECTION></PART>"
            "<PART><NUMBER>43</NUMBER><TITLE>Maintenance</TITLE>"
            "<SECTION><NUMBER>Appendix F to Part 43</NUMBER><TITLE>Tests.</TITLE><BODY>x"
            "</BODY></SECTION></PART>"
            "<PART><NUMBER>61</NUMBER><TITLE>Certification</TITLE>"
            "<SECTION><NUMBER>SFAR No. 73</NUMBER><TITLE>Robinson.</TITLE><BODY>x</BODY>"
            "</SECTION></PART>"
            "<PART><NUMBER>91</NUMBER><TITLE>General operating and flight rules</TITLE>"
            "<SECTION><NUMBER>91.3</NUMBER><TITLE>Responsibility.</TITLE><BODY>"
            "(a) See § 91.5, §§ 91.7 and 91.5(b)(1), and §91.7(a).\r\n"
            "(b) See part 1, parts 61 and 91, part 91 or 61 and 1 more, appendix F of part 43, 14 "
            "CFR 91.7, SFAR No. 73, paragraph 4-1-20 "
            "and AIM 4-1-20.\r\n"
            "(1) Not: § 91.99, part 77, 49 CFR part 91, AIM 9-9-9.\r\n"
            "(i) Roman.\r\n(A) Upper.\r\n(<i>1</i>) Italic.</BODY></SECTION>"
            "<SECTION><NUMBER>91.5</NUMBER><TITLE>Running.</TITLE><BODY>(a) Top.\r\n"
            "(b) Second.\r\n(1) Under b.</BODY></SECTION>"
            "<SECTION><NUMBER>91.7</NUMBER><TITLE>Plain.</TITLE><BODY>(a) Text</BODY>"
            "</SECTION></PART></PARTS></CHAPTER>";
        // Messages from the import go to ui; the body of 91.3 holds every citation form the link
        // test looks for, plus a line of citations that must stay plain.
        ASSERT_TRUE(ImportFAR(doc, session.database(), ui));
        // One AIM paragraph, chapter 4, section 1, subsection 20, whose text cites two sections
        // and itself and already holds a link with an external target.
        ASSERT_TRUE(session.database().exec(
            "INSERT INTO AIM_CONTENTS (ContentsID, ChapterNumber, Title, Description) VALUES "
            "(1, 4, 'Chapter 4', 'Air Traffic Control');"
            "INSERT INTO AIM_SECTIONS VALUES (1, 1, 1, 'Services');"
            "INSERT INTO AIM_TEXT VALUES (7, 1, 20, 'Transponder Operation', "
            "'<p>Squawk as § 91.5 and 14 CFR Section 91.7 say; see paragraph 4-1-20 and "
            "<a href=\"https://example.org\">§ 91.7</a>.</p>');"));
        // Both callbacks do nothing; an empty string from the build means it succeeded.
        ASSERT_EQ(BuildNavigationTree(
                      session.database(), tree, [](int) {}, [](const QString &) {}),
                  QString());
    }

    // A section's node key is 'S' followed by its PID through EncodeKeyNumber; a number with no
    // section gives an empty key.
    QString key(const QString &section)
    {
        Statement q(session.database(), "SELECT PID FROM [Section] WHERE [Section] = ?");
        q.bind(1, section);
        return q.next() ? "S" + EncodeKeyNumber(q.integer(0)) : QString();
    }

    // Renders a node page with default options and returns its HTML; a failed render is reported
    // as a test failure but its text is still returned.
    QString served(const QString &nodeKey)
    {
        PageAddress address;
        address.kind = PageAddress::Kind::Node;
        address.key = nodeKey;
        const PageOutcome page = pages.render(address, ReadingOptions());
        EXPECT_TRUE(page.ok()) << page.error.toStdString();
        return QString::fromUtf8(page.page.html);
    }

    RecordingInterface ui;
    ContentFixture f;
    Session session{f.folder()};
    NavTree tree;
    // Declared after session and tree, so both are constructed before it is built from them.
    PageService pages{session.database(), tree, session.aimImagesFolder()};
};

} // namespace

TEST_F(ServedTextFixture, CitationsOfWhatExistsBecomeLinks)
{
    const QString page = served(key("91.3"));
    const QString s5 = "~" + key("91.5");
    const QString s7 = "~" + key("91.7");
    Statement part(session.database(), "SELECT PID FROM Part WHERE Part = '1'");
    ASSERT_TRUE(part.next());
    const QString p1 = "~P" + EncodeKeyNumber(part.integer(0));
    // Link code of a part, made from its PID the same way as p1.
    const auto partCode = [this](const QString &number) {
        Statement q(session.database(), "SELECT PID FROM Part WHERE Part = ?");
        q.bind(1, number);
        return q.next() ? "~P" + EncodeKeyNumber(q.integer(0)) : QString();
    };
    const QString p61 = partCode("61");
    const QString p91 = partCode("91");
    const struct
    {
        QString link;
    } links[] = {
        {"<a href=\"" + s5 + "\">§ 91.5</a>"},
        // Each number of a run, the paragraph opened at its anchor.
        {"<a href=\"" + s7 + "\">§§ 91.7</a> and <a href=\"" + s5 + "#p-b-1\">91.5(b)(1)</a>"},
        {"<a href=\"" + s7 + "#p-a\">§91.7(a)</a>"},
        {"<a href=\"" + p1 + "\">part 1</a>"},
        // Each part of a run; a lone digit after it is no part.
        {"<a href=\"" + p61 + "\">parts 61</a> and <a href=\"" + p91 + "\">91</a>"},
        {"<a href=\"" + p91 + "\">part 91</a> or <a href=\"" + p61 + "\">61</a> and 1 more"},
        {"<a href=\"~" + key("Appendix F to Part 43") + "\">appendix F of part 43</a>"},
        {"<a href=\"" + s7 + "\">14 CFR 91.7</a>"},
        {"<a href=\"~" + key("SFAR No. 73") + "\">SFAR No. 73</a>"},
        {"<a href=\"~AIMSSC7\">paragraph 4-1-20</a>"},
        {"<a href=\"~AIMSSC7\">AIM 4-1-20</a>"},
    };
    // Each expected link is looked for as a substring of the served page of 91.3.
    for (const auto &c : links)
        EXPECT_TRUE(page.contains(c.link)) << c.link.toStdString();
    // Nothing that does not exist, nothing of another title, no link inside a link.
    EXPECT_TRUE(page.contains("Not: § 91.99, part 77, 49 CFR part 91, AIM 9-9-9."));
    // Every link is one the reader follows to its page.
    for (const QString &code : {s5, s7, p1, QString("~AIMSSC7")})
        EXPECT_FALSE(DecideLinkCode(code).key.isEmpty()) << code.toStdString();

    // The stored text stays as it was.
    Statement body(session.database(), "SELECT Body FROM [Section] WHERE [Section] = '91.3'");
    ASSERT_TRUE(body.next());
    // Links exist only in the served page: the stored body holds no internal link.
    EXPECT_FALSE(body.text(0).contains("href=\"~"));

    // The AIM paragraph and the part page link the same way.
    const QString aim = served("AIMSSC7");
    EXPECT_TRUE(aim.contains("<a href=\"" + s5 + "\">§ 91.5</a>"));
    EXPECT_TRUE(aim.contains("<a href=\"" + s7 + "\">14 CFR Section 91.7</a>"));
    // Inside the AIM page, plain citations are linked while the text of the existing anchor keeps
    // its external target.
    EXPECT_TRUE(aim.contains("https://example.org\">§ 91.7</a>")) << aim.toStdString();
    Statement part91(session.database(), "SELECT PID FROM Part WHERE Part = '91'");
    ASSERT_TRUE(part91.next());
    // A part page serves its sections' bodies, so the citation in 91.3 is linked there as well.
    EXPECT_TRUE(served("P" + EncodeKeyNumber(part91.integer(0)))
                    .contains("<a href=\"" + s5 + "\">§ 91.5</a>"));
    // A heading names its own page: it stays plain.
    EXPECT_TRUE(
        served(key("Appendix F to Part 43"))
            .contains(
                "<Center role=heading aria-level=2><B>Appendix F to Part 43&nbsp;&nbsp;Tests.</B>"
                "</Center>"));
}

TEST_F(ServedTextFixture, ParagraphLevelsAreIndentedOnSectionAndPartPages)
{
    // Levels become CSS classes: level 0 has no class and level n has kx-ln, and the page carries
    // the margin rule of each class.
    const QString section = served(key("91.3"));
    EXPECT_TRUE(section.contains("<P id='p-a'><A Name='p-a'></A>(a) See"));
    EXPECT_TRUE(section.contains("<P class='kx-l1' id='p-b-1'><A Name='p-b-1'></A>(1) Not:"));
    EXPECT_TRUE(section.contains("<P class='kx-l2' id='p-b-1-i'><A Name='p-b-1-i'></A>(i) Roman."));
    EXPECT_TRUE(
        section.contains("<P class='kx-l3' id='p-b-1-i-A'><A Name='p-b-1-i-A'></A>(A) Upper."));
    EXPECT_TRUE(
        section.contains("<P class='kx-l4' id='p-b-1-i-A-1'><A Name='p-b-1-i-A-1'></A>(<i>1</i>)"));
    EXPECT_TRUE(section.contains(".kx-l1{margin-left:2em}"));
    // A definitions list stays flush.
    EXPECT_TRUE(served(key("1.1")).contains("<P><i>(1)</i> Not a paragraph."));

    Statement part91(session.database(), "SELECT PID FROM Part WHERE Part = '91'");
    ASSERT_TRUE(part91.next());
    const QString part = served("P" + EncodeKeyNumber(part91.integer(0)));
    // On the part page the paragraphs carry the level classes but no id attribute; the '(1)' under
    // (b) of 91.5 is followed directly by the next paragraph tag.
    EXPECT_TRUE(part.contains("<P class='kx-l1'><A Name=")) << part.toStdString();
    EXPECT_TRUE(part.contains(">(1) Under b.<P>"));
}
