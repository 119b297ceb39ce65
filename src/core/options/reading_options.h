#pragma once

#include <QList>
#include <QString>

#include <optional>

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

// A reading size as the font line's size attribute stores it ("1" to "7") and the size in
// points it stands for on screen and paper.
struct ReadingSize
{
    QString value;
    double points;
};

// The seven reading sizes, smallest first. The first, the default, is 12 pt (16 px at 96 dpi):
// the default text size of today's browsers and the size body text is set in for long
// reading; the others step up to 24 pt for readers who need large print.
const QList<ReadingSize> &ReadingSizes();
// The points a stored size stands for; nothing for a value that is none of the seven.
std::optional<double> ReadingSizePoints(const QString &value);
// "12 pt", "13.5 pt": how a size is named to the reader.
QString ReadingSizeName(double points);
// The page style that gives each font size attribute its size in points, instead of the
// engine's keyword sizes, which would make "1" smaller than the default text.
QString ReadingSizeStyle();

// The reading options as the profile file holds them; a missing key gives its default.
ReadingOptions ReadReadingOptions(const ProfileFile &profile);

// Whether the program looks for updates at start-up once a month (ticked unless switched off).
bool ReadMonthlyUpdateCheck(const ProfileFile &profile);

// Writes the font name and size; false when the file could not be written.
bool WriteFont(const ProfileFile &profile, const QString &name, const QString &size);

} // namespace kestrix
