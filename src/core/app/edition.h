#pragma once

#include <QDate>
#include <QString>

namespace kestrix {

// The edition label: the year until 14 July, "yyyy-yy" (this year and the last two digits of
// the next) from 15 July to 14 December, and the next year from 15 December.
QString GetYear(const QDate &today = QDate::currentDate());

// The program's version (the project version of the build), as shown in the title and sent
// to the update service.
QString ProgramVersion();

// "Kestrix - FAR/AIM/PCG ver. " + the program version
QString MainWindowTitle();

} // namespace kestrix
