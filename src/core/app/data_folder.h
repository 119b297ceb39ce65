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

// Moves the writable files of an installation (the content database, "Settings.ini" and the
// AIM pictures) from the program's folder into appDataFolder + "/Kestrix", so that an ordinary
// user can write them, and makes that the data folder. Files the per-user folder has already
// win. Copies are written whole before they count (a partial file never stands for a
// database); the program folder's copies are removed only once everything is in the per-user
// folder, and removing them may fail (a read-only installation keeps them). showNotice is
// called once before the first copy.
RelocationResult RelocateDataFolder(const QString &programFolder, const QString &appDataFolder,
                                    const std::function<void()> &showNotice = {});

} // namespace kestrix
