/*
 * Checks the glossary pages against a small PCG table loaded into the fixture's database: the
 * block rendered for one term, the trimmed term name, the page listing the letters, the page for
 * one letter and the page for one term. SetUp runs the inserts and sets the reading options to
 * Arial size 2 before each test, so every rendered block is expected to begin with the matching
 * font tag. Each row is chosen to exercise one rule: absent, zero and unknown SEE ids, blank and
 * padded further references, typographic quotes, a lowercase letter and a padded term name.
 */
#include "options/reading_options.h"
#include "pages/pcg_pages.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace kestrix;
using namespace kestrix::test;

namespace {

// Row 3 has SEE ids 0, 99 (no such term) and NULL; row 4 fills SEE columns 2 and 5, the AIM flag
// and three further references, one blank and one padded; row 5 stores its letter in lower case
// and uses curly quotes; row 6 has a padded name and is the term row 4 links to first.
const char *kPcg = R"sql(
INSERT INTO PCG (PCGTermIDm, Letter, Term, Definition) VALUES (1, 'A', 'ABEAM', 'Abeam def.');
INSERT INTO PCG (PCGTermIDm, Letter, Term, Definition, ReferToAIM)
  VALUES (2, 'A', 'ACROBATIC FLIGHT', 'Acro def.', 1);
INSERT INTO PCG (PCGTermIDm, Letter, Term, Definition, SEEID1, SEEID2, SEEID3)
  VALUES (3, 'A', 'ADF', 'ADF def.', 0, 99, NULL);
INSERT INTO PCG (PCGTermIDm, Letter, Term, Definition, SEEID2, SEEID5, ReferToAIM, ReferToEtc1,
  ReferToEtc2, ReferToEtc3)
  VALUES (4, 'B', 'BASE LEG', 'Base def.', 6, 1, 1, '   ', '  FAAO JO 7110.65 ', 'AC 90-66');
INSERT INTO PCG (PCGTermIDm, Letter, Term, Definition)
  VALUES (5, 'a', 'AFFIRMATIVE', 'Say “yes” to it.');
INSERT INTO PCG (PCGTermIDm, Letter, Term, Definition) VALUES (6, 'B', '  BRAKING ACTION ', 'x');
)sql";

class PcgPages : public ::testing::Test
{
protected:
    // Loads every row before any test runs; the font values fix the tag that every expected block
    // starts with.
    void SetUp() override
    {
        ASSERT_TRUE(f.db.exec(QString::fromUtf8(kPcg)));
        options.fontName = QStringLiteral("Arial");
        options.fontSize = QStringLiteral("2");
    }

    ContentFixture f;
    ReadingOptions options;
    // The font tag RenderPcgTerm is expected to put first, built from the same values SetUp gives
    // the options.
    const QString font = "<font face='Arial' size='2'>";
};

} // namespace

TEST_F(PcgPages, TermBlockListsOnlyPresentReferences)
{
    // Each case pairs a term id with the block expected after the font tag.
    const struct
    {
        qint64 id;
        QString block;
    } cases[] = {
        // No references at all: no list.
        {1, "<B>ABEAM</B> - Abeam def."},
        {2, "<B>ACROBATIC FLIGHT</B> - Acro def.<UL TYPE=\"DISC\"><LI>Refer to the AIM "
            "(Aeronautical Information Manual)</UL>"},
        // A zero or missing SEE id is absent; one naming no term links with an empty text.
        {3, "<B>ADF</B> - ADF def.<UL TYPE=\"DISC\"><LI>See <A HREF=\"~PCGITE99\"></A></UL>"},
        // SEE ids in column order, then the AIM, then the non-blank further references trimmed.
        {4, "<B>BASE LEG</B> - Base def.<UL TYPE=\"DISC\"><LI>See <A HREF=\"~PCGITE6\">BRAKING "
            "ACTION</A><LI>See <A HREF=\"~PCGITE1\">ABEAM</A><LI>Refer to the AIM (Aeronautical "
            "Information Manual)<LI>Refer to FAAO JO 7110.65<LI>Refer to AC 90-66</UL>"},
        // Typographic double quotes become plain ones.
        {5, "<B>AFFIRMATIVE</B> - Say \"yes\" to it."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RenderPcgTerm(f.db, c.id, options), font + c.block) << c.id;
    // An id with no row gives an empty string, not a bare font tag.
    EXPECT_EQ(RenderPcgTerm(f.db, 42, options), QString());
}

TEST_F(PcgPages, TermNameIsTrimmedOrEmpty)
{
    // Row 6 is stored with spaces around its name; id 42 has no row.
    EXPECT_EQ(PcgTermName(f.db, 6), "BRAKING ACTION");
    EXPECT_EQ(PcgTermName(f.db, 42), QString());
}

// Row 5 stores 'a' in lower case, yet the list has one A entry and one B entry, in letter order,
// wrapped in an opening and a closing list tag.
TEST_F(PcgPages, LettersPageListsEachLetterOnce)
{
    PageError error;
    const auto body = PcgLettersBody(f.db, &error);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, QStringList({"<UL TYPE=DISC>", "<LI><A HREF=\"~PCGLETA\">A Terms</A>",
                                  "<LI><A HREF=\"~PCGLETB\">B Terms</A>", "</UL>"}));
}

TEST_F(PcgPages, LetterPageWritesEveryTermBlockInTermOrder)
{
    PageError error;
    const auto body = PcgLetterBody(f.db, "A", options, &error);
    ASSERT_TRUE(body);
    // Four A terms, AFFIRMATIVE under 'a' among them, each give a paragraph tag and a block, so
    // eight entries; AFFIRMATIVE comes last in term order.
    ASSERT_EQ(body->size(), 8);
    const QStringList terms{"ABEAM", "ACROBATIC FLIGHT", "ADF", "AFFIRMATIVE"};
    for (int i = 0; i < terms.size(); ++i) {
        EXPECT_EQ(body->at(2 * i), "<P>");
        // Each term is a block in its own font.
        EXPECT_TRUE(body->at(2 * i + 1).startsWith("<div class='kx-section'>" + font + "<B>" +
                                                   terms[i] + "</B>"))
            << body->at(2 * i + 1).toStdString();
        EXPECT_TRUE(body->at(2 * i + 1).endsWith("</font></div>"));
    }
}

TEST_F(PcgPages, LetterWithApostropheFindsNothing)
{
    PageError error;
    // The letter is matched as a value: the quoted condition in it matches no row, so the body is
    // empty rather than a failure or every term.
    const auto body = PcgLetterBody(f.db, "A' OR '1'='1", options, &error);
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->isEmpty());
}

TEST_F(PcgPages, TermPageIsTheTermBlock)
{
    PageError error;
    // The term page body is the single block RenderPcgTerm makes for the same id and options.
    const auto body = PcgTermBody(f.db, 2, options, &error);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, QStringList{RenderPcgTerm(f.db, 2, options)});
}
