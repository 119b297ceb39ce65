#pragma once

#include <QStringList>

namespace kestrix {

// True when at least one line begins with a paragraph label: "(" with a ")" later in the
// line, or (failing that) a first "." in second position, as in "1. " or "U.S.". Lines are
// tested exactly as given; a line that begins with a blank is never labelled.
bool HasParagraphLabels(const QStringList &lines);

// The test for a single line.
bool IsLabelledLine(QStringView line);

} // namespace kestrix
