#pragma once

#include <QLocale>
#include <QString>

namespace kestrix {

class Database;

// "Data of 15 Jan 2021": the date of the installed data (its VERSION) in the locale's month
// names. Empty when no data version is stored or the stored one is no date.
QString DataDateText(Database &db, const QLocale &locale = QLocale());

// The same for a data version as stored.
QString DataDateText(const QString &version, const QLocale &locale = QLocale());

// "15 Jan 2021" alone; empty as above.
QString DataDate(Database &db, const QLocale &locale = QLocale());
QString DataDate(const QString &version, const QLocale &locale = QLocale());

} // namespace kestrix
