/*
 * Tests the PCG import, first through the TermLength and SeeTarget rules on small tables, then by
 * feeding whole documents to ImportPCG against a ContentFixture database. entry() builds the
 * markup each document is made of, row() reads one stored term back into a Row, and dump() renders
 * the whole table as text so a rejected import can be compared with the table as it was.
 * RecordingInterface collects the messages the importer shows, and the tests check their count,
 * title, icon and text.
 */
#include "support/test_support.h"
#include "updates/pcg_import.h"

#include <gtest/gtest.h>

using namespace kestrix;
using namespace kestrix::test;

namespace {

// Builds one TERM block; extended items go inside CONTENT after the text, referers follow CONTENT
// with CRLF between items, and an empty list leaves out its wrapper tags. For example entry("X-
// y.", {"(See Z.)"}) gives <TERM><CONTENT>X- y.</CONTENT><REFERERLIST><ITEM>(See
// Z.)</ITEM></REFERERLIST></TERM> followed by CRLF.
QString entry(const QString &content, const QStringList &referers = {},
              const QStringList &extended = {})
{
    QString text = "<TERM><CONTENT>" + content;
    if (!extended.isEmpty())
        text += "<EXTENDEDLIST><ITEM>" + extended.join("</ITEM><ITEM>") + "</ITEM></EXTENDEDLIST>";
    text += "</CONTENT>";
    if (!referers.isEmpty())
        text +=
            "<REFERERLIST><ITEM>" + referers.join("</ITEM>\r\n<ITEM>") + "</ITEM></REFERERLIST>";
    return text + "</TERM>\r\n";
}

struct Row
{
    qint64 id;
    QString letter, term, definition;
    // Read from the integer columns IsICAO and ReferToAIM, so any nonzero value counts as true.
    bool icao, aim;
    QString refer1, refer2, refer3;
    QList<qint64> see; // SEEID1.. up to the last non-null
};

// Reads the first row whose Term matches exactly; when there is none it returns the
// value-initialised Row (id 0, empty strings, false flags, empty see), so a missing term fails the
// comparisons instead of reading garbage.
Row row(Database &db, const QString &term)
{
    Statement q(db, "SELECT * FROM PCG WHERE Term = ?");
    q.bind(1, term);
    Row r{};
    if (!q.next())
        return r;
    r.id = q.integer("PCGTermIDm");
    r.letter = q.text("Letter");
    r.term = q.text("Term");
    r.definition = q.text("Definition");
    r.icao = q.integer("IsICAO");
    r.aim = q.integer("ReferToAIM");
    r.refer1 = q.text("ReferToEtc1");
    r.refer2 = q.text("ReferToEtc2");
    r.refer3 = q.text("ReferToEtc3");
    QList<qint64> see;
    // SEEID1 to SEEID11 are read in order, and a NULL is stored as 0 so a gap keeps the positions
    // of later targets.
    for (int k = 1; k <= 11; ++k) {
        const int column = q.columnIndex(QString("SEEID%1").arg(k));
        see << (q.isNull(column) ? 0 : q.integer(column));
    }
    // Only trailing zeros are trimmed: SEEID values 5, NULL, 3, NULL, ... become {5, 0, 3}, which
    // lets tests compare against short lists.
    while (!see.isEmpty() && see.last() == 0)
        see.removeLast();
    r.see = see;
    return r;
}

// Every row of the PCG table, to compare whole contents.
QString dump(Database &db)
{
    QString text;
    // Ordering by id makes two dumps of the same contents identical text.
    Statement q(db, "SELECT * FROM PCG ORDER BY PCGTermIDm");
    while (q.next()) {
        // Every column is followed by "|" and every row ends with a newline, so equal dumps mean
        // equal values in equal order.
        for (int i = 0; i < q.columnCount(); ++i)
            text += q.text(i) + "|";
        text += "\n";
    }
    return text;
}

} // namespace

// In every case the expected length is the index of the last hyphen, e.g. "ALL-UPPER-CASE-TEXT"
// gives 14, and with no hyphen it is the whole length, 16 for "NO HYPHEN AT ALL".
TEST(PcgRules, TermLength)
{
    const struct
    {
        const char *content;
        int length;
    } cases[] = {
        {"AIR-TO-AIR- Refers to communications", 10},
        {"ABBREVIATED IFR FLIGHT PLANS- An authorization", 28},
        {"NO HYPHEN AT ALL", 16},
        {"VFR-ON-TOP-ATC authorization for", 10},
        {"A-b", 1},
        {"ALL-UPPER-CASE-TEXT", 14},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TermLength(c.content), c.length) << c.content;
}

// The cases expect "(See" to be matched in any case, the text upper-cased, spaces, the period and
// parenthesis dropped, "ICAO TERM X" turned into "X [ICAO]", a missing parenthesis tolerated, and
// text without "(See" left unchanged.
TEST(PcgRules, SeeTarget)
{
    const struct
    {
        const char *item;
        const char *target;
    } cases[] = {
        {"(See HOLDING FIX.)", "HOLDING FIX"},
        {"(see holding fix)", "HOLDING FIX"},
        {"(See ICAO TERM AERODROME.)", "AERODROME [ICAO]"},
        {"  (See  TOWER. ) ", "TOWER"},
        {"(See MISSING PAREN.", "MISSING PAREN"},
        {"Plain item", "Plain item"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SeeTarget(c.item), c.target) << c.item;
}

TEST(ImportPCG, StoresEntriesWithDefinitionsReferencesAndLetters)
{
    RecordingInterface ui;
    ContentFixture f;
    const QString doc =
        entry("ABBREVIATED IFR FLIGHT PLANS- An authorization by <I>ATC</i>.",
              {"(See VFR-ON-TOP.)", "(See NOWHERE TO BE FOUND.)", "(See ICAO TERM AERODROME.)",
               "(Refer to AIM.)", "(Refer to 14 CFR Part 91.)"}) +
        entry("AERODROME- A defined area.") + entry("AERODROME [ICAO]- An ICAO area.") +
        entry("<i>AIR TRAFFIC CONTROL</i>- A service.", {"(Refer to FAAO JO 7110.65.)"},
              {"a. Separation.", "b. Clearances."}) +
        entry("VFR-ON-TOP- An authorization.", {"(See ABBREVIATED.)"}) +
        entry("3D GUIDANCE- Guidance in three dimensions.") +
        entry("1ST ENTRY- Starts with a digit other than 3.") +
        entry("+ SIGN- Starts with a sign.") + entry("ALL TERM NO DEFINITION") +
        entry("MANY REFERS- Text.", {"(Refer to A.)", "(Refer to B.)", "(Refer to C.)",
                                     "(Refer to D.)", "(See VFR-ON-TOP.)"});
    ASSERT_TRUE(ImportPCG(doc, f.db, ui));
    EXPECT_TRUE(ui.messages.isEmpty());
    // Ten entries go in but eight rows come out with consecutive ids: the entries starting with
    // "1" and "+" are not stored, while "3D GUIDANCE" is.
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM PCG"), 8);
    EXPECT_EQ(QueryText(f.db, "SELECT group_concat(PCGTermIDm, ',') FROM "
                              "(SELECT PCGTermIDm FROM PCG ORDER BY PCGTermIDm)"),
              "1,2,3,4,5,6,7,8");

    const Row abbreviated = row(f.db, "ABBREVIATED IFR FLIGHT PLANS");
    EXPECT_EQ(abbreviated.id, 1);
    EXPECT_EQ(abbreviated.letter, "A");
    // Both italic tags are removed despite their different case, and the text after "- " is
    // wrapped in a paragraph.
    EXPECT_EQ(abbreviated.definition, "<p>An authorization by ATC.</p>");
    // "(Refer to AIM.)" sets the flag instead of taking a refer column, so refer1 holds the next
    // "Refer to" item.
    EXPECT_TRUE(abbreviated.aim);
    EXPECT_EQ(abbreviated.refer1, "14 CFR Part 91.");
    // An unresolved target leaves its column empty; the others keep their positions.
    EXPECT_EQ(abbreviated.see, (QList<qint64>{5, 0, 3}));

    const Row atc = row(f.db, "AIR TRAFFIC CONTROL");
    // Each extended item becomes its own paragraph after the main definition.
    EXPECT_EQ(atc.definition, "<p>A service.</p><p>a. Separation.</p><p>b. Clearances.</p>");
    EXPECT_EQ(atc.refer1, "FAAO JO 7110.65.");
    EXPECT_FALSE(atc.aim);

    EXPECT_TRUE(row(f.db, "AERODROME [ICAO]").icao);
    EXPECT_FALSE(row(f.db, "AERODROME").icao);
    // "(See ABBREVIATED.)" resolves to id 1 even though the stored term is longer.
    EXPECT_EQ(row(f.db, "VFR-ON-TOP").see, QList<qint64>{1}); // found by prefix
    EXPECT_EQ(row(f.db, "3D GUIDANCE").letter, "T");
    const Row whole = row(f.db, "ALL TERM NO DEFINITION");
    // Content without a hyphen is all term, leaving the definition empty.
    EXPECT_EQ(whole.definition, "");
    EXPECT_EQ(whole.id, 7);

    // A fourth "refer to" target ends the list: later items are not used.
    const Row many = row(f.db, "MANY REFERS");
    EXPECT_EQ(QStringList({many.refer1, many.refer2, many.refer3}),
              QStringList({"A.", "B.", "C."}));
    // The "(See VFR-ON-TOP.)" after the fourth "Refer to" is dropped too, so no SEEID is set.
    EXPECT_TRUE(many.see.isEmpty());
}

// Terms B through M get ids 1 to 12 and ZULU refers to all twelve, but only SEEID1 to SEEID11
// exist, so target 12 is lost.
TEST(ImportPCG, MoreThanElevenSeeReferencesKeepTheFirstEleven)
{
    RecordingInterface ui;
    ContentFixture f;
    QStringList referers;
    QString doc;
    for (int i = 1; i <= 12; ++i) {
        doc += entry(QString("TERM %1- Definition.").arg(QChar('A' + i)));
        referers << QString("(See TERM %1.)").arg(QChar('A' + i));
    }
    doc += entry("ZULU- Last.", referers);
    ASSERT_TRUE(ImportPCG(doc, f.db, ui));
    EXPECT_EQ(row(f.db, "ZULU").see, (QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

// An empty document is accepted and leaves the table as it was; each broken document is rejected
// with exactly one error message and leaves ALPHA and BRAVO untouched, although CHARLIE before the
// break is well formed.
TEST(ImportPCG, EmptyDocumentKeepsAndBrokenEntryRestoresTheTable)
{
    RecordingInterface ui;
    ContentFixture f;
    ASSERT_TRUE(ImportPCG(entry("ALPHA- First.") + entry("BRAVO- Second."), f.db, ui));
    ASSERT_TRUE(ImportPCG(QString(), f.db, ui));
    EXPECT_EQ(QueryInt(f.db, "SELECT count(*) FROM PCG"), 2);

    for (const QString &broken : {entry("CHARLIE- Fine.") + "<TERM>DELTA- no content tags</TERM>",
                                  entry("CHARLIE- Fine.") + "<TERM><CONTENT>ECHO- never closed"}) {
        ui.messages.clear();
        EXPECT_FALSE(ImportPCG(broken, f.db, ui));
        EXPECT_EQ(QueryText(f.db, "SELECT group_concat(Term, ',') FROM PCG"), "ALPHA,BRAVO");
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_EQ(ui.messages[0].title, "An error was occured");
        EXPECT_EQ(ui.messages[0].icon, NoticeIcon::Error);
    }
}

TEST(ImportPCG, DocumentIsCheckedWholeBeforeTheTableIsReplaced)
{
    // BRAVO appears twice with different definitions and is accepted; only a repeated term with
    // the same definition is rejected.
    const QString valid = entry("ALPHA- First.", {"(See BRAVO.)", "(Refer to AIM.)"}) +
                          entry("BRAVO- Second.", {}, {"a. More.", "b. Further."}) +
                          entry("BRAVO- Another meaning.");
    const auto changed = [&valid](const QString &from, const QString &to) {
        QString text = valid;
        // Only the first occurrence of from is replaced, so each case breaks the document in one
        // place.
        return text.replace(text.indexOf(from), from.size(), to);
    };
    const QString noTerm = "<TERM> or its closing tag is missing in the document";
    const struct
    {
        const char *name;
        QString document;
        QString problem; // empty: the document is imported
    } cases[] = {
        {"blanks only", "   \r\n", noTerm},
        {"garbage", QString(300000, QChar(0x2603)) + "<CONTENT>", noTerm},
        {"missing closing top tag", changed("</TERM>", ""),
         "the closing tag </TERM> is missing in TERM block 1"},
        {"missing opening child tag", changed("<ITEM>(Refer", "(Refer"),
         "text is misplaced in REFERERLIST of TERM block 1"},
        {"missing opening list tag", changed("<EXTENDEDLIST>", ""),
         "<EXTENDEDLIST> or its closing tag is missing in CONTENT of TERM block 2"},
        {"missing closing child tag", changed("</CONTENT>", ""),
         "the closing tag </CONTENT> is missing in CONTENT of TERM block 1"},
        {"lower-case closing tag", changed("</CONTENT>", "</content>"),
         "the tag </content> is not written in upper case in CONTENT of TERM block 1"},
        {"NUL inside a closing tag", changed("</ITEM>", QString("</IT") + QChar(0) + "EM>"),
         "the closing tag </ITEM> is missing in ITEM block 1 of TERM block 1"},
        {"term inside a content", changed("First.", "First.<TERM><CONTENT>X- y.</CONTENT></TERM>"),
         "<TERM> is misplaced in CONTENT of TERM block 1"},
        {"text after the extended list", changed("</EXTENDEDLIST>", "</EXTENDEDLIST>Lost."),
         "text is misplaced in CONTENT of TERM block 2"},
        {"document given twice", valid + valid,
         "<TERM> ALPHA appears twice with the same definition, in TERM block 1 and in TERM block "
         "4"},
        {"valid", valid, QString()},
    };
    for (const auto &c : cases) {
        RecordingInterface ui;
        ContentFixture f;
        // Each case starts from a fresh database seeded with two rows, so a rejected import can be
        // shown to leave them unchanged.
        ASSERT_TRUE(ImportPCG(entry("ZULU- Old.") + entry("YANKEE- Old too."), f.db, ui));
        const QString before = dump(f.db);
        const bool imported = ImportPCG(c.document, f.db, ui);
        if (c.problem.isEmpty()) {
            EXPECT_TRUE(imported) << c.name;
            EXPECT_TRUE(ui.messages.isEmpty()) << c.name;
            // One term may have several meanings.
            EXPECT_EQ(QueryText(f.db, "SELECT group_concat(Term, ',') FROM "
                                      "(SELECT Term FROM PCG ORDER BY PCGTermIDm)"),
                      "ALPHA,BRAVO,BRAVO")
                << c.name;
            continue;
        }
        EXPECT_FALSE(imported) << c.name;
        // Equal dumps prove a rejected document replaced nothing, not even partly.
        EXPECT_EQ(dump(f.db), before) << c.name;
        ASSERT_EQ(ui.messages.size(), 1) << c.name;
        // The duplicate check is reported with a different line number in the message than the
        // structural checks.
        const int line = c.problem.contains("appears twice") ? 35 : 15;
        EXPECT_EQ(ui.messages[0].text.toStdString(),
                  QString("Error 5 (Invalid procedure call or argument: %1) on line %2 in Sub "
                          "ImportPCG of Module modUpdates")
                      .arg(c.problem)
                      .arg(line)
                      .toStdString())
            << c.name;
    }
}
