#pragma once

#include "options/reading_options.h"
#include "options/settings_store.h"

#include <QObject>
#include <QStringList>

class QSettings;

namespace kestrix {

// Every value the reader keeps between runs, typed, over the two stores it keeps them in:
// "Settings.ini" in the data folder (the reading options and the monthly check) and the
// per-user store (appearance, tree width, zoom, the tabs' pages). The files keep their names,
// sections and keys, so data folders of earlier runs read as before. Each setter stores at once
// and tells of the change; reading never writes.
class ReaderSettings : public QObject
{
    Q_OBJECT
public:
    enum class Setting
    {
        Font,
        Highlight,
        BookmarkMode,
        DefineTerms,
        MonthlyUpdateCheck,
        Appearance,
        TreeWidth,
        Zoom,
        ReopenTabs,
        TabPlaces
    };
    Q_ENUM(Setting)

    static constexpr int kZoomMinPercent = 30;
    static constexpr int kZoomMaxPercent = 300;

    // profilePath: the data folder's "Settings.ini"; store: the per-user store.
    ReaderSettings(const QString &profilePath, QSettings &store, QObject *parent = nullptr);

    // The reading options as stored (never dark: that follows the window's palette).
    ReadingOptions readingOptions() const;
    // Writes the font and size; false when the file could not be written.
    bool setFont(const QString &name, const QString &size);
    void setHighlight(bool on);
    void setBookmarkMode(bool on);
    void setDefineTerms(bool on);
    bool monthlyUpdateCheck() const;
    void setMonthlyUpdateCheck(bool on);

    Appearance appearance() const;
    void setAppearance(Appearance appearance);
    // The tree's width the user dragged it to, in twips; 0 while the tree fits its titles.
    int treeWidthTwips() const;
    void setTreeWidthTwips(int twips);
    // The pages' zoom in per cent; 100 when none, or none within bounds, is stored.
    int zoomPercent() const;
    void setZoomPercent(int percent);
    // Whether each tab opens at start on the page it showed at the last close.
    bool reopensTabs() const;
    void setReopensTabs(bool on);
    // The texts that keep a tab's page (see TabPlace), and the tab on show (from 0).
    QStringList tabPlace(int tab) const;
    void setTabPlace(int tab, const QStringList &texts);
    int activeTab() const;
    void setActiveTab(int tab);

    // The window's stored outer size (twips) and state (0 normal, 2 maximised); 0 where none
    // is stored.
    struct WindowGeometry
    {
        int width = 0;
        int height = 0;
        int state = 0;
    };
    WindowGeometry windowGeometry() const;
    void setWindowState(int state);
    void setWindowSize(int widthTwips, int heightTwips);

    // The per-user store, for the parts that keep lists of their own in it (the bookmarks,
    // the update schedule).
    QSettings &store() const { return m_store; }

signals:
    void changed(kestrix::ReaderSettings::Setting setting);

private:
    void writeOption(const char *key, bool on, Setting setting);

    ProfileFile m_profile;
    QSettings &m_store;
};

} // namespace kestrix
