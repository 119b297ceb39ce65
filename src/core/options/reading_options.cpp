/*
 * Reads and writes the reading options in the profile file and turns them into page markup.
 * ReadReadingOptions pulls the font and the flags with their defaults; the dark flag is never read
 * from the file and keeps its default. FontLine escapes the font values into a font tag, and
 * ReadingSizeStyle gives each size attribute its points from the one ReadingSizes table that
 * ReadingSizePoints also searches. AppearanceText and ParseAppearance turn appearance into stored
 * text and back.
 */
#include "options/reading_options.h"

#include "options/settings_store.h"

namespace kestrix {

namespace {

QString readKey(const ProfileFile &profile, const char *section, const char *key,
                const char *defaultValue)
{
    return profile.read(QLatin1String(section), QLatin1String(key), QLatin1String(defaultValue));
}

} // namespace

ReadingOptions ReadReadingOptions(const ProfileFile &profile)
{
    using namespace SettingKeys;
    ReadingOptions options;
    options.fontName = readKey(profile, kFontSection, kFontName, kFontNameDefault);
    options.fontSize = readKey(profile, kFontSection, kFontSize, kFontSizeDefault);
    // A flag is on only when its text is "yes" in any case; "1" or "true" read as off.
    options.highlight = IsYes(readKey(profile, kOptionsSection, kHighlight, kHighlightDefault));
    options.bookmarkMode = IsYes(readKey(profile, kOptionsSection, kBookmark, kBookmarkDefault));
    options.defineTerms =
        IsYes(readKey(profile, kOptionsSection, kDefineTerms, kDefineTermsDefault));
    return options;
}

bool ReadMonthlyUpdateCheck(const ProfileFile &profile)
{
    using namespace SettingKeys;
    return IsYes(
        readKey(profile, kOptionsSection, kMonthlyUpdateCheck, kMonthlyUpdateCheckDefault));
}

bool WriteFont(const ProfileFile &profile, const QString &name, const QString &size)
{
    using namespace SettingKeys;
    const QString section = QLatin1String(kFontSection);
    // Both are written even when the first fails.
    const bool nameWritten = profile.write(section, QLatin1String(kFontName), name);
    const bool sizeWritten = profile.write(section, QLatin1String(kFontSize), size);
    // True only when both writes succeeded.
    return nameWritten && sizeWritten;
}

namespace {

// A value as the text of an attribute in single or double quotes.
QString attributeText(const QString &value)
{
    // toHtmlEscaped leaves the apostrophe alone, and FontLine quotes with it, so it is replaced
    // too: O'Neil becomes O&#39;Neil.
    QString text = value.toHtmlEscaped();
    return text.replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

} // namespace

QString FontLine(const ReadingOptions &options)
{
    return QStringLiteral("<font face='%1' size='%2'>")
        .arg(attributeText(options.fontName), attributeText(options.fontSize));
}

const QList<ReadingSize> &ReadingSizes()
{
    // Built once on first call and shared by every caller; its order, smallest first, is the order
    // of the generated style rules.
    static const QList<ReadingSize> sizes{{QStringLiteral("1"), 12}, {QStringLiteral("2"), 13.5},
                                          {QStringLiteral("3"), 15}, {QStringLiteral("4"), 16.5},
                                          {QStringLiteral("5"), 18}, {QStringLiteral("6"), 21},
                                          {QStringLiteral("7"), 24}};
    return sizes;
}

std::optional<double> ReadingSizePoints(const QString &value)
{
    // Surrounding spaces are ignored, so " 3" gives 15, but the match is otherwise exact: "03"
    // gives nothing.
    const QString trimmed = value.trimmed();
    for (const ReadingSize &size : ReadingSizes()) {
        if (size.value == trimmed)
            return size.points;
    }
    return std::nullopt;
}

QString ReadingSizeName(double points)
{
    // QString::number drops trailing zeros: 12 gives "12 pt", 13.5 gives "13.5 pt".
    return QString::number(points) + QStringLiteral(" pt");
}

QString ReadingSizeStyle()
{
    QString style;
    for (const ReadingSize &size : ReadingSizes())
        style +=
            QStringLiteral("font[size=\"%1\"]{font-size:%2pt}").arg(size.value).arg(size.points);
    return style;
}

QString AppearanceText(Appearance appearance)
{
    switch (appearance) {
    case Appearance::Light:
        return QStringLiteral("Light");
    case Appearance::Dark:
        return QStringLiteral("Dark");
    case Appearance::System:
        break;
    }
    // System returns the stored default text rather than a literal of its own.
    return QLatin1String(SettingKeys::kAppearanceDefault);
}

Appearance ParseAppearance(const QString &text)
{
    const QString value = text.trimmed();
    // Trimmed and compared case-insensitively, so " dark " reads as Dark.
    if (value.compare(QLatin1String("Light"), Qt::CaseInsensitive) == 0)
        return Appearance::Light;
    if (value.compare(QLatin1String("Dark"), Qt::CaseInsensitive) == 0)
        return Appearance::Dark;
    return Appearance::System;
}

} // namespace kestrix
