#include "app/data_folder.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>

#include <unistd.h>

using namespace kestrix;
using namespace kestrix::test;

namespace {

// The database, the settings and two pictures in the program's folder: by default a portable
// copy (a folder of the user's own), or at programPath inside the temporary folder.
struct Folders
{
    QTemporaryDir root;
    QString program;
    QString appData = root.filePath("appdata");
    QString user = appData + "/Kestrix";

    explicit Folders(const QString &programPath = "program") : program(root.filePath(programPath))
    {
        EXPECT_TRUE(WriteFile(program + "/kestrix.dat", "installed database"));
        EXPECT_TRUE(WriteFile(program + "/Settings.ini", "[Font]\r\nName=Arial\r\n"));
        EXPECT_TRUE(WriteFile(program + "/AIMIMAGES/fig1.png", "one"));
        EXPECT_TRUE(WriteFile(program + "/AIMIMAGES/fig2.png", "two"));
    }
};

} // namespace

TEST(DataFolder, APortableCopysFirstStartMovesEverythingIntoTheUsersFolder)
{
    Folders f;
    int notices = 0;
    QList<std::pair<qint64, qint64>> progress;
    const RelocationResult result = RelocateDataFolder(
        f.program, f.appData, [&] { ++notices; },
        [&](qint64 copied, qint64 total) { progress.append({copied, total}); });
    // Progress counts the bytes copied of all there is to copy, from nothing to everything.
    const qint64 total = 18 + 20 + 3 + 3;
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), std::make_pair(qint64(0), total));
    EXPECT_EQ(progress.last(), std::make_pair(total, total));
    for (qsizetype i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i].first, progress[i - 1].first);
    EXPECT_EQ(result.dataFolder, f.user);
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(FileBytes(f.user + "/kestrix.dat"), "installed database");
    EXPECT_EQ(FileBytes(f.user + "/Settings.ini"), "[Font]\r\nName=Arial\r\n");
    EXPECT_EQ(FileBytes(f.user + "/AIMIMAGES/fig2.png"), "two");
    // Pages are made in memory: there is no page folder to bring along.
    EXPECT_FALSE(QDir(f.user + "/TEMP").exists());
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

namespace {

// Every file under a folder with its bytes, to show that nothing there changed.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), FileBytes(path));
    }
    return files;
}

// Makes a folder tree read-only as a package manager installs it (files 0444, folders 0555),
// and writable again when it goes, so that the temporary folder can be removed.
class ReadOnlyTree
{
public:
    explicit ReadOnlyTree(const QString &folder) : m_folder(folder) { setWritable(false); }
    ~ReadOnlyTree() { setWritable(true); }

private:
    void setWritable(bool writable)
    {
        const auto fileMode = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther |
                              (writable ? QFile::WriteOwner : QFile::Permissions());
        const auto dirMode = fileMode | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        QStringList folders{m_folder};
        QDirIterator it(m_folder, QDir::AllEntries | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileInfo().isDir())
                folders << path;
            else
                QFile::setPermissions(path, fileMode);
        }
        // Inner folders first when closing, outer first when opening.
        if (!writable)
            std::reverse(folders.begin(), folders.end());
        for (const QString &folder : folders)
            QFile::setPermissions(folder, dirMode);
    }

    QString m_folder;
};

} // namespace

// A package manager's installation under <prefix>/share/kestrix, read-only, and the same
// writable by the user running the program (as root's first start sees it): the files are
// copied, the installation stays whole, and the copies are the user's to write.
TEST(DataFolder, AnInstallationIsCopiedAndStaysWhole)
{
    for (const bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only installation" : "writable installation");
        Folders f("prefix/share/kestrix");
        const QMap<QString, QByteArray> installed = snapshot(f.program);
        std::optional<ReadOnlyTree> locked;
        if (readOnly)
            locked.emplace(f.program);
        EXPECT_EQ(ChooseRelocationMode(InspectProgramFolder(f.program)), RelocationMode::Copy);

        int notices = 0;
        const RelocationResult result =
            RelocateDataFolder(f.program, f.appData, [&] { ++notices; });
        EXPECT_EQ(result.dataFolder, f.user);
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        EXPECT_EQ(notices, 1);
        EXPECT_EQ(FileBytes(f.user + "/kestrix.dat"), "installed database");
        EXPECT_EQ(FileBytes(f.user + "/AIMIMAGES/fig1.png"), "one");
        EXPECT_EQ(FileBytes(f.user + "/AIMIMAGES/fig2.png"), "two");
        for (const char *name : {"kestrix.dat", "Settings.ini", "AIMIMAGES/fig1.png"})
            EXPECT_TRUE(QFile::permissions(f.user + "/" + name) & QFile::WriteOwner) << name;
        EXPECT_EQ(snapshot(f.program), installed);

        // The next start finds the user's folder complete: nothing copied, nothing removed.
        EXPECT_EQ(RelocateDataFolder(f.program, f.appData, [&] { ++notices; }).dataFolder, f.user);
        EXPECT_EQ(notices, 1);
        EXPECT_EQ(snapshot(f.program), installed);
    }
}

// Outside an installation's layout, a folder that is not the user's own to change is copied
// from too: read-only for an ordinary user, another user's for root.
TEST(DataFolder, AFolderThatIsNotTheUsersOwnIsCopied)
{
    Folders f;
    const QMap<QString, QByteArray> before = snapshot(f.program);
    std::optional<ReadOnlyTree> locked;
    if (::geteuid() == 0)
        ASSERT_EQ(::chown(QFile::encodeName(f.program).constData(), 65534, 65534), 0);
    else
        locked.emplace(f.program);
    EXPECT_EQ(ChooseRelocationMode(InspectProgramFolder(f.program)), RelocationMode::Copy);
    EXPECT_EQ(RelocateDataFolder(f.program, f.appData).dataFolder, f.user);
    EXPECT_EQ(FileBytes(f.user + "/Settings.ini"), "[Font]\r\nName=Arial\r\n");
    EXPECT_EQ(snapshot(f.program), before);
}

TEST(DataFolder, OnlyAWritableFolderOfTheUsersOwnOutsideAnInstallationMoves)
{
    struct Case
    {
        ProgramFolderFacts facts;
        RelocationMode mode;
    };
    const Case cases[] = {
        {{false, true, true}, RelocationMode::Move},  // a portable copy in the user's files
        {{true, true, true}, RelocationMode::Copy},   // root starting <prefix>/share/kestrix
        {{true, false, false}, RelocationMode::Copy}, // a user starting the same
        {{false, true, false}, RelocationMode::Copy}, // the user's own, made read-only
        {{false, false, true}, RelocationMode::Copy}, // someone else's, open to all
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChooseRelocationMode(c.facts), c.mode)
            << c.facts.installation << c.facts.ownedByUser << c.facts.writable;
    // The portable copy of the tests' own temporary folder is seen as such.
    Folders f;
    const ProgramFolderFacts facts = InspectProgramFolder(f.program);
    EXPECT_FALSE(facts.installation);
    EXPECT_TRUE(facts.ownedByUser);
    EXPECT_TRUE(facts.writable);
}
