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
    EXPECT_EQ(WriteAIMImages(update, folder, ui), 2);
    QFile fig1(folder + "/fig1.png");
    ASSERT_TRUE(fig1.open(QIODevice::ReadOnly));
    EXPECT_EQ(fig1.readAll(), "new"); // a shorter picture replaces the old one completely
    QFile fig2(folder + "/fig2.png");
    ASSERT_TRUE(fig2.open(QIODevice::ReadOnly));
    EXPECT_EQ(fig2.readAll(), QByteArray("\x89PNG\0\1", 6));
    EXPECT_FALSE(QFile::exists(dir.filePath("data/escape.png")));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{"fig1.png", "fig2.png"}));

    ASSERT_TRUE(update.exec("DROP TABLE IMAGES"));
    EXPECT_EQ(WriteAIMImages(update, folder, ui), 0);
}
