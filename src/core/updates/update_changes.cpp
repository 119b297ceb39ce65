/*
 * Records what an update changed in the FAR, AIM, PCG and glossary content and reads it back for
 * display. SnapshotContent reads every item of these corpora into one map keyed by corpus and
 * citation, each with its title, page key, reading order and text. RecordUpdateChanges takes a
 * fresh snapshot, compares it with an earlier one, appends the old texts to the history kept
 * across updates, then empties and refills three tables with the ordered list of changes, the old
 * and new texts and the first-data-set flag. Those tables describe only the last update, while the
 * history grows; the read, lookup and notice functions work from them.
 */
#include "update_changes.h"

#include "data_date.h"
#include "far_import.h"
#include "store/change_history.h"
#include "store/content_database.h"
#include "store/database.h"
#include "word_diff.h"

#include <algorithm>

namespace kestrix {

namespace {

// The list of changes of the last update, one row each, read back in ID order.
const QString kTable = QStringLiteral("UpdateChanges");
// The texts of changed and removed items, and whether the update was a first data set.
const QString kTextTable = QStringLiteral("UpdateChangeTexts");
// Name/value facts about the last update; only FirstDataSet is written here.
const QString kInfoTable = QStringLiteral("UpdateChangesInfo");

// A change is a change of the words a reader sees: texts that differ only in their blanks, line
// ends or markup are the same, so that a source written out anew changes nothing. The words are
// split only for texts that differ at all, which most items of an update do not.
bool sameWords(const QString &a, const QString &b)
{
    // Equal strings skip the word split.
    return a == b || ReaderWords(a) == ReaderWords(b);
}

// Adds an item; items of the same citation (a glossary term defined twice by one source, a
// section number printed twice) count as one whose text is all of theirs.
void addItem(ContentSnapshot &snapshot, ChangedCorpus corpus, const QString &citation,
             const QString &title, const QString &key, const QString &text)
{
    // order is the map size before insertion, a running number across all corpora read into this
    // snapshot; a repeated citation keeps its first title, page key and order and appends its text
    // after a line break.
    auto [it, inserted] = snapshot.items.try_emplace(
        {corpus, citation}, ContentSnapshot::Item{title, key, int(snapshot.items.size()), text});
    if (!inserted)
        it->second.text += QLatin1Char('\n') + text;
}

// number, when given, reads that section alone.
void snapshotFar(Database &db, ContentSnapshot &snapshot, const QString &number = QString())
{
    // A section's amendment citation counts as the last line of its text, as sources that keep
    // it in the text (the Markdown of 2021) print it.
    const QString citation = db.tableExists(SectionAmendmentTable())
                                 ? QStringLiteral("(SELECT Citation FROM %1 WHERE SectionID = "
                                                  "[Section].PID)")
                                       .arg(SectionAmendmentTable())
                                 : QStringLiteral("NULL");
    // Without the amendment table the subquery becomes NULL, so column 4 is empty and nothing is
    // appended. Only downloaded sections are read, by PID; with a number, only those whose trimmed
    // number equals it.
    Statement q(db,
                QStringLiteral("SELECT PID, [Section], Description, Body, %1 FROM [Section] "
                               "WHERE Downloaded = true%2 ORDER BY PID")
                    .arg(citation, number.isEmpty() ? QString()
                                                    : QStringLiteral(" AND TRIM([Section]) = ?")));
    if (!number.isEmpty())
        q.bind(1, number);
    while (q.next()) {
        QString body = q.text(3);
        // The amendment citation follows the body after CRLF.
        if (!q.text(4).isEmpty())
            body += QStringLiteral("\r\n") + q.text(4);
        // Citation is "§ " plus the trimmed number, e.g. "§ 91.103"; the text begins with the
        // untrimmed description, so a changed heading counts as a change.
        addItem(snapshot, ChangedCorpus::Far, QStringLiteral("§ ") + q.text(1).trimmed(),
                q.text(2).trimmed(), QLatin1Char('S') + EncodeKeyNumber(q.integer(0)),
                q.text(2) + QLatin1Char('\n') + body);
    }
}

void snapshotAim(Database &db, ContentSnapshot &snapshot)
{
    // Citation "AIM chapter-section-subsection" from the three numbers, e.g. "AIM 5-1-3"; the text
    // is the description, then the paragraph text.
    Statement q(
        db, QStringLiteral("SELECT t.AIMDataID, c.ChapterNumber, s.SectionNumber, t.SubSectionID, "
                           "t.Description, t.theText FROM AIM_TEXT t "
                           "JOIN AIM_SECTIONS s ON s.AIMSectionID = t.AIMSectionID "
                           "JOIN AIM_CONTENTS c ON c.ContentsID = s.ContentsID "
                           "ORDER BY c.ChapterNumber, s.SectionNumber, t.SubSectionID"));
    while (q.next()) {
        addItem(
            snapshot, ChangedCorpus::Aim,
            QStringLiteral("AIM %1-%2-%3").arg(q.integer(1)).arg(q.integer(2)).arg(q.integer(3)),
            q.text(4).trimmed(), QStringLiteral("AIMSSC") + QString::number(q.integer(0)),
            q.text(4) + QLatin1Char('\n') + q.text(5));
    }
}

void snapshotPcg(Database &db, ContentSnapshot &snapshot)
{
    // The trimmed term is the citation, so rows with the same term merge into one item; definition
    // and the three reference columns form its text, one per line.
    Statement q(db, QStringLiteral("SELECT PCGTermIDm, Term, Definition, ReferToEtc1, "
                                   "ReferToEtc2, ReferToEtc3 FROM PCG ORDER BY Term"));
    while (q.next()) {
        addItem(snapshot, ChangedCorpus::Pcg, q.text(1).trimmed(), QString(),
                QStringLiteral("PCGITE") + QString::number(q.integer(0)),
                QStringList{q.text(2), q.text(3), q.text(4), q.text(5)}.join(QLatin1Char('\n')));
    }
}

void snapshotGlossaries(Database &db, ContentSnapshot &snapshot)
{
    // One row per definition of a term by a source, cited "Source: Term". Ordering by definition
    // gives merged texts of a term defined twice the same order in every snapshot.
    Statement q(db,
                QStringLiteral("SELECT t.ID, t.Term, s.ID, s.Source, d.Definition FROM tblTerms t "
                               "JOIN tblTermsDefinitions td ON td.TermID = t.ID "
                               "JOIN tblDefinitions d ON d.ID = td.DefinitionID "
                               "JOIN tblDefSources s ON s.ID = d.SourceID "
                               "ORDER BY s.Source, t.Term, d.Definition"));
    while (q.next()) {
        addItem(snapshot, ChangedCorpus::Glossaries,
                q.text(3).trimmed() + QStringLiteral(": ") + q.text(1).trimmed(), QString(),
                QStringLiteral("DEFITE%1-%2").arg(q.integer(2)).arg(q.integer(0)), q.text(4));
    }
}

// Appends the old text of every changed and removed item to the history kept across updates.
// Old texts only: the current text is always in the content, and a first data set replaces
// nothing.
bool recordHistory(Database &db, const ContentSnapshot &before,
                   const std::vector<UpdateChange> &changes, const QString &edition,
                   const QString &stamp)
{
    // The history stores corpus and change kind as plain integers, so the enum values must equal
    // its constants.
    static_assert(int(ChangedCorpus::Far) == kHistoryFarCorpus &&
                  int(ChangedCorpus::Aim) == kHistoryAimCorpus &&
                  int(ChangeKind::Removed) == kHistoryRemoved);
    std::vector<HistoryEntry> entries;
    for (const UpdateChange &change : changes) {
        // A new item had no old text to keep.
        if (change.kind == ChangeKind::New)
            continue;
        const auto old = before.items.find({change.corpus, change.citation});
        if (old == before.items.end())
            continue;
        entries.push_back({0, int(change.corpus), change.citation, old->second.title,
                           int(change.kind), old->second.text, edition.trimmed(), stamp.trimmed()});
    }
    // The table is made by the first update that replaces anything, so that a database without
    // it has no history rather than an empty one.
    return entries.empty() || AppendChangeHistory(db, entries);
}

// Clamps a stored value into the enum's range: above Glossaries becomes Glossaries, negative
// becomes value 0.
ChangedCorpus corpusOf(qint64 value)
{
    return ChangedCorpus(std::clamp<qint64>(value, 0, qint64(ChangedCorpus::Glossaries)));
}

} // namespace

QString ChangedCorpusName(ChangedCorpus corpus)
{
    switch (corpus) {
    case ChangedCorpus::Far:
        return QStringLiteral("Federal Aviation Regulations (FAR)");
    case ChangedCorpus::Aim:
        return QStringLiteral("Aeronautical Information Manual (AIM)");
    case ChangedCorpus::Pcg:
        return QStringLiteral("Pilot/Controller Glossary (PCG)");
    case ChangedCorpus::Glossaries:
        return QStringLiteral("Glossaries");
    }
    // A value outside the named cases gives an empty string.
    return {};
}

QString ChangeKindText(ChangeKind kind)
{
    switch (kind) {
    case ChangeKind::New:
        return QStringLiteral("new");
    case ChangeKind::Changed:
        return QStringLiteral("changed");
    case ChangeKind::Removed:
        return QStringLiteral("removed");
    }
    return {};
}

std::array<int, 3> CountChanges(const std::vector<UpdateChange> &changes, ChangedCorpus corpus)
{
    // Indexed by ChangeKind value, so the kinds must be 0, 1 and 2; ReadUpdateChanges clamps
    // stored kinds to that range.
    std::array<int, 3> counts{0, 0, 0};
    for (const UpdateChange &change : changes) {
        if (change.corpus == corpus)
            ++counts[std::size_t(change.kind)];
    }
    return counts;
}

ContentSnapshot SnapshotContent(Database &db)
{
    // Corpora are read in this order, so item orders continue from one corpus into the next.
    ContentSnapshot snapshot;
    snapshotFar(db, snapshot);
    snapshotAim(db, snapshot);
    snapshotPcg(db, snapshot);
    snapshotGlossaries(db, snapshot);
    return snapshot;
}

std::vector<UpdateChange> CompareContent(const ContentSnapshot &before, const ContentSnapshot &now)
{
    struct Ordered
    {
        UpdateChange change;
        int order;
    };
    std::vector<Ordered> list;
    for (const auto &[id, item] : now.items) {
        const auto old = before.items.find(id);
        // New and changed items carry their position in the new snapshot.
        if (old == before.items.end())
            list.push_back(
                {{id.first, id.second, item.title, ChangeKind::New, item.pageKey}, item.order});
        else if (!sameWords(old->second.text, item.text))
            list.push_back(
                {{id.first, id.second, item.title, ChangeKind::Changed, item.pageKey}, item.order});
    }
    // Removed items follow the others of their corpus, in their old order.
    const int removedAfter = int(now.items.size());
    for (const auto &[id, item] : before.items) {
        if (!now.items.count(id))
            list.push_back({{id.first, id.second, item.title, ChangeKind::Removed, QString()},
                            removedAfter + item.order});
    }
    // Sorted by corpus in enum order, then by order; the stable sort keeps equal pairs as listed.
    std::stable_sort(list.begin(), list.end(), [](const Ordered &a, const Ordered &b) {
        return std::pair(a.change.corpus, a.order) < std::pair(b.change.corpus, b.order);
    });
    std::vector<UpdateChange> changes;
    changes.reserve(list.size());
    for (Ordered &entry : list)
        changes.push_back(std::move(entry.change));
    return changes;
}

bool RecordUpdateChanges(Database &db, const ContentSnapshot &before, const QString &edition,
                         const QString &stamp)
{
    const ContentSnapshot now = SnapshotContent(db);
    const std::vector<UpdateChange> changes = CompareContent(before, now);
    // History is appended before the per-update tables are emptied.
    if (!recordHistory(db, before, changes, edition, stamp))
        return false;
    // Both tables are emptied on every update, so they hold the last update alone.
    if (!db.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (Corpus INTEGER, "
                           "Citation TEXT COLLATE NOCASE, OldText TEXT, NewText TEXT); "
                           "DELETE FROM %1; "
                           "CREATE TABLE IF NOT EXISTS %2 (Name TEXT PRIMARY KEY, Value TEXT); "
                           "DELETE FROM %2;")
                .arg(kTextTable, kInfoTable)))
        return false;
    // An empty earlier snapshot marks a first data set, in which every item is New.
    if (before.items.empty() &&
        !db.exec(QStringLiteral("INSERT INTO %1 (Name, Value) VALUES ('FirstDataSet', '1')")
                     .arg(kInfoTable)))
        return false;
    // The old text of every changed and removed item, and the new one of a changed item, kept
    // with the update so that what changed can be shown word by word.
    Statement text(db, QStringLiteral("INSERT INTO %1 (Corpus, Citation, OldText, NewText) "
                                      "VALUES (?, ?, ?, ?)")
                           .arg(kTextTable));
    // A removed item gets an empty new text, having no entry in the current snapshot.
    for (const UpdateChange &change : changes) {
        if (change.kind == ChangeKind::New)
            continue;
        const auto old = before.items.find({change.corpus, change.citation});
        const auto current = now.items.find({change.corpus, change.citation});
        // The prepared statement is reset before each rebinding, so one statement serves every
        // row.
        text.reset();
        text.bind(1, int(change.corpus));
        text.bind(2, change.citation);
        text.bind(3, old == before.items.end() ? QString() : old->second.text);
        text.bind(4, current == now.items.end() ? QString() : current->second.text);
        if (!text.exec())
            return false;
    }
    // ID as INTEGER PRIMARY KEY numbers rows in insertion order, the sorted order from
    // CompareContent, which ReadUpdateChanges reads back.
    if (!db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (ID INTEGER PRIMARY KEY, "
                                "Corpus INTEGER, Citation TEXT COLLATE NOCASE, "
                                "Title TEXT COLLATE NOCASE, Change INTEGER, PageKey TEXT); "
                                "DELETE FROM %1;")
                     .arg(kTable)))
        return false;
    Statement insert(db, QStringLiteral("INSERT INTO %1 (Corpus, Citation, Title, Change, "
                                        "PageKey) VALUES (?, ?, ?, ?, ?)")
                             .arg(kTable));
    for (const UpdateChange &change : changes) {
        insert.reset();
        insert.bind(1, int(change.corpus));
        insert.bind(2, change.citation);
        insert.bind(3, change.title);
        insert.bind(4, int(change.kind));
        insert.bind(5, change.pageKey);
        if (!insert.exec())
            return false;
    }
    return true;
}

std::optional<std::vector<UpdateChange>> ReadUpdateChanges(Database &db)
{
    // No table means no update was recorded; an empty list means one without changes.
    if (!db.tableExists(kTable))
        return std::nullopt;
    Statement q(db, QStringLiteral("SELECT Corpus, Citation, Title, Change, PageKey FROM %1 "
                                   "ORDER BY ID")
                        .arg(kTable));
    std::vector<UpdateChange> changes;
    while (q.next()) {
        // Stored numbers are clamped, so no stored kind can index past CountChanges' three counts.
        changes.push_back({corpusOf(q.integer(0)), q.text(1), q.text(2),
                           ChangeKind(std::clamp<qint64>(q.integer(3), 0, 2)), q.text(4)});
    }
    // A failed query returns nothing rather than a partial list.
    if (!q.isValid() || q.hasError())
        return std::nullopt;
    return changes;
}

QString FirstDataSetSummary(const std::vector<UpdateChange> &changes)
{
    // Counts New items only: 1 FAR section and 2 AIM paragraphs read "1 FAR section, 2 AIM
    // paragraphs".
    const auto count = [&changes](ChangedCorpus corpus, const char *one, const char *many) {
        const int n = CountChanges(changes, corpus)[std::size_t(ChangeKind::New)];
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    return QStringLiteral("First data set: %1, %2, %3, %4")
        .arg(count(ChangedCorpus::Far, "FAR section", "FAR sections"),
             count(ChangedCorpus::Aim, "AIM paragraph", "AIM paragraphs"),
             count(ChangedCorpus::Pcg, "PCG term", "PCG terms"),
             count(ChangedCorpus::Glossaries, "glossary term", "glossary terms"));
}

QString UpdatedNotice(const std::vector<UpdateChange> &changes, bool firstDataSet,
                      const QString &dataDate)
{
    const QString updated = dataDate.isEmpty() ? QStringLiteral("Updated to new data")
                                               : QStringLiteral("Updated to data of ") + dataDate;
    if (firstDataSet)
        return updated + QStringLiteral(". ") + FirstDataSetSummary(changes);
    // Sums all three kinds over the listed corpora, PCG and glossaries together as terms: 2 new
    // and 1 removed FAR, 3 changed AIM, 1 changed PCG give "3 sections, 3 AIM paragraphs, 1 term
    // changed".
    const auto count = [&changes](std::initializer_list<ChangedCorpus> corpora, const char *one,
                                  const char *many) {
        int n = 0;
        for (const ChangedCorpus corpus : corpora) {
            for (const int kind : CountChanges(changes, corpus))
                n += kind;
        }
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    return updated +
           QStringLiteral(": %1, %2, %3 changed")
               .arg(count({ChangedCorpus::Far}, "section", "sections"),
                    count({ChangedCorpus::Aim}, "AIM paragraph", "AIM paragraphs"),
                    count({ChangedCorpus::Pcg, ChangedCorpus::Glossaries}, "term", "terms"));
}

bool LastUpdateWasFirstDataSet(Database &db)
{
    if (!db.tableExists(kInfoTable))
        return false;
    // Only the value "1" counts as a first data set.
    Statement q(db,
                QStringLiteral("SELECT Value FROM %1 WHERE Name = 'FirstDataSet'").arg(kInfoTable));
    return q.next() && q.text(0) == QLatin1String("1");
}

std::optional<ChangedText> ReadChangedText(Database &db, ChangedCorpus corpus,
                                           const QString &citation)
{
    if (!db.tableExists(kTextTable))
        return std::nullopt;
    // Citation is declared COLLATE NOCASE, so the match ignores case; the first matching row is
    // returned.
    Statement q(db, QStringLiteral("SELECT OldText, NewText, Citation, rowid FROM %1 WHERE "
                                   "Corpus = ? AND Citation = ?")
                        .arg(kTextTable));
    q.bind(1, int(corpus));
    q.bind(2, citation);
    if (!q.next())
        return std::nullopt;
    // rowid is returned so the same text can be read again by the other overload.
    return ChangedText{q.text(0), q.text(1), q.text(2), q.integer(3)};
}

std::optional<ChangedText> ReadChangedText(Database &db, qint64 id)
{
    if (!db.tableExists(kTextTable))
        return std::nullopt;
    Statement q(db, QStringLiteral("SELECT OldText, NewText, Citation, rowid FROM %1 WHERE "
                                   "rowid = ?")
                        .arg(kTextTable));
    q.bind(1, id);
    if (!q.next())
        return std::nullopt;
    return ChangedText{q.text(0), q.text(1), q.text(2), q.integer(3)};
}

QString CurrentItemText(Database &db, ChangedCorpus corpus, const QString &citation)
{
    ContentSnapshot snapshot;
    switch (corpus) {
    case ChangedCorpus::Far: {
        // "§ 91.103": that section alone.
        QString number = citation;
        // Removing § and trimming turns "§ 91.103" into "91.103", the form that TRIM([Section]) is
        // compared with.
        number.remove(QChar(0x00A7));
        snapshotFar(db, snapshot, number.trimmed());
        break;
    }
    // These corpora are not read item by item: the whole corpus is read and the item picked out by
    // citation.
    case ChangedCorpus::Aim:
        snapshotAim(db, snapshot);
        break;
    case ChangedCorpus::Pcg:
        snapshotPcg(db, snapshot);
        break;
    case ChangedCorpus::Glossaries:
        snapshotGlossaries(db, snapshot);
        break;
    }
    // The lookup uses the citation as given, so a FAR citation not written as "§ " plus the
    // trimmed number finds nothing.
    const auto item = snapshot.items.find({corpus, citation});
    return item == snapshot.items.end() ? QString() : item->second.text;
}

std::vector<HistoryEntry> FindHistory(Database &db, const QString &citation)
{
    // simplified collapses inner blank runs; "§91.103" becomes "91.103" and is looked up as "§
    // 91.103".
    QString plain = citation.simplified();
    plain.remove(QChar(0x00A7));
    plain = plain.trimmed();
    // A FAR section is kept as "§ 91.103"; the other corpora by their citation or term.
    std::vector<HistoryEntry> entries =
        ReadChangeHistory(db, int(ChangedCorpus::Far), QStringLiteral("§ ") + plain);
    // When FAR has nothing, the other corpora are tried in enum order until one returns entries,
    // with the citation simplified but § kept.
    for (int c = int(ChangedCorpus::Aim); entries.empty() && c <= int(ChangedCorpus::Glossaries);
         ++c)
        entries = ReadChangeHistory(db, c, citation.simplified());
    return entries;
}

QString HistoryDate(const HistoryEntry &entry)
{
    const QString date = DataDate(entry.replacedBy);
    // Falls back to the raw replacedBy text when DataDate gives nothing.
    return date.isEmpty() ? entry.replacedBy : date;
}

QString HistoryChangeText(const HistoryEntry &entry)
{
    return QStringLiteral("%1 by the update of %2")
        .arg(QLatin1String(entry.change == kHistoryRemoved ? "Removed" : "Changed"),
             HistoryDate(entry));
}

std::optional<UpdateChange> FindChange(const std::vector<UpdateChange> &changes,
                                       const QString &citation)
{
    // Compared without §, spaces or case: "§ 91.103", "§91.103" and "91.103" all become "91.103".
    const auto plain = [](QString text) {
        text.remove(QChar(0x00A7));
        text.remove(QLatin1Char(' '));
        return text.toLower();
    };
    const QString wanted = plain(citation);
    for (const UpdateChange &change : changes) {
        // Only changed and removed items match; the first match wins.
        if (change.kind != ChangeKind::New && plain(change.citation) == wanted)
            return change;
    }
    return std::nullopt;
}

} // namespace kestrix
