#pragma once

#include "store/change_history.h"

#include <QString>

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace kestrix {

class Database;

// The corpora an update changes, in the order they are listed.
enum class ChangedCorpus
{
    Far,
    Aim,
    Pcg,
    Glossaries
};

// The corpus's name as pages and the command line show it.
QString ChangedCorpusName(ChangedCorpus corpus);

enum class ChangeKind
{
    New,
    Changed,
    Removed
};

// "new", "changed" or "removed".
QString ChangeKindText(ChangeKind kind);

// One FAR section, AIM paragraph, PCG term or glossary term that an update added, changed or
// removed. Items are matched by citation ("§ 91.3", "AIM 4-1-20", the term; for glossaries the
// source and the term). A removed item has no page.
struct UpdateChange
{
    ChangedCorpus corpus = ChangedCorpus::Far;
    QString citation;
    QString title;
    ChangeKind kind = ChangeKind::New;
    QString pageKey;
};

// How many items of the corpus are new, changed and removed, indexed by ChangeKind.
std::array<int, 3> CountChanges(const std::vector<UpdateChange> &changes, ChangedCorpus corpus);

// What the content holds before an update: each item's title and a digest of its text, by
// corpus and citation.
struct ContentSnapshot
{
    struct Item
    {
        QString title;
        QString pageKey;
        int order = 0;
        // The text a reader sees of it (its title, then its body), for the word diff.
        QString text;
    };
    std::map<std::pair<ChangedCorpus, QString>, Item> items;
};

// Reads every item of the four corpora. A corpus whose tables are missing counts as empty.
ContentSnapshot SnapshotContent(Database &db);

// The changes from before to the content as it is now.
std::vector<UpdateChange> CompareContent(const ContentSnapshot &before, const ContentSnapshot &now);

// Replaces the recorded changes of the last update with those from before to the content as it
// is now (the table is created when missing), and appends the old text of each changed and
// removed item to the history kept across updates, with edition (the data version of the
// content before) and stamp (the update's). Runs inside the caller's transaction, so the record
// is kept exactly when the update is.
bool RecordUpdateChanges(Database &db, const ContentSnapshot &before, const QString &edition,
                         const QString &stamp);

// The changes the last update recorded, in list order; nothing when no update recorded any
// (a database from before the record was kept).
std::optional<std::vector<UpdateChange>> ReadUpdateChanges(Database &db);

// "First data set: 5631 FAR sections, 1268 AIM paragraphs, 1166 PCG terms, 4120 glossary
// terms": what a first import brought, instead of every item listed as new.
QString FirstDataSetSummary(const std::vector<UpdateChange> &changes);

// "Updated to data of 15 Jan 2021: 12 sections, 3 AIM paragraphs, 5 terms changed": what the run
// after an update says once. Items new, changed and removed all count; a first data set is
// summed up instead. dataDate: "15 Jan 2021", or empty when unknown.
QString UpdatedNotice(const std::vector<UpdateChange> &changes, bool firstDataSet,
                      const QString &dataDate);

// True when the last update was the first data set of an empty database: everything is new,
// and nothing is worth listing item by item.
bool LastUpdateWasFirstDataSet(Database &db);

// The text of a changed or removed item before the last update, and after it (empty for a
// removed item), as the update recorded them; nothing when the item did not change.
struct ChangedText
{
    QString before;
    QString after;
    QString citation;
    // The record's number, for a link to it.
    qint64 id = 0;
};
std::optional<ChangedText> ReadChangedText(Database &db, ChangedCorpus corpus,
                                           const QString &citation);
// The same by the record's number.
std::optional<ChangedText> ReadChangedText(Database &db, qint64 id);

// The item's text as the content holds it now, in the form the history keeps its old texts;
// empty when the content no longer holds it.
QString CurrentItemText(Database &db, ChangedCorpus corpus, const QString &citation);

// The editions the history keeps of the item the citation names, oldest first: a FAR section
// as "91.103" or "§ 91.103", an AIM paragraph, PCG or glossary term as the last update's list
// names it.
std::vector<HistoryEntry> FindHistory(Database &db, const QString &citation);

// "15 Jan 2021": the date of the update that replaced an edition of an item (its data version as
// stored when it is no date).
QString HistoryDate(const HistoryEntry &entry);

// "Changed by the update of 15 Jan 2021" or "Removed by the update of 15 Jan 2021".
QString HistoryChangeText(const HistoryEntry &entry);

// The item the citation names among the last update's changed and removed items, matched without
// regard to letter case, "§" and blanks ("91.103" finds "§ 91.103").
std::optional<UpdateChange> FindChange(const std::vector<UpdateChange> &changes,
                                       const QString &citation);

} // namespace kestrix
