#pragma once

#include <QString>

#include <functional>

namespace kestrix {

class NavTree;
class Session;

// What start-up needs from the windows.
struct StartupHooks
{
    // Moves the splash's progress bar (per cent; above 100 shows a full bar).
    std::function<void(int)> progress;
    // Writes the interface pictures into the folder (they are drawn by the windows). False
    // when one could not be written.
    std::function<bool(const QString &folder)> writeInterfacePictures;
    // The program's own folder: the page folder when "TEMP" cannot be made in the data folder.
    QString programFolder;
};

struct StartupReport
{
    // False when the content database could not be opened: the program must end.
    bool ok = false;
    // Why, when not ok, as the message to show.
    QString error;
    // The error log exists after loading: some part of the content failed to load.
    bool errorsLogged = false;
    // The first page of every tab; empty when it could not be written.
    QString homeFrame;
};

// Prepares everything the reader shows, in this order, with progress from 5 to 97: the AIM
// picture folder and the page folder, a fresh error log, the content database, the glossary
// tables it lacks, the interface pictures, the menu style sheet and script, the home page
// files, and the whole navigation tree (emptied first).
StartupReport RunStartup(Session &session, NavTree &tree, const StartupHooks &hooks);

} // namespace kestrix
