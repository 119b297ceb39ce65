#pragma once

#include "page_reference.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

class QSettings;

namespace kestrix {

class Database;

// A bookmark as this database shows it: where it leads now, or nothing when an update removed
// its page.
struct ResolvedBookmark
{
    // Null for a stored line that cannot be read; it is kept until the user removes it.
    PageReference reference;
    std::optional<GotoTarget> target;
    // "§ 91.103 Preflight action.", "AIM 4-1-20 Transponder Operation", "ABEAM",
    // "§ 91.151 (removed by an update)".
    QString caption;
};

// The pages the user starred, in the order they were starred, kept in the per-user store by
// the way they are cited (PageReference::toText), never by row id or tree key, so that they
// outlive every update. Every change is stored at once.
class BookmarkList
{
public:
    // Reads at most kMaxBookmarks bookmarks, whatever count the store claims; entries past it
    // are kept in the store as they are, and problem() says so.
    explicit BookmarkList(QSettings &store);

    // Each bookmark is looked up in the content at every start, and the tree shows them all:
    // a thousand keeps the start quick and is far more than a reader stars.
    static constexpr int kMaxBookmarks = 1000;

    // What the user should know about the stored bookmarks (more than the bound, or a file that
    // could not be read and is therefore never written); empty when all is well.
    QString problem() const { return m_problem; }

    int size() const { return static_cast<int>(m_lines.size()); }
    // The stored reference; null for a line that cannot be read.
    PageReference at(int index) const;
    // The position of the reference, or -1.
    int indexOf(const PageReference &reference) const;
    bool contains(const PageReference &reference) const { return indexOf(reference) >= 0; }

    // Appends the reference; false (and nothing stored) when it is null, already there, or the
    // list holds kMaxBookmarks.
    bool add(const PageReference &reference);
    // Removes the bookmark at index; false when there is none.
    bool remove(int index);

    // Every bookmark as the database now has it, in order.
    std::vector<ResolvedBookmark> resolve(Database &db) const;

private:
    void store();

    QSettings &m_store;
    // As stored, at most kMaxBookmarks: lines that cannot be read are written back as they
    // came.
    QStringList m_lines;
    // Every stored value, in order, as read: m_lines' entries first, then those past the bound.
    QList<QVariant> m_values;
    bool m_writable = true;
    QString m_problem;
};

// How a bookmark is named in the tree: the citation and the title, or the citation and
// "(removed by an update)" when target is nothing.
QString BookmarkCaption(const PageReference &reference, const std::optional<GotoTarget> &target);

} // namespace kestrix
