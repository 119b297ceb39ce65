#include "page_display.h"

#include "util/file_utils.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QUrl>

namespace kestrix {

namespace {
QString g_pageFolder;
} // namespace

QString PageFolder()
{
    return g_pageFolder;
}

void SetPageFolder(const QString &folder)
{
    g_pageFolder = StripTrailingBackslash(folder);
}

QString PageFilePath(const QString &name)
{
    return g_pageFolder + QLatin1Char('/') + name;
}

QString PageFolderUrl(const QString &name)
{
    return QUrl::fromLocalFile(PageFilePath(name)).toString(QUrl::FullyEncoded);
}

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
        return address + QStringLiteral("?search=1");
    return address.left(hash) + QStringLiteral("?search=1") + address.mid(hash);
}

bool FinalisePageFile(const QString &path, const std::function<QString(const QString &)> &highlight)
{
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QByteArray head = file.read(2);
        if (head == QByteArray("\xEF\xBB", 2))
            return true;
    }
    QString text = ReadTextFile(path);
    // UTF-8 punctuation read one byte per character leaves three characters starting with
    // "â€" (as in "â€™"); they become one blank. A real euro sign is left alone.
    static const QString remains = QStringLiteral("\u00E2\u20AC");
    qsizetype p;
    while ((p = text.indexOf(remains)) >= 0)
        text.replace(text.mid(p, 3), QStringLiteral(" "));
    if (!text.contains(QLatin1String("charset=UTF-8")))
        return true;
    if (highlight)
        text = highlight(text);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write("\xEF\xBB\xBF");
    out.write(text.toUtf8());
    return out.commit();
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
