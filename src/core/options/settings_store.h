#pragma once

#include <QString>
#include <QStringList>

class QSettings;

namespace kestrix {

// Every setting the program keeps, with its store, section, key and default.
namespace SettingKeys {
// "Settings.ini" in the data folder: the reading options.
inline constexpr char kProfileFile[] = "Settings.ini";
inline constexpr char kFontSection[] = "Font";
inline constexpr char kFontName[] = "Name";
inline constexpr char kFontNameDefault[] = "Verdana";
inline constexpr char kFontSize[] = "Size";
inline constexpr char kFontSizeDefault[] = "1";
inline constexpr char kOptionsSection[] = "Options";
inline constexpr char kHighlight[] = "Highlight";
inline constexpr char kHighlightDefault[] = "No";
inline constexpr char kBookmark[] = "Bookmark";
inline constexpr char kBookmarkDefault[] = "No";
// Defined terms on rule pages show their definitions.
inline constexpr char kDefineTerms[] = "DefineTerms";
inline constexpr char kDefineTermsDefault[] = "Yes";
inline constexpr char kMonthlyUpdateCheck[] = "MonthlyUpdateCheck";
// A distribution may ship with the monthly check off (cmake -DKESTRIX_UPDATE_CHECK_DEFAULT=OFF).
#ifdef KESTRIX_UPDATE_CHECK_DEFAULT_OFF
inline constexpr char kMonthlyUpdateCheckDefault[] = "No";
#else
inline constexpr char kMonthlyUpdateCheckDefault[] = "Yes";
#endif
// The per-user store: window geometry under "OV_KTX"/"Settings", the last update check under
// "TARVO"/"UPDATES".
inline constexpr char kAppName[] = "OV_KTX";
inline constexpr char kAppSection[] = "Settings";
inline constexpr char kFormWidth[] = "FormWidth";
inline constexpr char kFormHeight[] = "FormHeight";
inline constexpr char kFormWinstate[] = "FormWinstate";
inline constexpr char kGeometryDefault[] = "0";
// The width of the tree beside the tabs (twips), and the zoom of the pages in per cent.
inline constexpr char kTreeWidth[] = "TreeWidth";
inline constexpr char kZoom[] = "Zoom";
inline constexpr char kZoomDefault[] = "100";
// Whether each tab opens again at start on the page it showed at the last close, and those pages
// (each a list of texts under "OV_KTX"/"Tabs", "Tab1" to "Tab5", with the tab on show).
inline constexpr char kReopenTabs[] = "ReopenTabs";
inline constexpr char kReopenTabsDefault[] = "Yes";
inline constexpr char kTabsSection[] = "Tabs";
inline constexpr char kTabPrefix[] = "Tab";
inline constexpr char kActiveTab[] = "Active";
// Light or dark: "System" follows the system's palette, "Light" and "Dark" force either.
inline constexpr char kAppearance[] = "Appearance";
inline constexpr char kAppearanceDefault[] = "System";
// The starred pages: an array under "OV_KTX"/"Bookmarks", each entry's "Page" a
// PageReference in its text form.
inline constexpr char kBookmarksSection[] = "Bookmarks";
inline constexpr char kBookmarkPage[] = "Page";
inline constexpr char kUpdatesApp[] = "TARVO";
inline constexpr char kUpdatesSection[] = "UPDATES";
inline constexpr char kLastUpdateCheck[] = "LastUpdateCheck";
inline constexpr char kLastUpdateCheckDefault[] = "20080101T000000";
} // namespace SettingKeys

// A profile file of "[Section]" lines and "Key=Value" lines. Section and key names match
// without regard to letter case.
class ProfileFile
{
public:
    explicit ProfileFile(const QString &path) : m_path(path) {}

    // The value, at most 254 characters and cut at its first NUL; the default when the file,
    // the section or the key is missing or cannot be read.
    QString read(const QString &section, const QString &key, const QString &defaultValue) const;

    // Writes the value, creating the file, section or key as needed. The file is replaced in
    // one step, so a failed write leaves the old file whole; false then.
    bool write(const QString &section, const QString &key, const QString &value) const;

    const QString &path() const { return m_path; }

private:
    QString m_path;
};

// "Yes" or "No"; and true exactly when the text is "yes" in any letter case.
QString YesNo(bool value);
bool IsYes(const QString &text);

// The per-user store, addressed by application, section and key; a missing value reads as the
// default given.
QString ReadAppSetting(QSettings &store, const QString &application, const QString &section,
                       const QString &key, const QString &defaultValue);
void WriteAppSetting(QSettings &store, const QString &application, const QString &section,
                     const QString &key, const QString &value);

// The window's own values: application "OV_KTX", section "Settings".
QString GetAppSetting(QSettings &store, const QString &key, const QString &defaultValue);
void SaveAppSetting(QSettings &store, const QString &key, const QString &value);

// The texts kept for a tab (numbered from 0) between runs; empty when none are. Writing an
// empty list removes them.
QStringList ReadTabTexts(QSettings &store, int tab);
void WriteTabTexts(QSettings &store, int tab, const QStringList &texts);

// Values below the user's branch of the per-user store, by key path ("Software/…") and value
// name. A text is read as it is, a number as its decimal text; a missing key or value reads as
// an empty text. Writing needs the key to exist already: nothing is created.
enum class RegistryKind
{
    Text = 1,
    Number = 4
};
QString ReadUserRegistryText(QSettings &store, const QString &keyPath, const QString &name);
bool WriteUserRegistryValue(QSettings &store, const QString &keyPath, const QString &name,
                            const QString &value, RegistryKind kind);

} // namespace kestrix
