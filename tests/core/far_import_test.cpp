#include "store/content_database.h"
#include "support/test_support.h"
#include "updates/far_import.h"

#include <gtest/gtest.h>

using namespace kestrix;
using namespace kestrix::test;

namespace {

QString section(const QString &number, const QString &title, const QString &body)
{
    return QString("<SECTION><NUMBER>%1</NUMBER><TITLE>%2</TITLE><BODY>%3</BODY></SECTION>")
        .arg(number, title, body);
}

QString part(const QString &number, const QString &title, const QString &sections = QString())
{
    return QString("<PART><NUMBER>%1</NUMBER><TITLE>%2</TITLE>%3</PART>")
        .arg(number, title, sections);
}

QString chapter(const QString &volume, const QString &number, const QString &parts)
{
    const QString volumeTag =
        volume.isNull() ? QString() : QString("<VOLUME>%1</VOLUME>").arg(volume);
    return QString("<CHAPTER>%1<NUMBER>%2</NUMBER><TITLE>Chapter %2 title</TITLE>"
                   "<PARTS>%3</PARTS></CHAPTER>\r\n")
        .arg(volumeTag, number, parts);
}

// Every row of the four FAR tables, to compare whole contents.
QString dump(Database &db)
{
    QString text;
    for (const char *sql :
         {"SELECT * FROM Volume ORDER BY PID", "SELECT * FROM Chapter ORDER BY PID",
          "SELECT * FROM Part ORDER BY PID", "SELECT * FROM [Section] ORDER BY PID",
          "SELECT * FROM SectionAmendment ORDER BY SectionID"}) {
        Statement q(db, sql);
        while (q.next()) {
            for (int i = 0; i < q.columnCount(); ++i)
                text += q.text(i) + "|";
            text += "\n";
        }
    }
    return text;
}

} // namespace

TEST(ImportFAR, ChapterOverSeveralVolumesBecomesOneChapter)
{
    RecordingInterface ui;
    ContentFixture f;
    const QString doc =
        chapter("1", "I", part("1", "Definitions", section("1.1", "General definitions.", "x"))) +
        chapter("2", "I", part("91", "General operating rules")) +
        chapter("3", "I", part("121", "Operating requirements")) +
        chapter("4", "II", part("200", "Definitions")) +
        chapter("4", "III", part("400", "Basis and scope"));
    ASSERT_TRUE(ImportFAR(doc, f.db, ui));
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_EQ(QueryText(f.db, "SELECT group_concat(VolumeNumber, ';') FROM Volume"), "1,2,3;4");
    EXPECT_EQ(QueryText(f.db, "SELECT group_concat(ChapterName || '@' || VolumeID, ';') FROM "
                              "(SELECT * FROM Chapter ORDER BY PID)"),
              "I@1;II@2;III@2");
    EXPECT_EQ(QueryText(f.db, "SELECT group_concat(Part || '@' || ChapterID, ';') FROM "
                              "(SELECT * FROM Part ORDER BY PID)"),
              "1@1;91@1;121@1;200@2;400@3");
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM Part WHERE Downloaded = true AND "
                             "PartURL = 'none'"),
              5);
}

TEST(ImportFAR, ValuesAreTrimmedOfSpacesOnlyAndSectionsKeepTheirBody)
{
    RecordingInterface ui;
    ContentFixture f;
    const QString body = "(a) First paragraph.\r\n(b) Second <i>paragraph</i>.";
    const QString doc =
        chapter("1", "I",
                part("  91 ", "General operating and flight rules",
                     section(" 91.3", "Responsibility\r\nof the pilot.  ", "  " + body + " ") +
                         section("91.103", "Preflight action.", "Running text.")) +
                    part("3", "Reserved"));
    ASSERT_TRUE(ImportFAR(doc, f.db, ui));
    EXPECT_EQ(QueryText(f.db, "SELECT Part FROM Part ORDER BY PID LIMIT 1"), "91");
    EXPECT_EQ(QueryText(f.db, "SELECT Description FROM [Section] WHERE [Section] = '91.3'"),
              "Responsibility\r\nof the pilot.");
    EXPECT_EQ(QueryText(f.db, "SELECT Body FROM [Section] WHERE [Section] = '91.3'"), body);
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM [Section] WHERE Downloaded = true AND "
                             "SectionURL = 'none'"),
              2);
    // The part without sections has its row only.
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM [Section] s JOIN Part p ON s.PartID = p.PID "
                             "WHERE p.Part = '3'"),
              0);
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM Part"), 2);
}

TEST(ImportFAR, EmptyDocumentChangesNothing)
{
    RecordingInterface ui;
    ContentFixture f;
    ASSERT_TRUE(ImportFAR(chapter("1", "I", part("1", "Definitions", section("1.1", "T.", "b"))),
                          f.db, ui));
    const QString before = dump(f.db);
    ASSERT_TRUE(ImportFAR(QString(), f.db, ui));
    EXPECT_EQ(dump(f.db), before);
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST(ImportFAR, DocumentIsCheckedWholeBeforeTheTablesAreReplaced)
{
    const QString valid =
        chapter("1", "I",
                part("1", "Definitions",
                     section("1.1", "General definitions.", "Body one.") +
                         section("1.3", "Rules of construction.", "(a) Body two."))) +
        chapter("2", "II", part("91", "General", section("91.3", "Responsibility.", "(a) Text.")));
    const auto changed = [&valid](const QString &from, const QString &to) {
        QString text = valid;
        return text.replace(text.indexOf(from), from.size(), to);
    };
    QString garbage;
    quint32 seed = 12345;
    while (garbage.size() < 1000000) {
        seed = seed * 1103515245u + 12345u;
        garbage += QChar(char16_t(1 + (seed >> 16) % 0x2FF));
    }
    const QString inChapter1Part1 = " in PART block 1 of CHAPTER block 1";
    const QString inSection1 = " in SECTION block 1 of PART block 1 of CHAPTER block 1";
    const QString noChapter = "<CHAPTER> or its closing tag is missing in the document";
    const struct
    {
        const char *name;
        QString document;
        QString problem; // empty: the document is imported
    } cases[] = {
        {"blanks only", " \r\n\t  \r\n ", noChapter},
        {"garbage", garbage, noChapter},
        {"text without tags", "no chapters here", noChapter},
        {"missing closing top tag", changed("</CHAPTER>", ""),
         "the closing tag </CHAPTER> is missing in CHAPTER block 1"},
        {"missing opening section tag", changed("<SECTION><NUMBER>1.3", "<NUMBER>1.3"),
         "<SECTION> or its closing tag is missing" + inChapter1Part1},
        {"missing opening part tag", changed("<PART><NUMBER>91", "<NUMBER>91"),
         "<PART> or its closing tag is missing in PARTS of CHAPTER block 2"},
        {"missing closing section tag", changed("</SECTION>", ""),
         "the closing tag </SECTION> is missing" + inSection1},
        {"missing closing body tag", changed("</BODY>", ""),
         "the closing tag </BODY> is missing in BODY of SECTION block 1 of PART block 1 of "
         "CHAPTER block 1"},
        {"lower-case closing tag", changed("</SECTION>", "</section>"),
         "the tag </section> is not written in upper case" + inSection1},
        {"NUL inside a closing tag", changed("</SECTION>", QString("</SEC") + QChar(0) + "TION>"),
         "text is misplaced" + inSection1},
        {"NUL before the end of a closing tag",
         changed("</SECTION>", QString("</SECTION") + QChar(0) + ">"),
         "the tag </SECTION is not closed by \">\"" + inSection1},
        {"section inside a body",
         changed("Body one.", "Body one." + section("1.2", "Nested.", "Inner.")),
         "<SECTION> is misplaced in BODY of SECTION block 1 of PART block 1 of CHAPTER block 1"},
        {"section without a title", changed("<TITLE>General definitions.</TITLE>", ""),
         "<TITLE> or its closing tag is missing" + inSection1},
        {"document given twice", valid + valid,
         "<PART> with NUMBER 1 and TITLE Definitions appears twice, in PART block 1 of CHAPTER "
         "block 1 and in PART block 1 of CHAPTER block 3"},
        {"section twice in its part", changed("<NUMBER>1.3<", "<NUMBER>1.1<"),
         "<SECTION> with NUMBER 1.1 appears twice, in SECTION block 1 of PART block 1 of CHAPTER "
         "block 1 and in SECTION block 2 of PART block 1 of CHAPTER block 1"},
        {"text after the amendment",
         changed("Body one.", "Body one.\r\n<AMENDMENT>[1 FR 1]</AMENDMENT>\r\nMore."),
         "text is misplaced in BODY of SECTION block 1 of PART block 1 of CHAPTER block 1"},
        {"amendment twice",
         changed("Body one.", "Body one.<AMENDMENT>a</AMENDMENT><AMENDMENT>b</AMENDMENT>"),
         "<AMENDMENT> is misplaced in BODY of SECTION block 1 of PART block 1 of CHAPTER block 1"},
        {"amendment not closed", changed("Body one.", "Body one.<AMENDMENT>[1 FR 1]"),
         "the closing tag </AMENDMENT> is missing in AMENDMENT of SECTION block 1 of PART block 1 "
         "of CHAPTER block 1"},
        {"valid", valid, QString()},
    };
    for (const auto &c : cases) {
        RecordingInterface ui;
        ContentFixture f;
        ASSERT_TRUE(ImportFAR(
            chapter("7", "IX", part("900", "Previous", section("900.1", "Old.", "Old body."))),
            f.db, ui));
        const QString before = dump(f.db);
        const bool imported = ImportFAR(c.document, f.db, ui);
        if (c.problem.isEmpty()) {
            EXPECT_TRUE(imported) << c.name;
            EXPECT_TRUE(ui.messages.isEmpty()) << c.name;
            EXPECT_EQ(QueryText(f.db, "SELECT group_concat([Section], ',') FROM "
                                      "(SELECT * FROM [Section] ORDER BY PID)"),
                      "1.1,1.3,91.3")
                << c.name;
            continue;
        }
        EXPECT_FALSE(imported) << c.name;
        EXPECT_EQ(dump(f.db), before) << c.name;
        ASSERT_EQ(ui.messages.size(), 1) << c.name;
        EXPECT_EQ(ui.messages[0].text.toStdString(),
                  ("Error 5 (Invalid procedure call or argument: " + c.problem +
                   ") on line 15 in Sub ImportFAR of Module modUpdates")
                      .toStdString())
            << c.name;
    }
}

TEST(ImportFAR, AmendmentsEndingABodyAreKeptApartFromItsText)
{
    RecordingInterface ui;
    ContentFixture f;
    const QString citation = "[Doc. No. 18334, 54 FR 34292, Aug. 18, 1989, as amended by Amdt. "
                             "91-360, 86 FR 4382, Jan. 15, 2021]";
    ASSERT_TRUE(ImportFAR(
        chapter("2", "I",
                part("91", "General",
                     section("91.103", "Preflight action.",
                             "(a) Weather.\r\n(b) Runways.\r\n<AMENDMENT>" + citation +
                                 "</AMENDMENT>\r\n<AMENDEDON>2018-06-27, 2021-01-15</AMENDEDON>") +
                         section("91.105", "Crewmembers.", "(a) At stations.\r\n") +
                         section("91.107", "Safety belts.",
                                 "(a) Fastened.<AMENDEDON>2019-01-01</AMENDEDON>"))),
        f.db, ui));
    const auto pid = [&f](const char *number) {
        return QueryInt(f.db,
                        QString("SELECT PID FROM [Section] WHERE [Section] = '%1'").arg(number));
    };
    EXPECT_EQ(QueryText(f.db, "SELECT group_concat(Body, '|') FROM (SELECT Body FROM [Section] "
                              "ORDER BY PID)"),
              "(a) Weather.\r\n(b) Runways.|(a) At stations.\r\n|(a) Fastened.");
    const auto preflight = ReadSectionAmendment(f.db, pid("91.103"));
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->citation, citation);
    EXPECT_EQ(preflight->amendedOn, (QStringList{"2018-06-27", "2021-01-15"}));
    EXPECT_FALSE(ReadSectionAmendment(f.db, pid("91.105")));
    const auto belts = ReadSectionAmendment(f.db, pid("91.107"));
    ASSERT_TRUE(belts);
    EXPECT_EQ(belts->citation, "");
    EXPECT_EQ(belts->amendedOn, QStringList{"2019-01-01"});

    // A document without them, as the Markdown sources give it, leaves no amendments behind.
    ASSERT_TRUE(ImportFAR(
        chapter("2", "I",
                part("91", "General", section("91.103", "Preflight action.", "(a) Weather."))),
        f.db, ui));
    EXPECT_EQ(QueryInt(f.db, "SELECT COUNT(*) FROM SectionAmendment"), 0);
    EXPECT_FALSE(ReadSectionAmendment(f.db, pid("91.103")));
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST(ImportFAR, BrokenDocumentLeavesThePreviousContentWhole)
{
    RecordingInterface ui;
    ContentFixture f;
    QString good;
    for (int i = 1; i <= 6; ++i)
        good += chapter(QString::number(i), QString::number(i),
                        part(QString::number(i * 10), "Part", section("x.1", "S.", "body")));
    ASSERT_TRUE(ImportFAR(good, f.db, ui));
    const QString before = dump(f.db);

    struct Case
    {
        const char *name;
        QString document;
        const char *mentions;
    };
    QString fifthWithoutVolume;
    for (int i = 1; i <= 6; ++i)
        fifthWithoutVolume +=
            chapter(i == 5 ? QString() : QString::number(i), QString::number(i),
                    part(QString::number(i * 7), "New part", section("7.1", "New.", "new body")));
    const Case cases[] = {
        {"fifth chapter without VOLUME", fifthWithoutVolume, "<VOLUME>"},
        {"section without BODY",
         chapter("1", "I",
                 part("1", "P", "<SECTION><NUMBER>1.1</NUMBER><TITLE>T</TITLE></SECTION>")),
         "<BODY>"},
        {"chapter never closed", "<CHAPTER><VOLUME>1</VOLUME><NUMBER>I</NUMBER>", "</CHAPTER>"},
        {"part never closed", chapter("1", "I", "<PART><NUMBER>1</NUMBER><TITLE>T</TITLE>"),
         "</PART>"},
    };
    for (const Case &c : cases) {
        ui.messages.clear();
        EXPECT_FALSE(ImportFAR(c.document, f.db, ui)) << c.name;
        EXPECT_EQ(dump(f.db), before) << c.name;
        ASSERT_EQ(ui.messages.size(), 1) << c.name;
        EXPECT_EQ(ui.messages[0].title, "KESTRIX");
        EXPECT_EQ(ui.messages[0].icon, NoticeIcon::Warning);
        EXPECT_TRUE(ui.messages[0].text.startsWith("Error 5 (")) << c.name;
        EXPECT_TRUE(ui.messages[0].text.contains(c.mentions)) << ui.messages[0].text.toStdString();
        EXPECT_TRUE(ui.messages[0].text.endsWith(" in Sub ImportFAR of Module modUpdates"));
    }
    EXPECT_TRUE(ui.messages[0].text.contains("CHAPTER block 1"))
        << ui.messages[0].text.toStdString();
}

TEST(ImportFAR, AMissingVolumeNamesTheChapterBlock)
{
    RecordingInterface ui;
    ContentFixture f;
    QString doc;
    for (int i = 1; i <= 6; ++i)
        doc += chapter(i == 5 ? QString() : QString::number(i), QString::number(i),
                       part(QString::number(i), "P"));
    EXPECT_FALSE(ImportFAR(doc, f.db, ui));
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].text.contains("<VOLUME> or its closing tag is missing in CHAPTER "
                                             "block 5"))
        << ui.messages[0].text.toStdString();
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM Chapter"), 0);
}
