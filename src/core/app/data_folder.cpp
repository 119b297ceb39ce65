#include "data_folder.h"

#include "store/content_database.h"
#include "updates/update_import.h"
#include "updates/update_protocol.h"
#include "util/file_utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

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

// Where a newer installed data set is put together in the user's folder before it takes the
// place of the user's content database and figures.
const QString kInstalledDataStaging = QStringLiteral("InstalledData.new");

// Renames from over to, replacing a file there in one step.
bool replaceFile(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(from).toStdString(),
                            QFile::encodeName(to).toStdString(), error);
    return !error;
}

// Copies a file through a temporary name, so that the target appears (or replaces the one
// there) only when whole, a piece at a time, adding each piece's size to copied. The copy is the
// user's to write even when the installation's file is read-only.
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
        !replaceFile(partial, to)) {
        QFile::remove(partial);
        return false;
    }
    return true;
}

// The files of a folder, hidden ones too (the figure list is one).
QStringList plainFiles(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The data version of a content database, read without changing the file; invalid when the
// file is not a content database.
QDateTime contentDataVersion(const QString &path)
{
    if (CheckContentFile(path).kind != ContentFileKind::ContentDatabase)
        return {};
    Database db;
    if (!db.open(path, Database::Mode::ReadOnly))
        return {};
    return ParseDataVersion(GetDataVersion(db));
}

// Puts the staged data set in the place of the user's: the figures the user's imports wrote
// that the new set lacks go, the new figures replace those of the same name (their list last),
// and the content database is replaced last of all, so that an interrupted swap leaves the
// user's older data version in place and the next start does it again. Files in the picture
// folder that no import wrote are left alone.
bool installStagedData(const QString &staging, const QString &target)
{
    const QDir from(staging);
    const QDir to(target);
    const QString pictures = QStringLiteral("AIMIMAGES");
    const QDir newPictures(from.filePath(pictures));
    const QDir userPictures(to.filePath(pictures));
    QStringList incoming = plainFiles(newPictures.path());
    const QString figureList = FigureListName();
    for (const QString &name : ReadFigureList(userPictures.path())) {
        if (name != figureList && IsPlainFileName(name) && !incoming.contains(name))
            QFile::remove(userPictures.filePath(name));
    }
    if (incoming.removeAll(figureList) > 0)
        incoming << figureList;
    for (const QString &name : std::as_const(incoming)) {
        if (!replaceFile(newPictures.filePath(name), userPictures.filePath(name)))
            return false;
    }
    // A journal beside the user's database belongs to that database: it must not be played
    // back into the new one.
    const QString content = to.filePath(ContentDatabaseFileName());
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(content + QLatin1String(suffix));
    return replaceFile(from.filePath(ContentDatabaseFileName()), content);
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
                                    const RelocationProgress &progress, InstalledUpgrade upgrade)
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
    // A data set installed after the user's copy was made (a newer package of the data) takes
    // the place of the user's content and figures, unless the user's own updates brought data
    // as new or newer. A file that is not a content database, here or there, is never replaced.
    const QString content = ContentDatabaseFileName();
    const QString pictures = relocatedFolders().first();
    const QString staging = user.filePath(kInstalledDataStaging);
    QDir(staging).removeRecursively();
    bool newerInstalled = false;
    if (upgrade == InstalledUpgrade::Apply && FileExists(user.filePath(content)) &&
        FileExists(program.filePath(content))) {
        const QDateTime installedVersion = contentDataVersion(program.filePath(content));
        const QDateTime userVersion = contentDataVersion(user.filePath(content));
        newerInstalled =
            installedVersion.isValid() && userVersion.isValid() && installedVersion > userVersion;
    }
    // What the per-user folder lacks: the files, then the pictures; the bytes to copy in all.
    QStringList copies;
    for (const QString &name : relocatedFiles()) {
        if (!FileExists(user.filePath(name)) && FileExists(program.filePath(name)))
            copies << name;
    }
    QStringList staged;
    if (newerInstalled) {
        staged << content;
        for (const QString &name : plainFiles(program.filePath(pictures)))
            staged << pictures + QLatin1Char('/') + name;
    } else {
        const QStringList have = plainFiles(user.filePath(pictures));
        for (const QString &name : plainFiles(program.filePath(pictures))) {
            if (!have.contains(name))
                copies << pictures + QLatin1Char('/') + name;
        }
    }
    qint64 total = 0;
    for (const QString &name : copies + staged)
        total += QFileInfo(program.filePath(name)).size();
    if (!(copies.isEmpty() && staged.isEmpty()) && showNotice)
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
    if (newerInstalled) {
        // The user's data is whole whatever happens here: on failure it stays in use.
        bool ok = MakeDirPath(QDir(staging).filePath(pictures));
        for (const QString &name : std::as_const(staged)) {
            if (!ok)
                break;
            ok = copyWhole(program.filePath(name), QDir(staging).filePath(name), copied, report);
        }
        ok = ok && installStagedData(staging, target);
        QDir(staging).removeRecursively();
        if (!ok)
            result.error = QStringLiteral("the newer data installed in \"%1\" could not be "
                                          "copied to \"%2\"; the data there stays at its "
                                          "version until the next start tries again")
                               .arg(programFolder, target);
    }
    result.dataFolder = target;
    // Everything is in the per-user folder. An installation keeps its files; a portable copy's
    // go, so that it holds one copy of the data (not while its newer data has yet to arrive).
    if (!result.error.isEmpty() ||
        ChooseRelocationMode(InspectProgramFolder(programFolder)) != RelocationMode::Move)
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
