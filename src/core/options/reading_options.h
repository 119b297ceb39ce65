#pragma once

#include <QString>

namespace kestrix {

class ProfileFile;

// The reading options every page writer consults at the moment it writes.
struct ReadingOptions
{
    QString fontName = QStringLiteral("Verdana");
    QString fontSize = QStringLiteral("1");
    // A section click shows its whole part, opened at the section.
    bool bookmarkMode = false;
    // Search terms are marked in pages opened from a search hit.
    bool highlight = false;
    // Pages are drawn light on dark on screen; printed pages stay dark on white.
    bool dark = false;
    // Defined terms on rule pages are marked and show their definitions.
    bool defineTerms = true;

    bool operator==(const ReadingOptions &) const = default;
};

// How the reader is drawn: as the system's palette is, or always light, or always dark.
enum class Appearance
{
    System,
    Light,
    Dark
};

// The stored text of an appearance ("System", "Light", "Dark") and back; an unknown text
// reads as System.
QString AppearanceText(Appearance appearance);
Appearance ParseAppearance(const QString &text);

// "<font face='name' size='size'>": the reading font of a page. The values come from a file
// the user may edit: they are escaped, never markup.
QString FontLine(const ReadingOptions &options);

// The reading options as the profile file holds them; a missing key gives its default.
ReadingOptions ReadReadingOptions(const ProfileFile &profile);

// Whether the program looks for updates at start-up once a month (ticked unless switched off).
bool ReadMonthlyUpdateCheck(const ProfileFile &profile);

// Writes the font name and size; false when the file could not be written.
bool WriteFont(const ProfileFile &profile, const QString &name, const QString &size);

} // namespace kestrix
