/*
 * Exercises SaveImage, which writes the bytes of one row of the Images table into a page folder
 * and returns the written file's path. The fixture stores a four-byte picture under id 12 and,
 * under id 13, a picture whose file name climbs out of the folder; each test gets an empty
 * temporary folder and a RecordingInterface that keeps any message shown. The tests cover naming
 * with and without a prefix, a missing id, overwriting a longer file, a refused name and an
 * unwritable folder.
 */
#include "store/picture_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace kestrix;
using namespace kestrix::test;

namespace {

class PictureFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_pages.isValid());
        ASSERT_TRUE(f.db.exec("INSERT INTO Images VALUES (12, 'Chart', 'chart.gif', "
                              "X'00FF0047'); INSERT INTO Images VALUES (13, 'Bad', "
                              "'../escape.gif', X'01');"));
    }

    // A file that cannot be opened reads as the marker text, which no expected byte content
    // equals.
    QByteArray fileBytes(const QString &name) const
    {
        QFile file(m_pages.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    RecordingInterface ui;
    QTemporaryDir m_pages;
    ContentFixture f;
};

} // namespace

TEST_F(PictureFiles, WritesThePictureBytesUnderItsIdAndFileName)
{
    // The file name is the id, an underscore and the stored name; a prefix is put in front with a
    // hyphen.
    EXPECT_EQ(SaveImage(f.db, m_pages.path(), ui, 12), m_pages.filePath("12_chart.gif"));
    EXPECT_EQ(SaveImage(f.db, m_pages.path(), ui, 12, "x"), m_pages.filePath("x-12_chart.gif"));
    EXPECT_EQ(fileBytes("12_chart.gif"), QByteArray::fromHex("00FF0047"));
    EXPECT_EQ(fileBytes("x-12_chart.gif"), QByteArray::fromHex("00FF0047"));
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(PictureFiles, MissingPictureGivesEmptyPathAndNoFile)
{
    EXPECT_EQ(SaveImage(f.db, m_pages.path(), ui, 99), QString());
    EXPECT_TRUE(QDir(m_pages.path()).isEmpty());
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(PictureFiles, ShorterPictureReplacesLongerFileCompletely)
{
    QFile old(m_pages.filePath("12_chart.gif"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The old file is 1000 bytes, so any tail left after writing four bytes would show in the
    // comparison.
    old.write(QByteArray(1000, 'z'));
    old.close();
    SaveImage(f.db, m_pages.path(), ui, 12);
    EXPECT_EQ(fileBytes("12_chart.gif"), QByteArray::fromHex("00FF0047"));
}

TEST_F(PictureFiles, NameLeavingThePageFolderIsRefusedAndReported)
{
    // Row 13's name begins with '..': nothing is written and exactly one message names the
    // function and module.
    EXPECT_EQ(SaveImage(f.db, m_pages.path(), ui, 13), QString());
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].title, "An Error was occured");
    EXPECT_TRUE(ui.messages[0].text.endsWith("in Function SaveImage of Module modQuillNew"));
    EXPECT_TRUE(QDir(m_pages.path()).isEmpty());
}

TEST_F(PictureFiles, UnwritableFileIsReportedWithItsStep)
{
    // A folder that does not exist makes the write fail; the message starts with the error number
    // and ends with the step where it failed.
    EXPECT_EQ(SaveImage(f.db, m_pages.filePath("no-such-folder"), ui, 12), QString());
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].text.startsWith("Error 75 ("));
    EXPECT_TRUE(ui.messages[0].text.endsWith("on line 150 in Function SaveImage of Module "
                                             "modQuillNew"));
}
