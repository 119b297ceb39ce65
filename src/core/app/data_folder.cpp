#include "data_folder.h"

#include "store/content_database.h"
#include "util/file_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace kestrix {

namespace {

const QStringList &relocatedFiles()
{
    static const QStringList files{ContentDatabaseFileName(), QStringLiteral("Settings.ini")};
    return files;
}

const QStringList &relocatedFolders()
{
    static const QStringList folders{QStringLiteral("AIMIMAGES")};
    return folders;
}

// Copies a file through a temporary name, so that the target appears only when whole, a piece at
// a time, adding each piece's size to copied. The copy is the user's to write even when the
// installation's file is read-only.
bool copyWhole(const QString &from, const QString &to, qint64 &copied,
               const std::function<void(qint64)> &progress)
{
    constexpr qint64 kPiece = 1024 * 1024;
    const QString partial = to + QStringLiteral(".part");
    QFile::remove(partial);
    {
        QFile in(from);
        QFile out(partial);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return false;
        while (!in.atEnd()) {
            const QByteArray piece = in.read(kPiece);
            if (piece.isEmpty() || out.write(piece) != piece.size()) {
                out.close();
                QFile::remove(partial);
                return false;
            }
            copied += piece.size();
            if (progress)
                progress(copied);
        }
        if (!out.flush()) {
            out.close();
            QFile::remove(partial);
            return false;
        }
    }
    if (QFileInfo(partial).size() != QFileInfo(from).size() ||
        !QFile::setPermissions(partial, QFile::permissions(partial) | QFile::ReadOwner |
                                            QFile::WriteOwner | QFile::ReadUser |
                                            QFile::WriteUser) ||
        !QFile::rename(partial, to)) {
        QFile::remove(partial);
        return false;
    }
    return true;
}

QStringList plainFiles(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot);
}

} // namespace

RelocationMode ChooseRelocationMode(const ProgramFolderFacts &facts)
{
    return !facts.installation && facts.ownedByUser && facts.writable ? RelocationMode::Move
                                                                      : RelocationMode::Copy;
}

ProgramFolderFacts InspectProgramFolder(const QString &programFolder)
{
    const QFileInfo folder(QDir::cleanPath(programFolder));
    ProgramFolderFacts facts;
    facts.installation = folder.fileName() == QLatin1String("kestrix") &&
                         QFileInfo(folder.path()).fileName() == QLatin1String("share");
#ifdef Q_OS_UNIX
    facts.ownedByUser = folder.exists() && folder.ownerId() == ::geteuid();
    facts.writable =
        folder.exists() && ::faccessat(AT_FDCWD, QFile::encodeName(folder.filePath()).constData(),
                                       W_OK | X_OK, AT_EACCESS) == 0;
#else
    facts.ownedByUser = folder.exists();
    facts.writable = folder.isWritable();
#endif
    return facts;
}

RelocationResult RelocateDataFolder(const QString &programFolder, const QString &appDataFolder,
                                    const std::function<void()> &showNotice,
                                    const RelocationProgress &progress)
{
    RelocationResult result{StripTrailingBackslash(programFolder), {}};
    if (appDataFolder.isEmpty())
        return result;
    const QString target = StripTrailingBackslash(appDataFolder) + QStringLiteral("/Kestrix");
    if (QDir::cleanPath(target).compare(QDir::cleanPath(programFolder), Qt::CaseInsensitive) == 0)
        return result;
    if (!MakeDirPath(target))
        return result;
    const QDir program(programFolder);
    const QDir user(target);
    for (const QString &folder : relocatedFolders()) {
        if (!MakeDirPath(user.filePath(folder))) {
            result.error = QStringLiteral("\"%1\" could not be made").arg(user.filePath(folder));
            return result;
        }
    }
    // What the per-user folder lacks: the files, then the pictures; the bytes to copy in all.
    QStringList copies;
    for (const QString &name : relocatedFiles()) {
        if (!FileExists(user.filePath(name)) && FileExists(program.filePath(name)))
            copies << name;
    }
    const QString pictures = relocatedFolders().first();
    const QStringList have = plainFiles(user.filePath(pictures));
    for (const QString &name : plainFiles(program.filePath(pictures))) {
        if (!have.contains(name))
            copies << pictures + QLatin1Char('/') + name;
    }
    qint64 total = 0;
    for (const QString &name : std::as_const(copies))
        total += QFileInfo(program.filePath(name)).size();
    if (!copies.isEmpty() && showNotice)
        showNotice();
    qint64 copied = 0;
    const auto report = [&progress, total](qint64 done) {
        if (progress)
            progress(done, total);
    };
    report(0);
    for (const QString &name : std::as_const(copies)) {
        if (!copyWhole(program.filePath(name), user.filePath(name), copied, report)) {
            result.error = QStringLiteral("\"%1\" could not be copied to \"%2\"")
                               .arg(program.filePath(name), target);
            return result;
        }
    }
    result.dataFolder = target;
    // Everything is in the per-user folder. An installation keeps its files; a portable copy's
    // go, so that it holds one copy of the data.
    if (ChooseRelocationMode(InspectProgramFolder(programFolder)) != RelocationMode::Move)
        return result;
    for (const QString &folder : relocatedFolders()) {
        QDir dir(program.filePath(folder));
        if (!dir.exists())
            continue;
        for (const QString &name : plainFiles(dir.path()))
            dir.remove(name);
        program.rmdir(folder);
    }
    for (const QString &name : relocatedFiles())
        QFile::remove(program.filePath(name));
    return result;
}

} // namespace kestrix
