#pragma once

#include <QString>
#include "store/notices.h"

#include <QList>

#include <functional>

namespace kestrix {

class NavTree;
class Session;

// What start-up needs from the windows.
struct StartupHooks
{
    // Moves the splash's progress bar (per cent; above 100 shows a full bar).
    std::function<void(int)> progress;
};

struct StartupReport
{
    // False when the content database could not be opened: the program must end.
    bool ok = false;
    // Why, when not ok, as the message to show.
    QString error;
    // Failures start-up went on after: the glossary tables, the navigation tree.
    QList<Notice> warnings;
    // The error log exists after loading: some part of the content failed to load.
    bool errorsLogged = false;
};

// Prepares everything the reader shows, in this order, with progress from 5 to 97: the AIM
// picture folder, a fresh error log, the content database, the glossary tables it lacks, what
// an interrupted update left, and the whole navigation tree (emptied first). Nothing is shown:
// every failure is in the report.
StartupReport RunStartup(Session &session, NavTree &tree, const StartupHooks &hooks);

} // namespace kestrix
