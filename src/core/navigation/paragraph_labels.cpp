#include "paragraph_labels.h"

namespace kestrix {

bool IsLabelledLine(QStringView line)
{
    if (line.isEmpty())
        return false;
    if (line.front() == QLatin1Char('(') && line.indexOf(QLatin1Char(')')) > 0)
        return true;
    return line.indexOf(QLatin1Char('.')) == 1;
}

bool HasParagraphLabels(const QStringList &lines)
{
    for (const QString &line : lines) {
        if (IsLabelledLine(line))
            return true;
    }
    return false;
}

} // namespace kestrix
