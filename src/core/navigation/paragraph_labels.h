#pragma once

#include <QStringList>

namespace kestrix {

// True when at least one line begins with a paragraph label: "(" with a ")" later in the
// line, or (failing that) a first "." in second position, as in "1. " or "U.S.". Lines are
// tested exactly as given; a line that begins with a blank is never labelled.
bool HasParagraphLabels(const QStringList &lines);

// The test for a single line.
bool IsLabelledLine(QStringView line);

// Names the paragraphs of a section from their labels, line by line: "(a)" is "p-a", a "(1)"
// under it "p-a-1", then "(i)" "p-a-1-i" and "(A)" "p-a-1-i-A"; below "(A)" the italic labels
// "(<i>1</i>)" or "<i>(1)</i>" and then "<i>(i)</i>" go on to "p-a-1-i-A-1-i". Lines without a
// label get none.
class ParagraphAnchors
{
public:
    QString next(const QString &line);

    // The level of the last labelled line: 0 for "(a)", 1 for "(1)", 2 for "(i)", 3 for "(A)",
    // 4 for an italic "(1)" and 5 for an italic "(i)".
    int level() const { return m_levels.isEmpty() ? 0 : static_cast<int>(m_levels.size()) - 1; }

private:
    QStringList m_levels;
};

// The anchor a cited paragraph such as "(b)(1)" has on its section page: "p-b-1".
QString ParagraphAnchor(const QString &paragraph);

} // namespace kestrix
