#include "paragraph_labels.h"

#include <QRegularExpression>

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

QString ParagraphAnchors::next(const QString &line)
{
    static const QRegularExpression labels(QStringLiteral(R"(^\s*((?:\([A-Za-z0-9]{1,5}\))+))"));
    static const QRegularExpression label(QStringLiteral(R"(\(([A-Za-z0-9]{1,5})\))"));
    static const QRegularExpression roman(QStringLiteral("^(?=[ivxl])l?x{0,3}(ix|iv|v?i{0,3})$"));
    // The two deepest levels print their label in italics, either way round.
    static const QRegularExpression italic(
        QStringLiteral(R"(^\s*(?:<i>\(([A-Za-z0-9]{1,5})\)</i>|\(<i>([A-Za-z0-9]{1,5})</i>\)))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = labels.match(line);
    if (!m.hasMatch()) {
        const QRegularExpressionMatch i = italic.match(line);
        if (!i.hasMatch() || m_levels.isEmpty())
            return {};
        const QString token = i.captured(1).isEmpty() ? i.captured(2) : i.captured(1);
        const int level = token.front().isDigit() ? 4 : 5;
        m_levels.resize(level);
        m_levels.append(token);
        return QStringLiteral("p-") + m_levels.join(QLatin1Char('-'));
    }
    auto it = label.globalMatch(m.captured(1));
    while (it.hasNext()) {
        const QString token = it.next().captured(1);
        int level = 0;
        if (token.front().isDigit()) {
            level = 1;
        } else if (token.front().isUpper()) {
            level = 3;
        } else if (roman.match(token).hasMatch()) {
            // "(i)" after "(h)" is a letter; under a numbered paragraph it is a roman numeral.
            const bool letterAfter =
                m_levels.size() == 1 && token.size() == 1 && m_levels.front().size() == 1 &&
                m_levels.front().front().unicode() + 1 == token.front().unicode();
            level = letterAfter || m_levels.size() < 2 ? 0 : 2;
        }
        m_levels.resize(level);
        m_levels.append(token);
    }
    return QStringLiteral("p-") + m_levels.join(QLatin1Char('-'));
}

QString ParagraphAnchor(const QString &paragraph)
{
    QString labels = paragraph;
    labels.remove(QLatin1Char(' ')).remove(QLatin1Char('('));
    if (labels.isEmpty())
        return {};
    labels.chop(labels.endsWith(QLatin1Char(')')) ? 1 : 0);
    return QStringLiteral("p-") + labels.replace(QLatin1Char(')'), QLatin1Char('-'));
}

} // namespace kestrix
