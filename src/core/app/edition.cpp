#include "edition.h"

namespace kestrix {

QString GetYear(const QDate &today)
{
    const int y = today.year();
    if (today < QDate(y, 7, 15))
        return QString::number(y);
    if (today < QDate(y, 12, 15))
        return QStringLiteral("%1-%2").arg(y).arg((y + 1) % 100, 2, 10, QLatin1Char('0'));
    return QString::number(y + 1);
}

QString MainWindowTitle()
{
    return QStringLiteral("Kestrix - FAR/AIM/PCG ver.") + ProgramVersion();
}

} // namespace kestrix
