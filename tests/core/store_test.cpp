#include "app/session.h"
#include "store/byte_fields.h"
#include "store/content_database.h"
#include "support/test_support.h"
#include "util/file_utils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <utility>
#include <vector>

using namespace kestrix;
using namespace kestrix::test;

TEST(Database, ProgramFunctionsAndCaseInsensitiveText)
{
    ContentFixture f;
    ASSERT_TRUE(f.db.isOpen());
    EXPECT_EQ(QueryInt(f.db, "SELECT VAL('  91 ')"), 91);
    EXPECT_EQ(QueryInt(f.db, "SELECT VAL('121a')"), 121);
    EXPECT_EQ(QueryInt(f.db, "SELECT VAL('SFAR')"), 0);
    EXPECT_EQ(QueryText(f.db, "SELECT VAL('1.5')"), "1.5");
    // LEFT is a keyword in SQLite's grammar, so queries call the function as [LEFT].
    EXPECT_EQ(QueryText(f.db, "SELECT [LEFT]('Aerodrome', 3)"), "Aer");
    EXPECT_EQ(QueryText(f.db, "SELECT UCase('vfr-on-top')"), "VFR-ON-TOP");

    ASSERT_TRUE(f.db.exec("INSERT INTO Part (ChapterID, Part, Description) VALUES "
                          "(1, '91', 'General operating'), (1, '121', 'Operating requirements'), "
                          "(1, '1', 'Definitions')"));
    EXPECT_EQ(QueryInt(f.db, "SELECT MAX(VAL(Part)) FROM Part GROUP BY ChapterID"), 121);
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM Part WHERE Description = 'GENERAL OPERATING'"),
              1);
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM Part WHERE Description LIKE 'operat%'"), 1);
    EXPECT_EQ(QueryText(f.db, "SELECT iif(Part = '91', 'yes', 'no') FROM Part LIMIT 1"), "yes");
}

TEST(Database, TextStaysTextAndValuesAreBound)
{
    ContentFixture f;
    Statement insert(f.db, "INSERT INTO tblDefinitions (SourceID, Definition) VALUES (?, ?)");
    insert.bind(1, 1);
    insert.bind(2, QString("123"));
    ASSERT_TRUE(insert.exec());
    insert.bind(2, QString("'); DROP TABLE PCG; --"));
    ASSERT_TRUE(insert.exec());
    EXPECT_EQ(QueryText(f.db, "SELECT typeof(Definition) FROM tblDefinitions LIMIT 1"), "text");
    EXPECT_TRUE(f.db.tableExists("pcg"));
}

TEST(Database, OpeningRefusesMissingAndForeignFiles)
{
    QTemporaryDir dir;
    Database db;
    EXPECT_FALSE(db.open(dir.filePath("missing.dat")));
    EXPECT_FALSE(QFile::exists(dir.filePath("missing.dat")));
    QFile junk(dir.filePath("junk.dat"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    EXPECT_FALSE(db.open(junk.fileName()));
    EXPECT_FALSE(db.lastError().isEmpty());
    EXPECT_FALSE(db.isOpen());
}

namespace {

// Leaves at copy what a writer killed inside its transaction leaves: the file with some of the
// transaction's pages already written into it and the journal that undoes them beside it.
// The content committed before holds 400 PCG terms; the transaction replaced them.
bool WriteKilledTransaction(const QString &copy)
{
    ContentFixture f;
    if (!f.db.exec("INSERT INTO PCG (PCGTermIDm, Letter, Term, Definition) WITH RECURSIVE "
                   "n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) SELECT i, "
                   "'A', 'TERM ' || i, hex(randomblob(500)) FROM n"))
        return false;
    const QByteArray committed = FileBytes(f.path());
    // A tiny page cache makes SQLite spill the changed pages into the file before commit.
    if (!f.db.exec("PRAGMA cache_size = 2; BEGIN; DELETE FROM PCG; INSERT INTO PCG (PCGTermIDm, "
                   "Letter, Term, Definition) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                   "SELECT i + 1 FROM n WHERE i < 50) SELECT i, 'B', 'HALF ' || i, "
                   "hex(randomblob(900)) FROM n"))
        return false;
    const bool copied = QFile::copy(f.path(), copy) &&
                        QFile::copy(f.path() + "-journal", copy + "-journal") &&
                        FileBytes(copy) != committed;
    f.db.exec("ROLLBACK");
    return copied;
}

} // namespace

// Every read-only opening of the content (the reader's check at start, the command-line tool's
// stats, search, page and changes) first rolls back a journal a killed import left.
TEST(Database, AReadOnlyOpenRecoversTheJournalAKilledWriterLeft)
{
    const std::vector<std::pair<const char *, std::function<bool(const QString &)>>> openings = {
        {"Database::open read-only",
         [](const QString &path) {
             Database db;
             return db.open(path, Database::Mode::ReadOnly) &&
                    QueryInt(db, "SELECT count(*) FROM PCG WHERE Letter = 'A'") == 400;
         }},
        {"CheckContentFile",
         [](const QString &path) {
             return CheckContentFile(path).kind == ContentFileKind::ContentDatabase;
         }},
    };
    for (const auto &[name, open] : openings) {
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrix.dat");
        ASSERT_TRUE(WriteKilledTransaction(path)) << name;
        EXPECT_TRUE(open(path)) << name;
        EXPECT_FALSE(QFile::exists(path + "-journal")) << name;
        Database db;
        ASSERT_TRUE(db.open(path, Database::Mode::ReadOnly)) << name;
        EXPECT_EQ(QueryText(db, "PRAGMA integrity_check"), "ok") << name;
        EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM PCG"), 400) << name;
    }
}

TEST(Database, AJournalKilledBeforeItsHeaderIsRemovedAtTheNextOpen)
{
    // A writer killed just after it made its journal leaves one that is not hot: SQLite
    // ignores it and leaves it; the next open removes it and the content stays as it was.
    const std::pair<const char *, QByteArray> journals[] = {
        {"empty", QByteArray()},
        {"header not yet written", QByteArray(512, '\0')},
    };
    for (const auto &[name, bytes] : journals) {
        QTemporaryDir dir;
        const QString path = dir.filePath("kestrix.dat");
        ASSERT_TRUE(WriteKilledTransaction(path)) << name;
        {
            Database recovered;
            ASSERT_TRUE(recovered.open(path, Database::Mode::ReadOnly)) << name;
        }
        ASSERT_TRUE(WriteFile(path + "-journal", bytes)) << name;
        Database db;
        ASSERT_TRUE(db.open(path, Database::Mode::ReadOnly)) << name;
        EXPECT_FALSE(QFile::exists(path + "-journal")) << name;
        EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM PCG"), 400) << name;
    }
}

TEST(ContentDatabase, OpensTheFileOfTheDataFolder)
{
    ContentFixture f;
    Session session(f.folder());
    EXPECT_EQ(session.contentDatabasePath(), f.folder() + "/kestrix.dat");
    ASSERT_TRUE(session.openContentDatabase());
    EXPECT_TRUE(session.database().tableExists("Section"));
    session.closeContentDatabase();
    EXPECT_FALSE(session.database().isOpen());
    Session elsewhere(f.folder() + "/missing");
    EXPECT_FALSE(elsewhere.openContentDatabase());
}

TEST(Compaction, ReplacesTheFileWithACompactCopy)
{
    RecordingInterface ui;
    ContentFixture f;
    ASSERT_TRUE(f.db.exec("INSERT INTO PCG (PCGTermIDm, Letter, Term, Definition) "
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                          "WHERE i < 2000) SELECT i, 'A', 'TERM ' || i, hex(randomblob(200)) "
                          "FROM n"));
    ASSERT_TRUE(f.db.exec("DELETE FROM PCG WHERE PCGTermIDm > 10"));
    f.db.close();
    const qint64 before = QFileInfo(f.path()).size();
    // A leftover of an earlier compaction does not stop this one.
    QFile leftover(QDir(f.folder()).filePath("Temp_leftover.mdb"));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();

    QString error;
    EXPECT_TRUE(CompactDatabaseFile(f.path(), true, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_LT(QFileInfo(f.path()).size(), before);
    Database db;
    ASSERT_TRUE(db.open(f.path()));
    EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM PCG"), 10);
    EXPECT_TRUE(ui.messages.isEmpty());
    const QStringList temps = QDir(f.folder()).entryList({"Temp_*.mdb"});
    EXPECT_EQ(temps, QStringList{"Temp_leftover.mdb"});
}

// A compaction killed before its rename leaves its copy and the copy's journal; the next start
// removes them, and nothing else.
TEST(Compaction, TheNextStartRemovesWhatAKilledCompactionLeft)
{
    ContentFixture f;
    const QDir folder(f.folder());
    for (const char *name : {"Temp_121326110812.mdb", "Temp_121326110812.mdb-journal",
                             "Temp_leftover.mdb", "Temp_1213261108.mdb", "notes.txt"})
        ASSERT_TRUE(WriteFile(folder.filePath(name), "x")) << name;
    RemoveCompactionLeftovers(f.path());
    EXPECT_EQ(
        folder.entryList(QDir::Files, QDir::Name),
        (QStringList{"Temp_1213261108.mdb", "Temp_leftover.mdb", "kestrix.dat", "notes.txt"}));
}

TEST(Compaction, AFileThatIsNoDatabaseIsLeftUntouched)
{
    RecordingInterface ui;
    QTemporaryDir dir;
    const QString path = dir.filePath("kestrix.dat");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a database at all, but it must survive");
    file.close();
    QString error;
    EXPECT_FALSE(CompactDatabaseFile(path, true, &error));
    EXPECT_TRUE(error.contains("It was left as it was.")) << error.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "not a database at all, but it must survive");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"kestrix.dat"});
}

TEST(ByteFields, ReadBinaryDataText)
{
    RecordingInterface ui;
    QTemporaryDir dir;
    const QString path = dir.filePath("update.db");
    ASSERT_TRUE(WriteUpdateDatabase(path, QString::fromUtf8("<CHAPTER>§ 91</CHAPTER>"), QString(),
                                    QString()));
    Database db;
    ASSERT_TRUE(db.open(path));
    EXPECT_EQ(ReadBinaryDataText("FAR_DATA", db, ui), QString::fromUtf8("<CHAPTER>§ 91</CHAPTER>"));
    EXPECT_EQ(ReadBinaryDataText("far_data", db, ui), QString::fromUtf8("<CHAPTER>§ 91</CHAPTER>"));
    EXPECT_EQ(ReadBinaryDataText("AIM_DATA", db, ui), QString());
    EXPECT_EQ(ReadBinaryDataText("\" OR 1=1 --", db, ui), QString());
    EXPECT_TRUE(ui.messages.isEmpty());

    ASSERT_TRUE(db.exec("DROP TABLE BINARYDATA"));
    EXPECT_EQ(ReadBinaryDataText("FAR_DATA", db, ui), QString());
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].title, "An error was occured");
    EXPECT_EQ(ui.messages[0].icon, NoticeIcon::Error);
}
