/*
 * Tests the conversion tools that turn Markdown FAR, AIM and PCG text into the XML documents the
 * importers read, and the glossary builder that pulls definitions out of FAR sections. Each test
 * feeds a hand-written Markdown fragment to a parser and compares the parsed numbers, titles and
 * lines with literal expectations. It then writes the document and checks a few substrings of it.
 * The PCG test also passes the converter's output to the importer's TermLength and SeeTarget, so
 * both sides must agree on where a term ends. Only the SFAR folder test writes files, and it does
 * so in a temporary folder.
 */
#include "aim_converter.h"
#include "far_converter.h"
#include "glossary_builder.h"
#include "markdown_inline.h"
#include "pcg_converter.h"
#include "support/test_support.h"
#include "updates/pcg_import.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

using namespace kestrix::convert;

TEST(ConvertInline, EscapesItalicsLinksAndTags)
{
    struct Case
    {
        const char *markdown;
        const char *html;
    };
    // Each case pairs Markdown with its expected HTML. Backslash escapes are dropped; one star
    // gives <i>, two give <b> and three give <i><b>, while an unmatched ** stays literal. A
    // [[target|label]] link keeps only its label, even when the target nests another link, and an
    // unclosed '[[' stays. A {.linked-text} span loses its markup and {.ul} becomes <u>. Stray '<'
    // and tags are escaped, td style attributes are removed, and angle-bracketed URLs lose their
    // brackets.
    const Case cases[] = {
        {R"(\(a\) \[Reserved\] \$2,000)", "(a) [Reserved] $2,000"},
        {"*Aircraft* means a device", "<i>Aircraft</i> means a device"},
        {"**NOTE-** text", "<b>NOTE-</b> text"},
        {"***FIG 1*** rest", "<i><b>FIG 1</b></i> rest"},
        {"**1Y unmatched", "**1Y unmatched"},
        {"see [[Volume 2/x.md#§91.1   Applicability.|§91.1]] now", "see §91.1 now"},
        // A link whose target heading holds a link of its own.
        {"under [[V/119.md#§119.69   Personnel under [[V/135.md|part 135]].|§119.69]](a) of",
         "under §119.69(a) of"},
        {"L[i, (k−1)] + L[i, k]] and [[unclosed", "L[i, (k−1)] + L[i, k]] and [[unclosed"},
        {"[TBL 4-1-1]{.linked-text} and [u]{.ul}", "TBL 4-1-1 and <u>u</u>"},
        {R"(1,000 lbs\<NEW ≤ 2 and a<b)", "1,000 lbs&lt;NEW ≤ 2 and a&lt;b"},
        {"<TITLE>x</TITLE> </BODY>", "&lt;TITLE&gt;x&lt;/TITLE&gt; &lt;/BODY&gt;"},
        {R"(<td style="text-align: left;" colspan="2">x</td>)", R"(<td colspan="2">x</td>)"},
        {"<https://www.faa.gov/x>", "https://www.faa.gov/x"},
    };
    // The Markdown is streamed after the check so that a failing case names itself.
    for (const Case &c : cases)
        EXPECT_EQ(InlineToHtml(QString::fromUtf8(c.markdown)), QString::fromUtf8(c.html))
            << c.markdown;
}

TEST(FarConverter, SectionWithLabelledParagraphsAndTable)
{
    // Covers pieces the parser must skip or split: the read-time and source lines, an SFAR before
    // the first subpart, and an amendment-link paragraph. It also covers the non-breaking spaces
    // between a § number and its title, a combined (c)(1) label, an HTML table and an unnumbered
    // heading. Finally it includes a §§ range heading and an appendix that follows an empty '##'
    // heading.
    const QString part = QString::fromUtf8(
        "# Part 91. General operating and flight rules\n**489 min read**  \n"
        "Source: [https://x](https://x)\n\n<div>\n\n"
        "### Special Federal Aviation Regulation No. 50-2—Grand Canyon\n\nSFAR text\n\n"
        "## Subpart A—General\n\n"
        "### §91.103\u00a0\u00a0\u00a0Preflight action.\n\n"
        "[Link to an amendment published at 86 FR 4503.](https://x)\n\n"
        "Each pilot in command shall—\n\n"
        "\\(a\\) *Weather.* (1) For a flight under IFR;\n\n"
        "(c)(1) Prior to 1988, </BODY> in text\n\n"
        "<table data-border=\"1\"><tbody><tr><td>61 through 200</td><td>3<br />\n"
        "more</td></tr></tbody></table>\n\n"
        "### Visual Flight Rules\n\n"
        "### §§91.105-91.107   \\[Reserved\\]\n\n"
        "##    \n\n### Appendix A to Part 91—Category II\n\nappendix text\n");
    // The 2 is the volume; it reappears as <VOLUME>2</VOLUME> in the written document.
    auto parsed = ParseFarPart(part, 2);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->number, "91");
    EXPECT_EQ(parsed->title, "General operating and flight rules");
    // There are four elements: the SFAR, 91.103, the 91.105-91.107 range and the appendix. The
    // 'Visual Flight Rules' heading makes none.
    ASSERT_EQ(parsed->sections.size(), 4);
    EXPECT_EQ(parsed->sections.first().number, "SFAR No. 50-2");
    EXPECT_EQ(parsed->sections.last().number, "Appendix A to Part 91");
    // Dropping the first and last elements leaves 91.103 at index 0 and the range at index 1 for
    // the checks below.
    parsed->sections.removeFirst();
    parsed->sections.removeLast();
    const FarSection &s = parsed->sections.first();
    EXPECT_EQ(s.number, "91.103");
    EXPECT_EQ(s.title, "Preflight action.");
    // Labels split into separate lines: '(a) *Weather.* (1) …' becomes '(a) <i>Weather.</i>' and
    // '(1) …', and '(c)(1)' becomes '(c)' and '(1) …'. The table trades data-border for border
    // plus cellpadding, and '<br />' with its newline becomes '<br> '.
    const QStringList expected{
        "Each pilot in command shall—",
        "(a) <i>Weather.</i>",
        "(1) For a flight under IFR;",
        "(c)",
        "(1) Prior to 1988, &lt;/BODY&gt; in text",
        "<table border=\"1\" cellpadding=\"2\"><tbody><tr><td>61 through 200</td><td>3<br> "
        "more</td></tr></tbody></table>"};
    EXPECT_EQ(s.lines, expected);
    EXPECT_EQ(parsed->sections.at(1).number, "91.105-91.107");
    EXPECT_EQ(parsed->sections.at(1).title, "[Reserved]");

    // Lines inside BODY are joined with CRLF. Only two sections remain, so exactly two </BODY>
    // tags show that the literal </BODY> in the text stayed escaped.
    const QString document = WriteFarDocument({*parsed});
    EXPECT_TRUE(document.startsWith("<CHAPTER><VOLUME>2</VOLUME><NUMBER>I</NUMBER><TITLE>"));
    EXPECT_TRUE(document.contains("<BODY>Each pilot in command shall—\r\n(a) <i>Weather.</i>\r\n"));
    EXPECT_EQ(document.count("</BODY>"), 2);
}

// The elements a part prints besides its "§" sections, each with its own body, in the order of
// the file.
TEST(FarConverter, AppendicesSfarsAndTablesBecomeElementsOfTheirPart)
{
    // Exercises headings that are not § sections. These include a titled SFAR whose '### Sections'
    // subheading becomes a bold line, and an untitled SFAR whose editorial note holds a link. They
    // also include a table element, a bare '### Appendix' heading that makes no element, and an
    // appendix title with a nested link. The rest are an appendix printed twice where the titled
    // copy supplies the title, reserved appendices including the range 'Appendixes D—E', and an
    // appendix to a subpart.
    const QString part = QString::fromUtf8(
        "# Part 43. Maintenance\n\n<div>\n\n"
        "### Special Federal Aviation Regulation No. 73—Robinson R-22/R-44 Training\n\n"
        "### Sections\n\n1\\. Applicability.\n\n\\(a\\) Awareness Training:\n\n"
        "### Special Federal Aviation Regulation No. 50-2\n\n<div>\n\n"
        "Editorial Note: For the text of SFAR No. 50-2, see [[Volume 2/x/0091 y.md|part 91 of "
        "this chapter]].\n\n</div>\n\n"
        "## Subpart A—General\n\n"
        "### §43.1   Applicability.\n\nThis part prescribes rules.\n\n"
        "### Table A to Part 43—Limits Table\n\n<div>\n\n"
        "<table data-border=\"1\"><tbody><tr><td>0000-0459</td><td>8</td></tr></tbody>"
        "</table>\n\n</div>\n\n"
        "##    \n\n### Appendix\n\n"
        "### Appendix A to Part 43—Major Alterations Under [[Volume 1/x.md#§43.9   Content, "
        "under [[Volume 1/y.md|part 135]].|§43.9]]\n\n"
        "### (a) Major alterations\n\n# Table 1—Groups\n\n(1) Wing changes.\n\n"
        "### Appendix B to Part 43\n\n### Appendix B to Part 43—Recording\n\nRecord it.\n\n"
        "### Appendix C to Part 43 \\[Reserved\\]\n\n"
        "### Appendixes D—E \\[Reserved\\]\n\n"
        "### Appendix F to Subpart A of Part 43—Scope and Detail of Items\n\n"
        "\\(a\\) Each person shall remove plates.\n\n\\(b\\) Each person shall inspect—\n\n"
        "\\(1\\) Fabric and skin.\n\n"
        "## Subpart B—Other\n\n### §43.20   Later.\n\nText.\n");
    const auto parsed = ParseFarPart(part, 1);
    ASSERT_TRUE(parsed);
    struct Expected
    {
        const char *number;
        const char *title;
        QStringList lines;
    };
    // The range 'Appendixes D—E' gains ' to Part 43' and an ASCII hyphen. The '### (a)' and '#
    // Table 1' headings inside an appendix become bold lines of its body.
    const Expected expected[] = {
        {"SFAR No. 73",
         "Robinson R-22/R-44 Training",
         {"<b>Sections</b>", "1. Applicability.", "(a) Awareness Training:"}},
        {"SFAR No. 50-2",
         "",
         {"Editorial Note: For the text of SFAR No. 50-2, see part 91 of this chapter."}},
        {"43.1", "Applicability.", {"This part prescribes rules."}},
        {"Table A to Part 43",
         "Limits Table",
         {"<table border=\"1\" cellpadding=\"2\"><tbody><tr><td>0000-0459</td><td>8</td></tr>"
          "</tbody></table>"}},
        {"Appendix A to Part 43",
         "Major Alterations Under §43.9",
         {"<b>(a) Major alterations</b>", "<b>Table 1—Groups</b>", "(1) Wing changes."}},
        {"Appendix B to Part 43", "Recording", {"Record it."}},
        {"Appendix C to Part 43", "[Reserved]", {}},
        {"Appendixes D-E to Part 43", "[Reserved]", {}},
        {"Appendix F to Subpart A of Part 43",
         "Scope and Detail of Items",
         {"(a) Each person shall remove plates.", "(b) Each person shall inspect—",
          "(1) Fabric and skin."}},
        {"43.20", "Later.", {"Text."}},
    };
    // The table has ten entries, and SCOPED_TRACE names the element in each failure.
    ASSERT_EQ(parsed->sections.size(), std::size(expected));
    for (qsizetype i = 0; i < parsed->sections.size(); ++i) {
        const FarSection &got = parsed->sections.at(i);
        const Expected &want = expected[i];
        SCOPED_TRACE(want.number);
        EXPECT_EQ(got.number, QString::fromUtf8(want.number));
        EXPECT_EQ(got.title, QString::fromUtf8(want.title));
        EXPECT_EQ(got.lines, want.lines);
    }
    // Appendix numbers are keys of the part like section numbers.
    const QString document = WriteFarDocument({*parsed});
    EXPECT_TRUE(document.contains(
        QString::fromUtf8("<SECTION><NUMBER>Appendix C to Part 43</NUMBER><TITLE>[Reserved]"
                          "</TITLE><BODY></BODY></SECTION>")));
    // No link brackets survive anywhere in the written document, including the nested ones in
    // titles.
    EXPECT_FALSE(document.contains("[["));
    EXPECT_FALSE(document.contains("]]"));
}

// Part 121's SFAR 50-2 heading has no title, so ReadFarFolder takes 'Grand Canyon' from part 91's
// titled heading with the same number. The body stays part 121's own note. Parts come back with 91
// at index 0 and 121 at index 1.
TEST(FarConverter, AnSfarPrintedByNumberAloneTakesItsTitleFromThePartWithItsText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("FAR/Volume 2/F Rules");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(kestrix::test::WriteFile(
        folder + "/0091 General.md",
        "# Part 91. General\n\n### Special Federal Aviation Regulation No. 50-2\xe2\x80\x94"
        "Grand Canyon\n\nThe rules.\n\n### Special Federal Aviation Regulation No. 71\n\n"
        "See part 135.\n"));
    ASSERT_TRUE(kestrix::test::WriteFile(
        folder + "/0121 Air carriers.md",
        "# Part 121. Air carriers\n\n### Special Federal Aviation Regulation No. 50-2\n\n"
        "For the text of SFAR No. 50-2, see part 91.\n"));
    QStringList problems;
    const QList<FarPart> parts = ReadFarFolder(dir.filePath("FAR"), &problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    ASSERT_EQ(parts.size(), 2);
    ASSERT_EQ(parts.at(1).sections.size(), 1);
    EXPECT_EQ(parts.at(1).sections.first().number, "SFAR No. 50-2");
    EXPECT_EQ(parts.at(1).sections.first().title, "Grand Canyon");
    EXPECT_EQ(parts.at(1).sections.first().lines,
              QStringList{"For the text of SFAR No. 50-2, see part 91."});
    // Without a titled copy anywhere the title stays empty.
    EXPECT_EQ(parts.at(0).sections.at(1).title, "");
}

TEST(FarConverter, ChapterBlocksFollowVolumes)
{
    // The parts are given out of order across volumes 1 to 4. The writer still emits one CHAPTER
    // per part, ordered by volume, and volume 4 holds two chapters, II before III.
    QList<FarPart> parts;
    for (const auto &[number, volume] : std::initializer_list<std::pair<const char *, int>>{
             {"61", 2}, {"1", 1}, {"121", 3}, {"417", 4}, {"200", 4}}) {
        FarPart p;
        p.number = number;
        p.title = "T";
        p.volume = volume;
        parts << p;
    }
    const QString document = WriteFarDocument(parts);
    EXPECT_EQ(document.count("<CHAPTER>"), 5);
    const QStringList order{"<VOLUME>1</VOLUME><NUMBER>I<", "<VOLUME>2</VOLUME><NUMBER>I<",
                            "<VOLUME>3</VOLUME><NUMBER>I<", "<VOLUME>4</VOLUME><NUMBER>II<",
                            "<VOLUME>4</VOLUME><NUMBER>III<"};
    // Each piece must be found at or after the previous match, so the five blocks must appear in
    // this order.
    qsizetype at = 0;
    for (const QString &piece : order) {
        const qsizetype found = document.indexOf(piece, at);
        ASSERT_GE(found, at) << piece.toStdString();
        at = found;
    }
}

TEST(AimConverter, ParagraphWithListNoteAndFigure)
{
    // Holds two paragraphs, each marked by a bold title with a ^number anchor. The second holds a
    // numbered list with a nested list and a figure whose label and caption sit in a div. It also
    // has an image line wrapped in stray </em> and <em>, then a NOTE div and a second image.
    const QString section = QString::fromUtf8(
        "# Section 1. Services Available to Pilots\n**59 min read**  \nSource: [x](x)\n\n<div>\n\n"
        "**Air Route Traffic Control Centers ^4-1-1** Centers are established.\n\n"
        "**Radar Traffic Information Service ^4-1-15**\n\n"
        "1.  Purpose of the service.\n"
        "    1.  Nested *item*.\n"
        "        <div>\n\n"
        "        ***FIG 4-1-1*** **  \n"
        "        Induced Error in Position of Traffic**\n\n"
        "        </div>\n\n"
        "        </em>![A graphic.](https://www.faa.gov/images/aim_img_5dc.jpeg)<em>\n"
        "2.  Second item.\n\n"
        "<div>\n\n<em>**NOTE-**</em>\n\n<em>Note text.</em>\n\n</div>\n\n"
        "![Another.](https://www.faa.gov/images/aim_img_aee.jpeg)\n");
    QList<AimFigure> figures;
    const QList<AimParagraph> paragraphs = ParseAimSection(section, &figures);
    ASSERT_EQ(paragraphs.size(), 2);
    EXPECT_EQ(paragraphs[0].number, "4-1-1");
    EXPECT_EQ(paragraphs[0].title, "Air Route Traffic Control Centers");
    EXPECT_EQ(paragraphs[0].html, "<p>Centers are established.</p>");
    const QString html = paragraphs[1].html;
    // The outer list becomes type "a" and the nested one type "1".
    EXPECT_TRUE(html.startsWith("<ol type=\"a\"><li>Purpose of the service.<ol type=\"1\"><li>"
                                "Nested <i>item</i>."))
        << html.toStdString();
    EXPECT_TRUE(html.contains("<img src=\"AIMIMAGES/fig4-1-1.png\">"));
    EXPECT_TRUE(html.contains("</li></ol></li><li>Second item.</li></ol>"));
    EXPECT_TRUE(html.contains("<p><em><b>NOTE-</b></em></p><p><em>Note text.</em></p>"));
    // Equal <em> and </em> counts show that the stray tags around the image did not leave
    // unbalanced markup.
    EXPECT_EQ(html.count("<em>"), html.count("</em>"));
    // The labelled figure is named from its label, so FIG 4-1-1 becomes fig4-1-1.png. The
    // unlabelled image keeps its source name with a .png extension: aim_img_aee.jpeg becomes
    // aim_img_aee.png.
    ASSERT_EQ(figures.size(), 2);
    EXPECT_EQ(figures[0].file, "fig4-1-1.png");
    EXPECT_EQ(figures[0].label, "FIG 4-1-1");
    EXPECT_EQ(figures[0].caption, "Induced Error in Position of Traffic");
    EXPECT_EQ(figures[1].file, "aim_img_aee.png");

    // The paragraph number joins the SUBSECTION title as '4-1-15. Radar …', and the list HTML
    // follows straight after it.
    const QString document =
        WriteAimDocument({{"Air Traffic Control", {{"Services", paragraphs}}}});
    EXPECT_TRUE(document.contains("<SUBSECTION><TITLE>4-1-15. Radar Traffic Information Service"
                                  "</TITLE><ol"));
}

TEST(PcgConverter, EntriesWithReferencesIcaoAndLists)
{
    // Holds three entries. The first is an ICAO term whose trailing hyphen ends the heading and
    // whose reference is a link. The second is a term with an anchor inside bold-italic markup.
    // The third has a nested list, an anchor line and several reference forms. The final 'OR' div
    // adds no entry.
    const QString letter = QString::fromUtf8(
        "# Letter A\nSource: [x](x)\n\n<div>\n\n<div>\n\n"
        "ACC \\[ICAO\\]-\n\n[[A#^JEFSRUEgQ09OVFJP|(See ICAO term AREA CONTROL CENTER.)]]\n\n"
        "</div>\n\n<div>\n\n"
        "***ABORT-* ^JEFCT1JU**To terminate a preplanned maneuver.\n\n</div>\n\n<div>\n\n"
        "ADDITIONAL SERVICES- A 24-HOUR service:\n\n<!-- -->\n\n1.  Traffic advisories.\n"
        "    1.  Sub item.\n2.  Vectors.\n\n^JEFERElUSU9OQUwg\n\n"
        "(See A, B-C.) (See ICAO term D.)\n\n[[AIM/00 Index|(Refer to AIM.)]]\n\n"
        "(Refer to FAA Order JO 7110.65, Para 10-6-4, INFLIGHT CONTINGENCIES.)\n\n"
        "</div>\n\n<div>\n\nOR\n\n</div>\n\n</div>\n");
    QStringList problems;
    const QList<PcgEntry> entries = ParsePcgLetter(letter, &problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].term, "ACC [ICAO]");
    EXPECT_EQ(entries[0].references, QStringList{"(See ICAO term AREA CONTROL CENTER.)"});
    EXPECT_EQ(entries[1].term, "ABORT");
    EXPECT_EQ(entries[1].definition, "To terminate a preplanned maneuver.");
    const PcgEntry &services = entries[2];
    // Top-level items are lettered a., b. and nested ones are numbered. '(See A, B-C.)' splits
    // into one reference per target.
    EXPECT_EQ(services.extended,
              (QStringList{"a. Traffic advisories.", "1. Sub item.", "b. Vectors."}));
    EXPECT_EQ(services.references,
              (QStringList{"(See A.)", "(See B-C.)", "(See ICAO term D.)", "(Refer to AIM.)",
                           "(Refer to FAA Order JO 7110.65, Para 10-6-4, INFLIGHT "
                           "CONTINGENCIES.)"}));

    // The importer must find exactly the term the converter wrote, even when the definition
    // starts with upper-case words joined by a hyphen.
    for (const PcgEntry &entry : entries) {
        // PcgContent is what the writer puts in CONTENT. TermLength must measure exactly the term,
        // for example 5 for 'ABORT' and 10 for 'ACC [ICAO]'.
        const QString content = PcgContent(entry);
        EXPECT_EQ(kestrix::TermLength(content), entry.term.size()) << content.toStdString();
    }
    // 'See ICAO term D.' resolves to the term with ' [ICAO]' appended, the same form as the stored
    // 'ACC [ICAO]'.
    EXPECT_EQ(kestrix::SeeTarget(services.references[2]), "D [ICAO]");

    const QString document = WritePcgDocument(entries);
    // The hyphen inside 24-HOUR is written as &#45;, so the only literal hyphen left in CONTENT is
    // the one after the term.
    EXPECT_TRUE(document.contains("<CONTENT>ADDITIONAL SERVICES- A 24&#45;HOUR service:"
                                  "<EXTENDEDLIST><ITEM>a. Traffic advisories.</ITEM>"));
    EXPECT_EQ(document.count("<TERM>"), 3);
}

TEST(GlossaryBuilder, DefinitionsWithAbbreviationsSubParagraphsAndPictures)
{
    // The lines include an introductory line, an italic term opening each definition, and an
    // abbreviation in parentheses after a term. One definition ends in a dash and the following
    // (1) line belongs to it. A closing [Doc. No.] line falls outside every definition.
    FarSection general;
    general.number = "1.1";
    general.title = "General definitions.";
    general.lines = QStringList{"As used in this chapter:",
                                "<i>Aircraft</i> means a device used for flight in the air.",
                                "<i>Air traffic control</i> (ATC) means a service.",
                                "<i>Flight time</i> means—",
                                "(1) Pilot time that commences;",
                                "[Doc. No. 1377]"};
    const QList<GlossaryDefinition> found = ExtractDefinitions(general);
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[1].terms, (QStringList{"Air traffic control", "ATC"}));
    EXPECT_EQ(found[2].html,
              "<p><i>Flight time</i> means—</p><p>(1) Pilot time that commences;</p>");

    // A section with no italic term yields no definitions.
    FarSection other{"91.1", "Applicability.",
                     QStringList{QStringLiteral("(a) This part applies.")}};
    EXPECT_TRUE(ExtractDefinitions(other).isEmpty());

    // The fields are number, title, volume 1 and the two sections. The source is named after the
    // defining section as '14 CFR 1.1 (General definitions)', without the title's final period.
    FarPart part{"1", "Definitions and abbreviations", 1, {general, other}};
    const QJsonObject glossary = BuildGlossary({part});
    const QJsonArray sources = glossary.value("sources").toArray();
    ASSERT_EQ(sources.size(), 1);
    const QJsonObject source = sources.at(0).toObject();
    EXPECT_EQ(source.value("name").toString(), "14 CFR 1.1 (General definitions)");
    const QString aircraft =
        source.value("definitions").toArray().at(0).toObject().value("definition").toString();
    // Only one image is listed, aircraft.png, even though three definitions were found.
    EXPECT_TRUE(aircraft.endsWith("{{IMAGE:aircraft.png}}"));
    const QJsonArray images = glossary.value("images").toArray();
    ASSERT_EQ(images.size(), 1);
    EXPECT_EQ(images.at(0).toObject().value("file").toString(), "aircraft.png");
}
