/*
 * Checks the per-user store's file before it is read and, when it is too large or not plain text,
 * renames it aside with a timestamp suffix. unreadableBecause tests the size first, without
 * opening the file, then reads at most maxBytes and looks for a UTF-16 byte-order mark or any NUL
 * byte. SetAsideUnreadableStore returns an empty text for an absent or usable file, otherwise the
 * message for the user.
 */
#include "user_store_check.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace kestrix {

namespace {

// Why the file cannot be read as it is; empty when it can.
QString unreadableBecause(QFile &file, qint64 maxBytes)
{
    if (file.size() > maxBytes) {
        return QStringLiteral("it holds %1 KB, more than the %2 KB Kestrix reads")
            .arg(file.size() / 1024)
            .arg(maxBytes / 1024);
    }
    // A file that cannot be opened gets no reason, so it is left where it is.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.read(maxBytes);
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || bytes.contains('\0'))
        return QStringLiteral("it is not text Kestrix can read (UTF-16 or binary)");
    return {};
}

} // namespace

QString SetAsideUnreadableStore(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return {};
    const QString why = unreadableBecause(file, maxBytes);
    file.close();
    if (why.isEmpty())
        return {};
    const QString aside =
        path + QStringLiteral(".set-aside-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd'T'hhmmss"));
    // When the rename fails the file stays in place, yet a message is still returned so the user
    // learns why it was not used.
    if (!QFile::rename(path, aside)) {
        return QStringLiteral("The settings file %1 could not be used: %2. It could not be "
                              "moved aside either; Kestrix starts with it as it is.")
            .arg(path, why);
    }
    return QStringLiteral("The settings file %1 could not be used: %2. It was kept whole as %3, "
                          "and Kestrix starts with its default settings and no bookmarks.")
        .arg(path, why, aside);
}

} // namespace kestrix
