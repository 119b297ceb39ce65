/*
 * Plain-text readers for tagged update documents: TagValue and ElementIterator find tags by exact
 * substring search without following nesting, and TrimSpaces trims the values found.
 * MissingTagError words the error numbered 5 that structural checks report.
 */
#include "tagged_text.h"

namespace kestrix {

QStringView TrimSpaces(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    // Only U+0020 is trimmed; tabs and line breaks stay part of the value.
    while (start < end && text[start] == QLatin1Char(' '))
        ++start;
    while (end > start && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.mid(start, end - start);
}

std::optional<QStringView> TagValue(QStringView block, QStringView tag)
{
    const QString name = tag.toString();
    const QString open = QLatin1Char('<') + name + QLatin1Char('>');
    const QString close = QStringLiteral("</") + name + QLatin1Char('>');
    const qsizetype start = block.indexOf(open);
    if (start < 0)
        return std::nullopt;
    const qsizetype valueStart = start + open.size();
    // The closing tag is searched from the value's start, so the first closing tag after the
    // opening one ends the value.
    const qsizetype end = block.indexOf(close, valueStart);
    if (end < 0)
        return std::nullopt;
    return TrimSpaces(block.mid(valueStart, end - valueStart));
}

ElementIterator::ElementIterator(QStringView text, const QString &tag)
    : m_text(text), m_open(QLatin1Char('<') + tag + QLatin1Char('>')),
      m_close(QStringLiteral("</") + tag + QLatin1Char('>'))
{
}

bool ElementIterator::next()
{
    // Once a closing tag was missing, the iterator stays stopped.
    if (m_malformed)
        return false;
    const qsizetype start = m_text.indexOf(m_open, m_pos);
    if (start < 0)
        return false;
    const qsizetype blockStart = start + m_open.size();
    const qsizetype end = m_text.indexOf(m_close, blockStart);
    if (end < 0) {
        m_malformed = true;
        return false;
    }
    m_block = m_text.mid(blockStart, end + m_close.size() - blockStart);
    // The next search begins at the closing tag, which never matches the opening tag's text.
    m_pos = end;
    ++m_count;
    return true;
}

ImportError MissingTagError(const QString &tag, const QString &where, int step)
{
    // A tag given with a leading '/' is worded as a missing closing tag: "/SECTION" gives "the
    // closing tag </SECTION> is missing".
    const QString what = tag.startsWith(QLatin1Char('/'))
                             ? QStringLiteral("the closing tag <%1> is missing").arg(tag)
                             : QStringLiteral("<%1> or its closing tag is missing").arg(tag);
    return {5, QStringLiteral("Invalid procedure call or argument: %1 in %2").arg(what, where),
            step};
}

} // namespace kestrix
