/*
 * Checks the update path end to end: test helpers write an update database, ImportUpdateDatabase
 * loads it into a ContentFixture, and the tests inspect the content tables, the picture folder,
 * the stored data version, the progress calls and the messages the interface received. Further
 * tests cover several other parts: the checks CheckUpdateDatabase makes before anything changes,
 * recovery of pictures staged in a sibling ".new" folder, and unpacking a one-member zip archive.
 * They also cover the per-update change record and its page, word-level change detection, and the
 * change history that keeps replaced and removed text for section pages and search. Each test
 * builds its own fixture, so no state passes between tests. Within a test, the imports run in
 * order, and each one is judged against what the earlier ones left.
 */
#include "navigation/nav_tree.h"
#include "navigation/page_address.h"
#include "navigation/tree_builder.h"
#include "options/reading_options.h"
#include "pages/changes_page.h"
#include "pages/page_service.h"
#include "search/search_driver.h"
#include "store/content_database.h"
#include "support/test_support.h"
#include "updates/archive.h"
#include "updates/data_date.h"
#include "updates/far_import.h"
#include "updates/update_changes.h"
#include "updates/update_import.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <zip.h>

#include <QDir>
#include <QFile>

using namespace kestrix;
using namespace kestrix::test;

namespace {

// Small documents of each corpus, built once and shared by every test. They are const, so tests
// that need a variant copy them into a QString before any replace.
const QString kFar = SmallFarDocument();
const QString kAim = SmallAimDocument();
const QString kPcg = SmallPcgDocument();
// SQL that WriteUpdateDatabase runs inside the update file: one glossary source, term, definition
// and link row, plus one figure row in IMAGES. The figure's FILENAME is the name the import writes
// into the picture folder, which the first import test checks for as fig.png.
const char *const kGlossary =
    "INSERT INTO tblDefSources (ID, Source) VALUES (1, 'Glossary');"
    "INSERT INTO tblTerms (ID, Term) VALUES (1, 'Aircraft');"
    "INSERT INTO tblDefinitions (ID, SourceID, Definition) VALUES (1, 1, '<p>A machine.</p>');"
    "INSERT INTO tblTermsDefinitions (ID, TermID, DefinitionID) VALUES (1, 1, 1);"
    "INSERT INTO IMAGES (FILENAME, DATA) VALUES ('fig.png', x'89504E47');";

// Progress sink that keeps every call, so tests can compare the exact sequence of values, the last
// caption, and whether the controls were left shown.
class RecordingProgress : public UpdateProgress
{
public:
    void showProgressControls(bool visible) override { shown = visible; }
    void setCaption(const QString &text) override { caption = text; }
    void setProgress(int value) override { values << value; }
    // Counts calls, not values. With cancelAfter = 3, cancel is requested once setProgress has
    // been called three times, after 0, 15 and 30 in the sequence a full import reports. The
    // default of 1000 is far above the eight calls an import makes, so by default nothing is
    // cancelled.
    bool cancelRequested() const override { return values.size() >= cancelAfter; }
    bool shown = false;
    QString caption;
    QList<int> values;
    int cancelAfter = 1000;
};

} // namespace

// With no VERSION row, or with one that fails validation, GetDataVersion falls back to the same
// fixed stamp.
TEST(DataVersion, DefaultForEmptyOrInvalidAndSavedStamp)
{
    ContentFixture f;
    EXPECT_EQ(GetDataVersion(f.db), "01/01/2000 00:00:01");
    // A row that is not a date is stored, yet reading still gives the default rather than the
    // stored text.
    ASSERT_TRUE(f.db.exec("INSERT INTO VERSION (Version) VALUES ('not a date')"));
    EXPECT_EQ(GetDataVersion(f.db), "01/01/2000 00:00:01");
    // The stamp is saved with surrounding blanks. It reads back trimmed, and the table still holds
    // exactly one row, so saving replaces the row rather than adding one.
    ASSERT_TRUE(SaveDataVersion(f.db, " 03/15/2021 10:00:00 "));
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM VERSION"), 1);
    EXPECT_EQ(GetDataVersion(f.db), "03/15/2021 10:00:00");
    // Month/day/year with an optional time and year-month-day with time are both accepted. Empty
    // text, month 13 and a day past the end of February are not.
    for (const char *valid : {"1/2/2021", "12/31/2020 23:59:59", "2021-03-04 05:06:07"})
        EXPECT_TRUE(IsValidDataVersion(valid)) << valid;
    for (const char *invalid : {"", "13/45/2021", "yesterday", "2021-02-30"})
        EXPECT_FALSE(IsValidDataVersion(invalid)) << invalid;
}

// One package with all four corpora and one figure, imported into empty content.
TEST(ImportUpdateDatabase, ImportsEveryCorpusAndRecordsTheVersion)
{
    RecordingInterface ui;
    ContentFixture f;
    const QString updatePath = f.folder() + "/update.db";
    ASSERT_TRUE(WriteUpdateDatabase(updatePath, kFar, kAim, kPcg, kGlossary));
    RecordingProgress progress;
    const QString images = f.folder() + "/AIMIMAGES";
    // The stamp passed here is what GetDataVersion returns after a successful import; figures from
    // IMAGES are written into the images folder.
    EXPECT_EQ(ImportUpdateDatabase(f.db, updatePath, "03/15/2021 10:00:00", images, progress, ui),
              ImportOutcome::Imported);
    EXPECT_TRUE(ui.messages.isEmpty());
    // Eight progress calls in a fixed order starting at 0. Any change to the number or the place
    // of the steps in the import must change this list, and also the cancelAfter values used in
    // the cancel tests.
    EXPECT_EQ(progress.values, (QList<int>{0, 15, 30, 45, 60, 70, 80, 90}));
    EXPECT_EQ(progress.caption, "Importing data ...");
    // The controls are hidden again when the import ends, and the caption keeps its last text.
    EXPECT_FALSE(progress.shown);
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM [Section]"), 1);
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM AIM_TEXT"), 1);
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM PCG"), 1);
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM tblTerms"), 1);
    EXPECT_TRUE(QFile::exists(images + "/fig.png"));
    EXPECT_EQ(GetDataVersion(f.db), "03/15/2021 10:00:00");
}

TEST(ImportUpdateDatabase, FiguresOfAReplacedAimGoWithIt)
{
    RecordingInterface ui;
    ContentFixture f;
    const QString images = f.folder() + "/AIMIMAGES";
    // A file the updates did not write stays, whatever they bring.
    ASSERT_TRUE(WriteFile(images + "/mine.txt", "the user's own"));
    // First package: an AIM with two figures, written beside the file the user placed in the
    // folder.
    const QString first = f.folder() + "/first.db";
    ASSERT_TRUE(WriteUpdateDatabase(first, kFar, kAim, kPcg,
                                    "INSERT INTO IMAGES (FILENAME, DATA) VALUES "
                                    "('fig-a.png', x'01'), ('fig-b.png', x'02');"));
    RecordingProgress progress;
    ASSERT_EQ(ImportUpdateDatabase(f.db, first, "01/01/2021", images, progress, ui),
              ImportOutcome::Imported);
    // QDir sorts by name by default, so each expected list is in name order.
    EXPECT_EQ(QDir(images).entryList(QDir::Files),
              (QStringList{"fig-a.png", "fig-b.png", "mine.txt"}));
    // A package without an AIM keeps the AIM and its figures, and adds its own.
    const QString glossaryOnly = f.folder() + "/glossary.db";
    // An empty AIM string makes a package without an AIM. Its figure is still added, and the
    // earlier figures stay.
    ASSERT_TRUE(WriteUpdateDatabase(glossaryOnly, kFar, QString(), kPcg,
                                    "INSERT INTO IMAGES (FILENAME, DATA) VALUES "
                                    "('fig-c.png', x'03');"));
    RecordingProgress again;
    ASSERT_EQ(ImportUpdateDatabase(f.db, glossaryOnly, "02/01/2021", images, again, ui),
              ImportOutcome::Imported);
    EXPECT_EQ(QDir(images).entryList(QDir::Files),
              (QStringList{"fig-a.png", "fig-b.png", "fig-c.png", "mine.txt"}));
    // A new AIM brings the whole set of its figures.
    const QString second = f.folder() + "/second.db";
    // The new AIM brings only fig-b, with new bytes. Figures written by earlier updates that this
    // set lacks (fig-a, fig-c) are removed, while mine.txt, which no update wrote, stays.
    ASSERT_TRUE(WriteUpdateDatabase(second, kFar, kAim, kPcg,
                                    "INSERT INTO IMAGES (FILENAME, DATA) VALUES "
                                    "('fig-b.png', x'04');"));
    RecordingProgress third;
    ASSERT_EQ(ImportUpdateDatabase(f.db, second, "03/01/2021", images, third, ui),
              ImportOutcome::Imported);
    EXPECT_EQ(QDir(images).entryList(QDir::Files), (QStringList{"fig-b.png", "mine.txt"}));
    // fig-b holds the new package's byte, not the first package's, so an existing figure is
    // replaced rather than kept.
    EXPECT_EQ(FileBytes(images + "/fig-b.png"), QByteArray("\x04"));
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST(ImportUpdateDatabase, AFailedCorpusKeepsItsTablesAndTheOldVersion)
{
    RecordingInterface ui;
    ContentFixture f;
    const QString first = f.folder() + "/first.db";
    ASSERT_TRUE(WriteUpdateDatabase(first, kFar, kAim, kPcg, kGlossary));
    RecordingProgress progress;
    ASSERT_EQ(ImportUpdateDatabase(f.db, first, "01/01/2021", f.folder(), progress, ui),
              ImportOutcome::Imported);

    // Reads every row of the content tables and of VERSION as text, one string per row prefixed
    // with its table name. Any change of a value or of a row count between two calls then shows as
    // a difference between the lists.
    const auto snapshot = [&f] {
        QStringList rows;
        for (const char *table : {"[Section]", "AIM_TEXT", "PCG", "tblTerms", "VERSION"}) {
            // Each table name is pasted into the query as is; the brackets around Section are kept
            // for that reason.
            Statement q(f.db, QString("SELECT * FROM %1").arg(table));
            while (q.next()) {
                QStringList values;
                for (int i = 0; i < q.columnCount(); ++i)
                    values << q.text(i);
                rows << QString(table) + ": " + values.join('|');
            }
        }
        return rows;
    };
    const QStringList before = snapshot();

    // The FAR fails after AIM was replaced; a new PCG and new pictures come after it.
    const QString broken = f.folder() + "/broken.db";
    // Taking out the VOLUME element makes the FAR import fail; the test expects the single message
    // to name ImportFAR.
    const QString brokenFar = QString(kFar).replace("<VOLUME>1</VOLUME>", "");
    // The AIM and PCG differ from the installed ones, so any part of them that was kept would show
    // in the snapshot.
    const QString newAim = QString(kAim).replace("Text.", "Changed.");
    const QString newPcg = QStringLiteral("<TERM><CONTENT>BRAVO- New.</CONTENT></TERM>");
    ASSERT_TRUE(WriteUpdateDatabase(broken, brokenFar, newAim, newPcg, kGlossary));
    // Removing fig.png first means that, if it came back, the failed import's figures would have
    // been moved in.
    QFile::remove(f.folder() + "/fig.png");
    EXPECT_EQ(ImportUpdateDatabase(f.db, broken, "02/01/2021", f.folder(), progress, ui),
              ImportOutcome::Failed);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].text.contains("ImportFAR"));
    // Nothing of the update is kept: content, pictures and version are as before.
    EXPECT_EQ(snapshot(), before);
    // The version stays at the earlier stamp, so the failed update is still newer than the data.
    EXPECT_EQ(GetDataVersion(f.db), "01/01/2021"); // offered again next time
    EXPECT_FALSE(QFile::exists(f.folder() + "/fig.png"));
    // Here the picture folder is f.folder() itself, so its staging folder is that path with .new
    // appended, and it must not remain.
    EXPECT_FALSE(QFile::exists(f.folder() + ".new"));
}

TEST(ImportUpdateDatabase, PicturesStagedByACrashedImportFollowItsContent)
{
    RecordingInterface ui;
    ContentFixture f;
    // The database holds version 02/01/2021 without any import; each staged marker is compared
    // against this version.
    ASSERT_TRUE(SaveDataVersion(f.db, "02/01/2021"));
    const QString images = f.folder() + "/AIMIMAGES";
    // Writes a staging folder beside images holding one figure and a .data-version marker with the
    // given stamp, the layout RecoverStagedPictures inspects.
    const auto stage = [&](const QString &stamp) {
        QDir().mkpath(images + ".new");
        for (const auto &[name, text] : {std::pair<QString, QByteArray>{"fig.png", "new"},
                                         {".data-version", stamp.toUtf8()}}) {
            QFile file(images + ".new/" + name);
            // An ASSERT inside the lambda returns only from the lambda, not from the test, so a
            // failed open ends the staging but the test goes on.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
    };
    QDir().mkpath(images);
    QFile old(images + "/old.png");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();

    // Staged for a version that was never committed: dropped.
    stage("03/01/2021");
    // The stamp differs from the database's version, so recovery deletes the staging folder and
    // moves nothing.
    RecoverStagedPictures(f.db, images);
    EXPECT_FALSE(QFile::exists(images + ".new"));
    EXPECT_FALSE(QFile::exists(images + "/fig.png"));

    // Staged for the version the database holds: moved in beside the older pictures.
    stage("02/01/2021");
    // The stamp matches, so the figure is moved in beside old.png, the marker is not moved, and
    // the staging folder is removed.
    RecoverStagedPictures(f.db, images);
    EXPECT_FALSE(QFile::exists(images + ".new"));
    EXPECT_TRUE(QFile::exists(images + "/fig.png"));
    EXPECT_TRUE(QFile::exists(images + "/old.png"));
    EXPECT_FALSE(QFile::exists(images + "/.data-version"));
    EXPECT_TRUE(ui.messages.isEmpty());
}

// The move of the figures stops part way (here a figure's place is taken by a folder, as a
// kill would stop it): the next start finishes it with every figure of the new content,
// also those moved before the stop, and neither an older figure nor the staging folder stays.
TEST(ImportUpdateDatabase, AFigureMoveStoppedPartWayIsFinishedWithEveryFigure)
{
    RecordingInterface ui;
    ContentFixture f;
    const QString images = f.folder() + "/AIMIMAGES";
    const QString first = f.folder() + "/first.db";
    // The first content has four figures, including old.png, which the second content lacks.
    ASSERT_TRUE(WriteUpdateDatabase(first, kFar, kAim, kPcg,
                                    "INSERT INTO IMAGES (FILENAME, DATA) VALUES ('fig-a.png', "
                                    "x'01'), ('fig-b.png', x'01'), ('fig-c.png', x'01'), "
                                    "('old.png', x'01');"));
    RecordingProgress progress;
    ASSERT_EQ(ImportUpdateDatabase(f.db, first, "01/01/2021", images, progress, ui),
              ImportOutcome::Imported);

    const QString second = f.folder() + "/second.db";
    ASSERT_TRUE(WriteUpdateDatabase(second, kFar, kAim, kPcg,
                                    "INSERT INTO IMAGES (FILENAME, DATA) VALUES ('fig-a.png', "
                                    "x'02'), ('fig-b.png', x'02'), ('fig-c.png', x'02');"));
    // Putting a folder where fig-c.png lies makes that figure's move fail during the next import,
    // leaving it in staging.
    ASSERT_TRUE(QFile::remove(images + "/fig-c.png"));
    ASSERT_TRUE(WriteFile(images + "/fig-c.png/in-the-way", "x"));
    RecordingProgress again;
    // The import still reports Imported: the content is committed although the figure move
    // stopped, and what was not moved stays in staging.
    ASSERT_EQ(ImportUpdateDatabase(f.db, second, "02/01/2021", images, again, ui),
              ImportOutcome::Imported);
    ASSERT_TRUE(QFile::exists(images + ".new/fig-c.png"));
    // fig-a was moved before the stop, so it is gone from staging, and recovery has to end with it
    // anyway.
    ASSERT_FALSE(QFile::exists(images + ".new/fig-a.png"));

    // Once the obstacle is cleared, recovery finishes. The expected list has no old.png, so
    // recovery also removes the figures of the earlier content that the new set lacks.
    ASSERT_TRUE(QDir(images + "/fig-c.png").removeRecursively());
    RecoverStagedPictures(f.db, images);
    EXPECT_EQ(QDir(images).entryList(QDir::Files),
              (QStringList{"fig-a.png", "fig-b.png", "fig-c.png"}));
    // Each figure holds the second package's byte, including those moved before the stop.
    for (const char *name : {"fig-a.png", "fig-b.png", "fig-c.png"})
        EXPECT_EQ(FileBytes(images + "/" + name), QByteArray("\x02")) << name;
    EXPECT_FALSE(QFile::exists(images + ".new"));
}

// A kill before the commit of an import of the version already installed: its staged figures
// are dropped, not taken for the installed content's.
TEST(ImportUpdateDatabase, FiguresOfAnUncommittedImportOfTheSameVersionAreDropped)
{
    RecordingInterface ui;
    ContentFixture f;
    const QString images = f.folder() + "/AIMIMAGES";
    const QString update = f.folder() + "/update.db";
    ASSERT_TRUE(WriteUpdateDatabase(update, kFar, kAim, kPcg,
                                    "INSERT INTO IMAGES (FILENAME, DATA) VALUES ('fig.png', "
                                    "x'01');"));
    RecordingProgress progress;
    // The first import commits fig.png with one byte and version 01/01/2021.
    ASSERT_EQ(ImportUpdateDatabase(f.db, update, "01/01/2021", images, progress, ui),
              ImportOutcome::Imported);
    // What the second import staged before it was killed: its figure and its marker.
    ASSERT_TRUE(WriteFile(images + ".new/fig.png", "half"));
    // The marker's first line equals the committed version but a further line follows. Recovery
    // still drops the staging, so a matching first line alone does not make the staged figures
    // count as the installed content's.
    ASSERT_TRUE(WriteFile(images + ".new/.data-version", "01/01/2021\n12345\n"));
    RecoverStagedPictures(f.db, images);
    // The committed figure keeps its byte and is not overwritten by the staged one.
    EXPECT_EQ(FileBytes(images + "/fig.png"), QByteArray("\x01"));
    EXPECT_FALSE(QFile::exists(images + ".new"));
}

TEST(ImportUpdateDatabase, UnwritablePictureFolderFailsBeforeAnyChange)
{
    RecordingInterface ui;
    ContentFixture f;
    const QString updatePath = f.folder() + "/update.db";
    ASSERT_TRUE(WriteUpdateDatabase(updatePath, kFar, kAim, kPcg));
    // A plain file at the picture folder's path means the folder can be neither created nor
    // written.
    QFile blocker(f.folder() + "/AIMIMAGES");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    RecordingProgress progress;
    EXPECT_EQ(ImportUpdateDatabase(f.db, updatePath, "01/01/2021", f.folder() + "/AIMIMAGES",
                                   progress, ui),
              ImportOutcome::Failed);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].text.contains("cannot be written to"));
    // No section and no version were written, so this check comes before the database is touched.
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM [Section]"), 0);
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM VERSION"), 0);
}

TEST(ImportUpdateDatabase, CancelStopsBeforeTheNextCorpusAndDamagedFileFails)
{
    RecordingInterface ui;
    ContentFixture f;
    const QString updatePath = f.folder() + "/update.db";
    ASSERT_TRUE(WriteUpdateDatabase(updatePath, kFar, kAim, kPcg));
    RecordingProgress progress;
    progress.cancelAfter = 3; // after the AIM import
    // A cancel gives Cancelled, not Failed, and shows no message; the count after the next import
    // proves this.
    EXPECT_EQ(ImportUpdateDatabase(f.db, updatePath, "01/01/2021", f.folder(), progress, ui),
              ImportOutcome::Cancelled);
    // Cancel keeps nothing of the update, not even the AIM imported before it.
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM AIM_TEXT"), 0);
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM [Section]"), 0);
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM VERSION"), 0);

    // 2048 bytes that do not make a database; the import fails with one message.
    QFile damaged(f.folder() + "/damaged.db");
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(2048, '\x17'));
    damaged.close();
    RecordingProgress again;
    EXPECT_EQ(ImportUpdateDatabase(f.db, damaged.fileName(), "01/01/2021", f.folder(), again, ui),
              ImportOutcome::Failed);
    // There is one message in all, so it belongs to the damaged file, and its title is the fixed
    // error title.
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].title, "An Error was occured");
}

TEST(ImportUpdateDatabase, HostileUpdateDatabasesAreRefusedBeforeAnyChange)
{
    // Each case changes an otherwise valid update file in one way. CheckUpdateDatabase must name
    // the problem, and ImportUpdateDatabase must refuse the file with the same words, leaving the
    // content and the picture folder untouched.
    const struct
    {
        // Extra SQL that WriteUpdateDatabase runs in the update file, after the valid content.
        const char *sql;
        // Part of the reason text expected both in the check's result and in the message shown.
        const char *said;
    } cases[] = {
        // A view or trigger would run while the file is read (a recursive view never ends).
        {"DROP TABLE BINARYDATA; CREATE VIEW BINARYDATA AS WITH RECURSIVE r(n) AS (SELECT 1 "
         "UNION ALL SELECT n + 1 FROM r) SELECT n AS ID, '' AS IMAGENAME, 1, 2, 3, 4, 5, "
         "n AS DATA FROM r;",
         "it holds a view (BINARYDATA)"},
        {"CREATE TRIGGER t AFTER INSERT ON IMAGES BEGIN SELECT 1; END;", "it holds a trigger"},
        {"DROP TABLE BINARYDATA;", "BINARYDATA table is missing"},
        {"DROP TABLE BINARYDATA; CREATE TABLE BINARYDATA (ID INTEGER, IMAGENAME TEXT);",
         "BINARYDATA table is missing or has not"},
        {"DROP TABLE IMAGES; CREATE TABLE IMAGES (ID INTEGER);", "IMAGES table has not"},
        {"DELETE FROM BINARYDATA;", "it holds no documents and no definitions"},
        // A computed column: a few bytes of file that copy as a megabyte a row.
        {"DROP TABLE tblDefinitions; CREATE TABLE tblDefinitions (ID INTEGER PRIMARY KEY, "
         "SourceID INTEGER, Definition TEXT GENERATED ALWAYS AS (hex(zeroblob(500000))) VIRTUAL, "
         "LastMod TEXT); INSERT INTO tblDefinitions (ID, SourceID) VALUES (1, 1), (2, 1);",
         "its table tblDefinitions has a computed or hidden column (Definition)"},
        {"CREATE VIRTUAL TABLE v USING rtree(id, a, b);", "it holds a virtual table (v)"},
        // Every copied column within the size of its type.
        {"INSERT INTO tblTerms (ID, Term) VALUES (7, printf('%.300c', 'x'));",
         "its column tblTerms.Term holds a value of 300"},
        {"INSERT INTO tblDefinitions (ID, SourceID, Definition) VALUES "
         "(7, 1, printf('%.1048577c', 'x'));",
         "its column tblDefinitions.Definition holds a value of 1048577"},
        {"INSERT INTO tblTermsDefinitions (ID, TermID, DefinitionID) VALUES "
         "(7, printf('%.50c', 'x'), 1);",
         "its column tblTermsDefinitions.TermID"},
        // Many tiny figures, each a file in the picture folder.
        {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10001) "
         "INSERT INTO IMAGES (FILENAME, DATA) SELECT 'f' || i || '.png', x'00' FROM n;",
         "it holds 10001 figures"},
    };
    for (const auto &c : cases) {
        RecordingInterface ui;
        ContentFixture f;
        const QString updatePath = f.folder() + "/update.db";
        ASSERT_TRUE(WriteUpdateDatabase(updatePath, kFar, kAim, kPcg, c.sql)) << c.sql;
        // value_or supplies text that none of the expected phrases contain, so a file the check
        // lets through fails this expectation.
        EXPECT_TRUE(CheckUpdateDatabase(updatePath).value_or("usable").contains(c.said)) << c.said;
        RecordingProgress progress;
        EXPECT_EQ(ImportUpdateDatabase(f.db, updatePath, "01/01/2021", f.folder() + "/AIMIMAGES",
                                       progress, ui),
                  ImportOutcome::Failed);
        ASSERT_EQ(ui.messages.size(), 1);
        // The message carries the check's wording, so the import refuses through the same check.
        EXPECT_TRUE(ui.messages[0].text.contains(c.said)) << ui.messages[0].text.toStdString();
        EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM [Section]"), 0);
        EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM AIM_TEXT"), 0);
        // The picture folder is not even created for a refused file.
        EXPECT_FALSE(QFile::exists(f.folder() + "/AIMIMAGES"));
    }
    // A temporary folder apart from any fixture; only the check runs on this file.
    QTemporaryDir dir;
    const QString good = dir.filePath("good.db");
    ASSERT_TRUE(WriteUpdateDatabase(good, kFar, kAim, kPcg, kGlossary));
    // An empty optional means the check has no objection to the unchanged package.
    EXPECT_FALSE(CheckUpdateDatabase(good));
}

TEST(UpdateArchive, UnpacksTheMemberIntoTheFolder)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.db");
    ASSERT_TRUE(WriteUpdateDatabase(source, kFar, kAim, kPcg));
    const QString archive = dir.filePath("Updates.zip");
    // The archive holds the source database as its only member, under the given name.
    ASSERT_TRUE(CreateSingleMemberArchive(archive, "kx_update_2021.db", source));
    const QString out = dir.filePath("data");
    QDir().mkpath(out);
    QString error;
    // Returns the path of the unpacked file, named after the member, inside out; an empty path
    // means failure, with the reason put in error.
    const QString path = UnzipUpdateArchive(archive, out, &error);
    EXPECT_EQ(path, out + "/kx_update_2021.db") << error.toStdString();
    QFile a(source), b(path);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // The unpacked bytes equal the source's exactly.
    EXPECT_EQ(a.readAll(), b.readAll());
}

TEST(UpdateArchive, RefusesEscapingNamesAndDamagedArchives)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("data");
    QDir().mkpath(out);
    // Names that climb out of the target folder, and absolute names, must be refused with no file
    // written outside out or inside it.
    for (const char *name : {"../pwned.txt", "/tmp/pwned.txt", "a/../../pwned.txt"}) {
        const QString archive = dir.filePath("evil.zip");
        // ZIP_CREATE opens an existing archive, so the previous case's file is removed first to
        // start each archive empty.
        QFile::remove(archive);
        int code = 0;
        zip_t *zip = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE, &code);
        ASSERT_NE(zip, nullptr);
        static const char payload[] = "pwned";
        // With freep set to 0, libzip does not take over the buffer, so the payload is static and
        // still lives when zip_close reads it.
        zip_source_t *src = zip_source_buffer(zip, payload, sizeof payload - 1, 0);
        // ZIP_FL_OVERWRITE lets the name be added whatever the archive already holds; on success
        // the archive owns the source.
        ASSERT_GE(zip_file_add(zip, name, src, ZIP_FL_OVERWRITE), 0);
        ASSERT_EQ(zip_close(zip), 0);
        QString error;
        EXPECT_TRUE(UnzipUpdateArchive(archive, out, &error).isEmpty()) << name;
        // The error text says the name was refused, which tells this apart from a damaged archive.
        EXPECT_TRUE(error.contains("refused")) << error.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath("pwned.txt")));
        EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
    }

    const QString damaged = dir.filePath("damaged.zip");
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Bytes that do not form a valid archive, so opening fails with a non-empty error.
    file.write("PK\x03\x04 this is not really a zip archive");
    file.close();
    QString error;
    EXPECT_TRUE(UnzipUpdateArchive(damaged, out, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    // The error out-parameter can be left out; a missing file still gives an empty path.
    EXPECT_TRUE(UnzipUpdateArchive(dir.filePath("missing.zip"), out).isEmpty());
}

TEST(UpdateArchive, BombsAndExtraMembersAreRefusedBeforeWriting)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("data");
    QDir().mkpath(out);
    // 64 << 20 is 67108864 bytes, the exact size the refusal message is expected to report.
    const QByteArray zeros(64 << 20, '\0'); // packs to well under a hundredth of its size
    const QByteArray small("a small update");
    const struct
    {
        QList<std::pair<const char *, const QByteArray *>> members;
        const char *said;
    } cases[] = {
        {{{"bomb.db", &zeros}}, "would unpack to 67108864 bytes"},
        {{{"one.db", &small}, {"two.db", &small}}, "holds 2 files; an update holds exactly one"},
        {{}, "holds no file"},
    };
    for (const auto &c : cases) {
        const QString archive = dir.filePath("update.zip");
        QFile::remove(archive);
        int code = 0;
        zip_t *zip = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE, &code);
        ASSERT_NE(zip, nullptr);
        for (const auto &[name, bytes] : c.members) {
            zip_source_t *src = zip_source_buffer(zip, bytes->constData(), bytes->size(), 0);
            ASSERT_GE(zip_file_add(zip, name, src, ZIP_FL_OVERWRITE), 0);
        }
        // With no entries at all libzip writes no archive file, so a folder entry is added. The
        // expected reason "holds no file" shows that folder entries are not counted as files.
        if (c.members.isEmpty()) {
            ASSERT_GE(zip_dir_add(zip, "folder", 0), 0);
        }
        ASSERT_EQ(zip_close(zip), 0);
        QString error;
        EXPECT_TRUE(UnzipUpdateArchive(archive, out, &error).isEmpty()) << c.said;
        EXPECT_TRUE(error.contains(c.said)) << error.toStdString();
        // QDir::Hidden also lists dot-files, so not even a hidden partial file may remain in out.
        EXPECT_TRUE(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty()) << c.said;
    }
}

namespace {

// One TERM element per given text, in order; an empty list gives an empty document.
QString pcgOf(const QStringList &terms)
{
    QString pcg;
    for (const QString &term : terms)
        pcg += "<TERM><CONTENT>" + term + "</CONTENT></TERM>";
    return pcg;
}

// SQL for a one-term glossary whose definition is the given text, placed as is inside a quoted SQL
// literal, so callers pass text without single quotes.
QString glossaryOf(const QString &definition)
{
    return "INSERT INTO tblDefSources (ID, Source) VALUES (1, 'Glossary');"
           "INSERT INTO tblTerms (ID, Term) VALUES (1, 'Aircraft');"
           "INSERT INTO tblDefinitions (ID, SourceID, Definition) VALUES (1, 1, '" +
           definition +
           "');INSERT INTO tblTermsDefinitions (ID, TermID, DefinitionID) VALUES "
           "(1, 1, 1);";
}

// Writes each change as "corpus citation kind page-or-dash", with the corpus as its integer value.
// "-" marks a change with no page key, which the expectations show only for removed items; a new
// FAR section gives "0 § 91.3 new page".
QStringList describe(const std::vector<UpdateChange> &changes)
{
    QStringList lines;
    for (const UpdateChange &c : changes)
        lines << QString("%1 %2 %3 %4")
                     .arg(int(c.corpus))
                     .arg(c.citation, ChangeKindText(c.kind), c.pageKey.isEmpty() ? "-" : "page");
    return lines;
}

} // namespace

TEST(UpdateChanges, RecordsWhatEachUpdateAddedChangedAndRemoved)
{
    RecordingInterface ui;
    ContentFixture f;
    // Nothing is recorded before any update: an empty optional, and a page body that says no
    // update has been recorded.
    EXPECT_FALSE(ReadUpdateChanges(f.db)) << "nothing recorded before the first update";
    PageError error;
    EXPECT_TRUE(UpdateChangesBody(f.db, &error)->join("").contains("No update has been recorded"));

    const QString first = f.folder() + "/first.db";
    // First package: two FAR sections, the small AIM, PCG terms ALPHA and BRAVO, and one glossary
    // term.
    ASSERT_TRUE(WriteUpdateDatabase(
        first, FarDocument({"91.3|Responsibility.|(a) The pilot.", "91.7|Airworthiness.|(a) Fit."}),
        kAim, pcgOf({"ALPHA- First.", "BRAVO- Second."}), glossaryOf("<p>A machine.</p>")));
    RecordingProgress progress;
    ASSERT_EQ(
        ImportUpdateDatabase(f.db, first, "01/01/2021", f.folder() + "/AIMIMAGES", progress, ui),
        ImportOutcome::Imported);
    // Into empty content everything is new.
    EXPECT_EQ(
        describe(*ReadUpdateChanges(f.db)),
        (QStringList{"0 § 91.3 new page", "0 § 91.7 new page", "1 AIM 1-1-1 new page",
                     "2 ALPHA new page", "2 BRAVO new page", "3 Glossary: Aircraft new page"}));

    const QString second = f.folder() + "/second.db";
    // Against the first package: 91.3 reworded, 91.7 dropped and 91.9 added; BRAVO swapped for
    // CHARLIE; the glossary definition reworded; the AIM the same.
    ASSERT_TRUE(WriteUpdateDatabase(second,
                                    FarDocument({"91.3|Responsibility.|(a) The pilot in command.",
                                                 "91.9|Limitations.|(a) No."}),
                                    kAim, pcgOf({"ALPHA- First.", "CHARLIE- Third."}),
                                    glossaryOf("<p>A flying machine.</p>")));
    RecordingProgress again;
    ASSERT_EQ(
        ImportUpdateDatabase(f.db, second, "02/01/2021", f.folder() + "/AIMIMAGES", again, ui),
        ImportOutcome::Imported);
    const std::vector<UpdateChange> changes = *ReadUpdateChanges(f.db);
    // Within a corpus, the entries of the new content come first in their order, and removed ones
    // come after. The unchanged AIM and the unchanged ALPHA have no entry, and the record replaces
    // the first update's.
    EXPECT_EQ(describe(changes),
              (QStringList{"0 § 91.3 changed page", "0 § 91.9 new page", "0 § 91.7 removed -",
                           "2 CHARLIE new page", "2 BRAVO removed -",
                           "3 Glossary: Aircraft changed page"}));
    // The keys are those of the new content's pages.
    EXPECT_EQ(changes[1].pageKey,
              "S" + EncodeKeyNumber(QueryInt(f.db, "SELECT PID FROM [Section] WHERE [Section] = "
                                                   "'91.9'")));
    EXPECT_EQ(changes[1].title, "Limitations.");
    // The run after the update says what it brought, once, in one line.
    EXPECT_EQ(UpdatedNotice(changes, LastUpdateWasFirstDataSet(f.db),
                            DataDate(f.db, QLocale(QLocale::English))),
              "Updated to data of 1 Feb 2021: 3 sections, 0 AIM paragraphs, 3 terms changed");
    // One change and an empty date: the noun turns singular, and "new data" stands where the date
    // would be.
    EXPECT_EQ(UpdatedNotice({changes[0]}, false, ""),
              "Updated to new data: 1 section, 0 AIM paragraphs, 0 terms changed");
    // With the first-data-set flag, only new entries count, listed per corpus: 1 FAR section
    // (91.9), 1 PCG term (CHARLIE), and 0 glossary terms, since Aircraft only changed.
    EXPECT_EQ(UpdatedNotice(changes, true, "1 Feb 2021"),
              "Updated to data of 1 Feb 2021. First data set: 1 FAR section, 0 AIM paragraphs, "
              "1 PCG term, 0 glossary terms");

    // The page links what can be opened and counts per corpus.
    const QString page = UpdateChangesBody(f.db, &error)->join("\n");
    EXPECT_TRUE(page.contains("Data version 02/01/2021."));
    // The FAR heading counts 91.9 as new, 91.3 as changed and 91.7 as removed; the PCG has CHARLIE
    // new and BRAVO removed.
    EXPECT_TRUE(page.contains("<H4>Federal Aviation Regulations (FAR)</H4>\n<P>1 new, 1 "
                              "changed, 1 removed</P>"));
    EXPECT_TRUE(page.contains("<H4>Pilot/Controller Glossary (PCG)</H4>\n<P>1 new, 0 changed, "
                              "1 removed</P>"));
    // A corpus with no entry gets no heading at all.
    EXPECT_FALSE(page.contains("Aeronautical Information Manual")) << "AIM did not change";
    EXPECT_TRUE(
        page.contains(QString("<A HREF=\"~%1\">§ 91.9</A> Limitations.").arg(changes[1].pageKey)));
    // A changed or removed item links to its text word by word.
    EXPECT_TRUE(page.contains(QRegularExpression(
        "<LI>§ 91.7 Airworthiness. &mdash; <I><A HREF=\"~UPDDIFF\\d+\">removed</A></I></LI>")))
        << page.toStdString();
    EXPECT_TRUE(page.contains(QRegularExpression("§ 91.3</A> Responsibility. &mdash; <I><A "
                                                 "HREF=\"~UPDDIFF\\d+\">changed</A></I>")));

    // A cancelled update keeps the record of the last one.
    RecordingProgress cancelled;
    cancelled.cancelAfter = 3;
    ASSERT_EQ(
        ImportUpdateDatabase(f.db, first, "03/01/2021", f.folder() + "/AIMIMAGES", cancelled, ui),
        ImportOutcome::Cancelled);
    EXPECT_EQ(describe(*ReadUpdateChanges(f.db)), describe(changes));
}

TEST(UpdateChanges, OnlyAChangeOfWordsIsAChange)
{
    // The content of before prints the citation as the last line of the text, as the Markdown
    // of 2021 does.
    const QString citation = "[Doc. No. 1, 86 FR 4382, Jan. 15, 2021]";
    // The earlier text uses CR LF line ends and ends with the citation as its last line.
    const QString before = "(a) The pilot in command.\r\n(b) The operator.\r\n" + citation;
    const struct
    {
        const char *name;
        QString title;
        QString body;
        bool changed;
    } cases[] = {
        {"the same text", "Responsibility and authority.", before, false},
        {"line feeds for CR LF", "Responsibility and authority.",
         "(a) The pilot in command.\n(b) The operator.\n" + citation, false},
        {"blanks, tabs, no-break spaces and empty lines", "Responsibility and authority.",
         QString("(a)\tThe  pilot in%1command.\r\n\r\n(b) The   operator.\r\n").arg(QChar(0x00A0)) +
             citation,
         false},
        {"markup around the same words", "Responsibility and authority.",
         "(a) The <i>pilot in command.</i>\r\n(b) The operator.\r\n" + citation, false},
        {"blanks in the title", "Responsibility  and\t authority.", before, false},
        {"the citation apart from the text, as the eCFR gives it", "Responsibility and authority.",
         "(a) The pilot in command.\r\n(b) The operator.\r\n<AMENDMENT>" + citation +
             "</AMENDMENT>",
         false},
        {"a word changed", "Responsibility and authority.",
         "(a) The pilot in command.\r\n(b) The owner.\r\n" + citation, true},
        {"words in another order", "Responsibility and authority.",
         "(a) The operator.\r\n(b) The pilot in command.\r\n" + citation, true},
        {"a word added to the title", "Responsibility and authority of the pilot.", before, true},
        {"another citation apart from the text", "Responsibility and authority.",
         "(a) The pilot in command.\r\n(b) The operator.\r\n<AMENDMENT>[Doc. No. 2, 87 FR 1, "
         "Jan. 3, 2022]</AMENDMENT>",
         true},
    };
    // Each case imports the FAR twice into a fresh fixture and compares snapshots. Only a change
    // of words counts: blanks, line ends, markup and the same citation set apart do not, while a
    // changed word, another order, a longer title or a different citation do.
    for (const auto &c : cases) {
        RecordingInterface ui;
        ContentFixture f;
        ASSERT_TRUE(
            ImportFAR(FarDocument({"91.3|Responsibility and authority.|" + before}), f.db, ui));
        // The snapshot of the first import, taken before the second import replaces it.
        const ContentSnapshot snapshot = SnapshotContent(f.db);
        ASSERT_TRUE(ImportFAR(FarDocument({"91.3|" + c.title + "|" + c.body}), f.db, ui)) << c.name;
        // The one section yields either one change or none.
        EXPECT_EQ(CompareContent(snapshot, SnapshotContent(f.db)).size(), c.changed ? 1u : 0u)
            << c.name;
    }
}

namespace {

// Imports the FAR sections (with the small AIM, or the one given, and PCG) as an update of the
// given data version.
void importFar(ContentFixture &f, const QStringList &sections, const QString &stamp,
               const QString &aim = kAim)
{
    RecordingInterface ui;
    // The file name carries the stamp with slashes turned to dashes, so 01/01/2021 00:00:00 gives
    // "update-01-01-2021 00:00:00.db" and each stamp writes its own file.
    const QString path = f.folder() + "/update-" + QString(stamp).replace('/', '-') + ".db";
    // Empty extra SQL, so the package has no glossary and no figures.
    ASSERT_TRUE(WriteUpdateDatabase(path, FarDocument(sections), aim, kPcg, QString()));
    RecordingProgress progress;
    // On failure, the first message shown is printed to explain why.
    ASSERT_EQ(ImportUpdateDatabase(f.db, path, stamp, f.folder() + "/AIMIMAGES", progress, ui),
              ImportOutcome::Imported)
        << (ui.messages.isEmpty() ? QString() : ui.messages.first().text).toStdString();
}

// The words a comparison page strikes through and underlines, in order: "-directly",
// "+sole and".
QStringList markedWords(const QString &page)
{
    // The lazy capture, with the backreference to the tag name, pairs each opening del or ins with
    // its own closing tag. Each match becomes its text with "-" in front for del and "+" for ins.
    static const QRegularExpression marked("<(del|ins) class='kx-(?:removed|added)'>(.*?)</\\1>");
    QStringList words;
    for (auto it = marked.globalMatch(page); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        words << (m.captured(1) == "del" ? "-" : "+") + m.captured(2);
    }
    return words;
}

} // namespace

TEST(ChangeHistory, KeepsTheOldTextOfEveryUpdateWithTheDatesOfItsEditions)
{
    ContentFixture f;
    importFar(f,
              {"91.103|Preflight action.|Each pilot shall become familiar with the weather.",
               "91.999|Old rule.|No person may fly a kite.", "91.3|Responsibility.|(a) Pilot."},
              "01/01/2021 00:00:00");
    // The first import replaces nothing and does not even create the ChangeHistory table.
    EXPECT_FALSE(f.db.tableExists("ChangeHistory")) << "a first data set replaces nothing";

    importFar(f,
              {"91.103|Preflight action.|Each pilot shall become familiar with the runway.",
               "91.3|Responsibility.|(a) Pilot."},
              "02/01/2021 00:00:00");
    // Third edition: "in command" added to 91.103; 91.3 stays the same through all three imports.
    importFar(f,
              {"91.103|Preflight action.|Each pilot in command shall become familiar with the "
               "runway.",
               "91.3|Responsibility.|(a) Pilot."},
              "03/01/2021 00:00:00");

    // The last update's record is that of the last update alone, as before.
    EXPECT_EQ(describe(*ReadUpdateChanges(f.db)), (QStringList{"0 § 91.103 changed page"}));

    // Two entries for 91.103, oldest first. Each holds the stamp of the edition it kept and the
    // stamp of the update that replaced it.
    const std::vector<HistoryEntry> history = FindHistory(f.db, "91.103");
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].edition, "01/01/2021 00:00:00");
    EXPECT_EQ(history[0].replacedBy, "02/01/2021 00:00:00");
    EXPECT_EQ(history[1].edition, "02/01/2021 00:00:00");
    EXPECT_EQ(history[1].replacedBy, "03/01/2021 00:00:00");
    // The text uses the replacedBy stamp, with 02/01/2021 written as 1 Feb 2021.
    EXPECT_EQ(HistoryChangeText(history[0]), "Changed by the update of 1 Feb 2021");
    // The citation with § finds the same entries as the bare number.
    EXPECT_EQ(FindHistory(f.db, "§ 91.103").size(), 2u);
    EXPECT_TRUE(FindHistory(f.db, "91.3").empty()) << "an unchanged section has no history";

    // Each edition compared with the current text, word by word.
    const struct
    {
        qint64 id;
        QStringList words;
    } editions[] = {
        {history[0].id, {"+in command", "-weather.", "+runway."}},
        {history[1].id, {"+in command"}},
    };
    for (const auto &edition : editions) {
        PageError error;
        const std::optional<QStringList> page =
            HistoryDiffBody(f.db, QString::number(edition.id), &error);
        ASSERT_TRUE(page);
        EXPECT_EQ(markedWords(page->join('\n')), edition.words) << edition.id;
    }

    // The removed section keeps its last text, shown as removed words.
    const std::vector<HistoryEntry> removed = FindHistory(f.db, "§ 91.999");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].title, "Old rule.");
    EXPECT_EQ(HistoryChangeText(removed[0]), "Removed by the update of 1 Feb 2021");
    PageError error;
    const QString last = HistoryDiffBody(f.db, QString::number(removed[0].id), &error)->join('\n');
    // Title and body of the last text are marked as one removed run.
    EXPECT_EQ(markedWords(last), (QStringList{"-Old rule. No person may fly a kite."}));
    // The page names both the removing update and the edition the text came from.
    EXPECT_TRUE(last.contains("Removed by the update of 1 Feb 2021. The text of the data of "
                              "1 Jan 2021 as it last read"))
        << last.toStdString();
    // An unknown id and a non-numeric id both give no page.
    EXPECT_FALSE(HistoryDiffBody(f.db, "999", &error));
    EXPECT_FALSE(HistoryDiffBody(f.db, "x", &error));

    // A cancelled or failed update adds nothing to the history.
    const qint64 kept = QueryInt(f.db, "SELECT count(*) FROM ChangeHistory");
    RecordingInterface ui;
    const QString next = f.folder() + "/next.db";
    ASSERT_TRUE(WriteUpdateDatabase(next, FarDocument({"91.3|Responsibility.|(a) Operator."}), kAim,
                                    kPcg, QString()));
    RecordingProgress cancelled;
    cancelled.cancelAfter = 3;
    ASSERT_EQ(
        ImportUpdateDatabase(f.db, next, "04/01/2021", f.folder() + "/AIMIMAGES", cancelled, ui),
        ImportOutcome::Cancelled);
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM ChangeHistory"), kept);
    // The page's lookup is one query on the index of citations.
    Statement plan(f.db, "EXPLAIN QUERY PLAN SELECT ID FROM ChangeHistory WHERE Citation = "
                         "'§ 91.103' AND Corpus = 0");
    ASSERT_TRUE(plan.next());
    EXPECT_TRUE(plan.text(3).contains("ChangeHistoryCitation")) << plan.text(3).toStdString();
}

TEST(ChangeHistory, TheSectionPageLinksEachUpdateAndARemovedSectionIsFound)
{
    ContentFixture f;
    // The first AIM has a second paragraph, which the first update removes.
    QString aim = kAim;
    // Only the first AIM gets subsection 1-1-2. Later imports use the plain kAim, so the update of
    // 02/01 removes that paragraph.
    aim.replace("</SECTION>", "<SUBSECTION><TITLE>1-1-2. Beacons</TITLE><p>Lights turn.</p>"
                              "</SUBSECTION></SECTION>");
    importFar(f,
              {"91.103|Preflight action.|Each pilot shall become familiar with the weather.",
               "91.999|Old rule.|No person may fly a kite."},
              "01/01/2021 00:00:00", aim);
    importFar(f, {"91.103|Preflight action.|Each pilot shall become familiar with the runway."},
              "02/01/2021 00:00:00");
    importFar(f, {"91.103|Preflight action.|Each pilot shall know the runway."},
              "03/15/2021 00:00:00");

    // A section's page as the reader shows it, with the tree of the content as it is.
    std::unique_ptr<PageService> pages;
    std::unique_ptr<NavTree> tree;
    // Rebuilds the tree and the page service from the current database on each call, since imports
    // change the content. The service is dropped before the tree it was built on is replaced.
    const auto sectionPage = [&](const char *number) {
        pages.reset();
        tree = std::make_unique<NavTree>();
        // An empty string from BuildNavigationTree means the tree was built.
        EXPECT_EQ(BuildNavigationTree(f.db, *tree), QString());
        pages = std::make_unique<PageService>(f.db, *tree, f.folder() + "/AIMIMAGES");
        const QString key =
            "S" +
            EncodeKeyNumber(QueryInt(f.db, QString("SELECT PID FROM [Section] WHERE [Section] = "
                                                   "'%1'")
                                               .arg(number)));
        const PageOutcome page = pages->render({PageAddress::Kind::Node, key}, ReadingOptions());
        EXPECT_TRUE(page.ok()) << number;
        return QString::fromUtf8(page.page.html);
    };
    const QString html = sectionPage("91.103");
    // Two update links in date order, each with its own UPDHIST key captured.
    const QRegularExpressionMatch line =
        QRegularExpression("Changed by the updates of <A HREF=\"~(UPDHIST\\d+)\">1 Feb 2021</A>, "
                           "<A HREF=\"~(UPDHIST\\d+)\">15 Mar 2021</A>")
            .match(html);
    ASSERT_TRUE(line.hasMatch()) << html.toStdString();
    // The history comes after the text and before what cites the section.
    EXPECT_GT(html.indexOf("Changed by the updates"), html.indexOf("know the runway"));
    // Each date opens its edition against the current text.
    const struct
    {
        QString key;
        QStringList words;
    } links[] = {
        {line.captured(1), {"-become familiar with", "+know", "-weather.", "+runway."}},
        {line.captured(2), {"-become familiar with", "+know"}},
    };
    for (const auto &link : links) {
        // The link code the page carries leads to the page key.
        EXPECT_EQ(DecideLinkCode("~" + link.key).key, link.key);
        const PageOutcome compared =
            pages->render({PageAddress::Kind::Node, link.key}, ReadingOptions());
        ASSERT_TRUE(compared.ok()) << compared.error.toStdString();
        EXPECT_EQ(markedWords(QString::fromUtf8(compared.page.html)), link.words)
            << link.key.toStdString();
    }
    // A later update that leaves the section as it is adds nothing to its history.
    importFar(f,
              {"91.103|Preflight action.|Each pilot shall know the runway.", "91.5|New.|(a) Text."},
              "04/01/2021 00:00:00");

    // Searching for the removed section's or paragraph's citation still finds it, with its last
    // text.
    const struct
    {
        const char *typed;
        QString citation;
        QString title;
        QString lastText;
    } searches[] = {
        {"91.999", "§ 91.999", "Old rule.", "-Old rule. No person may fly a kite."},
        {"§ 91.999", "§ 91.999", "Old rule.", "-Old rule. No person may fly a kite."},
        {"14 CFR 91.999", "§ 91.999", "Old rule.", "-Old rule. No person may fly a kite."},
        {"AIM 1-1-2", "AIM 1-1-2", "Beacons", "-Beacons Lights turn."},
    };
    for (const auto &c : searches) {
        const SearchOutcome search = RunSearch(f.db, c.typed);
        ASSERT_TRUE(search.ok) << c.typed;
        // removed is set only when the typed citation matches an item an update removed.
        ASSERT_TRUE(search.removed) << c.typed;
        EXPECT_EQ(search.removed->citation, c.citation);
        const PageOutcome results = RenderResultsPage(
            f.db, {PageAddress::Kind::Results, {}, {}, c.typed, 0}, ReadingOptions());
        ASSERT_TRUE(results.ok());
        const QString page = QString::fromUtf8(results.page.html);
        const QRegularExpressionMatch removed =
            QRegularExpression(QString("<B>%1</B> %2 &mdash; <A HREF=\"VVVSEARCHVVV~"
                                       "(UPDHIST\\d+)\">Removed by the update of 1 Feb 2021</A>")
                                   .arg(c.citation, c.title))
                .match(page);
        ASSERT_TRUE(removed.hasMatch()) << page.toStdString();
        // The results link carries its own prefix before "~"; DecideLinkCode turns the whole code
        // into the key that is rendered next.
        const NavigationDecision followed = DecideLinkCode("VVVSEARCHVVV~" + removed.captured(1));
        const PageOutcome last =
            pages->render({PageAddress::Kind::Node, followed.key}, ReadingOptions());
        ASSERT_TRUE(last.ok());
        EXPECT_EQ(markedWords(QString::fromUtf8(last.page.html)), QStringList{c.lastText})
            << c.typed;
    }
    // A section that is there is not said to be removed, nor one no update knew.
    for (const char *typed : {"91.103", "91.998", "pilot"})
        EXPECT_FALSE(RunSearch(f.db, typed).removed) << typed;
    // The unchanged import of 04/01 added nothing to 91.103's history.
    EXPECT_EQ(FindHistory(f.db, "91.103").size(), 2u);
    // A new section, and one no update changed, say nothing of updates.
    EXPECT_FALSE(sectionPage("91.5").contains("Changed by the update"));
}
