#include "page_display.h"

#include "pages/page_writer.h"
#include "util/file_utils.h"

#include <QDir>
#include <QFile>

namespace kestrix {

namespace {

// Marks a page address whose page shows the search term marked.
constexpr char kHighlightMarker[] = "?search=1";

} // namespace

QString ShortenAtWord(const QString &text, int limit)
{
    if (limit >= text.size())
        return text;
    qsizetype end = qMax(0, limit);
    while (end < text.size() && text.at(end) != QLatin1Char(' '))
        ++end;
    QString result = text.left(end);
    if (result.trimmed() != text.trimmed())
        result += QStringLiteral("...");
    return result;
}

QString AddressFilePart(const QString &address)
{
    QString file = address;
    const qsizetype query = file.indexOf(QLatin1Char('?'));
    if (query >= 0)
        file.truncate(query);
    const qsizetype hash = file.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        file.truncate(hash);
    return file;
}

QString AddHighlightMarker(const QString &address)
{
    const qsizetype hash = address.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return address + QLatin1String(kHighlightMarker);
    return address.left(hash) + QLatin1String(kHighlightMarker) + address.mid(hash);
}

bool ShowsHighlightMarker(const QString &address)
{
    return address.contains(QLatin1String(kHighlightMarker), Qt::CaseInsensitive);
}

bool ShowsSearchResults(const QString &address)
{
    return address.contains(QLatin1String("sresult"), Qt::CaseInsensitive);
}

bool FinalisePageFile(const QString &path, const PageHighlighter &highlight)
{
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        if (file.read(2) == QByteArray("\xEF\xBB", 2))
            return true;
    }
    const QString text = ReadTextFile(path);
    if (!text.contains(QLatin1String("charset=UTF-8")))
        return true;
    return WritePageFile(path, FinalisePageText(text, highlight));
}

int DeletePageFiles(const QString &folder)
{
    QDir dir(folder);
    int deleted = 0;
    for (const QString &name : dir.entryList({QStringLiteral("*.html")}, QDir::Files)) {
        if (dir.remove(name))
            ++deleted;
    }
    return deleted;
}

} // namespace kestrix
