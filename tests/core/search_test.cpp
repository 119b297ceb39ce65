#include "app/session.h"
#include "options/reading_options.h"
#include "pages/far_pages.h"
#include "search/best_matches.h"
#include "search/bookmark_list.h"
#include "search/citations.h"
#include "search/completion_index.h"
#include "search/corpus_search.h"
#include "search/defined_terms.h"
#include "search/page_reference.h"
#include "search/query_words.h"
#include "search/relevance.h"
#include "search/search_driver.h"
#include "search/search_index.h"
#include "search/search_text.h"
#include "store/content_database.h"
#include "support/test_support.h"
#include "updates/far_import.h"

#include "navigation/nav_tree.h"
#include "navigation/tree_builder.h"
#include "pages/page_service.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace kestrix;
using namespace kestrix::test;

TEST(SearchText, Normalisation)
{
    const struct
    {
        QString typed;
        QString term;
    } cases[] = {
        {"pilot", "pilot"},
        {"  pilot   in    command ", "pilot in command"},
        {"\"pilot in command\"", "pilot in command"},
        {"pilot's", "pilot's"}, // bound as a value: no doubling
        {"\" \"  \"", ""},
        {"   ", ""},
        {"50%_off", "50%_off"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(NormaliseSearchTerm(c.typed), c.term) << c.typed.toStdString();
        EXPECT_EQ(IsSearchable(c.typed), !c.term.isEmpty()) << c.typed.toStdString();
    }
    EXPECT_EQ(QuoteSql("pilot's 'x'"), "pilot''s ''x''");
}

TEST(SearchText, StripTags)
{
    EXPECT_EQ(StripTags("<p>a <b>bold</b> &nbsp;x&nbspy</p>"), "a bold x y");
    EXPECT_EQ(StripTags("a > b <unclosed"), "a > b ");
    EXPECT_EQ(StripTags("<a <b>>c"), ">c");

    // A dropped line break, list item, cell or non-breaking space never glues two words;
    // inline markup inside a word stays out of it, and no blank is added at either end or
    // beside one that is there.
    const struct
    {
        const char *markup;
        const char *text;
    } cases[] = {
        {"RWSL provides<br>runway status", "RWSL provides runway status"},
        {"I-DIA</em></p></li><li>The localizer", "I-DIA The localizer"},
        {"<td>Class</td><td>B</td>", "Class B"},
        {"a<BR/>b<Br />c", "a b c"},
        {"Pilots&nbsp;should", "Pilots should"},
        {"end.<br>\r\nNext", "end.\r\nNext"},
        {"<b>trans</b>ponder", "transponder"},
        {"<p>one </p><p> two</p>", "one  two"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StripTags(QString::fromUtf8(c.markup)), QString::fromUtf8(c.text)) << c.markup;
}

TEST(SearchText, HighlightTerm)
{
    const QString y = "<b><span style=\"background-color:yellow\">";
    const QString z = "</span></b>";
    const struct
    {
        QString text;
        QString term;
        bool yellow;
        QString out;
    } cases[] = {
        {"Pilots and PILOT", "pilot", true, y + "Pilot" + z + "s and " + y + "PILOT" + z},
        {"Pilots and PILOT", "pilot", false, "<b>Pilot</b>s and <b>PILOT</b>"},
        {"aaaa", "aa", false, "<b>aa</b><b>aa</b>"},
        {"aaa", "aa", false, "<b>aa</b>a"},
        {"anything", "", true, "anything"},
        // Only text is marked: tags, attribute values and entities stay whole.
        {"<font face='x'>font</font>", "font", false, "<font face='x'><b>font</b></font>"},
        {"<a href=\"~S\">href</a>", "href", false, "<a href=\"~S\"><b>href</b></a>"},
        {"a&nbsp;nbsp", "nbsp", false, "a&nbsp;<b>nbsp</b>"},
        {"R&D &amp", "amp", false, "R&D &<b>amp</b>"},
        {"pilot's seat", "pilot's", false, "<b>pilot's</b> seat"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HighlightTerm(c.text, c.term, c.yellow), c.out) << c.text.toStdString();

    // A page is marked after its breadcrumb only.
    const QString page = "<td>pilot</td><div>{{{ENDOFBREADCRUMB}}}</div>pilot";
    EXPECT_EQ(HighlightPage(page, "pilot", false),
              "<td>pilot</td><div>{{{ENDOFBREADCRUMB}}}</div><b>pilot</b>");
    EXPECT_EQ(HighlightPage("pilot", "pilot", false), "<b>pilot</b>");

    EXPECT_EQ(SearchBarTermColour(true), "yellow");
    EXPECT_EQ(SearchBarTermColour(false), "#ffffff");
}

TEST(Citations, Parser)
{
    using Kind = Citation::Kind;
    const struct
    {
        QString typed;
        Kind kind;
        QString number;
        QString paragraph;
        bool direct; // written as a citation, not as a bare number
    } cases[] = {
        {"91.103", Kind::FarSection, "91.103", "", false},
        {"§ 91.103", Kind::FarSection, "91.103", "", true},
        {"§91.103", Kind::FarSection, "91.103", "", true},
        {"14 CFR 91.103", Kind::FarSection, "91.103", "", true},
        {"14 C.F.R. § 91.103", Kind::FarSection, "91.103", "", true},
        {"91.103(b)(1)", Kind::FarSection, "91.103", "(b)(1)", true},
        {" 121.291 ", Kind::FarSection, "121.291", "", false},
        {"Part 91", Kind::FarPart, "91", "", true},
        {"14 CFR part 91", Kind::FarPart, "91", "", true},
        {"part121", Kind::FarPart, "121", "", true},
        {"AIM 4-1-20", Kind::AimParagraph, "4-1-20", "", true},
        {"4-1-20", Kind::AimParagraph, "4-1-20", "", false},
        {"aim 04-01-20", Kind::AimParagraph, "4-1-20", "", true},
        {"Appendix D to Part 43", Kind::FarAppendix, "Appendix D to Part 43", "", true},
        {"appendix d to part 43", Kind::FarAppendix, "Appendix D to Part 43", "", true},
        {"Part 43 Appendix D", Kind::FarAppendix, "Appendix D to Part 43", "", true},
        {"14 CFR part 43, appendix D", Kind::FarAppendix, "Appendix D to Part 43", "", true},
        {"43 App D", Kind::FarAppendix, "Appendix D to Part 43", "", true},
        {"43 app. d", Kind::FarAppendix, "Appendix D to Part 43", "", true},
        {"App. D to Part 43", Kind::FarAppendix, "Appendix D to Part 43", "", true},
        {"App D Part 43", Kind::FarAppendix, "Appendix D to Part 43", "", true},
        {"Appendix A to Subpart U of Part 93", Kind::FarAppendix,
         "Appendix A to Subpart U of Part 93", "", true},
        {"appendix to subpart u of part 93", Kind::FarAppendix, "Appendix to Subpart U of Part 93",
         "", true},
        {"SFAR 73", Kind::Sfar, "SFAR No. 73", "", true},
        {"SFAR No. 73", Kind::Sfar, "SFAR No. 73", "", true},
        {"sfar no 118-2", Kind::Sfar, "SFAR No. 118-2", "", true},
        {"Special Federal Aviation Regulation No. 50-2", Kind::Sfar, "SFAR No. 50-2", "", true},
        {"FAR 91.103", Kind::FarSection, "91.103", "", true},
        {"CFR 91.175", Kind::FarSection, "91.175", "", true},
        {"far §91.3", Kind::FarSection, "91.3", "", true},
        {"Sec. 91.103", Kind::FarSection, "91.103", "", true},
        {"sec 91.103", Kind::FarSection, "91.103", "", true},
        {"§§ 91.151", Kind::FarSection, "91.151", "", true},
        {"14 C.F.R. 91.175(c)(1)", Kind::FarSection, "91.175", "(c)(1)", true},
        {"91.175(c)(1)", Kind::FarSection, "91.175", "(c)(1)", true},
        {"91.175 (c)(1)", Kind::FarSection, "91.175", "(c)(1)", true},
        {"91.175 (c) (1)", Kind::FarSection, "91.175", "(c)(1)", true},
        {"FAR Part 135", Kind::FarPart, "135", "", true},
        {"CFR part 61", Kind::FarPart, "61", "", true},
        {"part 91 subpart B", Kind::FarPart, "91", "", true},
        {"Part 91, Subpart K", Kind::FarPart, "91", "", true},
        {"Part 43, Appendix D", Kind::FarAppendix, "Appendix D to Part 43", "", true},
        {"14 CFR Part 43 App. D", Kind::FarAppendix, "Appendix D to Part 43", "", true},
        {"FAR Part 43 Appendix D", Kind::FarAppendix, "Appendix D to Part 43", "", true},
        {"AIM 5-1-8", Kind::AimParagraph, "5-1-8", "", true},
        {"AIM para 4-3-3", Kind::AimParagraph, "4-3-3", "", true},
        {"AIM paragraph 4-3-3", Kind::AimParagraph, "4-3-3", "", true},
        {"AIM ¶ 4-1-20", Kind::AimParagraph, "4-1-20", "", true},
        {"AIM ¶4-1-20", Kind::AimParagraph, "4-1-20", "", true},
        {"far away", Kind::None, "", "", false},
        {"FAR 91", Kind::None, "", "", false},
        {"section 8", Kind::None, "", "", false},
        {"¶ 4-1-20 AIM", Kind::None, "", "", false},
        {"Appendix to Part 43", Kind::None, "", "", false},
        {"43 apples", Kind::None, "", "", false},
        {"SFAR", Kind::None, "", "", false},
        {"pilot", Kind::None, "", "", false},
        {"91", Kind::None, "", "", false},
        {"part", Kind::None, "", "", false},
        {"1-2", Kind::None, "", "", false},
    };
    for (const auto &c : cases) {
        const Citation citation = ParseCitation(c.typed);
        EXPECT_EQ(citation.kind, c.kind) << c.typed.toStdString();
        EXPECT_EQ(citation.number, c.number) << c.typed.toStdString();
        EXPECT_EQ(citation.paragraph, c.paragraph) << c.typed.toStdString();
        EXPECT_EQ(citation.direct, c.direct) << c.typed.toStdString();
    }
}

TEST(Citations, ParagraphAnchors)
{
    const struct
    {
        const char *line;
        const char *anchor;
    } lines[] = {
        {"Each pilot shall:", ""},
        {"(a) First.", "p-a"},
        {"(1) One.", "p-a-1"},
        {"(i) Roman one.", "p-a-1-i"},
        {"(ii) Roman two.", "p-a-1-ii"},
        {"(A) Upper.", "p-a-1-ii-A"},
        {"(2) Two.", "p-a-2"},
        {"(b)(1) Chained.", "p-b-1"},
        {"(2) Under b.", "p-b-2"},
        {"(h) Letter h.", "p-h"},
        {"(i) Letter i after h.", "p-i"},
        {"  (j) Indented.", "p-j"},
        {"Text (k) inside.", ""},
    };
    ParagraphAnchors anchors;
    for (const auto &c : lines)
        EXPECT_EQ(anchors.next(c.line), c.anchor) << c.line;
    EXPECT_EQ(ParagraphAnchor("(b)(1)"), "p-b-1");
    EXPECT_EQ(ParagraphAnchor("(a)"), "p-a");
    EXPECT_EQ(ParagraphAnchor(""), "");
}

namespace {

// A small content database: FAR sections (one not downloaded), AIM, PCG and a glossary.
// Every field of every hit, to compare lists.
QStringList HitFields(const SearchResults &results)
{
    QStringList fields;
    for (const FarHit &hit : results.far)
        fields
            << QString("FAR %1 %2 %3 %4").arg(hit.pid).arg(hit.section, hit.description, hit.body);
    for (const AimHit &hit : results.aim)
        fields << QString("AIM %1 %2 %3 %4 %5 %6 %7 %8")
                      .arg(hit.chapterNumber)
                      .arg(hit.sectionNumber)
                      .arg(hit.sectionDescription)
                      .arg(hit.subsectionNumber)
                      .arg(hit.subsectionDescription, hit.text)
                      .arg(hit.aimDataId)
                      .arg(hit.chapterTitle);
    for (const PcgHit &hit : results.pcg)
        fields << QString("PCG %1 %2 %3").arg(hit.termId).arg(hit.term, hit.definition);
    for (const GlossaryHit &hit : results.glossaries)
        fields << QString("Glossary %1 %2 %3 %4 %5 %6")
                      .arg(hit.termId)
                      .arg(hit.term)
                      .arg(hit.definitionId)
                      .arg(hit.sourceId)
                      .arg(hit.source, hit.definition);
    return fields;
}

class SearchFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString far =
            "<CHAPTER><VOLUME>1</VOLUME><NUMBER>I</NUMBER><TITLE>FAA</TITLE><PARTS>"
            "<PART><NUMBER>91</NUMBER><TITLE>General operating rules</TITLE>"
            "<SECTION><NUMBER>91.3</NUMBER><TITLE>Responsibility of the pilot.</TITLE><BODY>"
            "(a) The pilot in command is responsible.\r\n(b) In an emergency the pilot may "
            "deviate.</BODY></SECTION>"
            "<SECTION><NUMBER>91.103</NUMBER><TITLE>Preflight action.</TITLE><BODY>Each pilot "
            "shall become familiar with 50% of the data.</BODY></SECTION>"
            "<SECTION><NUMBER>91.105</NUMBER><TITLE>Crewmembers at stations.</TITLE><BODY>A "
            "pilot's seat belt\r\nmust stay fastened; a_b.</BODY></SECTION>"
            "<SECTION><NUMBER>91.107</NUMBER><TITLE>Hidden.</TITLE><BODY>pilot</BODY></SECTION>"
            "</PART></PARTS></CHAPTER>";
        ASSERT_TRUE(ImportFAR(far, f.db, ui));
        ASSERT_TRUE(f.db.exec(
            "UPDATE [Section] SET Downloaded = 0 WHERE [Section] = '91.107';"
            "INSERT INTO AIM_CONTENTS VALUES (1, 4, 'Chapter 4', 'ATC'), (2, 13, ' Appendix ', "
            "'x');"
            "INSERT INTO AIM_SECTIONS VALUES (10, 1, 1, 'Services'), (20, 2, 1, 'Extra');"
            "INSERT INTO AIM_TEXT VALUES (100, 10, 20, 'Transponder Operation', "
            "'<p>Pilots&nbsp;should <b>squawk</b></p>'), (101, 20, 2, 'Pilot notes', 'none');"
            "INSERT INTO PCG (PCGTermIDm, Letter, Term, Definition) VALUES "
            "(1, 'V', 'VFR-ON-TOP', 'A pilot may fly VFR over clouds.'), "
            "(2, 'A', 'ABEAM', 'To the side.');"
            "INSERT INTO tblDefSources VALUES (1, 'Pilot Handbook'), (2, 'Airplane Handbook');"
            "INSERT INTO tblTerms VALUES (1, 'Pilot'), (2, 'Wing');"
            "INSERT INTO tblDefinitions (ID, SourceID, Definition) VALUES "
            "(1, 2, 'A person who flies.'), (2, 1, 'One at the controls.'), (3, 1, 'Lift.');"
            "INSERT INTO tblTermsDefinitions (TermID, DefinitionID) VALUES (1, 1), (1, 2), "
            "(2, 3);"));
    }

    // The lists read from the file, each one checked against the kept texts, tested in full
    // and through the connection's trigram indexes: all three must give the same hits.
    SearchResults search(const QString &term)
    {
        SearchError error;
        const std::optional<SearchResults> results =
            SearchCorpora(f.db, term, &error, CorpusLookup::Scan);
        EXPECT_TRUE(results) << error.description.toStdString();
        if (!results)
            return {};
        for (const CorpusLookup lookup : {CorpusLookup::Kept, CorpusLookup::Indexed}) {
            const std::optional<SearchResults> kept = SearchCorpora(f.db, term, &error, lookup);
            EXPECT_TRUE(kept) << error.description.toStdString();
            if (kept) {
                EXPECT_EQ(HitFields(*kept), HitFields(*results)) << term.toStdString();
            }
        }
        return *results;
    }

    // An update: 91.3 is gone, new sections come first and every row id moves on.
    bool updateRenumberingSections()
    {
        return ImportFAR("<CHAPTER><VOLUME>1</VOLUME><NUMBER>I</NUMBER><TITLE>FAA</TITLE>"
                         "<PARTS><PART><NUMBER>91</NUMBER><TITLE>General</TITLE>"
                         "<SECTION><NUMBER>91.1</NUMBER><TITLE>Scope.</TITLE><BODY>x</BODY>"
                         "</SECTION><SECTION><NUMBER>91.2</NUMBER><TITLE>New.</TITLE><BODY>y"
                         "</BODY></SECTION><SECTION><NUMBER>91.103</NUMBER><TITLE>Preflight action."
                         "</TITLE><BODY>Each pilot.</BODY></SECTION></PART></PARTS></CHAPTER>",
                         f.db, ui);
    }

    QStringList farSections(const QString &term)
    {
        QStringList list;
        for (const FarHit &hit : search(term).far)
            list << hit.section;
        return list;
    }

    RecordingInterface ui;
    ContentFixture f;
};

} // namespace

TEST_F(SearchFixture, QueriesFindEachCorpusInOrder)
{
    const SearchResults pilot = search("PILOT");
    EXPECT_EQ(farSections("PILOT"), (QStringList{"91.3", "91.103", "91.105"})); // not 91.107
    ASSERT_EQ(pilot.aim.size(), 2u);
    EXPECT_EQ(pilot.aim[0].aimDataId, 100); // chapter 4 before chapter 13
    EXPECT_EQ(pilot.aim[1].aimDataId, 101); // found by its description
    ASSERT_EQ(pilot.pcg.size(), 1u);
    EXPECT_EQ(pilot.pcg[0].term, "VFR-ON-TOP");
    ASSERT_EQ(pilot.glossaries.size(), 2u); // one row per source, by source name
    EXPECT_EQ(pilot.glossaries[0].source, "Airplane Handbook");
    EXPECT_EQ(pilot.glossaries[1].source, "Pilot Handbook");

    // The section number alone finds its section; quotes and blanks are no operators.
    EXPECT_EQ(farSections("91.103"), QStringList{"91.103"});
    EXPECT_EQ(farSections("pilot's"), QStringList{"91.105"});
    EXPECT_EQ(farSections("50%"), QStringList{"91.103"});
    EXPECT_EQ(farSections("%"), QStringList{"91.103"});
    EXPECT_EQ(farSections("a_b"), QStringList{"91.105"});
    EXPECT_EQ(farSections("_"), QStringList{"91.105"});
    EXPECT_TRUE(farSections("zzz").isEmpty());

    // Several words: the records that hold all of them, in any order; the words that carry
    // nothing are not looked for, and each found word is marked.
    EXPECT_EQ(farSections("command pilot"), QStringList{"91.3"});
    EXPECT_EQ(farSections("what is the pilot in command"), QStringList{"91.3"});
    EXPECT_TRUE(farSections("command zzz").isEmpty());
    EXPECT_EQ(search("squawk pilots").aim.size(), 1u);
    const QString marked = SearchFar(search("command pilot").far, "command pilot", false);
    EXPECT_TRUE(marked.contains("The <b>pilot</b> in <b>command</b> is")) << marked.toStdString();
    EXPECT_EQ(SearchWords("the a of"), QStringList{"the a of"});
    EXPECT_EQ(SearchWords("how much fuel"), QStringList{"fuel"});

    // A number is found whole, never as digits inside a longer number; in each corpus.
    ASSERT_TRUE(f.db.exec("UPDATE [Section] SET Body = 'Under 91.1035 and 191.103.' WHERE "
                          "[Section] = '91.3';"
                          "UPDATE [Section] SET Body = 'See 91.103(b) and 91.1037.' WHERE "
                          "[Section] = '91.105';"
                          "UPDATE PCG SET Definition = 'Per 91.1035.' WHERE PCGTermIDm = 1;"
                          "UPDATE tblDefinitions SET Definition = 'As 91.103 says.' WHERE ID = 1;"
                          "UPDATE AIM_TEXT SET theText = 'at 2500 feet' WHERE AIMDataID = 100"));
    EXPECT_EQ(farSections("91.103"), (QStringList{"91.103", "91.105"}));
    const SearchResults number = search("91.103");
    EXPECT_TRUE(number.pcg.empty());
    EXPECT_EQ(number.glossaries.size(), 1u);
    EXPECT_TRUE(search("250").aim.empty());
    EXPECT_EQ(search("2500").aim.size(), 1u);
    EXPECT_EQ(search("2500 f").aim.size(), 1u); // ends in a letter: a plain substring
    // Each word is a whole number on its own, wherever the other words stand.
    EXPECT_EQ(search("91.1035 per").pcg.size(), 1u);
    EXPECT_TRUE(search("91.103 per").pcg.empty());

    // Only the first hits of each list carry their texts, when the caller asks for a few.
    for (const CorpusLookup lookup : {CorpusLookup::Scan, CorpusLookup::Kept}) {
        SearchError error;
        const std::optional<SearchResults> few =
            SearchCorpora(f.db, "a", &error, lookup, nullptr, 1);
        ASSERT_TRUE(few) << error.description.toStdString();
        ASSERT_EQ(few->far.size(), 3u);
        EXPECT_EQ(few->far[0].body, "Under 91.1035 and 191.103.");
        EXPECT_TRUE(few->far[1].body.isEmpty());
        EXPECT_EQ(few->far[1].section, "91.103");
        ASSERT_EQ(few->glossaries.size(), 2u);
        EXPECT_EQ(few->glossaries[0].definition, "As 91.103 says.");
        EXPECT_TRUE(few->glossaries[1].definition.isEmpty());
    }
}

// The kept texts follow the content: a change on the searching connection, a commit by another
// one and an update's new sections are all found by the next search.
TEST_F(SearchFixture, KeptTextsFollowTheContent)
{
    ASSERT_EQ(search("squawk").aim.size(), 1u);
    ASSERT_TRUE(f.db.exec("UPDATE AIM_TEXT SET theText = 'Say ident' WHERE AIMDataID = 100"));
    EXPECT_TRUE(search("squawk").aim.empty());
    EXPECT_EQ(search("ident").aim.size(), 1u);

    Database other;
    ASSERT_TRUE(other.open(f.path())) << other.lastError().toStdString();
    ASSERT_TRUE(other.exec("UPDATE PCG SET Definition = 'Abeam the tower.' WHERE PCGTermIDm = 2"));
    other.close();
    EXPECT_EQ(search("tower").pcg.size(), 1u);

    ASSERT_TRUE(updateRenumberingSections());
    EXPECT_EQ(search("pilot").far.size(), 1u);
    EXPECT_EQ(search("y").far.front().section, "91.2");

    // Closing the connection drops them; reopened, it reads them again.
    const QString path = f.db.path();
    f.db.close();
    ASSERT_TRUE(f.db.open(path));
    EXPECT_EQ(search("tower").pcg.size(), 1u);
}

TEST_F(SearchFixture, HitListsLinkEachHitWithTheMarker)
{
    const SearchResults results = search("pilot");
    const QString far = SearchFar(results.far, "pilot", false);
    // Labelled paragraphs: the first line as the excerpt; one line: "&nbsp" before the number.
    // Each hit is a block of its own.
    EXPECT_TRUE(far.startsWith("<div class='kx-hit'><P><A href='VVVSEARCHVVVSearchresult\\1'>"
                               "Section &nbsp;91.3&nbsp;&nbsp;Responsibility of the pilot.</A><BR>"
                               "(a) The <b>pilot</b> in command is responsible.</div>"
                               "<div class='kx-hit'><P>"));
    EXPECT_TRUE(far.contains("'>Section &nbsp91.103&nbsp;&nbsp;Preflight action.</A><BR>"));
    EXPECT_TRUE(far.contains("'>Section &nbsp;&nbsp;91.105&nbsp;Crewmembers at stations.</A>"
                             "<BR>A <b>pilot</b>'s seat belt\r\nmust stay fastened; a_b."));

    // A stored table or emphasis shows as its text: no tag is left open by the cut.
    EXPECT_EQ(
        SearchFar({{7, "1.1", "Terms.", "<table><tr><th><i>Pilot</i> means</th>"}}, "pilot", false),
        "<div class='kx-hit'><P><A href='VVVSEARCHVVVSearchresult\\7'>Section &nbsp1.1&nbsp;&nbsp;"
        "Terms.</A><BR><b>Pilot</b> means</div>");

    ReadingOptions options;
    const QString aim = SearchAim(results.aim, "pilot", options);
    EXPECT_TRUE(aim.startsWith("<div class='kx-hit'><P><A HREF=\"~VVVSEARCHVVVAIMSSC100\">4-1-20: "
                               "Services - "
                               "Transponder Operation</A><BR><font face='Verdana' size='1'>"
                               "<b>Pilot</b>s should squawk</FONT>"));
    EXPECT_TRUE(aim.contains("\"~VVVSEARCHVVVAIMSSC101\">Appendix 1-2: Extra - <b>Pilot</b> "
                             "notes</A>"));
    EXPECT_EQ(SearchPcg(results.pcg, "pilot", false),
              "<div class='kx-hit'><P><A HREF=\"VVVSEARCHVVV~PCGITE1\">VFR-ON-TOP</A><BR>A "
              "<b>pilot</b> may fly VFR over clouds.</div>");
    EXPECT_TRUE(SearchGlossaries(results.glossaries, "pilot", false)
                    .startsWith("<div class='kx-hit'><P><A HREF=\"VVVSEARCHVVV~DEFITE2-1\"><b>Pilot"
                                "</b></A></P><BR>A "
                                "person who flies.<p><div align=right style='font-size:7pt'>"
                                "Source: Airplane Handbook</div></p>"));
    EXPECT_EQ(FarHitKey(results.far[0]), "SB");
    EXPECT_EQ(AimHitKey(results.aim[0]), "AIMSSC100");
    EXPECT_EQ(PcgHitKey(results.pcg[0]), "PCGITE1");
    EXPECT_EQ(GlossaryHitKey(results.glossaries[0]), "DEFITE2-1");
}

TEST_F(SearchFixture, CitationsResolveToTheirPages)
{
    const auto keys = [this](const QString &typed) {
        QStringList list;
        for (const GotoTarget &target : ResolveCitations(f.db, typed))
            list << target.key + " " + target.citation;
        return list;
    };
    EXPECT_EQ(keys("§ 91.103"), QStringList{"SC § 91.103"});
    EXPECT_EQ(keys("91.103(b)(1)"), QStringList{"SC § 91.103(b)(1)"});
    EXPECT_EQ(ResolveCitations(f.db, "91.103(b)(1)").value(0).anchor, "p-b-1");
    EXPECT_TRUE(keys("91.107").isEmpty()); // not downloaded
    EXPECT_EQ(keys("14 CFR part 91"), QStringList{"PB Part 91"});
    EXPECT_EQ(keys("AIM 4-1-20"), QStringList{"AIMSSC100 AIM 4-1-20"});
    EXPECT_EQ(keys("vfr-on-top"), QStringList{"PCGITE1 PCG"});
    EXPECT_EQ(keys("Pilot"),
              (QStringList{"DEFITE2-1 Airplane Handbook", "DEFITE1-1 Pilot Handbook"}));
    EXPECT_TRUE(keys("pilot in command").isEmpty());
}

// Appendices and SFARs are sections of their parts: a citation finds the appendix, the
// reserved range that takes in its letter, or the SFAR in every part that prints it.
TEST(Citations, AppendicesAndSfarsResolveToTheirSections)
{
    RecordingInterface ui;
    ContentFixture f;
    const QString far = QString::fromUtf8(
        "<CHAPTER><VOLUME>1</VOLUME><NUMBER>I</NUMBER><TITLE>FAA</TITLE><PARTS>"
        "<PART><NUMBER>43</NUMBER><TITLE>Maintenance</TITLE>"
        "<SECTION><NUMBER>SFAR No. 50-2</NUMBER><TITLE>Grand Canyon</TITLE><BODY>See part 91."
        "</BODY></SECTION>"
        "<SECTION><NUMBER>43.1</NUMBER><TITLE>Applicability.</TITLE><BODY>Rules.</BODY>"
        "</SECTION>"
        "<SECTION><NUMBER>Appendix A to Part 43</NUMBER><TITLE>Major Alterations</TITLE><BODY>"
        "(a) Wings.</BODY></SECTION>"
        "<SECTION><NUMBER>Appendixes B-C to Part 43</NUMBER><TITLE>[Reserved]</TITLE><BODY>"
        "</BODY></SECTION>"
        "<SECTION><NUMBER>Appendix D to Part 43</NUMBER><TITLE>Scope and Detail</TITLE><BODY>"
        "(a) Remove plates.</BODY></SECTION>"
        "<SECTION><NUMBER>Appendix A to Subpart U of Part 43</NUMBER><TITLE>Quiet</TITLE><BODY>"
        "x</BODY></SECTION>"
        "</PART>"
        "<PART><NUMBER>91</NUMBER><TITLE>General operating rules</TITLE>"
        "<SECTION><NUMBER>SFAR No. 50-2</NUMBER><TITLE>Grand Canyon</TITLE><BODY>Rules."
        "</BODY></SECTION>"
        "<SECTION><NUMBER>SFAR No. 118-2</NUMBER><TITLE>Relief</TITLE><BODY>Relief."
        "</BODY></SECTION>"
        "<SECTION><NUMBER>Appendix D to Part 91</NUMBER><TITLE>Airports</TITLE><BODY>List."
        "</BODY></SECTION>"
        "<SECTION><NUMBER>91.1605</NUMBER><TITLE>Special Federal Aviation Regulation No. "
        "77—Baghdad</TITLE><BODY>x</BODY></SECTION>"
        "<SECTION><NUMBER>91.1607</NUMBER><TITLE>SFAR No. 111—Oxygen</TITLE><BODY>x</BODY>"
        "</SECTION>"
        "<SECTION><NUMBER>91.1609-91.1699</NUMBER><TITLE>[Reserved]</TITLE><BODY></BODY>"
        "</SECTION>"
        "<SECTION><NUMBER>Table C to Part 91</NUMBER><TITLE>Rest</TITLE><BODY>x</BODY>"
        "</SECTION>"
        "</PART></PARTS></CHAPTER>");
    ASSERT_TRUE(ImportFAR(far, f.db, ui));
    const auto keys = [&f](const QString &typed) {
        QStringList list;
        for (const GotoTarget &target : ResolveCitations(f.db, typed))
            list << target.key + " " + target.citation + ": " + target.title;
        return list;
    };
    const struct
    {
        const char *typed;
        QStringList targets;
    } cases[] = {
        {"Appendix D to Part 43", {"SF Appendix D to Part 43: Scope and Detail"}},
        {"part 43 appendix d", {"SF Appendix D to Part 43: Scope and Detail"}},
        {"43 App D", {"SF Appendix D to Part 43: Scope and Detail"}},
        {"App. D to Part 91", {"SJ Appendix D to Part 91: Airports"}},
        {"Part 43 Appendix C", {"SE Appendixes B-C to Part 43: [Reserved]"}},
        {"Appendix A to Subpart U of Part 43", {"SG Appendix A to Subpart U of Part 43: Quiet"}},
        {"Appendix A to Part 43", {"SD Appendix A to Part 43: Major Alterations"}},
        {"Appendix E to Part 43", {}},
        {"Appendix D to Part 121", {}},
        {"SFAR 50-2",
         {"SB SFAR No. 50-2 (Part 43): Grand Canyon", "SH SFAR No. 50-2 (Part 91): Grand Canyon"}},
        {"SFAR 118", {"SI SFAR No. 118-2 (Part 91): Relief"}},
        {"SFAR No. 50",
         {"SB SFAR No. 50-2 (Part 43): Grand Canyon", "SH SFAR No. 50-2 (Part 91): Grand Canyon"}},
        {"SFAR 77", {"SBA § 91.1605: Special Federal Aviation Regulation No. 77—Baghdad"}},
        {"SFAR No. 111", {"SBB § 91.1607: SFAR No. 111—Oxygen"}},
        {"SFAR 11", {}},
        {"SFAR 7", {}},
        {"SFAR 73", {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(keys(QString::fromUtf8(c.typed)).join('\n').toStdString(),
                  c.targets.join('\n').toStdString())
            << c.typed;
    }
    // The section numbers still resolve as before.
    EXPECT_EQ(keys("43.1"), QStringList{QString::fromUtf8("SC § 43.1: Applicability.")});

    // Every stored section, whatever its number, is found again by the citation it is kept by.
    Statement all(f.db, "SELECT PID FROM [Section]");
    int sections = 0;
    while (all.next()) {
        const QString key = "S" + EncodeKeyNumber(all.integer(0));
        const std::optional<ReferencedPage> page = ReferToKey(f.db, key);
        ASSERT_TRUE(page) << key.toStdString();
        EXPECT_EQ(FindReference(f.db, page->reference).value_or(GotoTarget{}).key.toStdString(),
                  key.toStdString())
            << page->reference.label.toStdString();
        ++sections;
    }
    EXPECT_EQ(sections, 13);
    EXPECT_EQ(
        ReferToKey(f.db, "S" + EncodeKeyNumber(QueryInt(f.db, "SELECT PID FROM [Section] "
                                                              "WHERE [Section] LIKE 'Table%'")))
            ->reference.label,
        "Table C to Part 91");
}

// A page kept by its citation is found again after an update gives its rows new ids, and is
// gone, not mistaken for another page, when the update removed it.
TEST_F(SearchFixture, PagesAreReferredToByCitation)
{
    const auto reference = [this](const QString &key) {
        const std::optional<ReferencedPage> page = ReferToKey(f.db, key);
        return page ? page->reference : PageReference();
    };
    const struct
    {
        const char *key;
        const char *label;
        const char *quoted;
        const char *anchor;
    } cases[] = {
        {"SC", "§ 91.103", "14 CFR 91.103(b)(1)", "p-b-1"},
        {"SB", "§ 91.3", "14 CFR 91.3", ""},
        {"PB", "Part 91", "14 CFR Part 91", ""},
        {"AIMSSC100", "AIM 4-1-20", "AIM 4-1-20", ""},
        {"PCGITE1", "PCG", "Pilot/Controller Glossary: VFR-ON-TOP", ""},
        {"DEFITE2-1", "Airplane Handbook", "Airplane Handbook: Pilot", ""},
    };
    QList<PageReference> kept;
    for (const auto &c : cases) {
        const PageReference found = reference(c.key);
        EXPECT_EQ(found.label.toStdString(), c.label) << c.key;
        EXPECT_EQ(QuotedCitation(found, c.anchor).toStdString(), c.quoted) << c.key;
        EXPECT_EQ(PageReference::fromText(found.toText()), found) << c.key;
        EXPECT_EQ(FindReference(f.db, found).value_or(GotoTarget{}).key.toStdString(), c.key);
        kept << found;
    }
    for (const char *uncited : {"GOHOME", "FARTOP", "AIMSEC1", "PCGLETA", "S", "SZZZZ", "P?",
                                "DEFITE1", "DEFITE9-9", "AIMSSCx"})
        EXPECT_FALSE(ReferToKey(f.db, uncited)) << uncited;
    EXPECT_TRUE(PageReference::fromText("§ 91.103").isNull());
    EXPECT_EQ(ParagraphOfAnchor("p-a-1-i-A"), "(a)(1)(i)(A)");
    EXPECT_EQ(ParagraphOfAnchor("<b>"), "");

    ASSERT_TRUE(updateRenumberingSections());
    const std::optional<GotoTarget> moved = FindReference(f.db, kept[0]);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->title, "Preflight action.");
    EXPECT_EQ(ReferToKey(f.db, moved->key)->reference, kept[0]);
    EXPECT_NE(moved->key, "SC");
    EXPECT_FALSE(FindReference(f.db, kept[1]));
}

// Bookmarks are stored by citation: they come back from the store as they were starred, keep
// what the store holds that they cannot read, and after an update lead to the page's new row
// or say that the update removed it.
TEST_F(SearchFixture, BookmarksOutliveUpdates)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("user.ini");
    const auto reference = [this](const QString &key) {
        const std::optional<ReferencedPage> page = ReferToKey(f.db, key);
        return page ? page->reference : PageReference();
    };
    {
        QSettings store(path, QSettings::IniFormat);
        // A line some other version wrote, which this one cannot read.
        store.beginWriteArray("OV_KTX/Bookmarks", 1);
        store.setArrayIndex(0);
        store.setValue("Page", "no separator here");
        store.endArray();
        BookmarkList list(store);
        for (const char *key : {"SC", "AIMSSC100", "PCGITE1", "DEFITE2-1", "SB", "PCGITE2"})
            EXPECT_TRUE(list.add(reference(key))) << key;
        EXPECT_FALSE(list.add(reference("SC")));
        EXPECT_FALSE(list.add(PageReference()));
        EXPECT_EQ(list.size(), 7);
    }
    QSettings store(path, QSettings::IniFormat);
    BookmarkList list(store);
    ASSERT_EQ(list.size(), 7);
    EXPECT_TRUE(list.at(0).isNull());
    EXPECT_EQ(list.at(1), reference("SC"));
    EXPECT_EQ(list.indexOf(reference("SB")), 5);
    EXPECT_EQ(list.indexOf(reference("PB")), -1);

    const auto captions = [&list, this] {
        QStringList texts;
        for (const ResolvedBookmark &bookmark : list.resolve(f.db))
            texts << bookmark.caption + " -> " + (bookmark.target ? bookmark.target->key : "");
        return texts;
    };
    EXPECT_EQ(captions(),
              (QStringList{"Unreadable bookmark -> ", "§ 91.103 Preflight action. -> SC",
                           "AIM 4-1-20 Transponder Operation -> AIMSSC100", "VFR-ON-TOP -> PCGITE1",
                           "Pilot (Airplane Handbook) -> DEFITE2-1",
                           "§ 91.3 Responsibility of the pilot. -> SB",
                           // stored right after a control character
                           "ABEAM -> PCGITE2"}));

    ASSERT_TRUE(updateRenumberingSections());
    const std::vector<ResolvedBookmark> after = list.resolve(f.db);
    ASSERT_EQ(after.size(), 7u);
    ASSERT_TRUE(after[1].target);
    EXPECT_NE(after[1].target->key, "SC");
    EXPECT_EQ(ReferToKey(f.db, after[1].target->key)->reference, list.at(1));
    EXPECT_FALSE(after[5].target);
    EXPECT_EQ(after[5].caption, "§ 91.3 (removed by an update)");

    // Removing keeps the unreadable line and the order of the rest, in the store too.
    EXPECT_TRUE(list.remove(5));
    EXPECT_TRUE(list.remove(2));
    EXPECT_FALSE(list.remove(5));
    EXPECT_FALSE(list.remove(-1));
    QSettings again(path, QSettings::IniFormat);
    BookmarkList reread(again);
    ASSERT_EQ(reread.size(), 5);
    EXPECT_TRUE(reread.at(0).isNull());
    EXPECT_EQ(reread.at(1).label, "§ 91.103");
    EXPECT_EQ(reread.at(2).query, "VFR-ON-TOP");
    EXPECT_EQ(reread.at(3).label, "Airplane Handbook");
    EXPECT_EQ(reread.at(4).query, "ABEAM");
}

// What the store claims is not trusted: a huge or junk count, junk entries between good ones,
// more entries than the bound. The good entries are read, nothing is lost when the list is
// stored again, and what was past the bound is said.
TEST(BookmarkStore, ReadsWhatIsThereWithinTheBoundAndLosesNothing)
{
    const QString good1 =
        PageReference{QString::fromUtf8("§ 91.103"), QString::fromUtf8("§ 91.103")}.toText();
    const QString good2 = PageReference{"ABEAM", "PCG"}.toText();
    const QString added = PageReference{"AIM 4-1-20", "AIM 4-1-20"}.toText();
    const struct
    {
        const char *name;
        std::function<void(QSettings &)> write;
        int shown;
        int stored; // entries in the store after one more bookmark was added
        bool problem;
    } cases[] = {
        {"a count of 2^31 - 1",
         [&](QSettings &store) {
             store.setValue("OV_KTX/Bookmarks/1/Page", good1);
             store.setValue("OV_KTX/Bookmarks/2/Page", good2);
             store.setValue("OV_KTX/Bookmarks/size", 2147483647);
         },
         2, 3, false},
        {"a junk count",
         [&](QSettings &store) {
             store.setValue("OV_KTX/Bookmarks/1/Page", good1);
             store.setValue("OV_KTX/Bookmarks/2/Page", good2);
             store.setValue("OV_KTX/Bookmarks/size", "many");
         },
         2, 3, false},
        {"junk entries between good ones",
         [&](QSettings &store) {
             store.setValue("OV_KTX/Bookmarks/1/Page", good1);
             store.setValue("OV_KTX/Bookmarks/2/Page", QStringList{"a", "b"});
             store.setValue("OV_KTX/Bookmarks/3/Page", 17);
             store.setValue("OV_KTX/Bookmarks/x/Page", "not numbered");
             store.setValue("OV_KTX/Bookmarks/4/Page", good2);
             store.setValue("OV_KTX/Bookmarks/size", 4);
         },
         4, 5, false},
        {"more than the bound",
         [&](QSettings &store) {
             store.beginWriteArray("OV_KTX/Bookmarks");
             for (int i = 0; i < BookmarkList::kMaxBookmarks + 500; ++i) {
                 store.setArrayIndex(i);
                 store.setValue("Page", PageReference{QString("TERM %1").arg(i), "PCG"}.toText());
             }
             store.endArray();
         },
         BookmarkList::kMaxBookmarks, BookmarkList::kMaxBookmarks + 499, true},
    };
    for (const auto &c : cases) {
        QTemporaryDir folder;
        const QString path = folder.filePath("Kestrix.conf");
        {
            QSettings store(path, QSettings::IniFormat);
            c.write(store);
        }
        QSettings store(path, QSettings::IniFormat);
        BookmarkList list(store);
        EXPECT_EQ(list.size(), c.shown) << c.name;
        EXPECT_EQ(!list.problem().isEmpty(), c.problem) << c.name;
        EXPECT_EQ(list.at(0).isNull(), false) << c.name;
        if (c.shown < BookmarkList::kMaxBookmarks) {
            EXPECT_EQ(list.indexOf(PageReference::fromText(good2)), c.shown - 1) << c.name;
            EXPECT_TRUE(list.add(PageReference::fromText(added))) << c.name;
        } else {
            EXPECT_FALSE(list.add(PageReference::fromText(added))) << c.name;
            EXPECT_TRUE(list.remove(0)) << c.name;
        }
        QSettings again(path, QSettings::IniFormat);
        again.beginGroup("OV_KTX/Bookmarks");
        EXPECT_EQ(again.childGroups().size(), c.stored) << c.name;
        again.endGroup();
        BookmarkList reread(again);
        EXPECT_EQ(reread.size(), std::min(c.stored, BookmarkList::kMaxBookmarks)) << c.name;
        if (c.shown == 4) {
            // The junk entries went back as they came.
            EXPECT_EQ(again.value("OV_KTX/Bookmarks/2/Page").toStringList(),
                      (QStringList{"a", "b"}));
            EXPECT_EQ(again.value("OV_KTX/Bookmarks/3/Page").toString(), "17");
        }
    }
}

// A settings file in UTF-16 reads as junk: the bookmarks say so and never write over it.
TEST(BookmarkStore, AFileThatIsNotUtf8TextIsNeverWritten)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("Kestrix.conf");
    const QString text = "[OV_KTX]\nBookmarks\\1\\Page=PCG\x1f"
                         "ABEAM\nBookmarks\\size=1\n";
    QByteArray utf16("\xff\xfe");
    utf16 += QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    ASSERT_TRUE(WriteFile(path, utf16));
    QSettings store(path, QSettings::IniFormat);
    BookmarkList list(store);
    EXPECT_FALSE(list.problem().isEmpty());
    list.add(PageReference{"VFR-ON-TOP", "PCG"});
    store.sync();
    EXPECT_EQ(FileBytes(path), utf16);
}

TEST(SearchText, HitContext)
{
    const QString text = QString::fromUtf8(
        "<p>(a) Each person operating a civil aircraft in Class A airspace shall keep the "
        "aircraft<br>equipped with an operable coded radar beacon TRANSPONDER having a Mode C "
        "capability that automatically replies to interrogations in the manner required.</p>");
    const QString context = HitContext(text, "transponder", 40);
    EXPECT_EQ(context, QString::fromUtf8("…with an operable coded radar beacon TRANSPONDER "
                                         "having a Mode C capability that…"));
    EXPECT_EQ(HitContext("Squawk the transponder.", "TRANSPONDER", 40), "Squawk the transponder.");
    EXPECT_TRUE(HitContext(text, "glider", 40).isEmpty());
    // In a long record only the neighbourhood is read, never from inside a tag; an occurrence
    // inside a tag is no occurrence of the text.
    const QString longRecord = "<p class='" + QString(1000, 'z') +
                               "'>Words before the transponder here.</p>" + QString(2000, 'y');
    EXPECT_EQ(HitContext(longRecord, "transponder", 40),
              QString::fromUtf8("…Words before the transponder here.…"));
    EXPECT_EQ(HitContext("<a title='transponder'>x</a> and the transponder", "transponder", 40),
              "x and the transponder");
    EXPECT_TRUE(HitContext(text, "", 40).isEmpty());
}

TEST(SearchText, HitsShowTheTermInContext)
{
    // The excerpt is the first labelled line; the term comes further down.
    const QString body = "(a) General.\r\n(b) Each pilot shall squawk the transponder code.";
    const QString far = SearchFar({{1, "91.215", "ATC transponder.", body}}, "transponder", false);
    EXPECT_TRUE(far.endsWith("<BR>(a) General.<BR><I>(a) General. (b) Each pilot shall squawk "
                             "the <b>transponder</b> code.</I></div>"))
        << far.toStdString();
    // An excerpt that shows the term has no second line; nor has a hit by its title alone.
    EXPECT_FALSE(SearchFar({{1, "91.215", "x", body}}, "general", false).contains("<I>"));
    EXPECT_FALSE(
        SearchFar({{1, "91.215", "transponder", "x"}}, "transponder", false).contains("<I>"));
    const AimHit aim{
        4, 1, "Services", 20, "Operation", QString(700, 'x') + " <b>squawk</b> 1200", 100, "ATC"};
    EXPECT_TRUE(SearchAim({aim}, "squawk", ReadingOptions())
                    .contains(QString::fromUtf8("<I>…<b>squawk</b> 1200</I></FONT>")));
}

TEST(BestMatches, QueriesBecomeConceptsAndNeverQuerySyntax)
{
    SearchVocabulary vocabulary;
    AddAbbreviationDefinitions("<i>ELT</i> means emergency locator transmitter.\n<i>MSL</i> "
                               "means mean sea level.\n<i>lower</i> means nothing.",
                               &vocabulary);
    AddAbbreviatedTerm("TEMPORARY FLIGHT RESTRICTION (TFR)", &vocabulary);
    AddAbbreviatedTerm("NOT ABBREVIATED", &vocabulary);
    EXPECT_EQ(vocabulary.size(), 6); // three pairs, both ways
    const struct
    {
        const char *term;
        const char *query; // the full-text query
        bool definition;
    } cases[] = {
        {"VFR fuel", R"q("VFR" OR "fuel")q", false},
        // Words that carry nothing in these texts do not decide what is found.
        {"what to check before a flight", R"q("check" OR "flight" OR "preflight")q", false},
        {"seat belts", R"q("seat" OR "belts" OR "safety belt")q", false},
        {"how long is a medical certificate valid",
         R"q("medical" OR "certificate" OR "valid" OR "duration")q", false},
        {"what does abeam mean", R"q("abeam")q", true},
        {"definition of night", R"q("night")q", true},
        {"the a of", "", false},
        // The texts' own ways of writing a word: abbreviations both ways, numbers.
        {"ELT battery", R"q("ELT" OR "emergency locator transmitter" OR "battery")q", false},
        {"emergency locator transmitter", R"q("emergency" OR "elt" OR "locator" OR "transmitter")q",
         false},
        {"tfr", R"q("tfr" OR "temporary flight restriction")q", false},
        {"oxygen above 12500 feet", R"q("oxygen" OR "above" OR "12500" OR "12,500" OR "feet")q",
         false},
        {"10,000 feet", R"q("10,000" OR "10000" OR "feet")q", false},
        {"drone at night", R"q("drone" OR "unmanned aircraft" OR "night")q", false},
        // Typed syntax is text; a word typed again is asked for once.
        {"pilot's", R"q("pilot's")q", false},
        {"a\"b", R"q("b")q", false},
        {"NEAR(x y) OR c", R"q("NEAR" OR "x" OR "y" OR "c")q", false},
        {"title:fuel -x ^y z*", R"q("title" OR "fuel" OR "x" OR "y" OR "z")q", false},
        {"( - : ^ * \" )", "", false},
        {"", "", false},
        {"fuel FUEL fuel VFR Fuel vfr", R"q("fuel" OR "VFR")q", false},
        // A letter that names a class, appendix or paragraph is one phrase with its word.
        {"requirements to fly in Class C airspace",
         R"q("requirements" OR "fly" OR "Class C" OR "airspace")q", false},
        {"Class A airspace", R"q("Class A" OR "airspace")q", false},
        {"61.57(c) passengers", R"q("61.57 c" OR "passengers")q", false},
        {"flying a drone", R"q("flying" OR "drone" OR "unmanned aircraft")q", false},
        {"is my medical valid", R"q("medical" OR "valid" OR "duration")q", false},
        {"BFR", R"q("BFR" OR "flight review")q", false},
        {"how old to get a private pilot certificate",
         R"q("old" OR "age" OR "private" OR "pilot" OR "certificate")q", false},
        // A named part is where to look, not words to find; alone it is a citation.
        {"part 135 VFR minimum altitudes", R"q("VFR" OR "minimum" OR "altitudes")q", false},
        {"part 135", R"q("part" OR "135")q", false},
        {"part of 135 airspace", R"q("part" OR "135" OR "airspace")q", false},
    };
    // The typed words a title must not outgrow to be the query: from the first concept's word
    // to the last one's.
    EXPECT_EQ(AnalyseQuery("what does affirmative mean", vocabulary).typedWords, 1);
    EXPECT_EQ(AnalyseQuery("use of safety belts by passengers", vocabulary).typedWords, 6);
    EXPECT_EQ(AnalyseQuery("fly in Class C", vocabulary).typedWords, 4);
    // A question that speaks of an operator's operation keeps the operators' rules in place.
    for (const char *term : {"Certificate holder crew records", "charter flight locating",
                             "on-demand rest", "on demand rest", "dispatch release",
                             "flight dispatcher", "135 competency check", "air carriers' fuel"})
        EXPECT_TRUE(AnalyseQuery(term, vocabulary).asksOperatorRules) << term;
    for (const char *term : {"IFR takeoff minimums", "certificate", "holder of a medical", "demand",
                             "part 1351", "charted VFR flyway"})
        EXPECT_FALSE(AnalyseQuery(term, vocabulary).asksOperatorRules) << term;
    // And one that speaks of design keeps the design standards in place.
    for (const char *term : {"seat design loads", "designed to", "type certification basis",
                             "transport category exits", "rotorcraft fuel tanks",
                             "manufacturer's data", "25 emergency exits"})
        EXPECT_TRUE(AnalyseQuery(term, vocabulary).asksDesignRules) << term;
    for (const char *term : {"seat belts", "type rating", "category and class", "part 250"})
        EXPECT_FALSE(AnalyseQuery(term, vocabulary).asksDesignRules) << term;
    for (const auto &c : cases) {
        const AnalysedQuery query = AnalyseQuery(QString::fromUtf8(c.term), vocabulary);
        EXPECT_EQ(ConceptMatchQuery(query), QString::fromUtf8(c.query)) << c.term;
        EXPECT_EQ(query.part, QString::fromUtf8(c.term).startsWith("part 135 ") ? "135" : "")
            << c.term;
        EXPECT_EQ(query.asksDefinition, c.definition) << c.term;
        EXPECT_EQ(PhraseConcepts(query).size(),
                  static_cast<size_t>(ConceptMatchQuery(query).count(" OR ") +
                                      !ConceptMatchQuery(query).isEmpty()))
            << c.term;
    }
}

// The shown records' excerpts are made by excerpt_best, which reads less of the text than
// FTS5's snippet() but must give exactly what it gives: matches at the start, in the middle and
// at the end, phrases, a stretch that starts a sentence, texts shorter than the stretch,
// markup and letters outside ASCII.
TEST(BestMatches, ExcerptsAreThoseOfTheFullTextSnippet)
{
    Database db;
    ASSERT_TRUE(db.open(":memory:", Database::Mode::Create));
    QString error;
    ASSERT_TRUE(RegisterRanking(db, &error)) << error.toStdString();
    ASSERT_TRUE(db.exec("CREATE VIRTUAL TABLE t USING fts5(title, body, tokenize = 'porter "
                        "unicode61 remove_diacritics 2')"));
    QStringList filler;
    for (int i = 0; i < 40; ++i)
        filler << QString("word%1").arg(i);
    const QString many = filler.join(' ');
    const QStringList bodies{
        "Each pilot in command shall, before beginning a flight, become familiar.",
        many + ". The pilot in command of an aircraft is directly responsible. " + many,
        many + " pilot",
        "pilot " + many + ": Flight crewmembers at stations. " + many + " pilots: the end.",
        "(a) No person may operate an aircraft. (b) Flight time — § 91.103(b)(1): pilot-in-"
        "command, Überlingen café, ±70 knots; night flying.\r\n(c) " +
            many,
        "",
        // The first sentence wins over a later one with one match more.
        "A pilot " + many + ". The pilot and the pilot again.",
        "Nothing of the query is here, only the title holds it.",
        "<p>Pilots&nbsp;should <b>squawk</b> 7700 at night.</p> " + many + " night pilot"};
    Statement insert(db, "INSERT INTO t (title, body) VALUES ('Pilot duties', ?)");
    for (const QString &body : bodies) {
        insert.reset();
        insert.bind(1, body);
        ASSERT_TRUE(insert.exec()) << insert.error().toStdString();
    }
    for (const char *query :
         {"pilot", "\"pilot in command\" OR night", "flight OR time OR word3", "duties",
          "word39 OR word0", "squawk OR pilots OR 7700", "\"flight time\" OR knots OR caf*"}) {
        for (const int tokens : {24, 5}) {
            Statement both(db, QString("SELECT rowid, excerpt_best(t, 1, '[', ']', '…', %1), "
                                       "snippet(t, 1, '[', ']', '…', %1) FROM t WHERE t MATCH ?")
                                   .arg(tokens));
            both.bind(1, QString::fromUtf8(query));
            int rows = 0;
            while (both.next()) {
                ++rows;
                EXPECT_EQ(both.text(1), both.text(2))
                    << query << " in row " << both.integer(0) << ", " << tokens << " tokens";
            }
            EXPECT_TRUE(both.isValid() && !both.hasError()) << both.error().toStdString();
            EXPECT_GT(rows, 0) << query;
        }
    }
}

TEST(BestMatches, CitedSectionsOfAText)
{
    const struct
    {
        const char *text;
        QStringList sections;
    } cases[] = {
        {"as required by § 91.103(b)(1) of this chapter", {"91.103"}},
        {"§§ 91.103, 91.105 and 91.107(a)", {"91.103", "91.105", "91.107"}},
        {"§§91.189, 91.191, and 91.205(f) for", {"91.189", "91.191", "91.205"}},
        {"under 14 CFR 61.57 or section 61.58", {"61.57", "61.58"}},
        {"§ 121.1 through 121.3", {"121.1", "121.3"}},
        {"SFAR 73 and part 91, 3 landings", {}},
        {"no citation", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CitedSections(QString::fromUtf8(c.text)), c.sections) << c.text;
}

TEST(BestMatches, CitationsAreKeptWithTheirParagraphAndShownUnderTheCitedSection)
{
    ContentFixture f;
    RecordingInterface ui;
    ASSERT_TRUE(ImportFAR(
        "<CHAPTER><VOLUME>1</VOLUME><NUMBER>I</NUMBER><TITLE>FAA</TITLE><PARTS>"
        "<PART><NUMBER>91</NUMBER><TITLE>General operating rules</TITLE>"
        "<SECTION><NUMBER>91.13</NUMBER><TITLE>Careless operation.</TITLE><BODY>(a) General."
        "\r\n(b) <i>Aircraft.</i> See § 91.107(a) and §§ 91.205, and 91.207; and § 91.13."
        "</BODY></SECTION>"
        "<SECTION><NUMBER>91.107</NUMBER><TITLE>Use of safety belts.</TITLE><BODY>Each person."
        "</BODY></SECTION>"
        "<SECTION><NUMBER>91.205</NUMBER><TITLE>Instruments.</TITLE><BODY>As § 91.107 says."
        "</BODY></SECTION></PART></PARTS></CHAPTER>",
        f.db, ui));
    ASSERT_TRUE(f.db.exec("INSERT INTO AIM_CONTENTS VALUES (1, 4, 'Chapter 4', 'ATC');"
                          "INSERT INTO AIM_SECTIONS VALUES (10, 1, 1, 'Services');"
                          "INSERT INTO AIM_TEXT VALUES (100, 10, 20, 'Belts', "
                          "'<p>Under 14 CFR 91.107, buckle up.</p>')"));
    const auto found = FindSectionCitations(f.db);
    ASSERT_TRUE(found);
    QStringList places;
    for (const SectionCitation &c : *found)
        places << c.cited + " in " + c.citing + " (" + c.group + ")";
    // Each place once, with the paragraph it stands in; a section citing itself is no place.
    EXPECT_EQ(places,
              (QStringList{"91.107 in § 91.13(b) (Part 91)", "91.205 in § 91.13(b) (Part 91)",
                           "91.207 in § 91.13(b) (Part 91)", "91.107 in § 91.205 (Part 91)",
                           "91.107 in AIM 4-1-20 (AIM)"}));
    const QHash<QString, int> counts = CountSectionCitations(*found);
    EXPECT_EQ(counts.value("91.107"), 3);
    EXPECT_EQ(counts.value("part 91"), 1); // only the AIM's is from outside the part

    // The import keeps them; the cited section's page lists them under its text, by part.
    QString error;
    ASSERT_TRUE(StoreBestMatchesIndex(f.db, &error)) << error.toStdString();
    Statement pid(f.db, "SELECT PID FROM [Section] WHERE [Section] = '91.107'");
    ASSERT_TRUE(pid.next());
    PageError pageError;
    const auto page = FarSectionContent(f.db, pid.integer(0), &pageError);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->lines.join("").contains(
        "<B>Cited by</B><P class=kx-cited-by>Part 91: § 91.13(b), § 91.205"
        "<P class=kx-cited-by>AIM: AIM 4-1-20"))
        << page->lines.join("").toStdString();
    Statement other(f.db, "SELECT PID FROM [Section] WHERE [Section] = '91.13'");
    ASSERT_TRUE(other.next());
    EXPECT_FALSE(
        FarSectionContent(f.db, other.integer(0), &pageError)->lines.join("").contains("Cited by"));
}

// The section bodies' index is made on a second thread and copied in: it must be the index an
// in-place build makes, whole and consistent, and answer as the scan does.
TEST(SearchIndexes, TheSectionIndexMadeAsideEqualsOneMadeInPlace)
{
    ContentFixture f;
    RecordingInterface ui;
    QString far = "<CHAPTER><VOLUME>1</VOLUME><NUMBER>I</NUMBER><TITLE>FAA</TITLE><PARTS>"
                  "<PART><NUMBER>91</NUMBER><TITLE>General operating rules</TITLE>";
    // Enough sections for the index to span several leaves and segments of its own.
    for (int i = 1; i <= 400; ++i)
        far += QString("<SECTION><NUMBER>91.%1</NUMBER><TITLE>Rule %1.</TITLE><BODY>(a) No "
                       "person may operate an aircraft %1 feet above the surface, ±%2 "
                       "<i>knots</i>, in Überlingen weather %3.</BODY></SECTION>")
                   .arg(i)
                   .arg(i * 7)
                   .arg(QString(QChar(0x4E00 + i)));
    far += "<SECTION><NUMBER>91.999</NUMBER><TITLE>Empty.</TITLE><BODY></BODY></SECTION>"
           "</PART></PARTS></CHAPTER>";
    ASSERT_TRUE(ImportFAR(far, f.db, ui));
    const auto shadowRows = [&f] {
        QStringList rows;
        for (const char *table :
             {"FarText_data", "FarText_idx", "FarText_docsize", "FarText_config"}) {
            Statement q(f.db, QString("SELECT * FROM %1 ORDER BY 1, 2").arg(table));
            while (q.next()) {
                QStringList values;
                for (int c = 0; c < q.columnCount(); ++c)
                    values << QString::fromLatin1(q.value(c).toByteArray().toHex());
                rows << QString(table) + ": " + values.join(' ');
            }
        }
        return rows;
    };
    QString error;
    ASSERT_TRUE(StoreCorpusIndexes(f.db, &error)) << error.toStdString();
    const QStringList inPlace = shadowRows();
    ASSERT_GT(inPlace.size(), 3);

    Transaction transaction(f.db);
    ASSERT_TRUE(StoreSearchIndexes(f.db, &error)) << error.toStdString();
    ASSERT_TRUE(transaction.commit());
    EXPECT_EQ(shadowRows(), inPlace);
    EXPECT_TRUE(f.db.exec("INSERT INTO FarText(FarText) VALUES('integrity-check')"))
        << f.db.lastError().toStdString();
    for (const char *term : {"Überlingen", "±70 ", "knots", "91.5", "feet above"}) {
        SearchError searchError;
        const auto indexed = SearchCorpora(f.db, term, &searchError, CorpusLookup::Indexed);
        const auto scanned = SearchCorpora(f.db, term, &searchError, CorpusLookup::Scan);
        ASSERT_TRUE(indexed && scanned) << term;
        EXPECT_EQ(indexed->far.size(), scanned->far.size()) << term;
        EXPECT_FALSE(indexed->far.empty()) << term;
    }
}

// Defined terms are marked at their first use on a rule's page, with the definition that holds
// for its part: the part's own over § 1.1; everyday words, headings and links stay plain.
TEST(FarPages, DefinedTermsShowTheirDefinitionsInPlace)
{
    ContentFixture f;
    RecordingInterface ui;
    ASSERT_TRUE(ImportFAR(
        "<CHAPTER><VOLUME>1</VOLUME><NUMBER>I</NUMBER><TITLE>FAA</TITLE><PARTS>"
        "<PART><NUMBER>1</NUMBER><TITLE>Definitions</TITLE>"
        "<SECTION><NUMBER>1.1</NUMBER><TITLE>General definitions.</TITLE><BODY>As used:\r\n"
        "<i>Aircraft</i> means a device used for flight.\r\n"
        "<i>Night</i> means the time between the end of evening civil twilight and dawn.\r\n"
        "<i>Operate,</i> with respect to aircraft, means use, cause to use or authorize to use."
        "\r\n<i>Pilot in command</i> means the pilot who has final authority.\r\n"
        "<i>Enhanced flight vision system (EFVS)</i> means an installed system.</BODY></SECTION>"
        "<SECTION><NUMBER>1.2</NUMBER><TITLE>Abbreviations and symbols.</TITLE><BODY>"
        "<i>VFR</i> means visual flight rules.</BODY></SECTION></PART>"
        "<PART><NUMBER>91</NUMBER><TITLE>General operating rules</TITLE>"
        "<SECTION><NUMBER>91.151</NUMBER><TITLE>Fuel requirements for flight in VFR conditions."
        "</TITLE><BODY>(a) No person may operate an aircraft under VFR at night unless, as the "
        "pilot in command sees it, there is fuel; at night the aircraft, per § 1.1, vfr, "
        "EFVS.\r\n(b) Nights are dark.</BODY></SECTION></PART>"
        "<PART><NUMBER>107</NUMBER><TITLE>Small unmanned aircraft systems</TITLE>"
        "<SECTION><NUMBER>107.3</NUMBER><TITLE>Definitions.</TITLE><BODY>For this part:\r\n"
        "<i>Night</i> means the time the part 107 rules call night.</BODY></SECTION>"
        "<SECTION><NUMBER>107.29</NUMBER><TITLE>Operation at night.</TITLE><BODY>No person may "
        "operate at night.</BODY></SECTION></PART></PARTS></CHAPTER>",
        f.db, ui));
    QString error;
    ASSERT_TRUE(StoreDefinedTerms(f.db, &error)) << error.toStdString();
    NavTree tree;
    ASSERT_EQ(BuildNavigationTree(f.db, tree), QString());
    PageService pages(f.db, tree, f.folder());
    const auto page = [&](const char *section, const ReadingOptions &options = {}) {
        Statement pid(f.db,
                      QString("SELECT PID FROM [Section] WHERE [Section] = '%1'").arg(section));
        EXPECT_TRUE(pid.next());
        const PageOutcome outcome = pages.render(
            PageAddress{PageAddress::Kind::Node, "S" + EncodeKeyNumber(pid.integer(0))}, options);
        EXPECT_TRUE(outcome.ok()) << outcome.error.toStdString();
        return QString::fromUtf8(outcome.page.html);
    };
    static const QRegularExpression mark("<span class=kx-term [^>]*>([^<]*)<span class=kx-def "
                                         "[^>]*>([^<]*)<a href=\"~S\\w+\">§ ([^<]*)</a>");
    const auto marks = [](const QString &html) {
        QStringList found;
        for (auto it = mark.globalMatch(html); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            found << m.captured(1) + " = " + m.captured(2).left(20) + "| § " + m.captured(3);
        }
        return found;
    };
    const QString fuel = page("91.151");
    // The heading's "VFR" stays plain; each term once, at its first use in the text, in the
    // letter case of the text; "aircraft" and "person" are not marked.
    EXPECT_EQ(marks(fuel).join('\n'), (QStringList{"operate = Operate, with respec| § 1.1",
                                                   "VFR = VFR means visual fli| § 1.2",
                                                   "night = Night means the time| § 1.1",
                                                   "pilot in command = Pilot in command mea| § 1.1",
                                                   "EFVS = Enhanced flight visi| § 1.1"})
                                          .join('\n'));
    EXPECT_TRUE(fuel.contains(".kx-term:hover .kx-def")) << "the popup's style";
    // The part's own definition wins over § 1.1; the defining section marks none of its own.
    EXPECT_EQ(marks(page("107.29")), (QStringList{"operate = Operate, with respec| § 1.1",
                                                  "night = Night means the time| § 107.3"}));
    EXPECT_EQ(marks(page("1.1")), QStringList{});
    ReadingOptions plain;
    plain.defineTerms = false;
    EXPECT_EQ(marks(page("91.151", plain)), QStringList{});

    // The AIM's pages take the glossary's terms of several words and its abbreviations.
    ASSERT_TRUE(f.db.exec("INSERT INTO PCG (PCGTermIDm, Letter, Term, Definition) VALUES "
                          "(1, 'M', 'MODE C', '<p>Altitude reporting mode.</p>'), "
                          "(2, 'A', 'ATC', '<p>Air traffic control.</p>'), "
                          "(3, 'A', 'ALTITUDE', '<p>Height.</p>'), "
                          "(4, 'A', 'ADS-B', '')"));
    QStringList aim;
    for (const DefinedTerm &term : TermsDefinedForAim(f.db))
        aim << term.term + " | " + term.definition + " | " + term.pageKey;
    EXPECT_EQ(aim.join('\n'), "ATC | ATC \u2014 Air traffic control. | PCGITE2\n"
                              "MODE C | MODE C \u2014 Altitude reporting mode. | PCGITE1");
}

TEST(FarPages, APartPageStartsWithItsContents)
{
    ContentFixture f;
    RecordingInterface ui;
    ASSERT_TRUE(ImportFAR("<CHAPTER><VOLUME>1</VOLUME><NUMBER>I</NUMBER><TITLE>FAA</TITLE><PARTS>"
                          "<PART><NUMBER>91</NUMBER><TITLE>General operating rules</TITLE>"
                          "<SECTION><NUMBER>91.3</NUMBER><TITLE>Responsibility.</TITLE><BODY>"
                          "(a) Pilot.</BODY></SECTION>"
                          "<SECTION><NUMBER>91.103</NUMBER><TITLE>Preflight action.</TITLE><BODY>"
                          "Each pilot.</BODY></SECTION></PART></PARTS></CHAPTER>",
                          f.db, ui));
    Statement part(f.db, "SELECT PID FROM Part WHERE Part = '91'");
    ASSERT_TRUE(part.next());
    QStringList keys;
    Statement sections(f.db, "SELECT PID FROM [Section] ORDER BY PID");
    while (sections.next())
        keys << EncodeKeyNumber(sections.integer(0));
    ASSERT_EQ(keys.size(), 2);
    PageError error;
    const auto page = FarPartContent(f.db, part.integer(0), 0, &error);
    ASSERT_TRUE(page);
    // Each entry links to its section further down the same page.
    const QString first = page->lines.value(0);
    EXPECT_TRUE(
        first.startsWith("<div class='kx-contents'><P role=heading aria-level=2><B>Contents</B>"))
        << first.toStdString();
    EXPECT_TRUE(
        first.contains(QString("<LI><A HREF=\"#S%1\">91.3&nbsp;&nbsp;Responsibility.</A>"
                               "<LI><A HREF=\"#S%2\">91.103&nbsp;&nbsp;Preflight action.</A>")
                           .arg(keys[0], keys[1])))
        << first.toStdString();
    EXPECT_TRUE(page->lines.value(2).contains(QString("<A Name='S%1'>").arg(keys[1])));
}

TEST(BestMatches, RankingAnswersQuestions)
{
    ContentFixture f;
    RecordingInterface ui;
    ASSERT_TRUE(ImportFAR(
        "<CHAPTER><VOLUME>1</VOLUME><NUMBER>I</NUMBER><TITLE>FAA</TITLE><PARTS>"
        "<PART><NUMBER>1</NUMBER><TITLE>Definitions</TITLE>"
        "<SECTION><NUMBER>1.2</NUMBER><TITLE>Abbreviations and symbols.</TITLE><BODY><i>ELT</i> "
        "means emergency locator transmitter.</BODY></SECTION></PART>"
        "<PART><NUMBER>29</NUMBER><TITLE>Rotorcraft</TITLE>"
        "<SECTION><NUMBER>29.785</NUMBER><TITLE>Seats, berths, litters, safety belts, and "
        "harnesses.</TITLE><BODY>Each seat must have a safety belt. The safety belt and the "
        "seat must hold. A seat belt for each berth.</BODY></SECTION></PART>"
        "<PART><NUMBER>61</NUMBER><TITLE>Certification</TITLE>"
        "<SECTION><NUMBER>61.56</NUMBER><TITLE>Flight review.</TITLE><BODY>A flight review "
        "consists of ground and flight training.</BODY></SECTION></PART>"
        "<PART><NUMBER>91</NUMBER><TITLE>General operating rules</TITLE>"
        "<SECTION><NUMBER>91.13</NUMBER><TITLE>Careless operation.</TITLE><BODY>See § 91.107 "
        "and § 91.207.</BODY></SECTION>"
        "<SECTION><NUMBER>91.107</NUMBER><TITLE>Use of safety belts.</TITLE><BODY>Each person "
        "shall occupy a seat with a safety belt.</BODY></SECTION>"
        "<SECTION><NUMBER>91.175</NUMBER><TITLE>Takeoff and landing under IFR.</TITLE><BODY>No "
        "pilot may take off under IFR below the takeoff minimums.</BODY></SECTION>"
        "<SECTION><NUMBER>91.205</NUMBER><TITLE>Instruments.</TITLE><BODY>As §§ 91.107 and "
        "91.207 require.</BODY></SECTION>"
        "<SECTION><NUMBER>91.207</NUMBER><TITLE>Emergency locator transmitters.</TITLE><BODY>"
        "Each airplane carries an emergency locator transmitter with a battery.</BODY>"
        "</SECTION></PART>"
        "<PART><NUMBER>135</NUMBER><TITLE>Commuter and on demand operations</TITLE>"
        "<SECTION><NUMBER>135.225</NUMBER><TITLE>Takeoff and landing under IFR.</TITLE><BODY>"
        "No pilot may take off under IFR below the takeoff minimums, the IFR takeoff minimums "
        "the certificate holder uses.</BODY></SECTION></PART>"
        "<PART><NUMBER>417</NUMBER><TITLE>Launch safety</TITLE>"
        "<SECTION><NUMBER>417.117</NUMBER><TITLE>Reviews during launch processing.</TITLE>"
        "<BODY>A flight safety review, a flight readiness review and a review of each flight "
        "of the launch vehicle.</BODY></SECTION></PART></PARTS></CHAPTER>",
        f.db, ui));
    ASSERT_TRUE(f.db.exec("INSERT INTO PCG (PCGTermIDm, Letter, Term, Definition) VALUES "
                          "(1, 'A', 'ABEAM', 'An aircraft is abeam a fix when the fix is at "
                          "a right angle.'), (2, 'F', 'FIX', 'A point abeam a course.')"));
    const auto first = [&f](const QString &term) {
        QString error;
        const auto hits = SearchBestMatches(f.db, term, 10, &error);
        EXPECT_TRUE(hits) << error.toStdString();
        return hits && !hits->empty() ? hits->front().citation + ' ' + hits->front().title
                                      : QString();
    };
    const struct
    {
        const char *question;
        const char *answer;
    } cases[] = {
        // A title that is the query comes before a text that repeats its words.
        {"flight review", "§ 61.56 Flight review."},
        // Of two records with the words in their title, the one other rules cite, whose title
        // is more nearly the query.
        {"safety belts", "§ 91.107 Use of safety belts."},
        // Not every word is needed; the abbreviation finds its words.
        {"ELT battery replacement", "§ 91.207 Emergency locator transmitters."},
        // A definition for a question about meaning.
        {"what does abeam mean", "PCG ABEAM"},
        // Words that carry nothing do not stop the others from finding.
        {"what is a flight review for", "§ 61.56 Flight review."},
        // A named part comes first, though another part's title is nearer the words.
        {"part 29 safety belts", "§ 29.785 Seats, berths, litters, safety belts, and harnesses."},
        {"part 417 flight review", "§ 417.117 Reviews during launch processing."},
        // An operator's rule steps back behind the general one with the same words, unless the
        // question speaks of an operator.
        {"IFR takeoff minimums", "§ 91.175 Takeoff and landing under IFR."},
        {"IFR takeoff minimums for a certificate holder", "§ 135.225 Takeoff and landing under "
                                                          "IFR."},
        {"commuter IFR takeoff minimums", "§ 135.225 Takeoff and landing under IFR."},
        // So does a design standard, unless the question speaks of design.
        {"seat belts", "§ 91.107 Use of safety belts."},
        {"rotorcraft seat belts", "§ 29.785 Seats, berths, litters, safety belts, and "
                                  "harnesses."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(first(QString::fromUtf8(c.question)), QString::fromUtf8(c.answer)) << c.question;
    QString error;
    const auto nothing = SearchBestMatches(f.db, "what is the", 10, &error);
    ASSERT_TRUE(nothing) << error.toStdString();
    EXPECT_TRUE(nothing->empty());
}

TEST_F(SearchFixture, BestMatchesHoldAllWordsTitlesFirst)
{
    const auto keys = [this](const QString &term) {
        QString error;
        const auto hits = SearchBestMatches(f.db, term, 10, &error);
        EXPECT_TRUE(hits) << error.toStdString();
        QStringList list;
        for (const BestHit &hit : hits.value_or(std::vector<BestHit>()))
            list << hit.key;
        return list;
    };
    // All the words first, in any order and in the forms the index folds them to.
    EXPECT_EQ(keys("responsible PILOT").value(0), "SB");
    EXPECT_EQ(keys("pilots squawking").value(0), "AIMSSC100");
    EXPECT_EQ(keys("fly VFR").value(0), "PCGITE1");
    EXPECT_EQ(keys("flies person").value(0), "DEFITE2-1");
    // A word no record holds does not hide those with the others.
    const auto asSet = [](const QStringList &list) {
        return QSet<QString>(list.begin(), list.end());
    };
    EXPECT_EQ(asSet(keys("pilot zzz")), asSet(keys("pilot")));
    // A word in a title weighs more than one in the text.
    const QStringList pilot = keys("pilot");
    ASSERT_GE(pilot.size(), 5);
    EXPECT_EQ((QSet<QString>{pilot[0], pilot[1], pilot[2], pilot[3]}),
              (QSet<QString>{"SB", "AIMSSC101", "DEFITE1-1", "DEFITE2-1"}));
    EXPECT_TRUE(pilot.contains("PCGITE1"));

    // Characters that mean something to the index are plain text or ignored, never an error.
    for (const char *odd :
         {"\"", "*", "(", "-", ":", "^", "pilot*", "(pilot", "-pilot", "title:pilot", "^pilot",
          "pilot OR zzz", "NOT pilot", "NEAR(pilot)", "pilot's", "50%", "a_b", "'"}) {
        QString error;
        EXPECT_TRUE(SearchBestMatches(f.db, QString::fromUtf8(odd), 10, &error))
            << odd << ": " << error.toStdString();
    }
    EXPECT_EQ(asSet(keys("pilot OR zzz")), asSet(keys("pilot"))); // "OR" is no operator

    // The index follows the tables: a change on this connection or on another one is found.
    ASSERT_TRUE(f.db.exec("INSERT INTO PCG (PCGTermIDm, Letter, Term, Definition) VALUES "
                          "(3, 'Q', 'QUIET', 'Quiet hours for gliders.')"));
    EXPECT_EQ(keys("gliders quiet").value(0), "PCGITE3");
    {
        Database other;
        ASSERT_TRUE(other.open(f.path()));
        ASSERT_TRUE(other.exec("UPDATE PCG SET Definition = 'Hours for balloons.' WHERE "
                               "PCGTermIDm = 3"));
    }
    EXPECT_TRUE(keys("gliders").isEmpty());
    EXPECT_EQ(keys("balloons"), QStringList{"PCGITE3"});
}

TEST_F(SearchFixture, ResultsPageOfATab)
{
    NavTree tree;
    PageService pages(f.db, tree, f.folder());
    const ReadingOptions options;
    const auto results = [](const QString &typed) {
        return PageAddress{PageAddress::Kind::Results, {}, {}, typed, 2};
    };
    const PageOutcome outcome = pages.render(results("  \"pilot\" <i>"), options);
    ASSERT_TRUE(outcome.ok()) << outcome.error.toStdString();
    EXPECT_EQ(outcome.page.searchTerm, "pilot <i>");
    EXPECT_EQ(outcome.page.caption, "\"pilot <i>\"");
    EXPECT_EQ(outcome.page.address, ResultsAddress(2, "  \"pilot\" <i>"));
    const QByteArray bytes = outcome.page.html;
    EXPECT_TRUE(bytes.startsWith("<HTML>"));
    const QString page = QString::fromUtf8(bytes);
    // Four bars in order, each with the typed text, escaped, and its count.
    qsizetype at = 0;
    for (const char *corpus : {"the Federal Aviation Regulations", "AIM",
                               "the Pilot/Controller Glossary", "the Aviation Glossaries"}) {
        at = page.indexOf(QString("Searched %1 for <B> <Font color=#ffffff><B>  &quot;pilot"
                                  "&quot; &lt;i&gt;</B>")
                              .arg(corpus),
                          at);
        EXPECT_GE(at, 0) << corpus;
    }
    EXPECT_EQ(page.count("Results <B>0</B>"), 4);
    // Each page is titled by what it is, for screen readers, history and print.
    EXPECT_TRUE(page.startsWith(
        QString::fromUtf8("<HTML><TITLE>Search results for “pilot &lt;i&gt;”</TITLE>")));
    {
        NavTree built;
        ASSERT_EQ(BuildNavigationTree(f.db, built), QString());
        PageService nodes(f.db, built, f.folder());
        Statement section(f.db, "SELECT PID FROM [Section] WHERE [Section] = '91.103'");
        ASSERT_TRUE(section.next());
        const PageOutcome preflight = nodes.render(
            PageAddress{PageAddress::Kind::Node, "S" + EncodeKeyNumber(section.integer(0))},
            options);
        ASSERT_TRUE(preflight.ok()) << preflight.error.toStdString();
        EXPECT_TRUE(
            preflight.page.html.startsWith("<HTML><TITLE>14 CFR 91.103 Preflight action</TITLE>"));
    }
    EXPECT_TRUE(page.endsWith("</Body></HTML>\r\n"));
    EXPECT_FALSE(page.contains("Go to"));

    const PageOutcome cited = pages.render(results("91.103"), options);
    ASSERT_TRUE(cited.ok());
    const QString citedPage = QString::fromUtf8(cited.page.html);
    EXPECT_LT(citedPage.indexOf("Go to"), citedPage.indexOf("Searched the Federal"));
    EXPECT_TRUE(citedPage.contains("<A HREF=\"VVVSEARCHVVV~SC\"><B>§ 91.103</B> Preflight "
                                   "action.</A>"));
    EXPECT_TRUE(citedPage.contains("Results <B>1</B>"));

    // A long list shows its first hits and links to the page with all of them.
    const SearchOutcome pilot = RunSearch(f.db, "pilot");
    ASSERT_EQ(pilot.results.far.size(), 3u);
    const QString shortened =
        ResultsPageBody("pilot", pilot.term, {}, {}, pilot.results, options, QString(), 2);
    EXPECT_EQ(shortened.count("VVVSEARCHVVVSearchresult"), 2);
    EXPECT_TRUE(shortened.contains("Results <B>3</B>"));
    EXPECT_TRUE(
        shortened.contains("The first 2 of 3 hits. <A HREF=\"?q=pilot&amp;all=1\">Show all 3</A>"));
    const QString whole = ResultsPageBody("pilot", pilot.term, {}, {}, pilot.results, options);
    EXPECT_EQ(whole.count("VVVSEARCHVVVSearchresult"), 3);
    EXPECT_FALSE(whole.contains("Show all"));
    const std::optional<PageAddress> all =
        ParsePageAddress(QUrl("kestrix:/results/2?q=pilot&all=1"));
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->allHits);
    EXPECT_EQ(ResultsAddress(2, "pilot", true), QUrl("kestrix:/results/2?q=pilot&all=1"));
    EXPECT_EQ(pages.render(*all, options).page.address, ResultsAddress(2, "pilot", true));

    // Nothing found: it says so, and offers the word the titles spell nearest, as a search.
    const QString misspelt =
        QString::fromUtf8(pages.render(results("Pilto's  responsibilty"), options).page.html);
    EXPECT_TRUE(misspelt.contains("No page holds the words of <B>Pilto's  responsibilty</B>. "
                                  "Did you mean <A HREF=\"?q=Pilto's%20responsibility\">Pilto's "
                                  "responsibility</A>?"))
        << misspelt.toStdString();
    EXPECT_EQ(RunSearch(f.db, "pilto").suggestion, "pilot");
    EXPECT_EQ(RunSearch(f.db, "Responsibilty of the pilot").suggestion, "");
    EXPECT_EQ(RunSearch(f.db, "qqzxqq").suggestion, "");
    EXPECT_FALSE(QString::fromUtf8(pages.render(results("qqzxqq"), options).page.html)
                     .contains("Did you mean"));

    const SearchOutcome empty = RunSearch(f.db, " \" ");
    EXPECT_FALSE(empty.ok);
    EXPECT_TRUE(empty.error.isEmpty());

    // Past the bound a query is refused in plain words, not with the database's complaint.
    for (const qsizetype length : {kMaxSearchLength + 1, qsizetype(100000)}) {
        const SearchOutcome huge = RunSearch(f.db, QString(length, QLatin1Char('a')));
        EXPECT_FALSE(huge.ok) << length;
        EXPECT_TRUE(huge.error.contains("a search takes at most 1000 characters"))
            << huge.error.toStdString();
    }
    EXPECT_TRUE(RunSearch(f.db, QString(kMaxSearchLength, QLatin1Char('a'))).error.isEmpty());

    ASSERT_TRUE(f.db.exec("DROP TABLE PCG"));
    const SearchOutcome broken = RunSearch(f.db, "pilot");
    EXPECT_FALSE(broken.ok);
    EXPECT_TRUE(broken.error.startsWith("Error occurred Seach Click: "))
        << broken.error.toStdString();
    EXPECT_TRUE(broken.error.contains("\r\n"));
}

TEST_F(SearchFixture, CancelledSearchGivesNothingFound)
{
    // Cancelled before it starts or between its queries: no hits, no best matches, no go-to
    // targets, no page, whatever the records hold.
    std::atomic<bool> cancel{true};
    const SearchOutcome cancelled = RunSearch(f.db, "91.103 pilot", &cancel);
    EXPECT_FALSE(cancelled.ok);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.error, "cancelled");
    EXPECT_TRUE(cancelled.results.far.empty() && cancelled.results.aim.empty() &&
                cancelled.results.pcg.empty() && cancelled.results.glossaries.empty());
    EXPECT_TRUE(cancelled.best.empty() && cancelled.gotoTargets.isEmpty() && !cancelled.cited);
    const PageOutcome page =
        RenderResultsPage(f.db, PageAddress{PageAddress::Kind::Results, {}, {}, "pilot", 0},
                          ReadingOptions(), &cancel);
    EXPECT_EQ(page.status, PageOutcome::Status::Nothing);
    EXPECT_EQ(page.error, "cancelled");
    EXPECT_TRUE(page.page.html.isEmpty());

    // The corpus queries look at the flag between one another.
    SearchError stopped;
    EXPECT_FALSE(SearchCorpora(f.db, "pilot", &stopped, CorpusLookup::Scan, &cancel));
    EXPECT_EQ(stopped.description, "cancelled");

    // The connection forgets the flag once the search is over: the same search runs whole.
    cancel = false;
    const SearchOutcome whole = RunSearch(f.db, "91.103 pilot", &cancel);
    EXPECT_TRUE(whole.ok && !whole.cancelled);
    const SearchOutcome plain = RunSearch(f.db, "pilot");
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(plain.results.far.size(), 3u);
    // A statement long enough to look at the flag many times runs whole with it set.
    cancel = true;
    Statement after(f.db, "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                          "WHERE x < 100000) SELECT count(*) FROM n");
    ASSERT_TRUE(after.next()) << after.error().toStdString();
    EXPECT_EQ(after.integer(0), 100000);

    // Set while a statement runs, the flag stops it early: a query that would count for hours
    // fails as interrupted.
    cancel = false;
    f.db.setInterruptFlag(&cancel);
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancel = true;
    });
    Statement endless(f.db, "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                            "WHERE x < 9000000000000) SELECT count(*) FROM n");
    EXPECT_FALSE(endless.next());
    canceller.join();
    f.db.setInterruptFlag(nullptr);
    EXPECT_EQ(endless.errorCode(), 9) << endless.error().toStdString(); // SQLITE_INTERRUPT
}

TEST_F(SearchFixture, CompletionsOfTypedText)
{
    ASSERT_TRUE(f.db.exec(
        "INSERT INTO PCG (PCGTermIDm, Letter, Term, Definition) VALUES "
        "(3, 'A', 'ALPHA ZULU', 'x'), (4, '1', '100% RULE', 'x'), (5, 'A', 'A_B TERM', 'x'), "
        "(6, 'P', 'PILOT''S LOG', 'x'), (7, 'E', 'ÉCHO ÜBER', 'x');"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12) "
        "INSERT INTO PCG (PCGTermIDm, Letter, Term, Definition) "
        "SELECT 100 + i, 'Z', 'ZULU ' || char(64 + i), 'x' FROM n;"));
    QString error;
    const std::optional<CompletionIndex> index = CompletionIndex::Build(f.db, &error);
    ASSERT_TRUE(index) << error.toStdString();
    const auto texts = [&index](const QString &typed) {
        QStringList list;
        for (const Completion &completion : index->complete(typed))
            list << completion.text;
        return list;
    };
    const auto keyOf = [this](const QString &number) {
        Statement q(f.db, "SELECT PID FROM [Section] WHERE [Section] = ?");
        q.bind(1, number);
        return q.next() ? QLatin1Char('S') + EncodeKeyNumber(q.integer(0)) : QString();
    };

    // Citations as typed, with or without their "§", and the pages they open.
    const std::vector<Completion> section = index->complete("91.10");
    ASSERT_EQ(section.size(), 2u); // 91.107 is not downloaded
    EXPECT_EQ(section[0], (Completion{"§ 91.103 Preflight action.", keyOf("91.103")}));
    EXPECT_EQ(section[1].key, keyOf("91.105"));
    EXPECT_EQ(texts("§ 91.3"), QStringList{"§ 91.3 Responsibility of the pilot."});
    EXPECT_EQ(texts("§§91.3"), QStringList{"§ 91.3 Responsibility of the pilot."});
    EXPECT_EQ(texts("part 91").value(0), "Part 91 General operating rules");
    EXPECT_EQ(texts("91").value(0), "Part 91 General operating rules");
    for (const char *typed : {"4-1-2", "aim 4-1", "AIM 4 1 20", "transponder", "ponder op"}) {
        const std::vector<Completion> aim = index->complete(typed);
        ASSERT_FALSE(aim.empty()) << typed;
        EXPECT_EQ(aim[0], (Completion{"AIM 4-1-20 Transponder Operation", "AIMSSC100"})) << typed;
    }
    EXPECT_EQ(texts("vfr on top"), QStringList{"VFR-ON-TOP (Pilot/Controller Glossary)"});
    EXPECT_EQ(index->complete("wing").at(0).key, "DEFITE1-2");

    // Those that start with the text come first, those that only contain it after them, each
    // in the tree's order; the corpus named in the list is not looked in.
    EXPECT_EQ(texts("pilot"),
              (QStringList{"AIM 13-1-2 Pilot notes", "PILOT'S LOG (Pilot/Controller Glossary)",
                           "Pilot (Airplane Handbook)", "Pilot (Pilot Handbook)",
                           "§ 91.3 Responsibility of the pilot."}));
    // At most ten, and starts fill the list before any containing one.
    const QStringList zulu = texts("zulu");
    ASSERT_EQ(zulu.size(), 10);
    EXPECT_EQ(zulu.first(), "ZULU A (Pilot/Controller Glossary)");
    EXPECT_FALSE(zulu.contains("ALPHA ZULU (Pilot/Controller Glossary)"));
    EXPECT_EQ(texts("alpha zu"), QStringList{"ALPHA ZULU (Pilot/Controller Glossary)"});
    EXPECT_EQ(index->complete("zulu", 3).size(), 3u);

    // Odd characters are themselves, letters of any script fold their case.
    EXPECT_EQ(texts("%"), QStringList{"100% RULE (Pilot/Controller Glossary)"});
    EXPECT_EQ(texts("_"), QStringList{"A_B TERM (Pilot/Controller Glossary)"});
    EXPECT_EQ(texts("pilot's l"), QStringList{"PILOT'S LOG (Pilot/Controller Glossary)"});
    EXPECT_EQ(texts("écho"), QStringList{"ÉCHO ÜBER (Pilot/Controller Glossary)"});
    EXPECT_EQ(texts("über"), QStringList{"ÉCHO ÜBER (Pilot/Controller Glossary)"});
    for (const char *typed : {"", "   ", "§", "91.107", "zzz"})
        EXPECT_TRUE(texts(typed).isEmpty()) << typed;
    EXPECT_EQ(texts("'"), QStringList{"PILOT'S LOG (Pilot/Controller Glossary)"});
}
