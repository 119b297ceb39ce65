#include "error_log.h"

#include "util/file_utils.h"

#include <QFile>

namespace kestrix {

QString ErrorLogPath()
{
    return DataFolder() + QStringLiteral("Error.log");
}

bool LogError(const QString &text)
{
    QFile file(ErrorLogPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray line = text.toUtf8() + "\r\n";
    return file.write(line) == line.size();
}

QString GetYear(const QDate &today)
{
    const int y = today.year();
    if (today < QDate(y, 7, 15))
        return QString::number(y);
    if (today < QDate(y, 12, 15))
        return QStringLiteral("%1-%2").arg(y).arg((y + 1) % 100, 2, 10, QLatin1Char('0'));
    return QString::number(y + 1);
}

QString ProgramVersion()
{
    return QStringLiteral("7.37");
}

QString MainWindowTitle()
{
    return QStringLiteral("Kestrix - FAR/AIM/PCG ver.") + ProgramVersion();
}

} // namespace kestrix
