#include "support/test_support.h"
#include "updates/aim_import.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace kestrix;
using namespace kestrix::test;

namespace {

const QString kTwoChapters = QStringLiteral(
    "<CHAPTER><NAME>Air Navigation</NAME><SECTIONS>"
    "<SECTION><NAME>Navigation Aids</NAME>"
    "<SUBSECTION><TITLE>1-1-1. General</TITLE> <p>Text one.</p> </SUBSECTION>"
    "<SUBSECTION><TITLE>1-1-2. NDB</TITLE><p>See <img src=\"AIMIMAGES/fig1.png\"></p>"
    "</SUBSECTION></SECTION>"
    "<SECTION><NAME>Empty Section</NAME></SECTION>"
    "</SECTIONS></CHAPTER>\r\n"
    "<CHAPTER><NAME>Air Traffic Control</NAME><SECTIONS>"
    "<SECTION><NAME>Services</NAME>"
    "<SUBSECTION><TITLE>Untitled paragraph</TITLE><p>Two.</p></SUBSECTION>"
    "</SECTION></SECTIONS></CHAPTER>");

// Every row of the three AIM tables, to compare whole contents.
QString dump(Database &db)
{
    QString text;
    for (const char *sql :
         {"SELECT * FROM AIM_CONTENTS ORDER BY ContentsID", "SELECT * FROM AIM_SECTIONS ORDER BY 1",
          "SELECT * FROM AIM_TEXT "
          "ORDER BY AIMDataID"}) {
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

TEST(ImportAIM, NumbersChaptersSectionsAndParagraphsByPosition)
{
    RecordingInterface ui;
    ContentFixture f;
    ASSERT_TRUE(ImportAIM(kTwoChapters, f.db, ui));
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_EQ(QueryText(f.db, "SELECT group_concat(Title || '/' || ChapterNumber || '/' || "
                              "Description, ';') FROM (SELECT * FROM AIM_CONTENTS ORDER BY "
                              "ContentsID)"),
              "Chapter 1/1/Air Navigation;Chapter 2/2/Air Traffic Control");
    EXPECT_EQ(QueryText(f.db, "SELECT group_concat(c.ChapterNumber || '-' || s.SectionNumber || "
                              "' ' || s.Description, ';') FROM AIM_SECTIONS s JOIN AIM_CONTENTS c "
                              "USING (ContentsID)"),
              "1-1 Navigation Aids;1-2 Empty Section;2-1 Services");
    EXPECT_EQ(QueryText(f.db, "SELECT group_concat(SubSectionID || ' ' || Description || ' = ' || "
                              "theText, ';') FROM (SELECT * FROM AIM_TEXT ORDER BY AIMDataID)"),
              "1 General = <p>Text one.</p>;"
              "2 NDB = <p>See <img src=\"fig1.png\"></p>;"
              "1 Untitled paragraph = <p>Two.</p>");
    EXPECT_EQ(QueryText(f.db, "SELECT typeof(SectionNumber) FROM AIM_SECTIONS LIMIT 1"), "integer");
}

TEST(ImportAIM, EmptyDocumentKeepsAndBrokenDocumentRestoresTheTables)
{
    RecordingInterface ui;
    ContentFixture f;
    ASSERT_TRUE(ImportAIM(kTwoChapters, f.db, ui));
    ASSERT_TRUE(ImportAIM(QString(), f.db, ui));
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM AIM_TEXT"), 3);

    const QString broken = "<CHAPTER><NAME>New</NAME><SECTIONS><SECTION><NAME>S</NAME>"
                           "<SUBSECTION><p>no title</p></SUBSECTION></SECTION></SECTIONS>"
                           "</CHAPTER>";
    EXPECT_FALSE(ImportAIM(broken, f.db, ui));
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM AIM_CONTENTS"), 2);
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM AIM_TEXT"), 3);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].title, "KESTRIX");
    EXPECT_TRUE(ui.messages[0].text.contains("<TITLE>"));
    EXPECT_TRUE(ui.messages[0].text.endsWith("in Sub ImportAIM of Module modUpdates"));
}

TEST(ImportAIM, DocumentIsCheckedWholeBeforeTheTablesAreReplaced)
{
    const QString valid = kTwoChapters;
    const auto changed = [&valid](const QString &from, const QString &to) {
        QString text = valid;
        return text.replace(text.indexOf(from), from.size(), to);
    };
    const QString inParagraph1 = " in SUBSECTION block 1 of SECTION block 1 of CHAPTER block 1";
    const QString noChapter = "<CHAPTER> or its closing tag is missing in the document";
    const struct
    {
        const char *name;
        QString document;
        QString problem; // empty: the document is imported
    } cases[] = {
        {"blanks only", "\r\n   \t\r\n", noChapter},
        {"garbage", QString(200000, QChar('#')) + "<p>x</p>" + QString(QChar(0)), noChapter},
        {"missing closing top tag", changed("</CHAPTER>", ""),
         "the closing tag </CHAPTER> is missing in CHAPTER block 1"},
        {"missing opening section tag", changed("<SECTION><NAME>Empty", "<NAME>Empty"),
         "<SECTION> or its closing tag is missing in SECTIONS of CHAPTER block 1"},
        {"missing opening paragraph tag", changed("<SUBSECTION><TITLE>1-1-2", "<TITLE>1-1-2"),
         "<SUBSECTION> or its closing tag is missing in SECTION block 1 of CHAPTER block 1"},
        {"missing closing paragraph tag", changed("</SUBSECTION>", ""),
         "the closing tag </SUBSECTION> is missing" + inParagraph1},
        {"lower-case closing tag", changed("</SUBSECTION>", "</subsection>"),
         "the tag </subsection> is not written in upper case" + inParagraph1},
        {"NUL inside a closing tag",
         changed("</SUBSECTION>", QString("</SUBSECTION") + QChar(0) + ">"),
         "the tag </SUBSECTION is not closed by \">\"" + inParagraph1},
        {"section inside a paragraph",
         changed("<p>Text one.</p>", "<p>Text one.</p><SECTION><NAME>Inner</NAME></SECTION>"),
         "<SECTION> is misplaced" + inParagraph1},
        {"text before the paragraph title",
         changed("<SUBSECTION><TITLE>1-1-1", "<SUBSECTION>Lost <TITLE>1-1-1"),
         "<TITLE> is misplaced" + inParagraph1},
        {"document given twice", valid + valid,
         "<SUBSECTION> with TITLE 1-1-1 appears twice, in SUBSECTION block 1 of SECTION block 1 of "
         "CHAPTER block 1 and in SUBSECTION block 1 of SECTION block 1 of CHAPTER block 3"},
        {"paragraph number twice", changed("1-1-2. NDB", "1-1-1. NDB"),
         "<SUBSECTION> with TITLE 1-1-1 appears twice, in SUBSECTION block 1 of SECTION block 1 of "
         "CHAPTER block 1 and in SUBSECTION block 2 of SECTION block 1 of CHAPTER block 1"},
        {"section name twice in a chapter", changed("Empty Section", "Navigation Aids"),
         "<SECTION> with NAME Navigation Aids appears twice, in SECTION block 1 of CHAPTER block "
         "1 and in SECTION block 2 of CHAPTER block 1"},
        {"valid", valid, QString()},
    };
    for (const auto &c : cases) {
        RecordingInterface ui;
        ContentFixture f;
        ASSERT_TRUE(ImportAIM("<CHAPTER><NAME>Old</NAME><SECTIONS><SECTION><NAME>Old section</NAME>"
                              "<SUBSECTION><TITLE>9-9-9. Old</TITLE>Old text.</SUBSECTION>"
                              "</SECTION></SECTIONS></CHAPTER>",
                              f.db, ui));
        const QString before = dump(f.db);
        const bool imported = ImportAIM(c.document, f.db, ui);
        if (c.problem.isEmpty()) {
            EXPECT_TRUE(imported) << c.name;
            EXPECT_TRUE(ui.messages.isEmpty()) << c.name;
            EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM AIM_TEXT"), 3) << c.name;
            continue;
        }
        EXPECT_FALSE(imported) << c.name;
        EXPECT_EQ(dump(f.db), before) << c.name;
        ASSERT_EQ(ui.messages.size(), 1) << c.name;
        EXPECT_EQ(ui.messages[0].text.toStdString(),
                  ("Error 5 (Invalid procedure call or argument: " + c.problem +
                   ") on line 15 in Sub ImportAIM of Module modUpdates")
                      .toStdString())
            << c.name;
    }
}

TEST(WriteAIMImages, WritesFiguresAndRefusesNamesOutsideTheFolder)
{
    RecordingInterface ui;
    QTemporaryDir dir;
    const QString updatePath = dir.filePath("update.db");
    ASSERT_TRUE(WriteUpdateDatabase(updatePath, QString(), QString(), QString()));
    Database update;
    ASSERT_TRUE(update.open(updatePath));
    const QString folder = dir.filePath("data/AIMIMAGES");
    QDir().mkpath(folder);
    {
        QFile old(folder + "/fig1.png");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(1000, 'o'));
    }
    Statement add(update, "INSERT INTO IMAGES (FILENAME, DATA) VALUES (?, ?)");
    const QList<QPair<QString, QByteArray>> rows{{"fig1.png", "new"},
                                                 {"fig2.png", QByteArray("\x89PNG\0\1", 6)},
                                                 {"../escape.png", "bad"},
                                                 {"/tmp/absolute.png", "bad"},
                                                 {"", "bad"}};
    for (const auto &[name, bytes] : rows) {
        add.bind(1, name);
        add.bind(2, bytes);
        ASSERT_TRUE(add.exec());
    }
    EXPECT_EQ(WriteAIMImages(update, folder), 2);
    QFile fig1(folder + "/fig1.png");
    ASSERT_TRUE(fig1.open(QIODevice::ReadOnly));
    EXPECT_EQ(fig1.readAll(), "new"); // a shorter picture replaces the old one completely
    QFile fig2(folder + "/fig2.png");
    ASSERT_TRUE(fig2.open(QIODevice::ReadOnly));
    EXPECT_EQ(fig2.readAll(), QByteArray("\x89PNG\0\1", 6));
    EXPECT_FALSE(QFile::exists(dir.filePath("data/escape.png")));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{"fig1.png", "fig2.png"}));

    ASSERT_TRUE(update.exec("DROP TABLE IMAGES"));
    EXPECT_EQ(WriteAIMImages(update, folder), 0);
}
