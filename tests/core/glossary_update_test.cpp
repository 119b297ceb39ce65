/*
 * Tests the schema builder and the glossary merge against in-memory databases and fixture folders.
 * TranslateFieldType is checked from a case table. CreateTable is then driven through a
 * RecordingInterface that captures any message shown, so each test can check both the returned
 * statement and what the user would have seen. The glossary tests write a download with
 * WriteUpdateDatabase from kGlossarySql, open it, and pass both its path and the open handle to
 * EnsureDefinitionTablesExistAndUpdateDefinitions. glossaryDump takes a snapshot of the target
 * tables, so a skipped or failed merge can be shown to leave them unchanged.
 */
#include "store/content_database.h"
#include "support/test_support.h"
#include "updates/glossary_update.h"
#include "updates/schema_builder.h"

#include <gtest/gtest.h>

using namespace kestrix;
using namespace kestrix::test;

TEST(SchemaBuilder, TranslateFieldType)
{
    // Each case feeds type, lookup and output to TranslateFieldType and expects result. Together
    // the cases show case and spacing being normalised ("text ( 255 )" gives "TEXT(255)"), a size
    // kept on TEXT but dropped on DECIMAL, and an empty answer for a type or lookup value with no
    // match. A comma list in output gives one answer per entry, joined by commas, so "1,3" yields
    // "203,203".
    const struct
    {
        const char *type;
        int lookup;
        const char *output;
        const char *result;
    } cases[] = {
        {"LONG IDENTITY", 0, "0", "LONG IDENTITY"},
        {"text ( 255 )", 0, "0", "TEXT(255)"},
        {"DECIMAL(10,2)", 0, "0", "DECIMAL"},
        {"VARCHAR2", 0, "0", ""},
        {"LONG IDENTITY", 0, "2", "INT IDENTITY"},
        {"TEXT(255)", 0, "2", "NVARCHAR(255)"},
        {"IDENTITY", 0, "0", "LONG IDENTITY"},
        {"IDENTITY(1,1)", 2, "0", "LONG IDENTITY"},
        {"MEMO", 0, "1,3", "203,203"},
        {"203", 1, "0", "MEMO"},
        {"VARCHAR(40)", 2, "0", "TEXT(40)"},
        {"NTEXT", 2, "0,2", "MEMO,NTEXT"},
        {"DATE", 0, "2", "DATETIME"},
        {"LONG", 4, "0", ""},
    };
    // The three inputs are streamed so that a failure names its row, since all rows share one
    // EXPECT.
    for (const auto &c : cases)
        EXPECT_EQ(TranslateFieldType(c.type, c.lookup, c.output), c.result)
            << c.type << " " << c.lookup << " " << c.output;
}

TEST(SchemaBuilder, CreateTableBuildsTheStatementAndTheTable)
{
    RecordingInterface ui;
    Database db;
    // The :memory: database opened in Create mode starts empty, so no table exists before
    // CreateTable runs.
    ASSERT_TRUE(db.open(":memory:", Database::Mode::Create));

    CreateTableRequest request;
    request.table = "tblDefinitions";
    request.columnNames = {"ID", "SourceID", "Definition", "LastMod"};
    request.columnTypes = {"LONG IDENTITY", "LONG", "MEMO", "DATE"};
    request.primaryKey = "ID";
    // A single-column primaryKey is written inline after its column's type. The composite key
    // below becomes a named constraint instead.
    CreateTableResult result = CreateTable(db, request, ui);
    ASSERT_TRUE(result.ok) << result.errorText.toStdString();
    EXPECT_EQ(result.statement, "CREATE TABLE tblDefinitions (ID LONG IDENTITY PRIMARY KEY, "
                                "SourceID LONG, Definition MEMO, LastMod DATE)");
    // A long text keeps "123" as text, and the key numbers itself.
    ASSERT_TRUE(db.exec("INSERT INTO tblDefinitions (SourceID, Definition) VALUES (1, '123')"));
    // typeof gives "text" and the concatenated ID gives "1", so "text1" proves the MEMO column's
    // text affinity and the automatic key in one query.
    EXPECT_EQ(QueryText(db, "SELECT typeof(Definition) || ID FROM tblDefinitions"), "text1");

    // An existing table: nothing runs and the statement stays empty.
    result = CreateTable(db, request, ui);
    EXPECT_TRUE(result.ok);
    EXPECT_TRUE(result.statement.isEmpty());

    CreateTableRequest other;
    other.table = "[My Table]";
    other.columnNames = {"A", "B", "C", "Extra"};
    // There are four names but only three types. The column without a type gets TEXT(50) in the
    // statement checked below.
    other.columnTypes = {"LONG", "LONG IDENTITY", "TEXT(20)"};
    // Only the first, four-part relation yields a FOREIGN KEY, here on A, and its two trailing 1s
    // appear as the two CASCADE clauses. The one-piece entry and the one with an empty second
    // field add nothing and do not fail the call.
    other.relations = {"tblDefinitions,ID,1,1", "onlyonepiece", "tblDefinitions, "};
    // A two-column key becomes a PK_ constraint named from the table with its brackets and spaces
    // removed, so "[My Table]" gives PK_MyTable. The IDENTITY column B is not the key, so it is
    // made UNIQUE.
    other.primaryKey = "A,C";
    result = CreateTable(db, other, ui);
    ASSERT_TRUE(result.ok) << result.errorText.toStdString();
    EXPECT_EQ(result.statement,
              "CREATE TABLE [My Table] (A LONG, B LONG IDENTITY UNIQUE, C TEXT(20), "
              "Extra TEXT(50), CONSTRAINT Rel_MyTable_A_tblDefinitions_ID FOREIGN KEY (A) "
              "REFERENCES tblDefinitions (ID) ON UPDATE CASCADE ON DELETE CASCADE, "
              "CONSTRAINT PK_MyTable PRIMARY KEY(A,C))");
    // TableExists is given the bracketed name exactly as the request wrote it.
    EXPECT_TRUE(TableExists(db, "[My Table]"));

    CreateTableRequest unknown;
    unknown.table = "T3";
    unknown.columnNames = {"ID", "X"};
    unknown.columnTypes = {"LONG", "GEOGRAPHY"};
    unknown.primaryKey = "ID";
    // An unknown type translates to an empty string, which leaves "X " in the statement. The call
    // still succeeds and shows nothing.
    result = CreateTable(db, unknown, ui);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.statement, "CREATE TABLE T3 (ID LONG PRIMARY KEY, X )");
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST(SchemaBuilder, FailureIsReportedAndCanAskToEndTheProgram)
{
    RecordingInterface ui;
    Database db;
    ASSERT_TRUE(db.open(":memory:", Database::Mode::Create));
    CreateTableRequest bad;
    bad.table = "Bad";
    bad.columnNames = {"A", "A"}; // duplicate column
    bad.columnTypes = {"LONG", "LONG"};
    bad.primaryKey = "X";
    // fatalOnFailure only decides result.fatal; the checks on the message below do not depend on
    // it.
    bad.fatalOnFailure = true;
    const CreateTableResult result = CreateTable(db, bad, ui);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.errorText.isEmpty());
    // There is exactly one message, because CreateTable reports the failure to the interface as
    // well as returning errorText.
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].title, "KESTRIX");
    EXPECT_TRUE(ui.messages[0].text.startsWith("Cannot add table \"Bad\"\r\n"));
    // The core never ends the program itself: the caller learns that it must.
    EXPECT_TRUE(result.fatal);
    bad.fatalOnFailure = false;
    // This second failing call is made only to read fatal.
    EXPECT_FALSE(CreateTable(db, bad, ui).fatal);
}

namespace {

// A downloaded database with two sources sharing a term, and one picture.
const char *const kGlossarySql = R"(
INSERT INTO tblDefSources (ID, Source) VALUES (7, 'Glossary A'), (9, 'Glossary B (2021)');
INSERT INTO tblTerms (ID, Term) VALUES (3, 'Aircraft'), (4, 'Airfoil');
INSERT INTO tblDefinitions (ID, SourceID, Definition, LastMod) VALUES
  (11, 7, '<p>A machine.</p>', '2021-01-01 00:00:00'),
  (12, 9, '<p>A device.</p>{{GLOBALIMAGE5}}', '2021-02-01 00:00:00');
INSERT INTO tblTermsDefinitions (ID, TermID, DefinitionID) VALUES (1, 3, 11), (2, 3, 12), (3, 4, 12);
INSERT INTO tblImagesDefinitions (ID, DefinitionID, ImageID, GlobalImageID) VALUES (1, 12, 2, 5);
INSERT INTO DefinitionImages (ID, ImageName, FileName, BinImage) VALUES (5, 'Wing', 'wing.png', x'89504E47');
)";

// Flattens every row of the six glossary tables, in ID order, into pipe-separated lines. Two dumps
// are therefore equal only if no row or value changed. It reads Images, the target's picture
// table, not the download's DefinitionImages.
QString glossaryDump(Database &db)
{
    QString text;
    for (const char *table : {"tblDefSources", "tblTerms", "tblDefinitions", "tblTermsDefinitions",
                              "tblImagesDefinitions", "Images"}) {
        // The table name is formatted into the SQL because SQLite cannot bind identifiers. The
        // names come only from the fixed list above.
        Statement q(db, QString("SELECT * FROM %1 ORDER BY ID").arg(table));
        while (q.next()) {
            for (int i = 0; i < q.columnCount(); ++i)
                text += q.value(i).toString() + "|";
            text += "\n";
        }
    }
    return text;
}

} // namespace

TEST(GlossaryUpdate, DefineDefinitionTablesCreatesOnlyMissingTables)
{
    RecordingInterface ui;
    Database db;
    ASSERT_TRUE(db.open(":memory:", Database::Mode::Create));
    // This existing tblTerms has an extra column, and it must be kept as it is rather than
    // recreated.
    ASSERT_TRUE(db.exec("CREATE TABLE tblTerms (ID INTEGER PRIMARY KEY, Term TEXT, Extra TEXT)"));
    DefineDefinitionTables(db, ui);
    for (const char *table : {"tblDefinitions", "tblDefSources", "tblImagesDefinitions",
                              "tblTermsDefinitions", "tblTerms", "Images"})
        EXPECT_TRUE(db.tableExists(table)) << table;
    EXPECT_EQ(db.columnNames("tblTerms"), (QStringList{"ID", "Term", "Extra"}));
    EXPECT_EQ(db.columnNames("Images"), (QStringList{"ID", "ImageName", "FileName", "BinImage"}));
    DefineDefinitionTables(db, ui); // a second run changes nothing
    // No messages appear across both runs: the first created the missing tables without error and
    // the second found them all.
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST(GlossaryUpdate, BuiltTablesMatchTheContentSchemaIndexesIncluded)
{
    // The tables the program adds to an older database are those of a new one.
    RecordingInterface ui;
    // The ContentFixture database has the current content schema, which is what the built tables
    // are compared against.
    ContentFixture fresh;
    Database built;
    ASSERT_TRUE(built.open(":memory:", Database::Mode::Create));
    DefineDefinitionTables(built, ui);
    // Listing type, name and owning table from sqlite_master, sorted, compares the tables and
    // their indexes by name whatever order they were created in.
    const QString shape = "SELECT type || ' ' || name || ' ' || tbl_name FROM sqlite_master "
                          "WHERE tbl_name IN ('tblDefinitions', 'tblDefSources', "
                          "'tblImagesDefinitions', 'tblTermsDefinitions', 'tblTerms', 'Images') "
                          "ORDER BY 1";
    auto rows = [&](Database &db) {
        QStringList list;
        Statement q(db, shape);
        while (q.next())
            list << q.text(0);
        return list;
    };
    const QStringList expected = rows(fresh.db);
    EXPECT_EQ(expected.size(), 10); // six tables, four indexes
    EXPECT_EQ(rows(built), expected);
    // Beyond the sqlite_master rows, column lists are compared for three of the six tables.
    for (const char *table : {"tblDefinitions", "tblTerms", "Images"})
        EXPECT_EQ(built.columnNames(table), fresh.db.columnNames(table)) << table;
}

TEST(GlossaryUpdate, MergeReplacesTheTablesKeysIncluded)
{
    RecordingInterface ui;
    ContentFixture f;
    // The download does not hold these rows, so their absence afterwards shows that the merge
    // replaces the tables rather than adding to them.
    ASSERT_TRUE(f.db.exec("INSERT INTO tblTerms (ID, Term) VALUES (1, 'Old term');"
                          "INSERT INTO Images (ID, ImageName) VALUES (1, 'Old picture');"));
    const QString updatePath = f.folder() + "/update.db";
    ASSERT_TRUE(WriteUpdateDatabase(updatePath, QString(), QString(), QString(), kGlossarySql));
    Database update;
    ASSERT_TRUE(update.open(updatePath));

    // Both the path and the already open download database are passed.
    ASSERT_TRUE(EnsureDefinitionTablesExistAndUpdateDefinitions(f.db, updatePath, update, ui));
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_EQ(QueryText(f.db, "SELECT group_concat(ID || ':' || Term) FROM tblTerms"),
              "3:Aircraft,4:Airfoil");
    // The picture arrives in Images under ID 5, with the file name and bytes of the
    // DefinitionImages row of that ID.
    EXPECT_EQ(QueryText(f.db, "SELECT ID || ':' || FileName || ':' || hex(BinImage) FROM Images"),
              "5:wing.png:89504E47");
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM Images"), 1);
    // The shared term reaches both glossaries through the link chain.
    EXPECT_EQ(QueryText(f.db, "SELECT group_concat(Source, ';') FROM (SELECT s.Source FROM "
                              "tblTerms t JOIN tblTermsDefinitions td ON td.TermID = t.ID "
                              "JOIN tblDefinitions d ON d.ID = td.DefinitionID "
                              "JOIN tblDefSources s ON s.ID = d.SourceID "
                              "WHERE t.Term = 'AIRCRAFT' ORDER BY s.Source)"),
              "Glossary A;Glossary B (2021)");
    // No database named upd is still attached to the content database once the merge returns.
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM pragma_database_list WHERE name = 'upd'"), 0);
}

TEST(GlossaryUpdate, EmptyDownloadOrBrokenCopyLeavesTheGlossariesWhole)
{
    RecordingInterface ui;
    ContentFixture f;
    const QString firstPath = f.folder() + "/first.db";
    ASSERT_TRUE(WriteUpdateDatabase(firstPath, QString(), QString(), QString(), kGlossarySql));
    {
        Database first;
        ASSERT_TRUE(first.open(firstPath));
        ASSERT_TRUE(EnsureDefinitionTablesExistAndUpdateDefinitions(f.db, firstPath, first, ui));
    }
    const QString before = glossaryDump(f.db);

    const QString emptyPath = f.folder() + "/empty.db";
    // The only row in this download is a term with no definitions. The call still returns true,
    // and the unchanged dump below shows the glossaries were not emptied.
    ASSERT_TRUE(WriteUpdateDatabase(emptyPath, QString(), QString(), QString(),
                                    "INSERT INTO tblTerms (ID, Term) VALUES (1, 'Lonely');"));
    {
        Database empty;
        ASSERT_TRUE(empty.open(emptyPath));
        EXPECT_TRUE(EnsureDefinitionTablesExistAndUpdateDefinitions(f.db, emptyPath, empty, ui));
    }
    EXPECT_EQ(glossaryDump(f.db), before);

    // A download whose picture table is missing fails on the last copy: all is rolled back.
    const QString brokenPath = f.folder() + "/broken.db";
    ASSERT_TRUE(WriteUpdateDatabase(brokenPath, QString(), QString(), QString(),
                                    "INSERT INTO tblDefinitions (ID, SourceID, Definition) VALUES "
                                    "(1, 1, 'New');"
                                    "DROP TABLE DefinitionImages;"));
    {
        Database broken;
        ASSERT_TRUE(broken.open(brokenPath));
        // false is the only failure signal returned here. The unchanged dump that follows is the
        // proof of the rollback.
        EXPECT_FALSE(EnsureDefinitionTablesExistAndUpdateDefinitions(f.db, brokenPath, broken, ui));
    }
    EXPECT_EQ(glossaryDump(f.db), before);
    // There is still one message in total, because the earlier merges showed none.
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].title, "An Error was occured");
    EXPECT_TRUE(ui.messages[0].text.contains(
        "in procedure EnsureDefinitionTablesExistAndUpdateDefinitions of Module modUpdates"));
}
