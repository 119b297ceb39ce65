#include "search_index.h"

#include "citations.h"
#include "corpus_search.h"
#include "navigation/paragraph_labels.h"
#include "page_reference.h"
#include "query_words.h"
#include "relevance.h"
#include "search_text.h"
#include "store/content_database.h"
#include "store/database.h"
#include "util/text_utils.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QVariantList>

#include <algorithm>
#include <optional>
#include <thread>

namespace kestrix {

namespace {

// The tables the index is made from; a change to any of them makes it stale.
const QStringList &indexedTables()
{
    // Each table gets three triggers: insert, update and delete. indexIsCurrent expects exactly
    // size() * 3 of them, which is 27 for these nine tables, so a table added here changes both.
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

// Used both to name the triggers and to count them with LIKE, so every trigger name must start
// with it.
const QString kTriggerPrefix = QStringLiteral("SearchIndexStale_");

// In the order of BestMatchesColumn.
QString bestMatchesColumns()
{
    // The column order must match BestMatchesColumn. key and citation are stored but not searched,
    // and the porter tokenizer stems words in title, heading and body.
    return QStringLiteral("key UNINDEXED, citation UNINDEXED, title, heading, body, tokenize = "
                          "'porter unicode61 remove_diacritics 2'");
}

// The tables beside the index, in the same schema: the texts' abbreviations, and for each
// record of the index what the ranking knows of it beforehand (its kind, how often it is cited).
QString createVocabulary(const QString &schema)
{
    // Both tables are dropped and recreated, so a rebuild starts them empty. BestMatchesRecord.Row
    // is the rowid of the same record in BestMatchesIndex.
    return QStringLiteral("DROP TABLE IF EXISTS %1.BestMatchesVocabulary; CREATE TABLE "
                          "%1.BestMatchesVocabulary (Word TEXT NOT NULL, Form TEXT NOT NULL);"
                          "DROP TABLE IF EXISTS %1.BestMatchesRecord; CREATE TABLE "
                          "%1.BestMatchesRecord (Row INTEGER PRIMARY KEY, Kind INTEGER NOT NULL, "
                          "Cited INTEGER NOT NULL, PartCited INTEGER NOT NULL);")
        .arg(schema);
}

// Gives -1 when the query yields no row. ok reflects only the statement's error state, so an empty
// result still sets ok true.
qint64 singleInteger(Database &db, const QString &sql, bool *ok)
{
    Statement q(db, sql);
    const bool row = q.next();
    *ok = !q.hasError() && q.isValid();
    return row ? q.integer(0) : -1;
}

// Always returns false, which lets callers write "return done || fail(db, error)".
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
    // Everything is made in temp, so each connection has its own copy. These trigram tables hold
    // copies of the text themselves, unlike the stored ones in main that read from their content
    // tables.
    QString sql =
        QStringLiteral(
            "DROP TABLE IF EXISTS temp.BestMatchesIndex; DROP TABLE IF EXISTS "
            "temp.SearchIndexState;"
            "CREATE VIRTUAL TABLE temp.BestMatchesIndex USING fts5(%1);%2"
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
            .arg(bestMatchesColumns(), createVocabulary(QStringLiteral("temp")));
    for (const QString &table : indexedTables()) {
        for (const QString &event :
             {QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE")}) {
            // Each trigger empties SearchIndexState. The next SELECT of DataVersion then finds no
            // row, singleInteger gives -1, and that never equals a valid data version, so the
            // index counts as stale.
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
    // No state table means this connection has never built the index.
    if (!db.tableExists(QStringLiteral("SearchIndexState"), QStringLiteral("temp")))
        return false;
    bool ok = false;
    const qint64 triggers = singleInteger(
        db,
        QStringLiteral("SELECT count(*) FROM temp.sqlite_master WHERE type = 'trigger' AND "
                       "name LIKE '%1%'")
            .arg(kTriggerPrefix),
        &ok);
    // With nine tables, 27 triggers must exist. Fewer means a table was recreated and lost its
    // triggers, and changes to it would go unnoticed.
    if (!ok || triggers != indexedTables().size() * 3)
        return false; // a table was dropped and made again, taking its triggers with it
    const qint64 recorded =
        singleInteger(db, QStringLiteral("SELECT DataVersion FROM temp.SearchIndexState"), &ok);
    // The trigger check covers this connection's own changes. Comparing the data version covers
    // changes made by other connections.
    return ok && recorded == dataVersion;
}

// Text for the index: the words of a record's markup, without tags.
QString indexText(const QString &markup)
{
    return StripTags(markup);
}

bool storeCitations(Database &db, const std::vector<SectionCitation> &citations, QString *error)
{
    // CitedBy is rebuilt whole every time. The index on Cited serves CitingRecords, which looks up
    // by Cited.
    if (!db.exec(QStringLiteral("DROP TABLE IF EXISTS main.CitedBy; CREATE TABLE main.CitedBy "
                                "(Cited TEXT NOT NULL, Citing TEXT NOT NULL, GroupName TEXT NOT "
                                "NULL); CREATE INDEX main.CitedByCited ON CitedBy (Cited);")))
        return fail(db, error);
    Statement insert(db, QStringLiteral("INSERT INTO main.CitedBy (Cited, Citing, GroupName) "
                                        "VALUES (?, ?, ?)"));
    for (const SectionCitation &citation : citations) {
        // The statement is reset before each row is bound. The first failing insert stops the loop
        // and reports its own error.
        insert.reset();
        insert.bind(1, citation.cited);
        insert.bind(2, citation.citing);
        insert.bind(3, citation.group);
        if (!insert.exec()) {
            *error = insert.error();
            return false;
        }
    }
    return true;
}

// The words of every record of the four corpora, for the best matches, into
// schema.BestMatchesIndex (which exists and is empty), what the ranking knows of each into
// schema.BestMatchesRecord, and the abbreviations the texts define into
// schema.BestMatchesVocabulary.
bool fillBestMatches(Database &db, const QString &schema, QString *error)
{
    // The citations are read first, because both the counts and CitedBy are derived from them.
    const std::optional<std::vector<SectionCitation>> citations = FindSectionCitations(db);
    if (!citations) {
        *error = db.lastError();
        return false;
    }
    const QHash<QString, int> counts = CountSectionCitations(*citations);
    const QHash<QString, int> *cited = &counts;
    // The content keeps who cites whom, for the pages' "Cited by".
    if (schema == QLatin1String("main") && !storeCitations(db, *citations, error))
        return false;
    Statement insert(db, QStringLiteral("INSERT INTO %1.BestMatchesIndex (rowid, key, citation, "
                                        "title, heading, body) VALUES (?, ?, ?, ?, ?, ?)")
                             .arg(schema));
    Statement known(db, QStringLiteral("INSERT INTO %1.BestMatchesRecord (Row, Kind, Cited, "
                                       "PartCited) VALUES (?, ?, ?, ?)")
                            .arg(schema));
    // row is incremented before use, so rowids run 1, 2, 3 and so on in reading order: FAR, then
    // AIM, PCG and glossaries. The same number joins BestMatchesIndex to BestMatchesRecord.
    qint64 row = 0;
    const auto add = [&](const QString &key, const QString &citation, RecordKind kind,
                         const QString &title, const QString &heading, const QString &body,
                         int sectionCited = 0, int partCited = 0) {
        ++row;
        insert.reset();
        insert.bind(1, row);
        insert.bind(2, key);
        insert.bind(3, citation);
        insert.bind(4, title);
        insert.bind(5, heading);
        insert.bind(6, body);
        known.reset();
        known.bind(1, row);
        known.bind(2, static_cast<int>(kind));
        known.bind(3, sectionCited);
        known.bind(4, partCited);
        // Because of short-circuit evaluation, a failed index insert skips the record insert.
        // Either failure makes the row callback return false.
        return insert.exec() && known.exec();
    };
    SearchVocabulary vocabulary;
    // Stops at the first row the callback rejects. Otherwise the result depends on whether the
    // statement finished without error.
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
                    const QString body = q.text(3);
                    // Abbreviations are collected only from the body of section 1.2.
                    if (q.text(1) == QLatin1String("1.2"))
                        AddAbbreviationDefinitions(body, &vocabulary);
                    const QString number = q.text(1);
                    const QString title = TrimBlanks(q.text(2));
                    // A record is of the definitions kind for section 1.1 or 1.2, or for any title
                    // containing "efinitions", which matches either capitalisation of its first
                    // letter.
                    const bool definitions = number == QLatin1String("1.1") ||
                                             number == QLatin1String("1.2") ||
                                             title.contains(QLatin1String("efinitions"));
                    // The section count is looked up by section number and the part count by "part
                    // " plus the part number, the keys CountSectionCitations builds. A missing key
                    // gives 0.
                    return add(FarHitKey({q.integer(0), {}, {}, {}}),
                               StoredSectionCitation(number, q.text(4)),
                               definitions ? RecordKind::FarDefinitions : RecordKind::Far, title,
                               QString(), indexText(body), cited->value(number),
                               cited->value(QStringLiteral("part ") + q.text(4)));
                }) &&
        readAll(QStringLiteral(
                    "SELECT AIM_CONTENTS.ChapterNumber, AIM_SECTIONS.SectionNumber, "
                    "AIM_SECTIONS.Description, AIM_TEXT.SubSectionID, AIM_TEXT.Description, "
                    "AIM_TEXT.theText, AIM_TEXT.AIMDATAID, AIM_CONTENTS.TITLE FROM (AIM_CONTENTS "
                    "INNER JOIN AIM_SECTIONS ON AIM_CONTENTS.ContentsID = AIM_SECTIONS.ContentsID) "
                    "INNER JOIN AIM_TEXT ON AIM_SECTIONS.AIMSectionID = AIM_TEXT.AIMSectionID"),
                [&](const Statement &q) {
                    // Fields follow AimHit's order. The text column is left empty in hit and
                    // passed to indexText directly.
                    const AimHit hit{q.integer(0), q.integer(1), q.text(2),    q.integer(3),
                                     q.text(4),    {},           q.integer(6), q.text(7)};
                    // The citation is "AIM ", then AimHitPrefix, then section and subsection
                    // numbers joined by "-", the same form FindSectionCitations builds.
                    return add(AimHitKey(hit),
                               QStringLiteral("AIM ") + AimHitPrefix(hit) +
                                   QString::number(hit.sectionNumber) + QLatin1Char('-') +
                                   QString::number(hit.subsectionNumber),
                               RecordKind::Aim, TrimBlanks(hit.subsectionDescription),
                               TrimBlanks(hit.sectionDescription), indexText(q.text(5)));
                }) &&
        readAll(QStringLiteral("SELECT PCGTermIDm, Term, Definition FROM PCG"),
                [&](const Statement &q) {
                    // Every PCG term is offered to the vocabulary, which keeps only what
                    // AddAbbreviatedTerm accepts.
                    AddAbbreviatedTerm(q.text(1), &vocabulary);
                    return add(PcgHitKey({q.integer(0), {}, {}}), QStringLiteral("PCG"),
                               RecordKind::Term, q.text(1), QString(), indexText(q.text(2)));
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
                    AddAbbreviatedTerm(q.text(1), &vocabulary);
                    // The source's name serves as the citation, so one term gets a separate record
                    // under each source that defines it.
                    return add(GlossaryHitKey(hit), TrimBlanks(q.text(3)), RecordKind::Term,
                               q.text(1), QString(), indexText(q.text(4)));
                });
    if (!filled) {
        *error = insert.hasError()  ? insert.error()
                 : known.hasError() ? known.error()
                                    : db.lastError();
        return false;
    }
    Statement word(db,
                   QStringLiteral("INSERT INTO %1.BestMatchesVocabulary (Word, Form) VALUES (?, ?)")
                       .arg(schema));
    // In the order of the words, not the hash's (which differs from run to run), so that the same
    // texts make the same content file.
    QStringList words = vocabulary.keys();
    words.sort();
    for (const QString &key : std::as_const(words)) {
        // A word with several forms gets one row per form.
        for (const QString &form : vocabulary.value(key)) {
            word.reset();
            word.bind(1, key);
            word.bind(2, form);
            if (!word.exec()) {
                *error = word.error();
                return false;
            }
        }
    }
    return true;
}

bool fillIndex(Database &db, qint64 dataVersion, QString *error)
{
    // The whole rebuild runs in one transaction, committed only after SearchIndexState has its
    // row.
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
    // The state row is written last, so the index counts as current only once it is full. These
    // inserts touch only temp tables, so the triggers on main do not clear the row.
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
    const qint64 dataVersion = db.dataVersion();
    // A negative data version means it could not be read.
    if (dataVersion < 0) {
        *error = db.lastError();
        return false;
    }
    // The index is rebuilt only when stale, so most searches cost just the two checks in
    // indexIsCurrent.
    return indexIsCurrent(db, dataVersion) || fillIndex(db, dataVersion, error);
}

bool HasStoredBestMatchesIndex(Database &db)
{
    // A content file imported by an earlier version holds an index without the citation
    // counts and the abbreviations; the connection then makes its own.
    return db.tableExists(QStringLiteral("BestMatchesIndex"), QStringLiteral("main")) &&
           db.tableExists(QStringLiteral("BestMatchesVocabulary"), QStringLiteral("main")) &&
           db.tableExists(QStringLiteral("BestMatchesRecord"), QStringLiteral("main"));
}

// stored picks main or temp. Each Word collects all its Form rows, duplicates included.
std::optional<SearchVocabulary> ReadSearchVocabulary(Database &db, bool stored, QString *error)
{
    SearchVocabulary vocabulary;
    Statement q(db, QStringLiteral("SELECT Word, Form FROM %1.BestMatchesVocabulary")
                        .arg(stored ? QStringLiteral("main") : QStringLiteral("temp")));
    while (q.next())
        vocabulary[q.text(0)] << q.text(1);
    if (!q.isValid() || q.hasError()) {
        *error = q.error();
        return std::nullopt;
    }
    return vocabulary;
}

std::optional<std::vector<SectionCitation>> FindSectionCitations(Database &db)
{
    std::vector<SectionCitation> found;
    QSet<QString> seen;
    const auto add = [&](const QString &cited, const QString &citing, const QString &group,
                         const QString &record) {
        // Duplicates are detected by the cited and citing pair, and the first is kept. Because
        // citing includes the paragraph, 91.103 cited from paragraphs (a) and (c) of one section
        // gives two entries.
        if (seen.contains(cited + QLatin1Char('|') + citing))
            return;
        seen.insert(cited + QLatin1Char('|') + citing);
        found.push_back({cited, citing, group, record});
    };
    // A FAR record names the paragraph it cites from, as the pages anchor it.
    Statement far(db, QStringLiteral("SELECT [Section].PID, [Section], Body, Part.Part FROM "
                                     "[Section] INNER JOIN Part ON Part.PID = [Section].PartID "
                                     "WHERE [Section].Downloaded = true ORDER BY [Section].PID"));
    while (far.next()) {
        const QString number = far.text(1);
        const QString body = far.text(2);
        // The same cheap test as in CitedSections skips bodies that cannot hold a citation before
        // they are split into lines.
        if (!body.contains(QChar(0xA7)) && !body.contains(QLatin1String("CFR")) &&
            !body.contains(QLatin1String("sec"), Qt::CaseInsensitive))
            continue;
        const QString citation = StoredSectionCitation(number, far.text(3));
        // Only "§" citations get the paragraph appended; an appendix is cited as a whole.
        const bool section = citation.startsWith(QChar(0xA7));
        const QString record = QStringLiteral("far ") + far.text(0);
        ParagraphAnchors anchors;
        QString paragraph;
        for (const QString &line : body.split(QStringLiteral("\r\n"))) {
            // The paragraph carries forward from the last anchored line until the next anchor.
            if (const QString anchor = anchors.next(line); !anchor.isEmpty())
                paragraph = ParagraphOfAnchor(anchor);
            for (const QString &cited : CitedSections(line)) {
                // A section citing itself is skipped.
                if (cited != number)
                    add(cited, section ? citation + paragraph : citation,
                        QStringLiteral("Part ") + far.text(3), record);
            }
        }
    }
    Statement aim(
        db, QStringLiteral("SELECT AIM_CONTENTS.ChapterNumber, AIM_SECTIONS.SectionNumber, "
                           "AIM_TEXT.SubSectionID, AIM_TEXT.theText, AIM_TEXT.AIMDATAID, "
                           "AIM_CONTENTS.TITLE FROM (AIM_CONTENTS INNER JOIN AIM_SECTIONS ON "
                           "AIM_CONTENTS.ContentsID = AIM_SECTIONS.ContentsID) INNER JOIN AIM_TEXT "
                           "ON AIM_SECTIONS.AIMSectionID = AIM_TEXT.AIMSectionID ORDER BY "
                           "AIM_CONTENTS.ChapterNumber, AIM_SECTIONS.SectionNumber, "
                           "AIM_TEXT.SubSectionID"));
    while (aim.next()) {
        const AimHit hit{aim.integer(0), aim.integer(1), {}, aim.integer(2), {}, {},
                         aim.integer(4), aim.text(5)};
        const QString citation = QStringLiteral("AIM ") + AimHitPrefix(hit) +
                                 QString::number(hit.sectionNumber) + QLatin1Char('-') +
                                 QString::number(hit.subsectionNumber);
        // AIM citations carry no paragraph and all fall in the group "AIM".
        for (const QString &cited : CitedSections(aim.text(3)))
            add(cited, citation, QStringLiteral("AIM"),
                QStringLiteral("aim ") + QString::number(hit.aimDataId));
    }
    // Errors from either statement surface only here, after both loops have run.
    if (!far.isValid() || far.hasError() || !aim.isValid() || aim.hasError())
        return std::nullopt;
    return found;
}

QHash<QString, int> CountSectionCitations(const std::vector<SectionCitation> &citations)
{
    // Each citing record counts once, however many of its paragraphs cite. A part counts the
    // citations from outside it: the sections of a long technical part cite one another at
    // every turn, which says nothing of how often people look it up.
    QSet<QString> counted;
    QHash<QString, int> counts;
    for (const SectionCitation &citation : citations) {
        // Counting is by cited section and citing record, so a section citing 91.103 from three
        // paragraphs adds 1.
        if (counted.contains(citation.cited + QLatin1Char('|') + citation.record))
            continue;
        counted.insert(citation.cited + QLatin1Char('|') + citation.record);
        ++counts[citation.cited];
        // The part is the text before the first dot, so "91.103" gives "91". A citation from group
        // "Part 91" adds nothing to "part 91", while one from "Part 43" or "AIM" adds 1.
        const QString part = citation.cited.section(QLatin1Char('.'), 0, 0);
        if (citation.group != QStringLiteral("Part ") + part)
            ++counts[QStringLiteral("part ") + part];
    }
    return counts;
}

std::optional<std::vector<SectionCitation>> CitingRecords(Database &db, const QString &section)
{
    std::vector<SectionCitation> citing;
    // A content file without CitedBy gives an empty list, not a failure.
    if (!db.tableExists(QStringLiteral("CitedBy"), QStringLiteral("main")))
        return citing;
    Statement q(db, QStringLiteral("SELECT Cited, Citing, GroupName FROM main.CitedBy WHERE "
                                   "Cited = ? ORDER BY rowid"));
    q.bind(1, section);
    // record is left empty; CitedBy does not store it.
    while (q.next())
        citing.push_back({q.text(0), q.text(1), q.text(2), QString()});
    if (!q.isValid() || q.hasError())
        return std::nullopt;
    return citing;
}

QStringList CitedSections(const QString &text)
{
    // "§ 91.103", "§§ 91.103, 91.105 and 91.107", "14 CFR 91.103", "section 91.103",
    // "Sections 91.405 and 91.409", "Sec. 91.409".
    static const QRegularExpression mention(
        QStringLiteral(R"((?:§§?|\b14\s*CFR|\bsections?\b|\bsecs?\.)\s*)"),
        QRegularExpression::CaseInsensitiveOption);
    // \G with the anchored match option makes each number start exactly at pos, after an optional
    // comma and "and", "or" or "through". So "§§ 91.103, 91.105 and 91.107" gives three numbers,
    // and "91.205-1" is kept whole.
    static const QRegularExpression number(QStringLiteral(
        R"(\G(?:\s*,?\s*(?:and|or|through)?\s*)(\d{1,4}[a-z]?\.\d+[a-z]?(?:-\d+)?))"));
    QStringList sections;
    if (!text.contains(QChar(0xA7)) && !text.contains(QLatin1String("CFR")) &&
        !text.contains(QLatin1String("sec"), Qt::CaseInsensitive))
        return sections; // most text cites nothing
    // Each pass finds the next mention, then reads the list of numbers that follows it.
    qsizetype at = 0;
    while (at < text.size()) {
        const QRegularExpressionMatch m = mention.match(text, at);
        if (!m.hasMatch())
            break;
        qsizetype pos = m.capturedEnd();
        for (;;) {
            const QRegularExpressionMatch n =
                number.match(text, pos, QRegularExpression::NormalMatch,
                             QRegularExpression::AnchorAtOffsetMatchOption);
            if (!n.hasMatch())
                break;
            sections << n.captured(1);
            pos = n.capturedEnd();
            // Paragraphs after the number: "91.205(b)(11)".
            while (pos < text.size() && text[pos] == QLatin1Char('(')) {
                const qsizetype close = text.indexOf(QLatin1Char(')'), pos);
                if (close < 0 || close - pos > 6)
                    break;
                pos = close + 1;
            }
        }
        // at always moves past the mention, so the loop advances even when no number follows it.
        at = std::max(pos, m.capturedEnd());
    }
    return sections;
}

namespace {

// The corpus indexes the import keeps with the content: trigram indexes over the searched
// columns, reading their text from the tables themselves and keeping no word positions, so
// that they add a tenth to the file rather than three times what they index. They only name
// candidates; HOLDS decides.
struct CorpusIndex
{
    // The index table's name; the other three fields give its indexed columns, its content table
    // and the content table's rowid column.
    const char *name;
    const char *columns;
    const char *table;
    const char *rowid;
};

// The first entry must be the section bodies: buildSectionTextIndex and StoreSearchIndexes both
// use index 0.
const CorpusIndex kCorpusIndexes[] = {
    {"FarText", "Body", "Section", "PID"},
    {"AimText", "theText, Description", "AIM_TEXT", "AIMDataID"},
    {"PcgText", "Term, Definition", "PCG", "PCGTermIDm"},
    {"GlossaryTermText", "Term", "tblTerms", "ID"},
    {"GlossaryDefinitionText", "Definition", "tblDefinitions", "ID"},
};

} // namespace

bool HasStoredCorpusIndexes(Database &db)
{
    for (const CorpusIndex &index : kCorpusIndexes) {
        if (!db.tableExists(QString::fromLatin1(index.name), QStringLiteral("main")))
            return false;
    }
    return true;
}

namespace {

QString createCorpusIndex(const CorpusIndex &index, const QString &schema)
{
    // The index reads its text from the content table by content_rowid. detail=none keeps no
    // positions. The schema goes in as %5 because the other four arguments fill %1 to %4.
    return QStringLiteral("DROP TABLE IF EXISTS %5.%1; CREATE VIRTUAL TABLE %5.%1 USING "
                          "fts5(%2, content='%3', content_rowid='%4', tokenize='trigram', "
                          "detail=none);")
        .arg(QString::fromLatin1(index.name), QString::fromLatin1(index.columns),
             QString::fromLatin1(index.table), QString::fromLatin1(index.rowid), schema);
}

// The tables in which FTS5 keeps an index of the kind above.
const char *const kShadowTables[] = {"_data", "_idx", "_docsize", "_config"};

// The rows of one shadow table.
struct ShadowTable
{
    // The full shadow table name: the index name followed by the suffix.
    QString name;
    std::vector<QVariantList> rows;
};

// Makes the trigram index of the section bodies, the largest of the corpus indexes, in a
// database of its own in memory from a copy of the rows, and gives back the rows of its shadow
// tables. It needs no connection of the import, so it runs on a thread of its own while the
// import makes the best matches.
std::optional<std::vector<ShadowTable>>
buildSectionTextIndex(const std::vector<std::pair<qint64, QByteArray>> &sections, QString *error)
{
    // Uses the same table and index names and columns as main, so the shadow rows made here fit
    // the index StoreSearchIndexes creates there.
    const CorpusIndex &index = kCorpusIndexes[0];
    Database db;
    // The in-memory table has only the rowid and body columns. BEGIN puts all the inserts into one
    // transaction, which the COMMIT below ends.
    if (!db.open(QStringLiteral(":memory:"), Database::Mode::Create) ||
        !db.exec(QStringLiteral("CREATE TABLE %1 (%2 INTEGER PRIMARY KEY, %3 TEXT); BEGIN;")
                     .arg(QString::fromLatin1(index.table), QString::fromLatin1(index.rowid),
                          QString::fromLatin1(index.columns)))) {
        fail(db, error);
        return std::nullopt;
    }
    Statement insert(
        db, QStringLiteral("INSERT INTO %1 VALUES (?, ?)").arg(QString::fromLatin1(index.table)));
    for (const auto &[row, body] : sections) {
        insert.reset();
        insert.bind(1, row);
        // A null body stays null; any other body is bound as text from its bytes.
        if (body.isNull())
            insert.bindNull(2);
        else
            insert.bindText(2, body);
        if (!insert.exec()) {
            *error = insert.error();
            return std::nullopt;
        }
    }
    // The 'rebuild' command fills the index from its content table, here the in-memory copy.
    if (!db.exec(createCorpusIndex(index, QStringLiteral("main")) +
                 QStringLiteral("INSERT INTO %1(%1) VALUES('rebuild'); COMMIT;")
                     .arg(QString::fromLatin1(index.name)))) {
        fail(db, error);
        return std::nullopt;
    }
    std::vector<ShadowTable> tables;
    for (const char *suffix : kShadowTables) {
        ShadowTable table{QString::fromLatin1(index.name) + QLatin1String(suffix), {}};
        // A shadow table that FTS5 did not create for this index is skipped.
        if (!db.tableExists(table.name))
            continue;
        Statement rows(db, QStringLiteral("SELECT * FROM %1").arg(table.name));
        while (rows.next()) {
            QVariantList values;
            for (int column = 0; column < rows.columnCount(); ++column)
                values << rows.value(column);
            table.rows.push_back(std::move(values));
        }
        if (!rows.isValid() || rows.hasError()) {
            *error = rows.error();
            return std::nullopt;
        }
        tables.push_back(std::move(table));
    }
    return tables;
}

// Puts the shadow rows made elsewhere in place of those of the index just created in main.
bool storeShadowTables(Database &db, const std::vector<ShadowTable> &tables, QString *error)
{
    for (const ShadowTable &table : tables) {
        // Removes the rows FTS5 wrote when the empty index was created in main before inserting
        // the copies. The column count comes from the first row.
        if (!db.exec(QStringLiteral("DELETE FROM main.%1").arg(table.name)))
            return fail(db, error);
        if (table.rows.empty())
            continue;
        QStringList marks;
        for (qsizetype i = 0; i < table.rows.front().size(); ++i)
            marks << QStringLiteral("?");
        Statement insert(db, QStringLiteral("INSERT INTO main.%1 VALUES (%2)")
                                 .arg(table.name, marks.join(QLatin1Char(','))));
        for (const QVariantList &row : table.rows) {
            insert.reset();
            for (qsizetype column = 0; column < row.size(); ++column)
                insert.bind(int(column) + 1, row.at(column));
            if (!insert.exec()) {
                *error = insert.error();
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool StoreCorpusIndexes(Database &db, QString *error)
{
    // Creates and rebuilds all five indexes on this thread in a single exec, as the serial
    // alternative to StoreSearchIndexes.
    QString sql;
    for (const CorpusIndex &index : kCorpusIndexes) {
        sql += createCorpusIndex(index, QStringLiteral("main")) +
               QStringLiteral("INSERT INTO main.%1(%1) VALUES('rebuild');")
                   .arg(QString::fromLatin1(index.name));
    }
    return db.exec(sql) || fail(db, error);
}

bool StoreSearchIndexes(Database &db, QString *error)
{
    // The section bodies go to a thread of their own; the rest is made here meanwhile.
    std::vector<std::pair<qint64, QByteArray>> sections;
    {
        // The bodies are read here on the import's connection, because the thread works only on
        // its in-memory database. Each body is taken as raw bytes, and null stays null.
        const CorpusIndex &index = kCorpusIndexes[0];
        Statement rows(db, QStringLiteral("SELECT %1, %2 FROM main.%3")
                               .arg(QString::fromLatin1(index.rowid),
                                    QString::fromLatin1(index.columns),
                                    QString::fromLatin1(index.table)));
        while (rows.next())
            sections.emplace_back(rows.integer(0), rows.isNull(1) ? QByteArray() : rows.blob(1));
        if (!rows.isValid() || rows.hasError()) {
            *error = rows.error();
            return false;
        }
    }
    QString sectionError;
    std::optional<std::vector<ShadowTable>> sectionIndex;
    // Captures by reference. sectionIndex and sectionError are read only after join.
    std::thread sectionBuild(
        [&] { sectionIndex = buildSectionTextIndex(sections, &sectionError); });
    QString sql;
    for (const CorpusIndex &index : kCorpusIndexes) {
        sql += createCorpusIndex(index, QStringLiteral("main"));
        // The section index is created empty here and not rebuilt; its contents come from the
        // thread's shadow rows.
        if (&index != &kCorpusIndexes[0])
            sql += QStringLiteral("INSERT INTO main.%1(%1) VALUES('rebuild');")
                       .arg(QString::fromLatin1(index.name));
    }
    // join runs before any return, even after a failure here, because destroying a joinable
    // std::thread terminates the program.
    const bool made = StoreBestMatchesIndex(db, error) && (db.exec(sql) || fail(db, error));
    sectionBuild.join();
    if (!made)
        return false;
    // Checked only after this thread's own work has succeeded, so that error takes precedence.
    if (!sectionIndex) {
        *error = sectionError;
        return false;
    }
    return storeShadowTables(db, *sectionIndex, error);
}

bool StoreBestMatchesIndex(Database &db, QString *error)
{
    // Drops and recreates the index and its two companion tables in main. Filling with schema main
    // also rewrites CitedBy.
    if (!db.exec(QStringLiteral("DROP TABLE IF EXISTS main.BestMatchesIndex; CREATE VIRTUAL "
                                "TABLE main.BestMatchesIndex USING fts5(%1);%2")
                     .arg(bestMatchesColumns(), createVocabulary(QStringLiteral("main")))))
        return fail(db, error);
    return fillBestMatches(db, QStringLiteral("main"), error);
}

} // namespace kestrix
