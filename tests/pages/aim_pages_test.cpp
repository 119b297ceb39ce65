#include "options/reading_options.h"
#include "pages/aim_pages.h"
#include "pages/page_frame.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace kestrix;
using namespace kestrix::test;

namespace {

// Chapter 4 (id 7) with three sections; section 1 (id 40) holds 4-1-20 before 4-1-3 in
// storage order. Chapter 1 (id 8) is stored after it.
const char *kAim = R"sql(
INSERT INTO AIM_CONTENTS VALUES (7, 4, 'Chapter 4', 'Air Traffic Control');
INSERT INTO AIM_CONTENTS VALUES (8, 1, 'Chapter 1', 'Air Navigation');
INSERT INTO AIM_SECTIONS VALUES (41, 7, 2, 'Radio Communications');
INSERT INTO AIM_SECTIONS VALUES (40, 7, 1, 'Services Available to Pilots');
INSERT INTO AIM_SECTIONS VALUES (42, 7, 3, 'Airport Operations');
INSERT INTO AIM_SECTIONS VALUES (50, 8, 1, 'Navigation Aids');
INSERT INTO AIM_TEXT VALUES (100, 40, 20, 'Transponder Operation',
  '<p>See <a HREF="x.html">this</a> <img src="fig4-1-20.gif"></p>');
INSERT INTO AIM_TEXT VALUES (101, 40, 3, 'Flight Service', '<p>FSS</p>');
INSERT INTO AIM_TEXT VALUES (102, 41, 1, 'General', '<p>Radio</p>');
INSERT INTO AIM_TEXT VALUES (103, 42, 1, 'General', '<p>Airports</p>');
INSERT INTO AIM_TEXT VALUES (104, 50, 1, 'VOR', 'line one' || char(13,10) ||
  '<IMG SRC="../../../atpubs/aim/Chap1/vor_small.GIF" WIDTH=40>' || char(13,10) || 'end');
INSERT INTO AIM_TEXT VALUES (105, 50, 2, 'NDB', NULL);
)sql";

class AimPages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(f.db.exec(QString::fromUtf8(kAim)));
        options.fontName = QStringLiteral("Arial");
        options.fontSize = QStringLiteral("3");
    }
    // Any folder: the pages point the pictures at what they are given.
    QString folder() const { return QStringLiteral("/data/AIMIMAGES/"); }

    ContentFixture f;
    ReadingOptions options;
};

} // namespace

TEST_F(AimPages, ChaptersPageListsChaptersByNumberWithEncodedKeys)
{
    PageError error;
    const auto body = AimChaptersBody(f.db, &error);
    ASSERT_TRUE(body);
    EXPECT_EQ(
        *body,
        QStringList({"<UL TYPE=DISC>", "<LI><A HREF=\"~AIMCONI\">Chapter 1</A> - Air Navigation",
                     "<LI><A HREF=\"~AIMCONH\">Chapter 4</A> - Air Traffic Control", "</UL>"}));
}

TEST_F(AimPages, ChapterPageShowsEachSectionHeadingFollowedByItsSubsections)
{
    PageError error;
    const auto body = AimChapterBody(f.db, 7, options, folder(), &error);
    ASSERT_TRUE(body);
    ASSERT_EQ(body->size(), 6);
    EXPECT_EQ(body->at(0), "<B>Section 4 - 1 - Services Available to Pilots</B>");
    EXPECT_EQ(body->at(2), "<B>Section 4 - 2 - Radio Communications</B>");
    EXPECT_EQ(body->at(4), "<B>Section 4 - 3 - Airport Operations</B>");

    // Subsections in number order, each a block in its own font; stored text rewritten.
    const QString font = "<div class='kx-section'><font face='Arial' size='3'>";
    const QString end = "</B></font></div>";
    EXPECT_EQ(body->at(1), font + "<P><B>4-1-3 - Flight Service</B><P><p>FSS</p>" + end + font +
                               "<P><B>4-1-20 - Transponder Operation</B><P>"
                               "<p>See <a DEADTAG=\"x.html\">this</a> <img src=\"" +
                               folder() + "fig4-1-20.gif\"></p>" + end);
    EXPECT_EQ(body->at(5), font + "<P><B>4-3-1 - General</B><P><p>Airports</p>" + end);
}

TEST_F(AimPages, SectionPageIsItsBlocksAndEmptyForMissingSection)
{
    PageError error;
    const auto body = AimSectionBody(f.db, 41, options, folder(), &error);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, QStringList({"<div class='kx-section'><font face='Arial' size='3'><P><B>4-2-1 "
                                  "- General</B><P><p>Radio</p></B></font></div>"}));

    const auto missing = AimSectionBody(f.db, 999, options, folder(), &error);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->isEmpty());
}

TEST_F(AimPages, SubsectionPageRewritesEachStoredLine)
{
    PageError error;
    const auto body = AimSubsectionBody(f.db, 104, folder(), &error);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, QStringList({"line one", "<IMG SRC=\"" + folder() + "vor.gif\" 40>", "end"}));
}

TEST_F(AimPages, SubsectionPageFailsForMissingRowOrText)
{
    PageError error;
    EXPECT_FALSE(AimSubsectionBody(f.db, 999, folder(), &error));
    EXPECT_EQ(error.number, 3021);
    error = {};
    EXPECT_FALSE(AimSubsectionBody(f.db, 105, folder(), &error));
    EXPECT_NE(error.number, 0);
}

TEST(FixContentHtml, RewritesStoredHtml)
{
    const QString dir = "kestrix:/picture/aim/";
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        // Links in any letter case, even outside tags, lose their attribute name.
        {"<a href=\"a\">x</a><A HREF='b'>y</A> HrEf", "<a DEADTAG=\"a\">x</a><A DEADTAG='b'>y</A> "
                                                      "DEADTAG"},
        // A thumbnail of a chapter folder becomes the full picture in the picture folder.
        {"<img src=\"../../../atpubs/aim/Chap4/fig4-1-1_small.GIF\">",
         "<img src=\"kestrix:/picture/aim/fig4-1-1.gif\">"},
        {"<img src=\"../../../ATPUBS/AIM/chap10/f.gif\">", "<img src=\"kestrix:/picture/aim/f.gif\">"},
        // A bare picture name is pointed at the folder; the attribute name is written in lower
        // case.
        {"<IMG SRC=\"fig1.png\"><img src=\"1.png\">",
         "<IMG src=\"kestrix:/picture/aim/fig1.png\"><img src=\"kestrix:/picture/aim/1.png\">"},
        // Once any reference points into the folder, bare names are left alone.
        {"<img src=\"a.png\"><img src=\"/x/AIMIMAGES/b.png\">",
         "<img src=\"a.png\"><img src=\"/x/AIMIMAGES/b.png\">"},
        {"<img src=\"a.png\"><img src=\"kestrix:/picture/aim/b.png\">",
         "<img src=\"a.png\"><img src=\"kestrix:/picture/aim/b.png\">"},
        // References that do not start with a letter are no reason to rewrite.
        {"<img src=\"1.png\">", "<img src=\"1.png\">"},
        // Size attribute names vanish everywhere.
        {"<img src=\"/AIMIMAGES/x.gif\" WIDTH=100 height =50> width= HEIGHT=",
         "<img src=\"/AIMIMAGES/x.gif\" 100 50>  "},
        // Only the remains of a UTF-8 no-break space lose their letter.
        {QStringLiteral(u"a\u00C2\u00A0b \u00C2ge"), QStringLiteral(u"a \u00A0b \u00C2ge")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FixContentHtml(c.in, dir), c.out) << c.in.toStdString();
}

TEST(FixContentHtml, PrefixesBareNamesOnlyOnceWhateverTheFolder)
{
    EXPECT_EQ(FixContentHtml("<img src=\"a.png\"><img src=\"b.png\">", "pics/"),
              "<img src=\"pics/a.png\"><img src=\"pics/b.png\">");
}
