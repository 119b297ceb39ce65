#include "best_matches.h"

#include "corpus_search.h"
#include "search_text.h"
#include "store/content_database.h"
#include "store/database.h"
#include "util/text_utils.h"

#include <QStringList>

#include <algorithm>

namespace kestrix {

namespace {

// The tables the index is made from; a change to any of them makes it stale.
const QStringList &indexedTables()
{
    static const QStringList tables{
        QStringLiteral("Section"),        QStringLiteral("AIM_CONTENTS"),
        QStringLiteral("AIM_SECTIONS"),   QStringLiteral("AIM_TEXT"),
        QStringLiteral("PCG"),            QStringLiteral("tblDefSources"),
        QStringLiteral("tblDefinitions"), QStringLiteral("tblTerms"),
        QStringLiteral("tblTermsDefinitions")};
    return tables;
}

const QString kTriggerPrefix = QStringLiteral("BestMatchesStale_");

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
    QString sql = QStringLiteral(
        "DROP TABLE IF EXISTS temp.BestMatchesIndex; DROP TABLE IF EXISTS temp.BestMatchesState;"
        "CREATE VIRTUAL TABLE temp.BestMatchesIndex USING fts5(key UNINDEXED, citation "
        "UNINDEXED, title, heading, body, tokenize = 'porter unicode61 remove_diacritics 2');"
        "CREATE TABLE temp.BestMatchesState (DataVersion INTEGER);");
    for (const QString &table : indexedTables()) {
        for (const QString &event :
             {QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE")}) {
            sql += QStringLiteral("DROP TRIGGER IF EXISTS temp.%1%2_%3;"
                                  "CREATE TEMP TRIGGER %1%2_%3 AFTER %3 ON main.[%2] BEGIN "
                                  "DELETE FROM BestMatchesState; END;")
                       .arg(kTriggerPrefix, table, event);
        }
    }
    return db.exec(sql) || fail(db, error);
}

// Whether the index exists and holds what the tables hold now.
bool indexIsCurrent(Database &db, qint64 dataVersion)
{
    if (!db.tableExists(QStringLiteral("BestMatchesState"), QStringLiteral("temp")))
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
        singleInteger(db, QStringLiteral("SELECT DataVersion FROM temp.BestMatchesState"), &ok);
    return ok && recorded == dataVersion;
}

// Text for the index: the words of a record's markup, without tags.
QString indexText(const QString &markup)
{
    return StripTags(markup);
}

bool fillIndex(Database &db, qint64 dataVersion, QString *error)
{
    Transaction transaction(db);
    if (!transaction.isActive())
        return fail(db, error);
    if (!createIndex(db, error))
        return false;
    Statement insert(db, QStringLiteral("INSERT INTO temp.BestMatchesIndex (key, citation, title, "
                                        "heading, body) VALUES (?, ?, ?, ?, ?)"));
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
        readAll(QStringLiteral("SELECT PID, [Section], Description, Body FROM [Section] WHERE "
                               "Downloaded = true"),
                [&](const Statement &q) {
                    return add(FarHitKey({q.integer(0), {}, {}, {}}),
                               QStringLiteral("§ ") + q.text(1), TrimBlanks(q.text(2)),
                               QString(), indexText(q.text(3)));
                }) &&
        readAll(QStringLiteral(
                    "SELECT AIM_CONTENTS.ChapterNumber, AIM_SECTIONS.SectionNumber, "
                    "AIM_SECTIONS.Description, AIM_TEXT.SubSectionID, AIM_TEXT.Description, "
                    "AIM_TEXT.theText, AIM_TEXT.AIMDATAID, AIM_CONTENTS.TITLE FROM (AIM_CONTENTS "
                    "INNER JOIN AIM_SECTIONS ON AIM_CONTENTS.ContentsID = AIM_SECTIONS.ContentsID) "
                    "INNER JOIN AIM_TEXT ON AIM_SECTIONS.AIMSectionID = AIM_TEXT.AIMSectionID"),
                [&](const Statement &q) {
                    const AimHit hit{q.integer(0), q.integer(1), q.text(2), q.integer(3),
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
                    return add(PcgHitKey({q.integer(0), {}, {}}), QStringLiteral("PCG"),
                               q.text(1), QString(), indexText(q.text(2)));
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
    Statement state(db, QStringLiteral("INSERT INTO temp.BestMatchesState VALUES (?)"));
    state.bind(1, dataVersion);
    if (!state.exec()) {
        *error = state.error();
        return false;
    }
    return transaction.commit() || fail(db, error);
}

} // namespace

QString BestMatchQuery(const QString &term)
{
    QStringList phrases;
    for (const QString &word : term.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (std::none_of(word.begin(), word.end(), [](QChar c) { return c.isLetterOrNumber(); }))
            continue;
        phrases << QLatin1Char('"') + QString(word).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
                       QLatin1Char('"');
    }
    return phrases.join(QLatin1String(" AND "));
}

std::optional<std::vector<BestHit>> SearchBestMatches(Database &db, const QString &term,
                                                      int limit, QString *error)
{
    std::vector<BestHit> hits;
    const QString query = BestMatchQuery(term);
    if (query.isEmpty())
        return hits;
    bool ok = false;
    const qint64 dataVersion = singleInteger(db, QStringLiteral("PRAGMA data_version"), &ok);
    if (!ok) {
        *error = db.lastError();
        return std::nullopt;
    }
    if (!indexIsCurrent(db, dataVersion) && !fillIndex(db, dataVersion, error))
        return std::nullopt;
    // Words in a title weigh most, then those in a heading, then those in the text.
    Statement q(db, QStringLiteral("SELECT key, citation, title, snippet(BestMatchesIndex, 4, "
                                   "char(1), char(2), '…', 24) FROM temp.BestMatchesIndex WHERE "
                                   "BestMatchesIndex MATCH ?1 ORDER BY bm25(BestMatchesIndex, "
                                   "0.0, 0.0, 10.0, 4.0, 1.0), rowid LIMIT ?2"));
    q.bind(1, query);
    q.bind(2, limit);
    while (q.next())
        hits.push_back({q.text(0), q.text(1), q.text(2), q.text(3)});
    if (!q.isValid() || q.hasError()) {
        *error = q.error();
        return std::nullopt;
    }
    return hits;
}

QString BestExcerptHtml(const QString &excerpt, bool yellow)
{
    return excerpt.toHtmlEscaped()
        .replace(kBestMarkOpen, yellow ? QStringLiteral("<b><span style=\"background-color:yellow\">")
                                       : QStringLiteral("<b>"))
        .replace(kBestMarkClose, yellow ? QStringLiteral("</span></b>") : QStringLiteral("</b>"));
}

QString BestExcerptText(const QString &excerpt)
{
    return QString(excerpt).remove(kBestMarkOpen).remove(kBestMarkClose);
}

} // namespace kestrix
