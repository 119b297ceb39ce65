#include "app/data_folder.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace kestrix;
using namespace kestrix::test;

namespace {

// An installation: the database, the settings and two pictures in the program's folder.
struct Folders
{
    QTemporaryDir root;
    QString program = root.filePath("program");
    QString appData = root.filePath("appdata");
    QString user = appData + "/Kestrix";

    Folders()
    {
        EXPECT_TRUE(WriteFile(program + "/kestrix.dat", "installed database"));
        EXPECT_TRUE(WriteFile(program + "/Settings.ini", "[Font]\r\nName=Arial\r\n"));
        EXPECT_TRUE(WriteFile(program + "/AIMIMAGES/fig1.png", "one"));
        EXPECT_TRUE(WriteFile(program + "/AIMIMAGES/fig2.png", "two"));
        QDir().mkpath(program + "/TEMP");
    }
};

} // namespace

TEST(DataFolder, FirstStartMovesEverythingIntoTheUsersFolder)
{
    Folders f;
    int notices = 0;
    const RelocationResult result = RelocateDataFolder(f.program, f.appData, [&] { ++notices; });
    EXPECT_EQ(result.dataFolder, f.user);
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(FileBytes(f.user + "/kestrix.dat"), "installed database");
    EXPECT_EQ(FileBytes(f.user + "/Settings.ini"), "[Font]\r\nName=Arial\r\n");
    EXPECT_EQ(FileBytes(f.user + "/AIMIMAGES/fig2.png"), "two");
    EXPECT_TRUE(QDir(f.user + "/TEMP").exists());
    EXPECT_TRUE(QDir(f.program).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // The next start finds everything in place: no notice, nothing copied.
    const RelocationResult again = RelocateDataFolder(f.program, f.appData, [&] { ++notices; });
    EXPECT_EQ(again.dataFolder, f.user);
    EXPECT_EQ(notices, 1);
}

TEST(DataFolder, TheUsersFilesWinOverANewInstallation)
{
    Folders f;
    ASSERT_TRUE(WriteFile(f.user + "/kestrix.dat", "the user's database"));
    ASSERT_TRUE(WriteFile(f.user + "/AIMIMAGES/fig1.png", "user's one"));
    const RelocationResult result = RelocateDataFolder(f.program, f.appData);
    EXPECT_EQ(result.dataFolder, f.user);
    EXPECT_EQ(FileBytes(f.user + "/kestrix.dat"), "the user's database");
    EXPECT_EQ(FileBytes(f.user + "/AIMIMAGES/fig1.png"), "user's one");
    EXPECT_EQ(FileBytes(f.user + "/AIMIMAGES/fig2.png"), "two"); // the missing one came over
    EXPECT_EQ(FileBytes(f.user + "/Settings.ini"), "[Font]\r\nName=Arial\r\n");
    EXPECT_FALSE(QFile::exists(f.program + "/kestrix.dat"));
}

TEST(DataFolder, AFailedCopyKeepsTheProgramFolderAsTheDataFolderAndLosesNothing)
{
    Folders f;
    // Something in the way of the settings' copy.
    QDir().mkpath(f.user + "/Settings.ini.part/blocked");
    const RelocationResult result = RelocateDataFolder(f.program, f.appData);
    EXPECT_EQ(result.dataFolder, f.program);
    EXPECT_TRUE(result.error.contains("Settings.ini")) << result.error.toStdString();
    EXPECT_FALSE(QFile::exists(f.user + "/Settings.ini"));
    // Nothing left the program folder.
    EXPECT_EQ(FileBytes(f.program + "/kestrix.dat"), "installed database");
    EXPECT_EQ(FileBytes(f.program + "/Settings.ini"), "[Font]\r\nName=Arial\r\n");
    EXPECT_EQ(FileBytes(f.program + "/AIMIMAGES/fig1.png"), "one");
}

TEST(DataFolder, NoUsersFolderOrTheProgramFolderItselfChangesNothing)
{
    Folders f;
    EXPECT_EQ(RelocateDataFolder(f.program, QString()).dataFolder, f.program);
    // The program runs from what is the per-user folder already (letter case aside).
    const QString installed = f.appData + "/KESTRIX";
    ASSERT_TRUE(QDir().mkpath(f.appData));
    ASSERT_TRUE(QDir().rename(f.program, installed));
    EXPECT_EQ(RelocateDataFolder(installed, f.appData).dataFolder, installed);
    EXPECT_FALSE(QDir(f.user).exists());
    EXPECT_EQ(FileBytes(installed + "/kestrix.dat"), "installed database");
}
