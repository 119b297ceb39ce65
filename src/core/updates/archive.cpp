/*
 * Unpacks an update archive holding a single file into a folder, and packs one file into a new
 * archive. Before writing anything, UnzipUpdateArchive checks four things: the archive holds
 * exactly one non-directory member, its name stays inside the folder, its declared size is within
 * an absolute bound and a ratio bound, and there is enough free space. It then streams the member
 * through a QSaveFile, so the target is replaced only when every byte has arrived. Failures return
 * an empty path, with the reason in *error when error is not null.
 */
#include "archive.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <memory>

namespace kestrix {

namespace {

struct ZipCloser
{
    // zip_discard closes without writing anything back, which suits an archive opened read-only.
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct ZipFileCloser
{
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool isSafeMemberName(const QString &name)
{
    // Absolute paths in either separator style are refused.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return false;
    // A ':' as second character marks a drive-letter path such as "C:update.db".
    if (name.size() > 1 && name.at(1) == QLatin1Char(':'))
        return false;
    // Backslashes count as separators, so "a\..\b" is refused like "a/../b".
    const QStringList parts =
        QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            return false;
    }
    return true;
}

} // namespace

QString UnzipUpdateArchive(const QString &archivePath, const QString &folder, QString *error)
{
    // An update database packs to a fifth or so of its size; far higher ratios are bombs.
    constexpr qint64 kMaxUnpacked = qint64(2) << 30; // 2 GiB
    // Example: a 10 MB archive may declare at most 1000 MB, and no archive may declare more than 2
    // GiB.
    constexpr qint64 kMaxRatio = 100;
    int code = 0;
    ZipPtr archive(zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &code));
    if (!archive) {
        zip_error_t zipError;
        zip_error_init_with_code(&zipError, code);
        setError(error, QStringLiteral("The archive cannot be opened: %1")
                            .arg(QString::fromUtf8(zip_error_strerror(&zipError))));
        zip_error_fini(&zipError);
        return {};
    }
    // Exactly one file: the update database.
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    zip_stat_t stat;
    zip_stat_init(&stat);
    zip_int64_t memberIndex = -1;
    int files = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t entry;
        zip_stat_init(&entry);
        // Entries whose stat fails and directory entries (names ending in '/') are ignored; the
        // first remaining entry is remembered and the rest only counted.
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &entry) != 0 ||
            QString::fromUtf8(entry.name).endsWith(QLatin1Char('/')))
            continue;
        if (++files == 1) {
            stat = entry;
            memberIndex = i;
        }
    }
    if (files != 1) {
        setError(error, files == 0 ? QStringLiteral("The archive holds no file")
                                   : QStringLiteral("The archive holds %1 files; an update holds "
                                                    "exactly one")
                                         .arg(files));
        return {};
    }
    const QString name = QString::fromUtf8(stat.name);
    if (!isSafeMemberName(name)) {
        setError(error, QStringLiteral("The archive member \"%1\" would be written outside "
                                       "the data folder and was refused")
                            .arg(name));
        return {};
    }
    // The unpacked size, as declared, within bounds before anything is written.
    const qint64 declared = (stat.valid & ZIP_STAT_SIZE) ? static_cast<qint64>(stat.size) : -1;
    const qint64 packed = QFileInfo(archivePath).size();
    // qMax keeps a packed size of 0 from making the ratio bound refuse every member.
    if (declared < 0 || declared > kMaxUnpacked || declared > kMaxRatio * qMax<qint64>(packed, 1)) {
        setError(error, QStringLiteral("The archive member \"%1\" would unpack to %2 bytes from "
                                       "%3; an update is at most %4 bytes and %5 times its archive")
                            .arg(name)
                            .arg(declared)
                            .arg(packed)
                            .arg(kMaxUnpacked)
                            .arg(kMaxRatio));
        return {};
    }
    const QStorageInfo storage(folder);
    // Adds a margin of 16 MiB to the declared size. When the free space cannot be determined, the
    // check is skipped.
    if (storage.isValid() && storage.bytesAvailable() < declared + (qint64(16) << 20)) {
        setError(error, QStringLiteral("There is not enough free disk space to unpack the update: "
                                       "%1 bytes are needed, %2 are free")
                            .arg(declared + (qint64(16) << 20))
                            .arg(storage.bytesAvailable()));
        return {};
    }
    // Only the last path component is kept, so a member "data/update.db" is written as
    // folder/update.db.
    const QString fileName = name.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    const QString target = QDir(folder).filePath(fileName);
    ZipFilePtr member(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(memberIndex), 0));
    if (!member) {
        setError(error, QStringLiteral("The archive member \"%1\" cannot be read: %2")
                            .arg(name, QString::fromUtf8(zip_strerror(archive.get()))));
        return {};
    }
    // QSaveFile writes to a temporary file and replaces target only on commit(), so a failed
    // unpack leaves any older file in place.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        setError(error,
                 QStringLiteral("\"%1\" cannot be written: %2").arg(target, out.errorString()));
        return {};
    }
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    qint64 written = 0;
    zip_int64_t n;
    while ((n = zip_fread(member.get(), buffer.data(), buffer.size())) > 0) {
        written += n;
        // Counting against the declared size stops a member that keeps producing more data than
        // its header states.
        if (written > declared) {
            out.cancelWriting();
            setError(error, QStringLiteral("The archive member \"%1\" holds more than the %2 "
                                           "bytes it declares")
                                .arg(name)
                                .arg(declared));
            return {};
        }
        if (out.write(buffer.constData(), n) != n) {
            const QString why = out.errorString();
            out.cancelWriting();
            setError(error, QStringLiteral("\"%1\" cannot be written (is the disk full?): %2")
                                .arg(target, why));
            return {};
        }
    }
    // n < 0 is a read error. A clean end with fewer bytes than declared also counts as damage.
    if (n < 0 || written != declared) {
        out.cancelWriting();
        setError(error, QStringLiteral("The archive member \"%1\" is damaged: %2")
                            .arg(name, n < 0 ? QString::fromUtf8(zip_file_strerror(member.get()))
                                             : QStringLiteral("it is shorter than it declares")));
        return {};
    }
    if (!out.commit()) {
        setError(error, QStringLiteral("\"%1\" cannot be written (is the disk full?): %2")
                            .arg(target, out.errorString()));
        return {};
    }
    return target;
}

bool CreateSingleMemberArchive(const QString &archivePath, const QString &memberName,
                               const QString &sourcePath, QString *error)
{
    // Any old archive is removed first, since ZIP_EXCL makes zip_open fail on an existing file.
    QFile::remove(archivePath);
    int code = 0;
    zip_t *archive =
        zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!archive) {
        setError(error, QStringLiteral("The archive \"%1\" cannot be created").arg(archivePath));
        return false;
    }
    // Start 0 and length -1 take the whole source file. libzip reads it only when zip_close writes
    // the archive, so the file must stay in place until then.
    zip_source_t *source =
        zip_source_file(archive, QFile::encodeName(sourcePath).constData(), 0, -1);
    if (!source || zip_file_add(archive, memberName.toUtf8().constData(), source,
                                ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        setError(error, QString::fromUtf8(zip_strerror(archive)));
        // After a failed zip_file_add the source still belongs to the caller, so it is freed here.
        if (source)
            zip_source_free(source);
        zip_discard(archive);
        return false;
    }
    if (zip_close(archive) != 0) {
        setError(error, QString::fromUtf8(zip_strerror(archive)));
        zip_discard(archive);
        return false;
    }
    return true;
}

} // namespace kestrix
