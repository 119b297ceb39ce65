#pragma once

#include <QDate>
#include <QString>

#include "util/product.h"

namespace kestrix {

// The edition label: the year until 14 July, "yyyy-yy" (this year and the last two digits of
// the next) from 15 July to 14 December, and the next year from 15 December.
QString GetYear(const QDate &today = QDate::currentDate());

// "Kestrix - FAR/AIM/PCG ver. " + the program version
QString MainWindowTitle();

} // namespace kestrix
