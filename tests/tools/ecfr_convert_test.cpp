#include "ecfr_converter.h"
#include "far_converter.h"
#include "pages/far_pages.h"
#include "store/content_database.h"
#include "support/test_support.h"
#include "updates/far_import.h"
#include "updates/update_changes.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace kestrix;
using namespace kestrix::convert;
using namespace kestrix::test;

namespace {

// A part as the eCFR serves it, with what each kind of element becomes: an SFAR before the
// subparts, a subpart with a subject group, labelled paragraphs with italic headings, a
// footnote, a note, a table with nested column heads and a table note, a figure with its
// caption, a reserved range, an appendix with an element the converter does not know inside
// a paragraph, and the part's authority and source.
const char *const kPart91 = R"(<?xml version="1.0" encoding="UTF-8"?>
<DIV5 N="91" TYPE="PART">
<HEAD>PART 91—GENERAL OPERATING AND FLIGHT RULES</HEAD>
<AUTH><HED>Authority:</HED><PSPACE>49 U.S.C. 106(f), 106(g).</PSPACE></AUTH>
<SOURCE><HED>Source:</HED><PSPACE>Docket No. 18334, 54 FR 34292, Aug. 18, 1989, unless otherwise noted.</PSPACE></SOURCE>
<DIV9 N="Special Federal Aviation Regulation No. 60" TYPE="APPENDIX">
<HEAD>Special Federal Aviation Regulation No. 60—Air Traffic Control System Emergency Operation</HEAD>
<P>1. Each person shall comply with each NOTAM issued under this SFAR.</P>
</DIV9>
<DIV6 N="A" TYPE="SUBPART"><HEAD>Subpart A—General</HEAD>
<DIV8 N="91.13" TYPE="SECTION">
<HEAD>§ 91.13   Careless or reckless operation.</HEAD>
<P>(a) <E T="03">Aircraft operations.</E> No person may operate an aircraft in a careless
or reckless manner.</P>
<P>(b)(1) <I>Other operations.</I> No person may so operate<FTREF/><SU>1</SU> it.</P>
<FTNT><P><SU>1</SU> Operate includes taxiing.</P></FTNT>
<NOTE><HED>Note to § 91.13:</HED><P>(a) See also § 91.103.</P></NOTE>
<CITA TYPE="N">[Doc. No. 18334, 54 FR 34292, Aug. 18, 1989, as amended by Amdt. 91-360, 86 FR 4382, Jan. 15, 2021]</CITA>
</DIV8>
<DIV8 N="91.27-91.99" TYPE="SECTION"><HEAD>§§ 91.27-91.99   [Reserved]</HEAD></DIV8>
</DIV6>
<DIV6 N="B" TYPE="SUBPART"><HEAD>Subpart B—Flight Rules</HEAD>
<DIV7 N="1" TYPE="SUBJGRP"><HEAD>General</HEAD>
<DIV8 N="91.117" TYPE="SECTION">
<HEAD>§ 91.117   Aircraft speed.</HEAD>
<P>The limits are <E T="02">firm</E>:</P>
<GPOTABLE COLS="3" OPTS="L2">
<TTITLE>Table 1—Speeds</TTITLE>
<BOXHD><CHED H="1">Airspace</CHED><CHED H="1">Speed (knots)</CHED><CHED H="2">Below<LI>10,000 feet</LI></CHED><CHED H="2">Above</CHED></BOXHD>
<ROW><ENT I="01">Class B</ENT><ENT><SU>1</SU>250</ENT><ENT>200 &amp; less</ENT></ROW>
<ROW><ENT I="01">Class C</ENT><ENT>200</ENT></ROW>
<TNOTE><SU>1</SU>Unless authorized.</TNOTE>
</GPOTABLE>
<TCAP>Figure 1—Speed areas</TCAP>
<img src="https://www.ecfr.gov/graphics/ec15se91.005.gif"/>
<img src="https://www.ecfr.gov/graphics/ec15se91.006.gif"/>
<EXTRACT><P>Quoted text.</P></EXTRACT>
</DIV8>
</DIV7>
</DIV6>
<DIV9 N="Appendix A" TYPE="APPENDIX">
<HEAD>Appendix A to Part 91—Category II Operations</HEAD>
<HD1>1. Definitions</HD1>
<P>Text with <XREF>a term</XREF> kept.</P>
</DIV9>
</DIV5>
)";

// Lines one per row, for messages that can be read.
std::string text(const QStringList &lines)
{
    return lines.join('\n').toStdString();
}

std::vector<FarPart> readParts(const QByteArray &xml, EcfrProblem *problem = nullptr)
{
    std::vector<FarPart> parts;
    EcfrReader reader([&parts](FarPart &&part, QString *) {
        parts.push_back(std::move(part));
        return true;
    });
    QBuffer buffer;
    buffer.setData(xml);
    buffer.open(QIODevice::ReadOnly);
    const bool ok = reader.read(buffer, QStringLiteral("fixture.xml"));
    if (problem)
        *problem = reader.problem();
    if (!ok)
        parts.clear();
    return parts;
}

// A whole title around parts.
QByteArray title(const QByteArray &parts, const QByteArray &head = "Title 14—Aeronautics and Space")
{
    return "<?xml version=\"1.0\"?>\n<ECFR><VOLUME N=\"1\" AMDDATE=\"Dec. 1, 2026\"/>"
           "<DIV1 N=\"14\" TYPE=\"TITLE\"><HEAD>" +
           head +
           "</HEAD>\n<DIV3 N=\"I\" TYPE=\"CHAPTER\"><HEAD>CHAPTER I—FEDERAL AVIATION "
           "ADMINISTRATION</HEAD>\n" +
           parts + "</DIV3></DIV1></ECFR>\n";
}

QByteArray part(const QByteArray &number, const QByteArray &content)
{
    return "<DIV5 N=\"" + number + "\" TYPE=\"PART\"><HEAD>PART " + number + "—RULES</HEAD>\n" +
           content + "</DIV5>\n";
}

QByteArray sectionXml(const QByteArray &number, const QByteArray &content = "<P>Text.</P>")
{
    return "<DIV8 N=\"" + number + "\" TYPE=\"SECTION\"><HEAD>§ " + number +
           "   Heading.</HEAD>\n" + content + "</DIV8>\n";
}

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(EcfrConverter, PartBecomesSectionsAsTheMarkdownPathWritesThem)
{
    EcfrProblem problem;
    const std::vector<FarPart> parts = readParts(kPart91, &problem);
    ASSERT_EQ(parts.size(), 1u) << problem.text().toStdString();
    const FarPart &p = parts.front();
    EXPECT_EQ(p.number, "91");
    EXPECT_EQ(p.title, "General operating and flight rules");
    EXPECT_EQ(p.volume, 2);
    QStringList numbers;
    QStringList titles;
    for (const FarSection &s : p.sections) {
        numbers << s.number;
        titles << s.title;
    }
    EXPECT_EQ(numbers, (QStringList{"SFAR No. 60", "91.13", "91.27-91.99", "91.117",
                                    "Appendix A to Part 91"}));
    EXPECT_EQ(titles, (QStringList{"Air Traffic Control System Emergency Operation",
                                   "Careless or reckless operation.", "[Reserved]",
                                   "Aircraft speed.", "Category II Operations"}));

    const FarSection &careless = p.sections.at(1);
    EXPECT_EQ(
        careless.lines,
        (QStringList{"(a) <i>Aircraft operations.</i> No person may operate an aircraft in a "
                     "careless or reckless manner.",
                     "(b)", "(1) <i>Other operations.</i> No person may so operate<sup>1</sup> it.",
                     "<blockquote><b>Note to § 91.13:</b></blockquote>",
                     "<blockquote>(a) See also § 91.103.</blockquote>",
                     // The footnote comes after the section's text.
                     "<sup>1</sup> Operate includes taxiing."}));
    EXPECT_EQ(careless.amendment, "[Doc. No. 18334, 54 FR 34292, Aug. 18, 1989, as amended by "
                                  "Amdt. 91-360, 86 FR 4382, Jan. 15, 2021]");
    EXPECT_TRUE(p.sections.at(2).lines.isEmpty());
    EXPECT_TRUE(p.sections.at(2).amendment.isEmpty());

    const FarSection &speed = p.sections.at(3);
    EXPECT_EQ(
        text(speed.lines),
        text(QStringList{
            "The limits are <b>firm</b>:", "Table 1—Speeds",
            "<table border=\"1\" cellpadding=\"2\"><tbody><tr><th rowspan=\"2\">Airspace</th>"
            "<th colspan=\"2\">Speed (knots)</th></tr><tr><th>Below<br> 10,000 feet</th>"
            "<th>Above</th></tr><tr><td>Class B</td><td><sup>1</sup>250</td><td>200 & "
            "less</td></tr><tr><td>Class C</td><td>200</td></tr></tbody></table>",
            "<sup>1</sup>Unless authorized.", "<i>[Figure not included: Figure 1—Speed areas]</i>",
            "<i>[Figure not included: ec15se91.006]</i>",
            "<blockquote>Quoted text.</blockquote>"}));
    // An element the converter does not know keeps its text inside a paragraph.
    EXPECT_EQ(text(p.sections.at(4).lines),
              text(QStringList{"<b>1. Definitions</b>", "Text with a term kept."}));
}

TEST(EcfrConverter, BadInputIsRefusedWithItsPlaceAndNothingIsWritten)
{
    struct Case
    {
        const char *name;
        QByteArray xml;
        const char *said;
        qint64 line;
        const char *path;
    };
    const Case cases[] = {
        {"not XML", "{\"content_versions\": []}", "not well-formed XML", 1, ""},
        {"another document", "<html><body><p>x</p></body></html>",
         "the root element <html> is not that of an eCFR title or part", 1, "html"},
        {"another title", title(part("1", sectionXml("1.1")), "Title 49—Transportation"),
         "this is Title 49 of the CFR, not Title 14", 2, "ECFR/DIV1[14]/HEAD"},
        {"another title by its number",
         QByteArray(title(part("1", sectionXml("1.1")))).replace("N=\"14\"", "N=\"49\""),
         "this is Title 49 of the CFR, not Title 14", 2, "ECFR/DIV1[49]"},
        {"no part at all", title(""), "holds no part", 0, ""},
        {"reserved parts only",
         title("<DIV5 N=\"2\" TYPE=\"PART\"><RESERVED>PART 2 [RESERVED]</RESERVED></DIV5>"),
         "no part with sections, only reserved parts", 0, ""},
        {"section without a number",
         title(part("91", "<DIV8 TYPE=\"SECTION\"><HEAD>Preflight action.</HEAD></DIV8>")),
         "the section has no number", 5, "ECFR/DIV1[14]/DIV3[I]/DIV5[91]/DIV8"},
        {"appendix without a number",
         title(part("91", "<DIV9 TYPE=\"APPENDIX\"><HEAD>Forms</HEAD></DIV9>")),
         "the appendix has no number", 5, "ECFR/DIV1[14]/DIV3[I]/DIV5[91]/DIV9"},
        {"row wider than the header",
         title(part("91", sectionXml("91.1", "<GPOTABLE COLS=\"2\"><BOXHD><CHED H=\"1\">A</CHED>"
                                             "<CHED H=\"1\">B</CHED></BOXHD>\n<ROW><ENT>1</ENT>"
                                             "<ENT>2</ENT></ROW>\n<ROW><ENT>1</ENT><ENT>2</ENT>"
                                             "<ENT>3</ENT></ROW></GPOTABLE>"))),
         "a table row has 3 entries, more than the 2 columns of its header", 8,
         "ECFR/DIV1[14]/DIV3[I]/DIV5[91]/DIV8[91.1]/GPOTABLE"},
        {"row wider than an HTML table's header",
         title(part("91", sectionXml("91.1", "<TABLE><TR><TH>A</TH></TR>\n<TR><TD>1</TD>"
                                             "<TD>2</TD></TR></TABLE>"))),
         "a table row has 2 columns, more than the 1 of its header", 7,
         "ECFR/DIV1[14]/DIV3[I]/DIV5[91]/DIV8[91.1]/TABLE"},
        {"unknown element in a section",
         title(part("91", sectionXml("91.1", "<P>Text.</P>\n<WIDGET>x</WIDGET>"))),
         "the element <WIDGET> is not one this converter knows", 7,
         "ECFR/DIV1[14]/DIV3[I]/DIV5[91]/DIV8[91.1]/WIDGET"},
        {"unknown element in a part", title(part("91", "<WIDGET/>")),
         "the element <WIDGET> is not one this converter knows", 5,
         "ECFR/DIV1[14]/DIV3[I]/DIV5[91]/WIDGET"},
        {"unknown division type", title(part("91", "<DIV6 N=\"A\" TYPE=\"CHAPTERETTE\"></DIV6>")),
         "a division of type \"CHAPTERETTE\" stands inside part 91", 5,
         "ECFR/DIV1[14]/DIV3[I]/DIV5[91]/DIV6[A]"},
        {"section outside a part", title(sectionXml("91.1")), "a SECTION stands outside a part", 4,
         "ECFR/DIV1[14]/DIV3[I]/DIV8[91.1]"},
        {"section twice in a part", title(part("91", sectionXml("91.1") + sectionXml("91.1"))),
         "91.1 appears a second time in part 91", 7, "ECFR/DIV1[14]/DIV3[I]/DIV5[91]/DIV8[91.1]"},
        {"part twice", title(part("91", sectionXml("91.1")) + part("91", sectionXml("91.3"))),
         "part 91 is given a second time", 8, "ECFR/DIV1[14]/DIV3[I]/DIV5[91]"},
        {"elements that do not close",
         title(part("91", "<DIV8 N=\"91.1\" TYPE=\"SECTION\"><P>Text.</DIV8>")),
         "not well-formed XML", 5, "ECFR/DIV1[14]/DIV3[I]/DIV5[91]/DIV8[91.1]/P"},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString xml = dir.filePath("title-14.xml");
        ASSERT_TRUE(WriteFile(xml, c.xml));
        const QString out = dir.filePath("out");
        ASSERT_TRUE(QDir().mkpath(out));
        ASSERT_TRUE(WriteFile(out + "/far.txt", "the document of before"));
        QString error;
        EXPECT_FALSE(ConvertEcfrFiles({xml}, {}, {}, out, &error)) << c.name;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.said)))
            << c.name << ": " << error.toStdString();
        EXPECT_TRUE(error.startsWith(xml)) << c.name << ": " << error.toStdString();
        if (c.line > 0) {
            EXPECT_TRUE(error.contains(QString(", line %1,").arg(c.line)) ||
                        error.contains(QString(", line %1:").arg(c.line)))
                << c.name << ": " << error.toStdString();
        }
        if (*c.path) {
            EXPECT_TRUE(error.contains(QString(", at %1:").arg(QString::fromUtf8(c.path))))
                << c.name << ": " << error.toStdString();
        }
        // Nothing written: the document of before stays, no temporary file is left.
        EXPECT_EQ(readFile(out + "/far.txt"), "the document of before") << c.name;
        EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{"far.txt"}) << c.name;
    }
}

TEST(EcfrConverter, PartsInNumberOrderWithAmendmentDatesUpToTheTextDate)
{
    QTemporaryDir dir;
    // Part files given out of order, one of them with the title's wrapper and its date.
    const QString later = dir.filePath("part-121.xml");
    ASSERT_TRUE(WriteFile(later, part("121", sectionXml("121.1", "<P>Carriers.</P><CITA TYPE=\"N\">"
                                                                 "[Doc. No. 1, 1 FR 1, Jan. 1, "
                                                                 "1990]</CITA>"))));
    const QString first = dir.filePath("part-1.xml");
    ASSERT_TRUE(WriteFile(
        first, title(part("1", sectionXml("1.1") + "<DIV9 N=\"Appendix A\" TYPE=\"APPENDIX\">"
                                                   "<HEAD>Appendix A to Part 1—Forms</HEAD>"
                                                   "<P>Form.</P></DIV9>"))));
    const QString versions = dir.filePath("versions.json");
    ASSERT_TRUE(WriteFile(versions, R"({"content_versions": [
        {"date": "2018-06-27", "amendment_date": "2018-06-27", "identifier": "121.1",
         "part": "121", "type": "section", "removed": false},
        {"date": "2021-01-15", "amendment_date": "2021-01-15", "identifier": "121.1",
         "part": "121", "type": "section", "removed": false},
        {"date": "2027-03-01", "amendment_date": "2027-03-01", "identifier": "121.1",
         "part": "121", "type": "section", "removed": false},
        {"date": "2019-05-05", "amendment_date": "2019-05-05", "identifier": "1.1",
         "part": "121", "type": "section", "removed": false},
        {"date": "2020-02-02", "amendment_date": "2020-02-02", "identifier": "Appendix A to Part 1",
         "part": "1", "type": "appendix", "removed": false},
        {"date": "2020-03-03", "amendment_date": "2020-03-03", "identifier": "1.1",
         "part": "1", "type": "section", "removed": true}
    ], "meta": {}})"));
    const QString out = dir.filePath("out");
    QString error;
    const auto summary = ConvertEcfrFiles({later, first}, versions, {}, out, &error);
    ASSERT_TRUE(summary) << error.toStdString();
    EXPECT_EQ(summary->date, QDate(2026, 12, 1)) << "the date the title states";
    EXPECT_EQ(summary->parts, 2);
    EXPECT_EQ(summary->withAmendment, 1);
    EXPECT_EQ(summary->withDates, 2);
    const QString far = readFile(out + "/far.txt");
    EXPECT_EQ(far,
              "<CHAPTER><VOLUME>1</VOLUME><NUMBER>I</NUMBER><TITLE>Federal Aviation "
              "Administration, Department of Transportation</TITLE>\n<PARTS>\n"
              "<PART><NUMBER>1</NUMBER><TITLE>Rules</TITLE>\n"
              "<SECTION><NUMBER>1.1</NUMBER><TITLE>Heading.</TITLE><BODY>Text.</BODY></SECTION>\n"
              "<SECTION><NUMBER>Appendix A to Part 1</NUMBER><TITLE>Forms</TITLE><BODY>Form.\r\n"
              "<AMENDEDON>2020-02-02</AMENDEDON></BODY></SECTION>\n</PART>\n</PARTS></CHAPTER>\n"
              "<CHAPTER><VOLUME>3</VOLUME><NUMBER>I</NUMBER><TITLE>Federal Aviation "
              "Administration, Department of Transportation</TITLE>\n<PARTS>\n"
              "<PART><NUMBER>121</NUMBER><TITLE>Rules</TITLE>\n"
              "<SECTION><NUMBER>121.1</NUMBER><TITLE>Heading.</TITLE><BODY>Carriers.\r\n"
              "<AMENDMENT>[Doc. No. 1, 1 FR 1, Jan. 1, 1990]</AMENDMENT>\r\n"
              "<AMENDEDON>2018-06-27, 2021-01-15</AMENDEDON></BODY></SECTION>\n</PART>\n"
              "</PARTS></CHAPTER>\n");

    // A date given overrides the one the files state.
    ASSERT_TRUE(ConvertEcfrFiles({later, first}, versions, QDate(2020, 1, 1), out, &error));
    EXPECT_TRUE(readFile(out + "/far.txt").contains("<AMENDEDON>2018-06-27</AMENDEDON>"));

    // A versions file that is not the eCFR's is refused before anything is read.
    ASSERT_TRUE(WriteFile(versions, R"({"versions": []})"));
    EXPECT_FALSE(ConvertEcfrFiles({later, first}, versions, {}, out, &error));
    EXPECT_TRUE(error.contains("no list \"content_versions\"")) << error.toStdString();
}

TEST(EcfrConverter, PartTitlesInTheCaseOfTheMarkdown)
{
    const struct
    {
        const char *head;
        const char *title;
    } cases[] = {
        {"PART 91—GENERAL OPERATING AND FLIGHT RULES", "General operating and flight rules"},
        {"PART 129—OPERATIONS: FOREIGN AIR CARRIERS AND FOREIGN OPERATORS OF U.S.-REGISTERED "
         "AIRCRAFT",
         "Operations: foreign air carriers and foreign operators of U.S.-registered aircraft"},
        {"PART 5—Safety Management Systems", "Safety Management Systems"},
    };
    for (const auto &c : cases) {
        const std::vector<FarPart> parts =
            readParts(QByteArray("<DIV5 N=\"91\" TYPE=\"PART\"><HEAD>") + c.head + "</HEAD>" +
                      sectionXml("91.1") + "</DIV5>");
        ASSERT_EQ(parts.size(), 1u) << c.head;
        EXPECT_EQ(parts.front().title.toStdString(), c.title);
    }
}

TEST(EcfrConverter, DatesAsTheEcfrWritesThem)
{
    const struct
    {
        const char *text;
        QDate date;
    } cases[] = {{"Jan. 15, 2021", QDate(2021, 1, 15)},
                 {"Sept. 16, 1975", QDate(1975, 9, 16)},
                 {"May 1, 2014", QDate(2014, 5, 1)},
                 {"June 27, 2018", QDate(2018, 6, 27)},
                 {"2026-12-01", QDate(2026, 12, 1)},
                 {"Smarch 1, 2020", QDate()},
                 {"Feb. 30, 2021", QDate()},
                 {"", QDate()}};
    for (const auto &c : cases)
        EXPECT_EQ(ParseEcfrDate(c.text), c.date) << c.text;
}

namespace {

// The same sections as the Markdown of 2021 prints them and as the eCFR's XML gives them.
const char *const kMarkdown91 =
    "# Part 91. General operating and flight rules\n**489 min read**  \n\n<div>\n\n"
    "## Subpart A—General\n\n"
    "### §91.13\u00a0\u00a0\u00a0Careless or reckless operation.\n\n"
    "\\(a\\) *Aircraft operations for the purpose of air navigation.* No person may operate an "
    "aircraft in a careless or reckless manner so as to endanger the life or property of "
    "another.\n\n"
    "\\(b\\) *Aircraft operations other than for the purpose of air navigation.* No person may "
    "operate an aircraft, other than for the purpose of air navigation, on any part of the "
    "surface of an airport used by aircraft for air commerce (including areas used by those "
    "aircraft for receiving or discharging persons or cargo), in a careless or reckless manner "
    "so as to endanger the life or property of another.\n\n"
    "### §§91.27-91.99\u00a0\u00a0\u00a0\\[Reserved\\]\n\n"
    "## Subpart B—Flight Rules\n\n### General\n\n"
    "### §91.111\u00a0\u00a0\u00a0Operating near other aircraft.\n\n"
    "\\(a\\) No person may operate an aircraft so close to another aircraft as to create a "
    "collision hazard.\n\n"
    "\\(b\\) No person may operate an aircraft in formation flight except by arrangement with "
    "the pilot in command of each aircraft in the formation.\n\n"
    "\\(c\\) No person may operate an aircraft, carrying passengers for hire, in formation "
    "flight.\n\n</div>\n";

const char *const kMarkdown25 =
    "# Part 25. Airworthiness standards: transport category airplanes\n\n"
    "### §25.815\u00a0\u00a0\u00a0Width of aisle.\n\n"
    "The passenger aisle width at any point between seats must equal or exceed the values in "
    "the following table:\n\n<div>\n\n<div>\n\n"
    "<table data-border=\"1\" data-cellpadding=\"1\" data-cellspacing=\"1\" data-frame=\"void\" "
    "width=\"100%\"><tbody><tr class=\"header\"><th rowspan=\"2\" scope=\"col\">Passenger "
    "seating capacity</th><th colspan=\"2\" scope=\"col\">Minimum passenger aisle width "
    "(inches)</th></tr><tr class=\"odd\"><th scope=\"col\">Less than 25 in. from floor</th><th "
    "scope=\"col\">25 in. and more from floor</th></tr><tr class=\"odd\"><td style=\"text-align: "
    "left;\" scope=\"row\">10 or less</td><td style=\"text-align: right;\"><sup>1</sup>12</td><td "
    "style=\"text-align: right;\">15</td></tr><tr class=\"even\"><td style=\"text-align: left;\" "
    "scope=\"row\">11 through 19</td><td style=\"text-align: right;\">12</td><td "
    "style=\"text-align: right;\">20</td></tr><tr class=\"odd\"><td style=\"text-align: left;\" "
    "scope=\"row\">20 or more</td><td style=\"text-align: right;\">15</td><td style=\"text-align: "
    "right;\">20</td></tr></tbody></table>\n\n</div>\n\n<div>\n\n"
    "<sup>1</sup>A narrower width not less than 9 inches may be approved when substantiated by "
    "tests found necessary by the Administrator.\n\n</div>\n\n</div>\n\n"
    "\\[Amdt. 25-15, 32 FR 13265, Sept. 20, 1967, as amended by Amdt. 25-38, 41 FR 55466, Dec. "
    "20, 1976\\]\n\n"
    "### Appendix C to Part 25\u2014Part I\u2014Atmospheric Icing Conditions\n\n"
    "(a) <i>Continuous maximum icing.</i> The maximum continuous intensity.\n";

const char *const kMarkdown117 =
    "# Part 117. Flight and duty limitations and rest requirements: flightcrew members\n\n"
    "### Table A to Part 117—Maximum Flight Time Limits for Unaugmented Operations Table\n\n"
    "<div>\n\n<div>\n\n<table data-border=\"1\" data-cellpadding=\"1\" data-cellspacing=\"1\" "
    "data-frame=\"void\" width=\"100%\"><colgroup><col style=\"width: 50%\" /><col style=\"width: "
    "50%\" /></colgroup><tbody><tr class=\"header\"><th scope=\"col\">Time of report<br />\n"
    "(acclimated)</th><th scope=\"col\">Maximum<br />\nflight time<br />\n(hours)</th></tr><tr "
    "class=\"odd\"><td style=\"text-align: left;\" scope=\"row\">0000-0459</td><td "
    "style=\"text-align: right;\">8</td></tr><tr class=\"even\"><td style=\"text-align: left;\" "
    "scope=\"row\">0500-1959</td><td style=\"text-align: right;\">9</td></tr><tr "
    "class=\"odd\"><td style=\"text-align: left;\" scope=\"row\">2000-2359</td><td "
    "style=\"text-align: right;\">8</td></tr></tbody></table>\n\n</div>\n\n</div>\n";

// The XML of the same sections; changedText replaces the text of § 91.111(c).
QByteArray ecfrOfTheSameSections(const QByteArray &changedText = {})
{
    const QByteArray c = changedText.isEmpty() ? "No person may operate an aircraft, carrying "
                                                 "passengers for hire, in formation flight."
                                               : changedText;
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<ECFR><VOLUME N="1" AMDDATE="Jan. 15, 2021"/><DIV1 N="14" TYPE="TITLE"><HEAD>Title 14—Aeronautics and Space</HEAD>
<DIV3 N="I" TYPE="CHAPTER"><HEAD>CHAPTER I—FEDERAL AVIATION ADMINISTRATION, DEPARTMENT OF TRANSPORTATION</HEAD>
<DIV4 N="C" TYPE="SUBCHAP"><HEAD>SUBCHAPTER C—AIRCRAFT</HEAD>
<DIV5 N="25" TYPE="PART"><HEAD>PART 25—AIRWORTHINESS STANDARDS: TRANSPORT CATEGORY AIRPLANES</HEAD>
<DIV6 N="D" TYPE="SUBPART"><HEAD>Subpart D—Design and Construction</HEAD>
<DIV8 N="25.815" TYPE="SECTION"><HEAD>§ 25.815   Width of aisle.</HEAD>
<P>The passenger aisle width at any point between seats must equal or exceed the values in the following table:</P>
<GPOTABLE CDEF="s50,12,12" COLS="3" OPTS="L2,i1">
<BOXHD>
<CHED H="1">Passenger seating capacity</CHED>
<CHED H="1">Minimum passenger aisle width (inches)</CHED>
<CHED H="2">Less than 25 in. from floor</CHED>
<CHED H="2">25 in. and more from floor</CHED>
</BOXHD>
<ROW><ENT I="01">10 or less</ENT><ENT><SU>1</SU>12</ENT><ENT>15</ENT></ROW>
<ROW><ENT I="01">11 through 19</ENT><ENT>12</ENT><ENT>20</ENT></ROW>
<ROW><ENT I="01">20 or more</ENT><ENT>15</ENT><ENT>20</ENT></ROW>
<TNOTE><SU>1</SU>A narrower width not less than 9 inches may be approved when substantiated by tests found necessary by the Administrator.</TNOTE>
</GPOTABLE>
<CITA TYPE="N">[Amdt. 25-15, 32 FR 13265, Sept. 20, 1967, as amended by Amdt. 25-38, 41 FR 55466, Dec. 20, 1976]</CITA>
</DIV8>
</DIV6>
<DIV9 N="Appendix C" TYPE="APPENDIX"><HEAD>Appendix C to Part 25—Part I—Atmospheric Icing Conditions</HEAD>
<P>(a) <I>Continuous maximum icing.</I> The maximum continuous intensity.</P>
</DIV9>
</DIV5>
</DIV4>
<DIV4 N="F" TYPE="SUBCHAP"><HEAD>SUBCHAPTER F—AIR TRAFFIC AND GENERAL OPERATING RULES</HEAD>
<DIV5 N="91" TYPE="PART"><HEAD>PART 91—GENERAL OPERATING AND FLIGHT RULES</HEAD>
<DIV6 N="A" TYPE="SUBPART"><HEAD>Subpart A—General</HEAD>
<DIV8 N="91.13" TYPE="SECTION"><HEAD>§ 91.13   Careless or reckless operation.</HEAD>
<P>(a) <I>Aircraft operations for the purpose of air navigation.</I> No person may operate an aircraft in a careless or reckless manner so as to endanger the life or property of another.</P>
<P>(b) <I>Aircraft operations other than for the purpose of air navigation.</I> No person may operate an aircraft, other than for the purpose of air navigation, on any part of the surface of an airport used by aircraft for air commerce (including areas used by those aircraft for receiving or discharging persons or cargo), in a careless or reckless manner so as to endanger the life or property of another.</P>
</DIV8>
<DIV8 N="91.27-91.99" TYPE="SECTION"><HEAD>§§ 91.27-91.99   [Reserved]</HEAD></DIV8>
</DIV6>
<DIV6 N="B" TYPE="SUBPART"><HEAD>Subpart B—Flight Rules</HEAD>
<DIV7 N="1" TYPE="SUBJGRP"><HEAD>General</HEAD>
<DIV8 N="91.111" TYPE="SECTION"><HEAD>§ 91.111   Operating near other aircraft.</HEAD>
<P>(a) No person may operate an aircraft so close to another aircraft as to create a collision hazard.</P>
<P>(b) No person may operate an aircraft in formation flight except by arrangement with the pilot in command of each aircraft in the formation.</P>
<P>(c) )" + c +
           R"(</P>
</DIV8>
</DIV7></DIV6></DIV5></DIV4>
<DIV4 N="G" TYPE="SUBCHAP"><HEAD>SUBCHAPTER G—AIR CARRIERS</HEAD>
<DIV5 N="117" TYPE="PART"><HEAD>PART 117—FLIGHT AND DUTY LIMITATIONS AND REST REQUIREMENTS: FLIGHTCREW MEMBERS</HEAD>
<DIV9 N="Table A" TYPE="APPENDIX"><HEAD>Table A to Part 117—Maximum Flight Time Limits for Unaugmented Operations Table</HEAD>
<GPOTABLE CDEF="s50,12" COLS="2" OPTS="L2">
<BOXHD><CHED H="1">Time of report<LI>(acclimated)</LI></CHED><CHED H="1">Maximum<LI>flight time</LI><LI>(hours)</LI></CHED></BOXHD>
<ROW><ENT I="01">0000-0459</ENT><ENT>8</ENT></ROW>
<ROW><ENT I="01">0500-1959</ENT><ENT>9</ENT></ROW>
<ROW><ENT I="01">2000-2359</ENT><ENT>8</ENT></ROW>
</GPOTABLE>
</DIV9>
</DIV5></DIV4></DIV3></DIV1></ECFR>
)";
}

// Every section page of the content, by section number.
std::map<QString, QString> sectionPages(Database &db)
{
    std::map<QString, QString> pages;
    Statement q(db, "SELECT PID, [Section] FROM [Section] ORDER BY PID");
    while (q.next()) {
        PageError error;
        const auto content = FarSectionContent(db, q.integer(0), &error);
        pages[q.text(1)] = content ? content->lines.join("\n") : QString("no page");
    }
    return pages;
}

QStringList describe(const std::vector<UpdateChange> &changes)
{
    QStringList lines;
    for (const UpdateChange &c : changes)
        lines << c.citation + " " + ChangeKindText(c.kind);
    return lines;
}

} // namespace

TEST(EcfrRoundTrip, SameSectionsFromMarkdownAndXmlGiveTheSamePages)
{
    QList<FarPart> markdownParts;
    for (const auto &[text, volume] :
         {std::pair(kMarkdown91, 2), std::pair(kMarkdown25, 1), std::pair(kMarkdown117, 3)}) {
        auto parsed = ParseFarPart(QString::fromUtf8(text), volume);
        ASSERT_TRUE(parsed);
        markdownParts << *parsed;
    }
    QTemporaryDir dir;
    const QString xml = dir.filePath("title-14.xml");
    ASSERT_TRUE(WriteFile(xml, ecfrOfTheSameSections()));
    QString error;
    ASSERT_TRUE(ConvertEcfrFiles({xml}, {}, {}, dir.path(), &error)) << error.toStdString();
    const QString fromXml = readFile(dir.filePath("far.txt"));

    RecordingInterface ui;
    ContentFixture markdown;
    ASSERT_TRUE(ImportFAR(WriteFarDocument(markdownParts), markdown.db, ui));
    ContentFixture ecfr;
    ASSERT_TRUE(ImportFAR(fromXml, ecfr.db, ui));
    ASSERT_EQ(QueryText(ecfr.db, "SELECT group_concat(Part, ' ') FROM Part"), "25 91 117");
    ASSERT_EQ(QueryText(ecfr.db, "SELECT group_concat(Description, '|') FROM Part"),
              QueryText(markdown.db, "SELECT group_concat(Description, '|') FROM Part"));

    std::map<QString, QString> expected = sectionPages(markdown.db);
    const std::map<QString, QString> pages = sectionPages(ecfr.db);
    ASSERT_EQ(pages.size(), 6u);
    // The one section with an amendment citation: the Markdown prints it as the last line of the
    // text, the XML page under the text as the official edition does.
    QString &aisle = expected["25.815"];
    const QString citation = "Amdt. 25-15, 32 FR 13265, Sept. 20, 1967, as amended by Amdt. 25-38, "
                             "41 FR 55466, Dec. 20, 1976";
    ASSERT_TRUE(aisle.contains("<P>[" + citation + "]<P>"));
    aisle.replace("<P>[" + citation + "]<P>", "<P><small>Amended: " + citation + "</small><P>");
    for (const auto &[number, page] : expected)
        EXPECT_EQ(pages.at(number), page) << number.toStdString();

    // An update from the Markdown's content to the XML's names no section: their words are the
    // same, the citation included.
    EXPECT_EQ(describe(CompareContent(SnapshotContent(markdown.db), SnapshotContent(ecfr.db))),
              QStringList{});
    // One paragraph changed: that section alone is named.
    ASSERT_TRUE(WriteFile(xml, ecfrOfTheSameSections("No person may operate an aircraft carrying "
                                                     "passengers for hire in formation flight.")));
    ASSERT_TRUE(ConvertEcfrFiles({xml}, {}, {}, dir.path(), &error)) << error.toStdString();
    const ContentSnapshot before = SnapshotContent(markdown.db);
    ASSERT_TRUE(ImportFAR(readFile(dir.filePath("far.txt")), markdown.db, ui));
    EXPECT_EQ(describe(CompareContent(before, SnapshotContent(markdown.db))),
              QStringList{"§ 91.111 changed"});
}

TEST(EcfrRoundTrip, AmendmentLinesStandUnderTheTextOfSectionAndPartPages)
{
    QTemporaryDir dir;
    const QString xml = dir.filePath("part-91.xml");
    ASSERT_TRUE(WriteFile(xml, kPart91));
    const QString versions = dir.filePath("versions.json");
    ASSERT_TRUE(WriteFile(versions, R"({"content_versions": [
        {"amendment_date": "2018-06-27", "identifier": "91.13", "part": "91", "type": "section"},
        {"amendment_date": "2021-01-15", "identifier": "91.13", "part": "91", "type": "section"}
    ]})"));
    QString error;
    ASSERT_TRUE(ConvertEcfrFiles({xml}, versions, QDate(2026, 12, 1), dir.path(), &error))
        << error.toStdString();
    RecordingInterface ui;
    ContentFixture f;
    ASSERT_TRUE(ImportFAR(readFile(dir.filePath("far.txt")), f.db, ui));
    const qint64 careless = QueryInt(f.db, "SELECT PID FROM [Section] WHERE [Section] = '91.13'");
    const qint64 part = QueryInt(f.db, "SELECT PID FROM Part WHERE Part = '91'");
    const QRegularExpression lines(
        "<P><sup>1</sup> Operate includes taxiing\\.<P><small>Amended: Doc\\. No\\. 18334, 54 FR "
        "34292, Aug\\. 18, 1989, as amended by Amdt\\. 91-360, 86 FR 4382, Jan\\. 15, "
        "2021</small><P><small>Last amended 15 \\S+ 2021</small><P>");
    PageError pageError;
    const auto sectionPage = FarSectionContent(f.db, careless, &pageError);
    ASSERT_TRUE(sectionPage);
    EXPECT_TRUE(sectionPage->lines.join("").contains(lines))
        << sectionPage->lines.join("").toStdString();
    const auto partPage = FarPartContent(f.db, part, 1, &pageError);
    ASSERT_TRUE(partPage);
    const QString partText = partPage->lines.join("\n");
    EXPECT_TRUE(partText.contains(QRegularExpression("taxiing\\.<P><P><small>Amended: Doc\\. No\\. "
                                                     "18334.*</small><P><small>Last amended 15 "
                                                     "\\S+ 2021</small><P></div>")))
        << partText.toStdString();
    EXPECT_EQ(partText.count("Amended:"), 1) << "one section has a citation";

    // Content imported before amendments were kept has no table of them: the pages are as they
    // were.
    ASSERT_TRUE(f.db.exec("DROP TABLE SectionAmendment"));
    const auto plainSection = FarSectionContent(f.db, careless, &pageError);
    ASSERT_TRUE(plainSection);
    EXPECT_FALSE(plainSection->lines.join("").contains("Amended"));
    const auto plainPart = FarPartContent(f.db, part, 1, &pageError);
    ASSERT_TRUE(plainPart);
    EXPECT_EQ(plainPart->lines.size(), partPage->lines.size());
    EXPECT_FALSE(plainPart->lines.join("").contains("Amended"));
}
