/*
 * Gives the reader's settings typed getters and setters over two stores: the ProfileFile at
 * profilePath holds the font, the three reading flags and the monthly check, and the per-user
 * QSettings holds the rest through GetAppSetting and SaveAppSetting or, for the active tab,
 * ReadAppSetting and WriteAppSetting. Each getter reads its store again on every call and nothing
 * is cached, so a value read right after its setter is the stored one. Setters write first and
 * then emit changed with the Setting that moved, so a listener that reads back sees the new value.
 * setWindowState and setWindowSize store without emitting.
 */
#include "reader_settings.h"

#include <QSettings>

#include <algorithm>

namespace kestrix {

ReaderSettings::ReaderSettings(const QString &profilePath, QSettings &store, QObject *parent)
    : QObject(parent), m_profile(profilePath), m_store(store)
{
}

ReadingOptions ReaderSettings::readingOptions() const
{
    return ReadReadingOptions(m_profile);
}

bool ReaderSettings::setFont(const QString &name, const QString &size)
{
    const bool written = WriteFont(m_profile, name, size);
    // changed is emitted even when the write failed, so listeners reread whatever the file now
    // holds.
    emit changed(Setting::Font);
    return written;
}

// Shared path of the three reading flags and the monthly check: stores "Yes" or "No" under the
// options section, drops the write's result and then emits.
void ReaderSettings::writeOption(const char *key, bool on, Setting setting)
{
    m_profile.write(QLatin1String(SettingKeys::kOptionsSection), QLatin1String(key), YesNo(on));
    emit changed(setting);
}

void ReaderSettings::setHighlight(bool on)
{
    writeOption(SettingKeys::kHighlight, on, Setting::Highlight);
}

void ReaderSettings::setBookmarkMode(bool on)
{
    writeOption(SettingKeys::kBookmark, on, Setting::BookmarkMode);
}

void ReaderSettings::setDefineTerms(bool on)
{
    writeOption(SettingKeys::kDefineTerms, on, Setting::DefineTerms);
}

bool ReaderSettings::monthlyUpdateCheck() const
{
    return ReadMonthlyUpdateCheck(m_profile);
}

void ReaderSettings::setMonthlyUpdateCheck(bool on)
{
    writeOption(SettingKeys::kMonthlyUpdateCheck, on, Setting::MonthlyUpdateCheck);
}

Appearance ReaderSettings::appearance() const
{
    return ParseAppearance(GetAppSetting(m_store, QLatin1String(SettingKeys::kAppearance),
                                         QLatin1String(SettingKeys::kAppearanceDefault)));
}

void ReaderSettings::setAppearance(Appearance appearance)
{
    SaveAppSetting(m_store, QLatin1String(SettingKeys::kAppearance), AppearanceText(appearance));
    emit changed(Setting::Appearance);
}

int ReaderSettings::treeWidthTwips() const
{
    // A text that is not a number reads as 0 and a negative one is raised to 0, so both mean the
    // tree fits its titles; "-500" gives 0.
    return std::max(
        0, GetAppSetting(m_store, QLatin1String(SettingKeys::kTreeWidth), QStringLiteral("0"))
               .toInt());
}

void ReaderSettings::setTreeWidthTwips(int twips)
{
    SaveAppSetting(m_store, QLatin1String(SettingKeys::kTreeWidth), QString::number(twips));
    emit changed(Setting::TreeWidth);
}

int ReaderSettings::zoomPercent() const
{
    const int zoom = GetAppSetting(m_store, QLatin1String(SettingKeys::kZoom),
                                   QLatin1String(SettingKeys::kZoomDefault))
                         .toInt();
    // Out of range falls back to 100 rather than to the nearer bound: a stored "350" reads as 100,
    // and a non-number (toInt gives 0) also reads as 100.
    return zoom >= kZoomMinPercent && zoom <= kZoomMaxPercent ? zoom : 100;
}

void ReaderSettings::setZoomPercent(int percent)
{
    // The setter clamps instead, so setZoomPercent(350) stores "300" and setZoomPercent(10) stores
    // "30".
    SaveAppSetting(m_store, QLatin1String(SettingKeys::kZoom),
                   QString::number(std::clamp(percent, kZoomMinPercent, kZoomMaxPercent)));
    emit changed(Setting::Zoom);
}

bool ReaderSettings::reopensTabs() const
{
    return IsYes(GetAppSetting(m_store, QLatin1String(SettingKeys::kReopenTabs),
                               QLatin1String(SettingKeys::kReopenTabsDefault)));
}

void ReaderSettings::setReopensTabs(bool on)
{
    SaveAppSetting(m_store, QLatin1String(SettingKeys::kReopenTabs), YesNo(on));
    emit changed(Setting::ReopenTabs);
}

namespace {

// A geometry value from the app section, the geometry default when missing; text that is not a
// number reads as 0.
int storedNumber(QSettings &store, const char *key)
{
    return GetAppSetting(store, QLatin1String(key), QLatin1String(SettingKeys::kGeometryDefault))
        .toInt();
}

} // namespace

ReaderSettings::WindowGeometry ReaderSettings::windowGeometry() const
{
    return {storedNumber(m_store, SettingKeys::kFormWidth),
            storedNumber(m_store, SettingKeys::kFormHeight),
            storedNumber(m_store, SettingKeys::kFormWinstate)};
}

void ReaderSettings::setWindowState(int state)
{
    SaveAppSetting(m_store, QLatin1String(SettingKeys::kFormWinstate), QString::number(state));
}

void ReaderSettings::setWindowSize(int widthTwips, int heightTwips)
{
    SaveAppSetting(m_store, QLatin1String(SettingKeys::kFormWidth), QString::number(widthTwips));
    SaveAppSetting(m_store, QLatin1String(SettingKeys::kFormHeight), QString::number(heightTwips));
}

QStringList ReaderSettings::tabPlace(int tab) const
{
    return ReadTabTexts(m_store, tab);
}

void ReaderSettings::setTabPlace(int tab, const QStringList &texts)
{
    // An empty list removes the tab's key rather than storing it.
    WriteTabTexts(m_store, tab, texts);
    emit changed(Setting::TabPlaces);
}

int ReaderSettings::activeTab() const
{
    // The tabs section counts tabs from 1, callers from 0: a stored "1", also the default, gives
    // 0, and a stored non-number gives -1.
    return ReadAppSetting(m_store, QLatin1String(SettingKeys::kAppName),
                          QLatin1String(SettingKeys::kTabsSection),
                          QLatin1String(SettingKeys::kActiveTab), QStringLiteral("1"))
               .toInt() -
           1;
}

void ReaderSettings::setActiveTab(int tab)
{
    // Mirror of activeTab: tab 0 is stored as "1".
    WriteAppSetting(m_store, QLatin1String(SettingKeys::kAppName),
                    QLatin1String(SettingKeys::kTabsSection),
                    QLatin1String(SettingKeys::kActiveTab), QString::number(tab + 1));
    emit changed(Setting::TabPlaces);
}

} // namespace kestrix
