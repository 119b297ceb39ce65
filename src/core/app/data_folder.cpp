#include "data_folder.h"

#include "store/content_database.h"
#include "util/file_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kestrix {

namespace {

const QStringList &relocatedFiles()
{
    static const QStringList files{ContentDatabaseFileName(), QStringLiteral("Settings.ini")};
    return files;
}

const QStringList &relocatedFolders()
{
    static const QStringList folders{QStringLiteral("AIMIMAGES"), QStringLiteral("TEMP")};
    return folders;
}

// Copies a file through a temporary name, so that the target appears only when whole.
bool copyWhole(const QString &from, const QString &to)
{
    const QString partial = to + QStringLiteral(".part");
    QFile::remove(partial);
    if (!QFile::copy(from, partial))
        return false;
    if (QFileInfo(partial).size() != QFileInfo(from).size() || !QFile::rename(partial, to)) {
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

RelocationResult RelocateDataFolder(const QString &programFolder, const QString &appDataFolder,
                                    const std::function<void()> &showNotice)
{
    RelocationResult result{StripTrailingBackslash(programFolder), {}};
    if (appDataFolder.isEmpty())
        return result;
    const QString target = StripTrailingBackslash(appDataFolder) + QStringLiteral("/Kestrix");
    if (QDir::cleanPath(target).compare(QDir::cleanPath(programFolder), Qt::CaseInsensitive) == 0)
        return result;
    if (!MakeDirPath(target))
        return result;
    bool noticed = false;
    auto notice = [&] {
        if (!noticed && showNotice)
            showNotice();
        noticed = true;
    };
    const QDir program(programFolder);
    const QDir user(target);
    for (const QString &name : relocatedFiles()) {
        if (FileExists(user.filePath(name)) || !FileExists(program.filePath(name)))
            continue;
        notice();
        if (!copyWhole(program.filePath(name), user.filePath(name))) {
            result.error = QStringLiteral("\"%1\" could not be copied to \"%2\"")
                               .arg(program.filePath(name), target);
            return result;
        }
    }
    for (const QString &folder : relocatedFolders()) {
        if (!MakeDirPath(user.filePath(folder))) {
            result.error = QStringLiteral("\"%1\" could not be made").arg(user.filePath(folder));
            return result;
        }
    }
    const QString pictures = relocatedFolders().first();
    const QStringList have = plainFiles(user.filePath(pictures));
    for (const QString &name : plainFiles(program.filePath(pictures))) {
        if (have.contains(name))
            continue;
        notice();
        if (!copyWhole(program.filePath(pictures + QLatin1Char('/') + name),
                       user.filePath(pictures + QLatin1Char('/') + name))) {
            result.error = QStringLiteral("\"%1\" could not be copied to \"%2\"")
                               .arg(program.filePath(pictures + QLatin1Char('/') + name), target);
            return result;
        }
    }
    // Everything is in the per-user folder: the installation's copies go (when they can).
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
    result.dataFolder = target;
    return result;
}

} // namespace kestrix
