#include "data_date.h"

#include "store/database.h"
#include "update_import.h"

#include <QDateTime>

namespace kestrix {

QString DataDateText(const QString &version, const QLocale &locale)
{
    const QDateTime moment = ParseDataVersion(version.trimmed());
    if (!moment.isValid())
        return {};
    return QStringLiteral("Data of ") + locale.toString(moment.date(), QStringLiteral("d MMM yyyy"));
}

QString DataDateText(Database &db, const QLocale &locale)
{
    Statement query(db, QStringLiteral("SELECT Version FROM VERSION"));
    // Without a stored version the data's date is unknown: the default stands for none.
    return query.next() ? DataDateText(query.text(0), locale) : QString();
}

} // namespace kestrix
