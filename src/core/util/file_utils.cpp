#include "file_utils.h"

#include "encoding.h"
#include "text_utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

namespace kestrix {

namespace {
bool endsWithSeparator(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'));
}
} // namespace

bool FileExists(const QString &path)
{
    if (path.isEmpty() || path.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0)
        return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

bool DirExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    return QFileInfo(path).isDir();
}

bool MakeDirPath(const QString &path)
{
    // A drive root or shorter is never created.
    if (path.size() <= 3)
        return false;
    QDir().mkpath(path);
    return DirExists(StripTrailingBackslash(path));
}

bool SyncFolderToDisk(const QString &folder)
{
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
#ifdef __linux__
    const bool synced = ::syncfs(fd) == 0;
#else
    ::sync();
    const bool synced = true;
#endif
    ::close(fd);
    return synced;
}

QString StripTrailingBackslash(const QString &path)
{
    if (endsWithSeparator(path) && path.size() > 1)
        return path.left(path.size() - 1);
    return path;
}

QString AppDataFolder()
{
    return StripTrailingBackslash(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

QString ReadTextFile(const QString &path)
{
    if (!FileExists(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = BytesToText(file.readAll());
    QString result;
    for (const QString &line : text.split(QLatin1String("\r\n"))) {
        if (!TrimBlanks(line).isEmpty())
            AppendWithSeparator(result, line, QStringLiteral("\r\n"));
    }
    return result;
}

QString DetectTextEncoding(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("ANSI");
    const QByteArray head = file.read(2);
    if (head.size() < 2)
        return QStringLiteral("ANSI");
    const auto b0 = static_cast<unsigned char>(head[0]);
    const auto b1 = static_cast<unsigned char>(head[1]);
    if (b0 == 0xFF && b1 == 0xFE)
        return QStringLiteral("Unicode");
    if (b0 == 0xFE && b1 == 0xFF)
        return QStringLiteral("Unicode Big-Endian");
    if (b0 == 0xEF && b1 == 0xBB)
        return QStringLiteral("UTF-8");
    return QStringLiteral("ANSI");
}

} // namespace kestrix
