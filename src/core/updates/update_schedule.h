#pragma once

#include "update_conversation.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class QSettings;

namespace kestrix {

// The time of the last update check as it is stored: "yyyyMMddThhmmss" in local time.
QString FormatLastUpdateCheck(const QDateTime &moment);

// A stored time read back: 15 characters by position, 8 characters as a date alone; anything
// else (or a value that is no real date) is the earliest date.
QDateTime ParseLastUpdateCheck(const QString &stored);

// The monthly rule: a check is due when the monthly box is ticked and the stored moment lies
// before the same moment one calendar month ago.
bool IsUpdateCheckDue(const QString &storedLastCheck, bool monthlyCheck, const QDateTime &now);

// "LastUpdateCheck" in the per-user store (default "20080101T000000"), and writing now into it.
QString ReadLastUpdateCheck(QSettings &store);
void WriteLastUpdateCheck(QSettings &store, const QDateTime &now);

// Whether an update's end is recorded as the last check: a completed check and one the user
// declined or cancelled are; a failed one is not, so the next start checks again.
bool RecordsCheckTime(UpdateResult result);

// The arguments of the run started after new data was imported: this run's arguments (without
// the program) and "RESTARTED", so the new run opens the same data folder and skips the check.
QStringList RestartArguments(const QStringList &arguments);

// The run's argument that marks the start after a data update.
inline constexpr char kRestartedArgument[] = "RESTARTED";

} // namespace kestrix
