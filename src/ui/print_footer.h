#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestrix::ui {

// What the footer of every printed page says besides its number.
struct PrintFooter
{
    QString title;    // the page's title or citation range, at the left of the first line
    QString dataDate; // "Data of 15 Jan 2021", at the left of the second line
    QString printed;  // the date of printing, after the data date
};

// The space the footer takes at the bottom of each sheet, in millimetres; a print job's bottom
// margin is raised to it so that the footer never covers the text.
constexpr double kPrintFooterMarginMm = 16.0;

// Writes the footer onto every page of a printed PDF: the title and "page N of M" on its first
// line, the data date, the date of printing and the product's site on the second, inside the
// left and right margins (points). Returns the new PDF, or nothing when the input is no
// readable PDF.
std::optional<QByteArray> AddPrintFooters(const QByteArray &pdf, const PrintFooter &footer,
                                          double leftMargin, double rightMargin);

// "page 3 of 194"
QString PageNumberText(int page, int pages);

} // namespace kestrix::ui
