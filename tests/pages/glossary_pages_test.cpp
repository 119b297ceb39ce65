/*
 * Tests for the glossary page builders. The fixture fills a content database with two definition
 * sources, five terms, their definitions and two pictures. Each test calls one page function
 * (sources, letter groups of a source, a term of a source) with the fixture's database and error,
 * and compares the returned HTML lines. The temporary folder only lets a test show that building a
 * term page writes no file.
 */
#include "pages/glossary_pages.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

using namespace kestrix;
using namespace kestrix::test;

namespace {

// Source 1 has terms starting with A, a, b and 7 and (; source 2 defines "Apple" too.
const char *kGlossary = R"sql(
INSERT INTO tblDefSources VALUES (2, 'Helicopter Glossary (FAA-H-8083-21)');
INSERT INTO tblDefSources VALUES (1, 'Pilot Handbook (FAA-H-8083-25)');
INSERT INTO tblTerms VALUES (10, 'Apple');
INSERT INTO tblTerms VALUES (11, 'airfoil');
INSERT INTO tblTerms VALUES (12, 'bank');
INSERT INTO tblTerms VALUES (13, '737 rule');
INSERT INTO tblTerms VALUES (14, '(parenthesis)');
INSERT INTO tblDefinitions (ID, SourceID, Definition) VALUES
  (100, 1, 'A fruit {{GLOBALIMAGE12}} and {{GLOBALIMAGE13}}.'),
  (101, 2, 'A rotor fruit {{GLOBALIMAGE13}}.'),
  (102, 1, 'A wing.'), (103, 1, 'A turn.'), (104, 1, 'A rule.'), (105, 1, 'A mark.'),
  (106, 1, 'Second apple definition.');
INSERT INTO tblTermsDefinitions (TermID, DefinitionID) VALUES
  (10, 100), (10, 101), (11, 102), (12, 103), (13, 104), (14, 105), (10, 106);
INSERT INTO Images VALUES (12, 'Chart', 'chart.gif', X'4749460038000102');
INSERT INTO Images VALUES (13, 'Rotor', 'rotor.gif', X'01');
INSERT INTO tblImagesDefinitions (DefinitionID, ImageID, GlobalImageID) VALUES (100, 1, 12),
  (101, 1, 13);
)sql";

// Each test gets a fresh database with the glossary rows of kGlossary inserted. ASSERT_TRUE in
// SetUp stops the test if the folder or the insert fails.
class GlossaryPages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_pages.isValid());
        ASSERT_TRUE(f.db.exec(QString::fromUtf8(kGlossary)));
    }

    RecordingInterface ui;
    // Never written to by the page functions; the term page test checks that it stays empty.
    QTemporaryDir m_pages;
    ContentFixture f;
    PageError error;
};

} // namespace

// Source 1 comes first although it is inserted second and its name sorts after source 2's, so the
// list follows the source id.
TEST_F(GlossaryPages, SourcesPageSpacesEverySourceAfterTheFirst)
{
    const auto body = GlossarySourcesBody(f.db, &error);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, QStringList({"<UL TYPE=DISC>",
                                  "<LI><A HREF=\"~DEFSOURCE1\">Pilot Handbook (FAA-H-8083-25)"
                                  "</A></LI>",
                                  "<LI style='padding-top:8px'><A HREF=\"~DEFSOURCE2\">Helicopter "
                                  "Glossary (FAA-H-8083-21)</A></LI>",
                                  "</UL>"}));
}

// Only letters that have terms get a line: A (from 'Apple' and 'airfoil'), B, then Other for '737
// rule' and '(parenthesis)'.
TEST_F(GlossaryPages, SourcePageListsLettersWithOtherLast)
{
    const auto body = GlossarySourceBody(f.db, 1, &error);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, QStringList({"<UL TYPE=DISC>", "<LI><A HREF=\"~DEFLET1-A\">A Terms</A></LI>",
                                  "<LI><A HREF=\"~DEFLET1-B\">B Terms</A></LI>",
                                  "<LI><A HREF=\"~DEFLET1-Other\">Other Terms</A></LI>", "</UL>"}));
}

TEST_F(GlossaryPages, LetterPagesListTheTermsOfTheirGroup)
{
    // The expected line for one term of source 1, with its id in the link key.
    const auto item = [](qint64 id, const QString &term) {
        return QStringLiteral("<LI><A style='text-decoration:none' HREF=\"~DEFITE1-%1\">%2</A>"
                              "</LI>")
            .arg(QString::number(id), term);
    };
    const struct
    {
        QString group;
        QStringList terms;
    } cases[] = {
        {"A", {"<P>", item(11, "airfoil"), "<P>", item(10, "Apple")}},
        {"B", {"<P>", item(12, "bank")}},
        {"Other", {"<P>", item(14, "(parenthesis)"), "<P>", item(13, "737 rule")}},
        {"Q", {}},
    };
    // Case is folded in the grouping and the sort: 'airfoil' precedes 'Apple'. Apple has two
    // source 1 definitions but is listed once. Other sorts '(' before '7'. A group with no terms,
    // Q, still gets the list's opening and closing tags.
    for (const auto &c : cases) {
        const auto body = GlossaryLetterBody(f.db, 1, c.group, &error);
        ASSERT_TRUE(body) << c.group.toStdString();
        EXPECT_EQ(*body, QStringList{"<UL TYPE=DISC>"} + c.terms + QStringList{"</UL>"})
            << c.group.toStdString();
    }
}

// Definition 101 belongs to source 2, so only 100 and 106 of term 10 are shown, each followed by
// the source line.
TEST_F(GlossaryPages, TermPageShowsTheSourcesDefinitionsWithTheirPictures)
{
    const auto body = GlossaryTermBody(f.db, 1, 10, &error);
    ASSERT_TRUE(body);
    const QString source = "<p><div align=right style='font-size:7pt'>Source: Pilot Handbook "
                           "(FAA-H-8083-25)</div></p>";
    // Picture 13 belongs to the other source's definition: its placeholder here stays.
    EXPECT_EQ(*body, QStringList({"<p>A fruit <p><center><img src=\"kestrix:/picture/glossary/12/"
                                  "chart.gif\"></center></p> and {{GLOBALIMAGE13}}." +
                                      source,
                                  "<p>Second apple definition." + source}));
    // Nothing is written to show the page: the picture is served from the database.
    EXPECT_TRUE(QDir(m_pages.path()).isEmpty());
}

// Term 10 under source 2 yields only definition 101. Here picture 13 is linked, so its placeholder
// becomes an image.
TEST_F(GlossaryPages, TermPageOfTheOtherSourceShowsOnlyItsDefinition)
{
    const auto body = GlossaryTermBody(f.db, 2, 10, &error);
    ASSERT_TRUE(body);
    ASSERT_EQ(body->size(), 1);
    EXPECT_TRUE(body->at(0).startsWith("<p>A rotor fruit <p><center><img src=\"kestrix:/picture/"
                                       "glossary/13/"));
    EXPECT_TRUE(body->at(0).endsWith("Source: Helicopter Glossary (FAA-H-8083-21)</div></p>"));
}

// Picture 20's file name holds an ampersand and double quotes. It is attached to definition 102,
// which becomes only the placeholder.
TEST_F(GlossaryPages, PictureAddressCannotBreakOutOfItsAttribute)
{
    ASSERT_TRUE(f.db.exec("INSERT INTO Images VALUES (20, 'Odd', 'a&copy.\"b\".gif', X'02');"
                          "INSERT INTO tblImagesDefinitions (DefinitionID, ImageID, GlobalImageID) "
                          "VALUES (102, 2, 20);"
                          "UPDATE tblDefinitions SET Definition = '{{GLOBALIMAGE20}}' "
                          "WHERE ID = 102;"));
    const auto body = GlossaryTermBody(f.db, 1, 11, &error);
    ASSERT_TRUE(body);
    ASSERT_EQ(body->size(), 1);
    const QString line = body->at(0);
    // Skips the five characters of src=" to reach the start of the address.
    const qsizetype start = line.indexOf("src=\"") + 5;
    const QString address = line.mid(start, line.indexOf("\"", start) - start);
    // The ampersand becomes an HTML entity and the quotes are percent-encoded, so the attribute's
    // closing quote is the first quote after the address.
    EXPECT_EQ(address, "kestrix:/picture/glossary/20/a&amp;copy.%22b%22.gif");
    EXPECT_TRUE(line.contains(address + "\"></center></p>"));
}
