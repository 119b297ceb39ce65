#pragma once

#include <QDate>
#include <QString>

namespace kestrix {

// "Error.log" in the data folder.
QString ErrorLogPath();

// Appends the text as one line to the error log, creating the file when needed. Returns false
// when the line could not be written.
bool LogError(const QString &text);

// The edition label: the year until 14 July, "yyyy-yy" (this year and the last two digits of
// the next) from 15 July to 14 December, and the next year from 15 December.
QString GetYear(const QDate &today = QDate::currentDate());

// The program's version, as shown in the title and sent to the update service.
QString ProgramVersion();

// "Kestrix - FAR/AIM/PCG ver. 7.37"
QString MainWindowTitle();

} // namespace kestrix
