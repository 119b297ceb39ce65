#include "bookmark_list.h"

#include "options/settings_store.h"

#include <QSettings>

namespace kestrix {

namespace {

QString arrayName()
{
    return QLatin1String(SettingKeys::kAppName) + QLatin1Char('/') +
           QLatin1String(SettingKeys::kBookmarksSection);
}

// The citation a reader knows the page by: "§ 91.103", "AIM 4-1-20", "SFAR No. 73 (Part 61)",
// or the term itself for the glossaries, whose label only names the glossary.
QString citationOf(const PageReference &reference)
{
    return reference.label.startsWith(reference.query) ? reference.label : reference.query;
}

} // namespace

BookmarkList::BookmarkList(QSettings &store) : m_store(store)
{
    const int count = m_store.beginReadArray(arrayName());
    for (int i = 0; i < count; ++i) {
        m_store.setArrayIndex(i);
        const QString line = m_store.value(QLatin1String(SettingKeys::kBookmarkPage)).toString();
        if (!line.isEmpty())
            m_lines << line;
    }
    m_store.endArray();
}

PageReference BookmarkList::at(int index) const
{
    return PageReference::fromText(m_lines.value(index));
}

int BookmarkList::indexOf(const PageReference &reference) const
{
    if (reference.isNull())
        return -1;
    return static_cast<int>(m_lines.indexOf(reference.toText()));
}

bool BookmarkList::add(const PageReference &reference)
{
    if (reference.isNull() || contains(reference))
        return false;
    m_lines << reference.toText();
    store();
    return true;
}

bool BookmarkList::remove(int index)
{
    if (index < 0 || index >= size())
        return false;
    m_lines.removeAt(index);
    store();
    return true;
}

void BookmarkList::store()
{
    m_store.remove(arrayName());
    m_store.beginWriteArray(arrayName(), static_cast<int>(m_lines.size()));
    for (int i = 0; i < m_lines.size(); ++i) {
        m_store.setArrayIndex(i);
        m_store.setValue(QLatin1String(SettingKeys::kBookmarkPage), m_lines[i]);
    }
    m_store.endArray();
    m_store.sync();
}

std::vector<ResolvedBookmark> BookmarkList::resolve(Database &db) const
{
    std::vector<ResolvedBookmark> bookmarks;
    bookmarks.reserve(m_lines.size());
    for (const QString &line : m_lines) {
        ResolvedBookmark bookmark;
        bookmark.reference = PageReference::fromText(line);
        if (bookmark.reference.isNull()) {
            bookmark.caption = QStringLiteral("Unreadable bookmark");
        } else {
            bookmark.target = FindReference(db, bookmark.reference);
            bookmark.caption = BookmarkCaption(bookmark.reference, bookmark.target);
        }
        bookmarks.push_back(std::move(bookmark));
    }
    return bookmarks;
}

QString BookmarkCaption(const PageReference &reference, const std::optional<GotoTarget> &target)
{
    const QString citation = citationOf(reference);
    if (!target)
        return citation + QStringLiteral(" (removed by an update)");
    QString caption = citation;
    if (!target->title.isEmpty() && target->title.compare(citation, Qt::CaseInsensitive) != 0)
        caption += QLatin1Char(' ') + target->title;
    // A glossary term may stand in several glossaries and in the PCG.
    if (citation == reference.query && reference.label != reference.query &&
        reference.label != u"PCG")
        caption += QStringLiteral(" (") + reference.label + QLatin1Char(')');
    return caption;
}

} // namespace kestrix
