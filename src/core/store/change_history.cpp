#include "change_history.h"

#include "database.h"

namespace kestrix {

namespace {

const QString kTable = QStringLiteral("ChangeHistory");

} // namespace

bool AppendChangeHistory(Database &db, const std::vector<HistoryEntry> &entries)
{
    if (!db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (ID INTEGER PRIMARY KEY, "
                                "Corpus INTEGER, Citation TEXT COLLATE NOCASE, "
                                "Title TEXT COLLATE NOCASE, Change INTEGER, OldText TEXT, "
                                "Edition TEXT, ReplacedBy TEXT); "
                                "CREATE INDEX IF NOT EXISTS %1Citation ON %1 (Citation, Corpus);")
                     .arg(kTable)))
        return false;
    Statement insert(db,
                     QStringLiteral("INSERT INTO %1 (Corpus, Citation, Title, Change, "
                                    "OldText, Edition, ReplacedBy) VALUES (?, ?, ?, ?, ?, ?, ?)")
                         .arg(kTable));
    for (const HistoryEntry &entry : entries) {
        insert.reset();
        insert.bind(1, entry.corpus);
        insert.bind(2, entry.citation);
        insert.bind(3, entry.title);
        insert.bind(4, entry.change);
        insert.bind(5, entry.oldText);
        insert.bind(6, entry.edition);
        insert.bind(7, entry.replacedBy);
        if (!insert.exec())
            return false;
    }
    return true;
}

std::vector<HistoryEntry> ReadChangeHistory(Database &db, int corpus, const QString &citation)
{
    std::vector<HistoryEntry> entries;
    if (!db.tableExists(kTable))
        return entries;
    Statement q(db, QStringLiteral("SELECT ID, Corpus, Citation, Title, Change, Edition, "
                                   "ReplacedBy FROM %1 WHERE Citation = ? AND Corpus = ? "
                                   "ORDER BY ID")
                        .arg(kTable));
    q.bind(1, citation);
    q.bind(2, corpus);
    while (q.next()) {
        entries.push_back({q.integer(0), int(q.integer(1)), q.text(2), q.text(3), int(q.integer(4)),
                           QString(), q.text(5), q.text(6)});
    }
    return entries;
}

std::optional<HistoryEntry> ReadHistoryEntry(Database &db, qint64 id)
{
    if (!db.tableExists(kTable))
        return std::nullopt;
    Statement q(db, QStringLiteral("SELECT ID, Corpus, Citation, Title, Change, OldText, "
                                   "Edition, ReplacedBy FROM %1 WHERE ID = ?")
                        .arg(kTable));
    q.bind(1, id);
    if (!q.next())
        return std::nullopt;
    return HistoryEntry{q.integer(0),      int(q.integer(1)), q.text(2), q.text(3),
                        int(q.integer(4)), q.text(5),         q.text(6), q.text(7)};
}

} // namespace kestrix
