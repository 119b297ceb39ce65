#include "app/data_folder.h"
#include "store/database.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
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
        [&](qint64 copied, qint64 total) {
            progress.append({copied, total});
        });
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

namespace {

// A content database (the FAR's tables make one) whose data version is stamp, replacing any
// file at path.
bool writeContent(const QString &path, const QString &stamp)
{
    QFile::remove(path);
    QDir().mkpath(QFileInfo(path).path());
    Database db;
    return db.open(path, Database::Mode::Create) &&
           db.exec("CREATE TABLE Volume (ID INTEGER); CREATE TABLE Chapter (ID INTEGER); "
                   "CREATE TABLE Part (ID INTEGER); CREATE TABLE Section (ID INTEGER); "
                   "CREATE TABLE VERSION (Version TEXT)") &&
           db.exec(QStringLiteral("INSERT INTO VERSION VALUES ('%1')").arg(stamp));
}

QString dataVersionOf(const QString &path)
{
    Database db;
    if (!db.open(path, Database::Mode::ReadOnly))
        return {};
    return QueryText(db, "SELECT Version FROM VERSION");
}

const QString kDataA = "01/15/2021 00:00:00";
const QString kDataB = "02/15/2021 00:00:00";
const QString kDataC = "03/15/2021 00:00:00";

} // namespace

// The installation holds data A; the user starts; data B is installed; the next start brings B
// with its figures; once the user's own update brought C, newer than B, C stays.
TEST(DataFolder, ANewerInstalledDataSetReachesTheUserAtTheNextStart)
{
    Folders f("prefix/share/kestrix");
    ASSERT_TRUE(writeContent(f.program + "/kestrix.dat", kDataA));
    ASSERT_TRUE(WriteFile(f.program + "/AIMIMAGES/.kestrix-figures", "fig1.png\nfig2.png\n"));
    int notices = 0;
    const auto relocate = [&] {
        return RelocateDataFolder(f.program, f.appData, [&] { ++notices; });
    };
    ASSERT_EQ(relocate().dataFolder, f.user);
    EXPECT_EQ(dataVersionOf(f.user + "/kestrix.dat"), kDataA);
    // The hidden list of the figures the import wrote comes along with them.
    EXPECT_EQ(FileBytes(f.user + "/AIMIMAGES/.kestrix-figures"), "fig1.png\nfig2.png\n");
    // The user's own: the reading options and a picture no import wrote.
    ASSERT_TRUE(WriteFile(f.user + "/Settings.ini", "[Font]\r\nName=Serif\r\n"));
    ASSERT_TRUE(WriteFile(f.user + "/AIMIMAGES/mine.png", "mine"));

    // Data B: fig1 changed, fig2 gone, fig3 new.
    ASSERT_TRUE(writeContent(f.program + "/kestrix.dat", kDataB));
    ASSERT_TRUE(WriteFile(f.program + "/AIMIMAGES/fig1.png", "one of B"));
    ASSERT_TRUE(QFile::remove(f.program + "/AIMIMAGES/fig2.png"));
    ASSERT_TRUE(WriteFile(f.program + "/AIMIMAGES/fig3.png", "three"));
    ASSERT_TRUE(WriteFile(f.program + "/AIMIMAGES/.kestrix-figures", "fig1.png\nfig3.png\n"));
    const QMap<QString, QByteArray> installedB = snapshot(f.program);
    ReadOnlyTree locked(f.program);
    const RelocationResult upgraded = relocate();
    EXPECT_EQ(upgraded.dataFolder, f.user);
    EXPECT_TRUE(upgraded.error.isEmpty()) << upgraded.error.toStdString();
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(dataVersionOf(f.user + "/kestrix.dat"), kDataB);
    EXPECT_TRUE(QFile::permissions(f.user + "/kestrix.dat") & QFile::WriteOwner);
    EXPECT_EQ(FileBytes(f.user + "/AIMIMAGES/fig1.png"), "one of B");
    EXPECT_EQ(FileBytes(f.user + "/AIMIMAGES/fig3.png"), "three");
    EXPECT_FALSE(QFile::exists(f.user + "/AIMIMAGES/fig2.png"));
    EXPECT_EQ(FileBytes(f.user + "/AIMIMAGES/.kestrix-figures"), "fig1.png\nfig3.png\n");
    EXPECT_EQ(FileBytes(f.user + "/AIMIMAGES/mine.png"), "mine");
    EXPECT_EQ(FileBytes(f.user + "/Settings.ini"), "[Font]\r\nName=Serif\r\n");
    EXPECT_EQ(QDir(f.user).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"AIMIMAGES"});
    EXPECT_EQ(snapshot(f.program), installedB);

    // Started again on B: nothing to copy.
    EXPECT_EQ(relocate().dataFolder, f.user);
    EXPECT_EQ(notices, 2);

    // The user's own update to C, newer than the installed B, stays.
    ASSERT_TRUE(writeContent(f.user + "/kestrix.dat", kDataC));
    ASSERT_TRUE(WriteFile(f.user + "/AIMIMAGES/fig1.png", "one of C"));
    EXPECT_EQ(relocate().dataFolder, f.user);
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(dataVersionOf(f.user + "/kestrix.dat"), kDataC);
    EXPECT_EQ(FileBytes(f.user + "/AIMIMAGES/fig1.png"), "one of C");
}

// Only a content database with a data version older than the installed one is replaced.
TEST(DataFolder, TheUsersDataStaysUnlessTheInstalledDataIsNewer)
{
    struct Case
    {
        const char *what;
        QString installed; // a data version, or empty for a file that is no database
        QString user;
        InstalledUpgrade upgrade = InstalledUpgrade::Apply;
    };
    const Case cases[] = {
        // Another reader of the user may have the user's data open.
        {"postponed", kDataB, kDataA, InstalledUpgrade::Postpone},
        {"the same data version", kDataB, kDataB},
        {"the user's is newer", kDataA, kDataC},
        {"the installed file is not a database", QString(), kDataA},
        {"the user's file is not a database", kDataB, QString()},
        {"the installed data version is not a date", "not a date", kDataA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Folders f("prefix/share/kestrix");
        ASSERT_TRUE(c.installed.isEmpty() || writeContent(f.program + "/kestrix.dat", c.installed));
        if (c.user.isEmpty())
            ASSERT_TRUE(WriteFile(f.user + "/kestrix.dat", "the user's own file"));
        else
            ASSERT_TRUE(writeContent(f.user + "/kestrix.dat", c.user));
        ASSERT_TRUE(WriteFile(f.user + "/AIMIMAGES/fig1.png", "user's one"));
        const QByteArray before = FileBytes(f.user + "/kestrix.dat");
        const RelocationResult result = RelocateDataFolder(f.program, f.appData, {}, {}, c.upgrade);
        EXPECT_EQ(result.dataFolder, f.user);
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        EXPECT_EQ(FileBytes(f.user + "/kestrix.dat"), before);
        EXPECT_EQ(FileBytes(f.user + "/AIMIMAGES/fig1.png"), "user's one");
    }
}

// A newer data set that cannot take the place of the user's leaves the user's content database
// in use, and a portable copy keeps its newer data for the next start.
TEST(DataFolder, ANewerDataSetThatCannotBeInstalledLeavesTheUsersDataInUse)
{
    Folders f;
    ASSERT_TRUE(writeContent(f.program + "/kestrix.dat", kDataB));
    ASSERT_TRUE(writeContent(f.user + "/kestrix.dat", kDataA));
    // A folder where the new fig1.png has to go.
    ASSERT_TRUE(WriteFile(f.user + "/AIMIMAGES/fig1.png/blocked", "x"));
    const RelocationResult result = RelocateDataFolder(f.program, f.appData);
    EXPECT_EQ(result.dataFolder, f.user);
    EXPECT_TRUE(result.error.contains("newer data")) << result.error.toStdString();
    EXPECT_EQ(dataVersionOf(f.user + "/kestrix.dat"), kDataA);
    EXPECT_FALSE(QDir(f.user + "/InstalledData.new").exists());
    EXPECT_EQ(dataVersionOf(f.program + "/kestrix.dat"), kDataB);
    EXPECT_EQ(FileBytes(f.program + "/AIMIMAGES/fig2.png"), "two");
}
