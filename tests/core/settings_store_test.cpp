/*
 * Exercises the options layer against real files in a temporary directory: the case-insensitive
 * INI profile reader and writer, the yes/no and per-user QSettings helpers, reading options with
 * their defaults and size table, the check that sets aside an unreadable user store, and
 * ReaderSettings, which ties them together. Each test builds its own QTemporaryDir, so no file
 * outlives its test. Values are written through ProfileFile or QSettings and then read back, often
 * through a second instance, to show they survive the round trip under the key names the files
 * use.
 */
#include "options/settings_store.h"

#include "options/reader_settings.h"
#include "options/reading_options.h"
#include "options/user_store_check.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

using namespace kestrix;
using namespace kestrix::test;

TEST(ProfileFile, ReadsSectionsAndKeysWithoutRegardToCase)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    ProfileFile profile(path);
    EXPECT_EQ(profile.read("Font", "Name", "Verdana"), "Verdana"); // no file yet
    // The file mixes CRLF lines, an upper-case section name, a NUL byte inside a value and a
    // 300-character value, so each case below probes one rule of the reader.
    ASSERT_TRUE(
        WriteFile(path, QByteArray("[FONT]\r\nname=Arial\r\nSize=3\r\n[Options]\r\nBOOKMARK=YES\r\n"
                                   "Highlight=yes") +
                            QByteArray(1, '\0') + "ignored\r\nLong=" + QByteArray(300, 'x') +
                            "\r\n[Other]\r\nName=Elsewhere\r\n"));
    // A key that exists only in another section, or a section that is missing, must yield the
    // caller's default. The 300-character value must come back cut to its first 254 characters.
    const struct
    {
        const char *section;
        const char *key;
        QString value;
    } cases[] = {
        {"Font", "Name", "Arial"},
        {"font", "SIZE", "3"},
        {"Options", "BookMark", "YES"},
        {"Options", "Highlight", "yes"}, // ends at the NUL
        {"Options", "Long", QString(254, 'x')},
        {"Options", "Name", "default"}, // the key of another section
        {"Missing", "Name", "default"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(profile.read(c.section, c.key, "default"), c.value) << c.section << c.key;
}

TEST(ProfileFile, WritesThroughAReplacedFileKeepingTheRest)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Settings.ini");
    ProfileFile profile(path);
    // Section and key matching ignores case.
    ASSERT_TRUE(profile.write("Font", "Name", "Arial")); // creates the file
    ASSERT_TRUE(profile.write("Options", "Bookmark", "Yes"));
    ASSERT_TRUE(profile.write("font", "Size", "2"));         // into the existing section
    ASSERT_TRUE(profile.write("Options", "BOOKMARK", "No")); // the same key
    // The expected bytes show that a matching write keeps the spelling written first ("Font",
    // "Bookmark"). They also show that a new key is appended to the end of its section, an
    // existing value is replaced in place, and every line ends in CRLF.
    EXPECT_EQ(FileBytes(path), "[Font]\r\nName=Arial\r\nSize=2\r\n[Options]\r\nBookmark=No\r\n");
    EXPECT_EQ(profile.read("OPTIONS", "bookmark", "?"), "No");

    // A write that cannot be made leaves the file whole.
    ProfileFile elsewhere(dir.filePath("missing/Settings.ini"));
    // The "missing" directory does not exist, so the write returns false, and the read that
    // follows falls back to its default because no file appeared.
    EXPECT_FALSE(elsewhere.write("Font", "Name", "X"));
    EXPECT_EQ(elsewhere.read("Font", "Name", "Verdana"), "Verdana");
}

TEST(SettingsStore, YesNoAndThePerUserStores)
{
    // IsYes accepts yes in any case, while other truthy words, the empty string and a leading
    // space all count as no.
    for (const char *yes : {"Yes", "YES", "yes"})
        EXPECT_TRUE(IsYes(yes)) << yes;
    for (const char *no : {"No", "True", "1", "", " yes"})
        EXPECT_FALSE(IsYes(no)) << no;
    EXPECT_EQ(YesNo(true), "Yes");
    EXPECT_EQ(YesNo(false), "No");

    QTemporaryDir dir;
    QSettings store(dir.filePath("user.ini"), QSettings::IniFormat);
    // When the width was never saved, the geometry default comes back as the text "0".
    EXPECT_EQ(GetAppSetting(store, SettingKeys::kFormWidth, SettingKeys::kGeometryDefault), "0");
    SaveAppSetting(store, SettingKeys::kFormWidth, "12000");
    EXPECT_EQ(GetAppSetting(store, SettingKeys::kFormWidth, "0"), "12000");
    // The key SaveAppSetting wrote is found again as application OV_KTX, section Settings, key
    // FormWidth.
    EXPECT_EQ(ReadAppSetting(store, "OV_KTX", "Settings", "FormWidth", "0"), "12000");
    // A value that was never saved yields the passed default unchanged.
    EXPECT_EQ(ReadAppSetting(store, "TARVO", "UPDATES", "LastUpdateCheck",
                             SettingKeys::kLastUpdateCheckDefault),
              "20080101T000000");

    // Registry values: a missing key is not created; a number reads as its decimal text.
    EXPECT_FALSE(
        WriteUserRegistryValue(store, "Software/Web/PageSetup", "footer", "x", RegistryKind::Text));
    // The refused write left nothing behind, so the text reads as empty.
    EXPECT_EQ(ReadUserRegistryText(store, "Software/Web/PageSetup", "footer"), "");
    // Setting any value under the key path makes the key exist, and writes into it then succeed.
    store.setValue("Registry/Software/Web/PageSetup/header", "&w");
    EXPECT_TRUE(WriteUserRegistryValue(store, "Software/Web/PageSetup", "footer", "&u&b&d",
                                       RegistryKind::Text));
    // A Number value given as text is read back as the same decimal text.
    EXPECT_TRUE(WriteUserRegistryValue(store, "Software/Web/PageSetup", "margin", "750",
                                       RegistryKind::Number));
    EXPECT_EQ(ReadUserRegistryText(store, "Software/Web/PageSetup", "footer"), "&u&b&d");
    EXPECT_EQ(ReadUserRegistryText(store, "Software/Web/PageSetup", "margin"), "750");

    // A tab's texts, control characters, commas and quotes included, come back from the file
    // as they were written; an empty list removes them.
    const QStringList place{"cited", QString("§ 91.103") + QChar(0x1F) + "§ 91.103", "p-b-1",
                            "a, \"b\"; c=d"};
    // Tabs are stored by index. Tab 1 is never written, to show that a gap reads as an empty list.
    WriteTabTexts(store, 2, place);
    WriteTabTexts(store, 0, {"tree", "one"});
    // sync flushes to disk, so a fresh QSettings on the same file proves that the texts survive
    // the file format, not just the in-memory cache.
    store.sync();
    QSettings reread(dir.filePath("user.ini"), QSettings::IniFormat);
    EXPECT_EQ(ReadTabTexts(reread, 2), place);
    EXPECT_EQ(ReadTabTexts(reread, 0), (QStringList{"tree", "one"}));
    EXPECT_TRUE(ReadTabTexts(reread, 1).isEmpty());
    // Writing an empty list through the second instance removes the entries rather than leaving a
    // stored value.
    WriteTabTexts(reread, 2, {});
    EXPECT_TRUE(ReadTabTexts(reread, 2).isEmpty());
}

TEST(ReadingOptions, ComeFromTheProfileWithTheirDefaults)
{
    QTemporaryDir dir;
    const ProfileFile profile(dir.filePath("Settings.ini"));
    // No file: Verdana at size 1, no marking, no bookmark mode, the monthly check on.
    ReadingOptions options = ReadReadingOptions(profile);
    EXPECT_EQ(options.fontName, "Verdana");
    EXPECT_EQ(options.fontSize, "1");
    EXPECT_FALSE(options.highlight);
    EXPECT_FALSE(options.bookmarkMode);
    EXPECT_TRUE(ReadMonthlyUpdateCheck(profile));

    // The bookmark key is written as "Bookmark" and read whatever its case.
    ASSERT_TRUE(WriteFile(profile.path(), "[Options]\r\nHighlight=YES\r\nBOOKMARK=yes\r\n"
                                          "MonthlyUpdateCheck=no\r\n"));
    // WriteFont writes into the file just replaced and keeps its Options keys, which the reads
    // below show.
    ASSERT_TRUE(WriteFont(profile, "DejaVu Sans", "3"));
    options = ReadReadingOptions(profile);
    EXPECT_EQ(options.fontName, "DejaVu Sans");
    EXPECT_EQ(options.fontSize, "3");
    EXPECT_TRUE(options.highlight);
    EXPECT_TRUE(options.bookmarkMode);
    // MonthlyUpdateCheck=no turns the check off, though its default is on.
    EXPECT_FALSE(ReadMonthlyUpdateCheck(profile));
}

TEST(ReadingOptions, AppearanceIsStoredByNameAndAnythingElseFollowsTheSystem)
{
    // Each appearance survives a round trip through its stored name.
    for (Appearance appearance : {Appearance::System, Appearance::Light, Appearance::Dark})
        EXPECT_EQ(ParseAppearance(AppearanceText(appearance)), appearance);
    EXPECT_EQ(AppearanceText(Appearance::System), SettingKeys::kAppearanceDefault);
    // Parsing trims spaces and ignores case. Unknown words, empty text and the lower-case "system"
    // all yield System.
    EXPECT_EQ(ParseAppearance(" dark "), Appearance::Dark);
    EXPECT_EQ(ParseAppearance("LIGHT"), Appearance::Light);
    for (const char *other : {"", "Darker", "1", "system"})
        EXPECT_EQ(ParseAppearance(other), Appearance::System) << other;
}

TEST(ReadingOptions, SizesAreNamedInPointsAndTheirStoredValuesStay)
{
    // The stored size step, the points it stands for, and how the options name it.
    const struct
    {
        QString value;
        std::optional<double> points;
        QString name;
    } cases[] = {
        {"1", 12, "12 pt"}, {"2", 13.5, "13.5 pt"}, {"3", 15, "15 pt"}, {"4", 16.5, "16.5 pt"},
        {"5", 18, "18 pt"}, {"6", 21, "21 pt"},     {"7", 24, "24 pt"}, {" 3 ", 15, "15 pt"},
        {"0", {}, {}},      {"8", {}, {}},          {"+1", {}, {}},     {"", {}, {}},
    };
    // Steps 1 to 7 map to 12 pt rising to 24 pt, and " 3 " still gives 15 pt. The steps 0 and 8,
    // the signed "+1" and empty text give no points, so names are checked only for valid steps.
    for (const auto &c : cases) {
        EXPECT_EQ(ReadingSizePoints(c.value), c.points) << c.value.toStdString();
        if (c.points) {
            EXPECT_EQ(ReadingSizeName(*c.points), c.name);
        }
    }
    // The default, as a settings file without a size gives it, is the browsers' 16 px.
    EXPECT_EQ(ReadingSizePoints(ReadingOptions().fontSize), 12.0);
    // The table has seven entries, one for each step that has points.
    EXPECT_EQ(ReadingSizes().size(), 7);
    // The generated style sheet maps each font size attribute to points, as checked here for steps
    // 1, 2 and 7.
    const QString style = ReadingSizeStyle();
    EXPECT_TRUE(style.contains("font[size=\"1\"]{font-size:12pt}"));
    EXPECT_TRUE(style.contains("font[size=\"2\"]{font-size:13.5pt}"));
    EXPECT_TRUE(style.contains("font[size=\"7\"]{font-size:24pt}"));
}

TEST(UserStoreCheck, SetsAsideAFileThatCannotBeReadInTimeAndKeepsItWhole)
{
    // The other cases are built from this valid body, so only the byte-level problem differs
    // between them.
    const QByteArray good = "[OV_KTX]\nSettings\\Zoom=120\n";
    // Prefixing the two-byte mark and following each byte with a zero byte gives a little-endian
    // UTF-16 copy of the same text.
    QByteArray utf16("\xFF\xFE", 2);
    for (const char c : good) {
        utf16.append(c);
        utf16.append('\0');
    }
    const struct
    {
        const char *name;
        QByteArray bytes;
        const char *why; // empty: the file is used as it is
    } cases[] = {
        {"settings of a reader", good, ""},
        {"too large", good + QByteArray(600 * 1024, 'x'), "more than the 512 KB"},
        {"UTF-16", utf16, "UTF-16"},
        {"a NUL byte", good + QByteArray(1, '\0') + "x", "UTF-16 or binary"},
    };
    // A good file stays where it is and yields no message. A bad one must be renamed aside with
    // its bytes intact, and the returned message must name both the reason and the new file name.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("Kestrix.conf");
        ASSERT_TRUE(WriteFile(path, c.bytes));
        const QString message = SetAsideUnreadableStore(path);
        if (*c.why == '\0') {
            EXPECT_TRUE(message.isEmpty()) << message.toStdString();
            EXPECT_TRUE(QFile::exists(path));
            continue;
        }
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.why))) << message.toStdString();
        EXPECT_FALSE(QFile::exists(path));
        // Exactly one entry may match the set-aside pattern, so the original is moved to a single
        // aside file.
        const QStringList aside = QDir(dir.path()).entryList({"Kestrix.conf.set-aside-*"});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(message.contains(aside.first())) << message.toStdString();
        QFile kept(dir.filePath(aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.bytes);
    }
    // No file yet: nothing to say.
    QTemporaryDir dir;
    EXPECT_TRUE(SetAsideUnreadableStore(dir.filePath("Kestrix.conf")).isEmpty());
}

TEST(ReaderSettings, KeepsTypedValuesInTheStoresTheirKeysAlwaysHad)
{
    QTemporaryDir dir;
    const QString profile = dir.filePath("Settings.ini");
    QSettings store(dir.filePath("user.ini"), QSettings::IniFormat);
    ReaderSettings settings(profile, store);
    // Records each changed signal so the count can be checked after the setters run.
    QList<ReaderSettings::Setting> changes;
    QObject::connect(&settings, &ReaderSettings::changed,
                     [&changes](ReaderSettings::Setting setting) { changes << setting; });
    // Nothing stored: the defaults, and nothing is written by reading.
    EXPECT_EQ(settings.zoomPercent(), 100);
    EXPECT_TRUE(settings.reopensTabs());
    EXPECT_EQ(settings.activeTab(), 0);
    EXPECT_EQ(settings.treeWidthTwips(), 0);
    // Reading the defaults must not create the profile file.
    EXPECT_FALSE(QFile::exists(profile));

    settings.setFont("Georgia", "3");
    settings.setBookmarkMode(true);
    settings.setZoomPercent(1000); // bounded
    settings.setAppearance(Appearance::Dark);
    settings.setTabPlace(2, {"cited", "x"});
    settings.setActiveTab(2);
    settings.setWindowSize(14400, 9000);
    // These seven setter calls are expected to raise six signals between them.
    EXPECT_EQ(changes.size(), 6);

    // Read back through the files' own names, as earlier data folders hold them.
    const ProfileFile file(profile);
    EXPECT_EQ(file.read("Font", "Name", ""), "Georgia");
    EXPECT_EQ(file.read("Options", "Bookmark", ""), "Yes");
    // The requested zoom of 1000 was bounded to 300 before it was stored.
    EXPECT_EQ(GetAppSetting(store, "Zoom", ""), "300");
    EXPECT_EQ(GetAppSetting(store, "Appearance", ""), "Dark");
    // Active tab index 2 is stored as "3", one higher than the index the API takes and returns.
    EXPECT_EQ(ReadAppSetting(store, "OV_KTX", "Tabs", "Active", ""), "3");
    EXPECT_EQ(GetAppSetting(store, "FormWidth", ""), "14400");

    // A second ReaderSettings over the same files shows the values come from storage, not from the
    // first object's memory.
    const ReaderSettings again(profile, store);
    EXPECT_EQ(again.readingOptions().fontName, "Georgia");
    EXPECT_TRUE(again.readingOptions().bookmarkMode);
    EXPECT_EQ(again.zoomPercent(), 300);
    EXPECT_EQ(again.appearance(), Appearance::Dark);
    EXPECT_EQ(again.tabPlace(2), QStringList({"cited", "x"}));
    EXPECT_EQ(again.activeTab(), 2);
    EXPECT_EQ(again.windowGeometry().width, 14400);
    EXPECT_EQ(again.windowGeometry().height, 9000);
    // A zoom edited out of bounds in the file reads as the normal size.
    SaveAppSetting(store, "Zoom", "5");
    // "again" was built before this edit yet sees it, so zoomPercent reads the store on each call
    // instead of keeping the value it had at construction.
    EXPECT_EQ(again.zoomPercent(), 100);
}
