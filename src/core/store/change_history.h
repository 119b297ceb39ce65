#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace kestrix {

class Database;

// The old texts of what each update changed or removed, kept across updates (the record of the
// last update alone is replaced by every update). Each entry is one edition of one item: the
// text it had before an update replaced or removed it.
struct HistoryEntry
{
    // The entry's number, for a link to it.
    qint64 id = 0;
    // The corpus and kind of change as the update's record numbers them (FAR 0; changed 1,
    // removed 2).
    int corpus = 0;
    QString citation;
    QString title;
    int change = 0;
    // The item's text before the update, read only with ReadHistoryEntry.
    QString oldText;
    // The data version of the content the old text belongs to.
    QString edition;
    // The data version of the update that replaced or removed it.
    QString replacedBy;
};

inline constexpr int kHistoryFarCorpus = 0;
inline constexpr int kHistoryAimCorpus = 1;
inline constexpr int kHistoryRemoved = 2;

// Appends the entries (their ids are ignored), creating the table and its index of citations
// when missing. Runs inside the caller's transaction.
bool AppendChangeHistory(Database &db, const std::vector<HistoryEntry> &entries);

// The editions of one item, oldest first, without their texts (one indexed query); nothing for
// an item no update changed or a database without the table.
std::vector<HistoryEntry> ReadChangeHistory(Database &db, int corpus, const QString &citation);

// One edition with its text.
std::optional<HistoryEntry> ReadHistoryEntry(Database &db, qint64 id);

} // namespace kestrix
