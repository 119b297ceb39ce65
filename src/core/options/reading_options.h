#pragma once

#include <QString>

namespace kestrix {

// The reading options every page writer consults at the moment it writes.
struct ReadingOptions
{
    QString fontName = QStringLiteral("Verdana");
    QString fontSize = QStringLiteral("1");
    // A section click shows its whole part, opened at the section.
    bool bookmarkMode = false;
    // Search terms are marked in pages opened from a search hit.
    bool highlight = false;
};

} // namespace kestrix
