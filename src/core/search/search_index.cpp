#include "search_index.h"

#include "citations.h"
#include "corpus_search.h"
#include "search_text.h"
#include "store/content_database.h"
#include "store/database.h"
#include "util/text_utils.h"

#include <QStringList>

namespace kestrix {

namespace {

// The tables the index is made from; a change to any of them makes it stale.
const QStringList &indexedTables()
{
    static const QStringList tables{QStringLiteral("Section"),
                                    QStringLiteral("AIM_CONTENTS"),
                                    QStringLiteral("AIM_SECTIONS"),
                                    QStringLiteral("AIM_TEXT"),
                                    QStringLiteral("PCG"),
                                    QStringLiteral("tblDefSources"),
                                    QStringLiteral("tblDefinitions"),
                                    QStringLiteral("tblTerms"),
                                    QStringLiteral("tblTermsDefinitions")};
    return tables;
}

const QString kTriggerPrefix = QStringLiteral("SearchIndexStale_");

QString bestMatchesColumns()
{
    return QStringLiteral("key UNINDEXED, citation UNINDEXED, title, heading, body, tokenize = "
                          "'porter unicode61 remove_diacritics 2'");
}

qint64 singleInteger(Database &db, const QString &sql, bool *ok)
{
    Statement q(db, sql);
    const bool row = q.next();
    *ok = !q.hasError() && q.isValid();
    return row ? q.integer(0) : -1;
}

bool fail(Database &db, QString *error)
{
    *error = db.lastError();
    return false;
}

// Creates the connection's index, its state and the temporary triggers that mark it stale
// when this connection changes an indexed table; changes by other connections show in
// PRAGMA data_version.
bool createIndex(Database &db, QString *error)
{
    QString sql =
        QStringLiteral(
            "DROP TABLE IF EXISTS temp.BestMatchesIndex; DROP TABLE IF EXISTS "
            "temp.SearchIndexState;"
            "CREATE VIRTUAL TABLE temp.BestMatchesIndex USING fts5(%1);"
            "CREATE TABLE temp.SearchIndexState (DataVersion INTEGER);"
            "DROP TABLE IF EXISTS temp.FarText; DROP TABLE IF EXISTS temp.AimText;"
            "DROP TABLE IF EXISTS temp.PcgText; DROP TABLE IF EXISTS temp.GlossaryTermText;"
            "DROP TABLE IF EXISTS temp.GlossaryDefinitionText;"
            "CREATE VIRTUAL TABLE temp.FarText USING fts5(Body, tokenize = 'trigram');"
            "CREATE VIRTUAL TABLE temp.AimText USING fts5(theText, Description, tokenize = "
            "'trigram');"
            "CREATE VIRTUAL TABLE temp.PcgText USING fts5(Term, Definition, tokenize = 'trigram');"
            "CREATE VIRTUAL TABLE temp.GlossaryTermText USING fts5(Term, tokenize = 'trigram');"
            "CREATE VIRTUAL TABLE temp.GlossaryDefinitionText USING fts5(Definition, tokenize = "
            "'trigram');")
            .arg(bestMatchesColumns());
    for (const QString &table : indexedTables()) {
        for (const QString &event :
             {QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE")}) {
            sql += QStringLiteral("DROP TRIGGER IF EXISTS temp.%1%2_%3;"
                                  "CREATE TEMP TRIGGER %1%2_%3 AFTER %3 ON main.[%2] BEGIN "
                                  "DELETE FROM SearchIndexState; END;")
                       .arg(kTriggerPrefix, table, event);
        }
    }
    return db.exec(sql) || fail(db, error);
}

// Whether the index exists and holds what the tables hold now.
bool indexIsCurrent(Database &db, qint64 dataVersion)
{
    if (!db.tableExists(QStringLiteral("SearchIndexState"), QStringLiteral("temp")))
        return false;
    bool ok = false;
    const qint64 triggers = singleInteger(
        db,
        QStringLiteral("SELECT count(*) FROM temp.sqlite_master WHERE type = 'trigger' AND "
                       "name LIKE '%1%'")
            .arg(kTriggerPrefix),
        &ok);
    if (!ok || triggers != indexedTables().size() * 3)
        return false; // a table was dropped and made again, taking its triggers with it
    const qint64 recorded =
        singleInteger(db, QStringLiteral("SELECT DataVersion FROM temp.SearchIndexState"), &ok);
    return ok && recorded == dataVersion;
}

// Text for the index: the words of a record's markup, without tags.
QString indexText(const QString &markup)
{
    return StripTags(markup);
}

// The words of every record of the four corpora, for the best matches, into
// schema.BestMatchesIndex (which exists and is empty).
bool fillBestMatches(Database &db, const QString &schema, QString *error)
{
    Statement insert(db, QStringLiteral("INSERT INTO %1.BestMatchesIndex (key, citation, title, "
                                        "heading, body) VALUES (?, ?, ?, ?, ?)")
                             .arg(schema));
    const auto add = [&insert](const QString &key, const QString &citation, const QString &title,
                               const QString &heading, const QString &body) {
        insert.reset();
        insert.bind(1, key);
        insert.bind(2, citation);
        insert.bind(3, title);
        insert.bind(4, heading);
        insert.bind(5, body);
        return insert.exec();
    };
    const auto readAll = [&](const QString &sql, auto &&row) {
        Statement q(db, sql);
        while (q.next()) {
            if (!row(q))
                return false;
        }
        return q.isValid() && !q.hasError();
    };
    const bool filled =
        readAll(QStringLiteral("SELECT [Section].PID, [Section], [Section].Description, Body, "
                               "Part.Part FROM [Section] INNER JOIN Part ON Part.PID = "
                               "[Section].PartID WHERE [Section].Downloaded = true"),
                [&](const Statement &q) {
                    return add(FarHitKey({q.integer(0), {}, {}, {}}),
                               StoredSectionCitation(q.text(1), q.text(4)), TrimBlanks(q.text(2)),
                               QString(), indexText(q.text(3)));
                }) &&
        readAll(QStringLiteral(
                    "SELECT AIM_CONTENTS.ChapterNumber, AIM_SECTIONS.SectionNumber, "
                    "AIM_SECTIONS.Description, AIM_TEXT.SubSectionID, AIM_TEXT.Description, "
                    "AIM_TEXT.theText, AIM_TEXT.AIMDATAID, AIM_CONTENTS.TITLE FROM (AIM_CONTENTS "
                    "INNER JOIN AIM_SECTIONS ON AIM_CONTENTS.ContentsID = AIM_SECTIONS.ContentsID) "
                    "INNER JOIN AIM_TEXT ON AIM_SECTIONS.AIMSectionID = AIM_TEXT.AIMSectionID"),
                [&](const Statement &q) {
                    const AimHit hit{q.integer(0), q.integer(1), q.text(2),    q.integer(3),
                                     q.text(4),    {},           q.integer(6), q.text(7)};
                    return add(AimHitKey(hit),
                               QStringLiteral("AIM ") + AimHitPrefix(hit) +
                                   QString::number(hit.sectionNumber) + QLatin1Char('-') +
                                   QString::number(hit.subsectionNumber),
                               TrimBlanks(hit.subsectionDescription),
                               TrimBlanks(hit.sectionDescription), indexText(q.text(5)));
                }) &&
        readAll(QStringLiteral("SELECT PCGTermIDm, Term, Definition FROM PCG"),
                [&](const Statement &q) {
                    return add(PcgHitKey({q.integer(0), {}, {}}), QStringLiteral("PCG"), q.text(1),
                               QString(), indexText(q.text(2)));
                }) &&
        // One record per term and source, as the glossary pages show them.
        readAll(QStringLiteral(
                    "SELECT TermID, Term, SourceID, Source, group_concat(Definition, ' ') FROM "
                    "(tblDefSources INNER JOIN tblDefinitions ON tblDefSources.ID = "
                    "tblDefinitions.SourceID) INNER JOIN (tblTerms INNER JOIN tblTermsDefinitions "
                    "ON tblTerms.ID = tblTermsDefinitions.TermID) ON tblDefinitions.ID = "
                    "tblTermsDefinitions.DefinitionID GROUP BY TermID, SourceID"),
                [&](const Statement &q) {
                    GlossaryHit hit;
                    hit.termId = q.integer(0);
                    hit.sourceId = q.integer(2);
                    return add(GlossaryHitKey(hit), TrimBlanks(q.text(3)), q.text(1), QString(),
                               indexText(q.text(4)));
                });
    if (!filled) {
        *error = insert.hasError() ? insert.error() : db.lastError();
        return false;
    }
    return true;
}

bool fillIndex(Database &db, qint64 dataVersion, QString *error)
{
    Transaction transaction(db);
    if (!transaction.isActive())
        return fail(db, error);
    if (!createIndex(db, error))
        return false;
    // The trigram indexes hold the columns as stored, under their records' keys.
    if (!db.exec(QStringLiteral(
            "INSERT INTO temp.FarText (rowid, Body) SELECT PID, Body FROM main.[Section];"
            "INSERT INTO temp.AimText (rowid, theText, Description) SELECT AIMDataID, theText, "
            "Description FROM main.AIM_TEXT;"
            "INSERT INTO temp.PcgText (rowid, Term, Definition) SELECT PCGTermIDm, Term, "
            "Definition "
            "FROM main.PCG;"
            "INSERT INTO temp.GlossaryTermText (rowid, Term) SELECT ID, Term FROM "
            "main.tblTerms;"
            "INSERT INTO temp.GlossaryDefinitionText (rowid, Definition) SELECT ID, "
            "Definition FROM main.tblDefinitions;")))
        return fail(db, error);
    if (!fillBestMatches(db, QStringLiteral("temp"), error))
        return false;
    Statement state(db, QStringLiteral("INSERT INTO temp.SearchIndexState VALUES (?)"));
    state.bind(1, dataVersion);
    if (!state.exec()) {
        *error = state.error();
        return false;
    }
    return transaction.commit() || fail(db, error);
}

} // namespace

bool EnsureSearchIndexes(Database &db, QString *error)
{
    bool ok = false;
    const qint64 dataVersion = singleInteger(db, QStringLiteral("PRAGMA data_version"), &ok);
    if (!ok) {
        *error = db.lastError();
        return false;
    }
    return indexIsCurrent(db, dataVersion) || fillIndex(db, dataVersion, error);
}

bool HasStoredBestMatchesIndex(Database &db)
{
    return db.tableExists(QStringLiteral("BestMatchesIndex"), QStringLiteral("main"));
}

bool StoreBestMatchesIndex(Database &db, QString *error)
{
    if (!db.exec(QStringLiteral("DROP TABLE IF EXISTS main.BestMatchesIndex; CREATE VIRTUAL "
                                "TABLE main.BestMatchesIndex USING fts5(%1);")
                     .arg(bestMatchesColumns())))
        return fail(db, error);
    return fillBestMatches(db, QStringLiteral("main"), error);
}

} // namespace kestrix
