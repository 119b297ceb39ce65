#include "update_schedule.h"

#include "options/settings_store.h"

namespace kestrix {

namespace {

QDateTime earliest()
{
    return QDateTime(QDate(100, 1, 1), QTime(0, 0));
}

} // namespace

QString FormatLastUpdateCheck(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
}

QDateTime ParseLastUpdateCheck(const QString &stored)
{
    QDateTime moment;
    if (stored.size() == 15 && stored.at(8) == QLatin1Char('T'))
        moment = QDateTime::fromString(stored, QStringLiteral("yyyyMMdd'T'HHmmss"));
    else if (stored.size() == 8)
        moment = QDateTime(QDate::fromString(stored, QStringLiteral("yyyyMMdd")), QTime(0, 0));
    return moment.isValid() ? moment : earliest();
}

bool IsUpdateCheckDue(const QString &storedLastCheck, bool monthlyCheck, const QDateTime &now)
{
    return monthlyCheck && ParseLastUpdateCheck(storedLastCheck) < now.addMonths(-1);
}

QString ReadLastUpdateCheck(QSettings &store)
{
    return ReadAppSetting(store, QLatin1String(SettingKeys::kUpdatesApp),
                          QLatin1String(SettingKeys::kUpdatesSection),
                          QLatin1String(SettingKeys::kLastUpdateCheck),
                          QLatin1String(SettingKeys::kLastUpdateCheckDefault));
}

void WriteLastUpdateCheck(QSettings &store, const QDateTime &now)
{
    WriteAppSetting(store, QLatin1String(SettingKeys::kUpdatesApp),
                    QLatin1String(SettingKeys::kUpdatesSection),
                    QLatin1String(SettingKeys::kLastUpdateCheck), FormatLastUpdateCheck(now));
}

bool RecordsCheckTime(UpdateResult result)
{
    return result != UpdateResult::Failed;
}

QStringList RestartArguments(const QStringList &arguments)
{
    QStringList next = arguments.mid(1);
    next.removeAll(QLatin1String(kRestartedArgument));
    next << QLatin1String(kRestartedArgument);
    return next;
}

} // namespace kestrix
