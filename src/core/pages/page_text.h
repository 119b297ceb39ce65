#pragma once

#include <QString>

namespace kestrix {

// A page's text as a reader sees it, for a terminal: the head, styles, scripts and hidden parts
// dropped, a line break for every block (paragraph, line break, heading, row, list item), tags
// removed, character entities decoded, blanks inside a line collapsed and runs of empty lines
// made one.
QString PageAsText(const QString &html);

} // namespace kestrix
