#include "bookmark_list.h"

#include "options/settings_store.h"

#include <QFile>
#include <QSettings>

#include <algorithm>
#include <utility>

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

// The text of a stored entry. An unquoted comma makes the settings file read a value as a list
// of texts; the entry is that text as written.
QString lineOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

// Why the settings file cannot be read as the text file it should be, or nothing when it can:
// a file in UTF-16 (or with zero bytes) reads as junk keys, and writing it back would turn
// every entry into junk.
std::optional<QString> unreadableStore(const QSettings &store)
{
    if (store.status() == QSettings::FormatError)
        return QStringLiteral("it is not in the settings format");
    QFile file(store.fileName());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt; // not made yet
    const QByteArray head = file.read(4096);
    if (head.startsWith("\xff\xfe") || head.startsWith("\xfe\xff") || head.contains('\0'))
        return QStringLiteral("it is not a UTF-8 text file (UTF-16, perhaps)");
    return std::nullopt;
}

} // namespace

BookmarkList::BookmarkList(QSettings &store) : m_store(store)
{
    if (const std::optional<QString> why = unreadableStore(m_store)) {
        m_writable = false;
        m_problem = QStringLiteral("The bookmarks in \"%1\" could not be read: %2. They are "
                                   "not saved to it, so that it is not overwritten.")
                        .arg(m_store.fileName(), *why);
        return;
    }
    // The entries present, in the order of their numbers; the stored count is not trusted (it
    // may be missing, junk or far larger than the file).
    m_store.beginGroup(arrayName());
    std::vector<std::pair<qint64, QString>> entries;
    for (const QString &group : m_store.childGroups()) {
        bool ok = false;
        const qint64 number = group.toLongLong(&ok);
        if (ok && number >= 1)
            entries.emplace_back(number, group);
    }
    std::sort(entries.begin(), entries.end());
    const QString page = QLatin1Char('/') + QLatin1String(SettingKeys::kBookmarkPage);
    for (const auto &[number, group] : entries) {
        const QVariant value = m_store.value(group + page);
        if (!value.isValid())
            continue;
        m_values << value;
        if (m_lines.size() < kMaxBookmarks)
            m_lines << lineOf(value);
    }
    m_store.endGroup();
    if (m_values.size() > kMaxBookmarks)
        m_problem = QStringLiteral("\"%1\" holds %2 bookmarks; the first %3 are shown. The "
                                   "others are kept in the file as they are.")
                        .arg(m_store.fileName())
                        .arg(m_values.size())
                        .arg(kMaxBookmarks);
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
    if (m_lines.size() >= kMaxBookmarks)
        return false;
    m_lines << reference.toText();
    m_values.insert(m_lines.size() - 1, m_lines.constLast());
    store();
    return true;
}

bool BookmarkList::remove(int index)
{
    if (index < 0 || index >= size())
        return false;
    m_lines.removeAt(index);
    m_values.removeAt(index);
    store();
    return true;
}

void BookmarkList::store()
{
    if (!m_writable)
        return;
    // Every entry goes back as it was read, the ones past the bound and the unreadable ones too.
    m_store.remove(arrayName());
    m_store.beginWriteArray(arrayName(), static_cast<int>(m_values.size()));
    for (int i = 0; i < m_values.size(); ++i) {
        m_store.setArrayIndex(i);
        m_store.setValue(QLatin1String(SettingKeys::kBookmarkPage), m_values[i]);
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
