#pragma once

#include <QString>

#include <functional>

namespace kestrix {

struct RelocationResult
{
    // The folder to use as the data folder: the per-user folder once everything is there,
    // otherwise the program's folder.
    QString dataFolder;
    // Why the files stayed in the program's folder, when a copy failed.
    QString error;
};

// How the program folder's files reach the per-user folder.
enum class RelocationMode
{
    // The program folder is an installation (or not the user's to change): its files are copied
    // and stay where they are; the package manager owns them.
    Copy,
    // The program folder is the user's own (a portable copy unpacked in the user's files): its
    // files move, so that only one copy remains.
    Move,
};

// What decides the mode, as seen from the program folder.
struct ProgramFolderFacts
{
    // Laid out as an installation: <prefix>/share/kestrix.
    bool installation = false;
    // Owned by the user running the program.
    bool ownedByUser = false;
    // The user may add and remove files there.
    bool writable = false;
};

// Move only from a writable folder of the user's own that is not an installation; root's
// ownership of <prefix>/share/kestrix does not make it root's data.
RelocationMode ChooseRelocationMode(const ProgramFolderFacts &facts);

// The facts of a folder on this system, for the user running the program.
ProgramFolderFacts InspectProgramFolder(const QString &programFolder);

// Whether a newer installed data set may take the place of the user's in this run. Not while
// another reader of the user may have the user's content database open: it would go on with the
// replaced file, and an update it then made would be lost.
enum class InstalledUpgrade
{
    Apply,
    Postpone,
};

// Brings the writable files of an installation (the content database, "Settings.ini" and the
// AIM pictures) from the program's folder into appDataFolder + "/Kestrix", so that an ordinary
// user can write them, and makes that the data folder. Files the per-user folder has already
// win. Copies are written whole before they count (a partial file never stands for a
// database). The program folder's copies are removed only in RelocationMode::Move and only once
// everything is in the per-user folder; an installation keeps them. showNotice is called once
// before the first copy; progress, when given, with the bytes copied so far and the bytes to
// copy in all (first with 0, then after every piece). It touches no window: it may run on a
// worker thread while the window that shows the notice stays responsive.
using RelocationProgress = std::function<void(qint64 copied, qint64 total)>;
RelocationResult RelocateDataFolder(const QString &programFolder, const QString &appDataFolder,
                                    const std::function<void()> &showNotice = {},
                                    const RelocationProgress &progress = {},
                                    InstalledUpgrade upgrade = InstalledUpgrade::Apply);

} // namespace kestrix
