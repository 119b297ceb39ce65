#include "data_date.h"

#include "store/database.h"
#include "update_import.h"

#include <QDateTime>

namespace kestrix {

QString DataDate(const QString &version, const QLocale &locale)
{
    const QDateTime moment = ParseDataVersion(version.trimmed());
    if (!moment.isValid())
        return {};
    return locale.toString(moment.date(), QStringLiteral("d MMM yyyy"));
}

QString DataDate(Database &db, const QLocale &locale)
{
    Statement query(db, QStringLiteral("SELECT Version FROM VERSION"));
    // Without a stored version the data's date is unknown: the default stands for none.
    return query.next() ? DataDate(query.text(0), locale) : QString();
}

QString DataDateText(const QString &version, const QLocale &locale)
{
    const QString date = DataDate(version, locale);
    return date.isEmpty() ? QString() : QStringLiteral("Data of ") + date;
}

QString DataDateText(Database &db, const QLocale &locale)
{
    const QString date = DataDate(db, locale);
    return date.isEmpty() ? QString() : QStringLiteral("Data of ") + date;
}

} // namespace kestrix
