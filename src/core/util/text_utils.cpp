#include "text_utils.h"

#include <array>

namespace kestrix {

QString ReplaceNoCase(const QString &text, const QString &find, const QString &replacement)
{
    if (find.isEmpty())
        return text;
    qsizetype pos = text.indexOf(find, 0, Qt::CaseInsensitive);
    if (pos < 0)
        return text;
    const qsizetype k = replacement.indexOf(find, 0, Qt::CaseInsensitive);
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    while (pos >= 0) {
        result += QStringView(text).mid(from, pos - from);
        if (k < 0) {
            result += replacement;
        } else {
            result += QStringView(replacement).left(k);
            result += QStringView(text).mid(pos, find.size());
            result += QStringView(replacement).mid(k + find.size());
        }
        from = pos + find.size();
        pos = text.indexOf(find, from, Qt::CaseInsensitive);
    }
    result += QStringView(text).mid(from);
    return result;
}

QString RemoveDelimited(const QString &text, const QString &open, const QString &close)
{
    if (open.isEmpty() || close.isEmpty())
        return text;
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    while (true) {
        const qsizetype start = text.indexOf(open, from);
        if (start < 0)
            break;
        const qsizetype end = text.indexOf(close, start + open.size());
        if (end < 0)
            break;
        result += QStringView(text).mid(from, start - from);
        from = end + close.size();
    }
    result += QStringView(text).mid(from);
    return result;
}

QString CleanText(const QString &text, bool keepLineBreaks)
{
    QString s = text;
    if (!keepLineBreaks) {
        s.replace(QLatin1String("\r\n"), QLatin1String(" "));
        s.replace(QLatin1Char('\r'), QLatin1Char(' '));
        s.replace(QLatin1Char('\n'), QLatin1Char(' '));
        s.replace(QChar(8212), QLatin1String(" - "));
    }
    s.replace(QLatin1Char('\t'), QLatin1Char(' '));
    s.replace(QLatin1String("&#8208;"), QLatin1String("-"));
    s.replace(QLatin1String("&#8194;"), QLatin1String(" "));
    while (s.contains(QLatin1String("  ")))
        s.replace(QLatin1String("  "), QLatin1String(" "));
    if (!keepLineBreaks)
        s = RemoveDelimited(s, QStringLiteral("<"), QStringLiteral(">"));
    return TrimBlanks(s);
}

QString TextAfter(const QString &text, const QString &marker)
{
    const qsizetype pos = text.indexOf(marker, 0, Qt::CaseInsensitive);
    if (pos < 0 || marker.isEmpty())
        return text;
    return text.mid(pos + marker.size());
}

void AppendWithSeparator(QString &list, const QString &item, const QString &separator)
{
    if (!list.isEmpty())
        list += separator;
    list += item;
}

QString TruncateText(const QString &text, int maxLength)
{
    if (text.size() <= maxLength)
        return text;
    return text.left(qMax(0, maxLength - 5)) + QStringLiteral(".....");
}

QString TrimBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == QLatin1Char(' '))
        ++start;
    while (end > start && text.at(end - 1) == QLatin1Char(' '))
        --end;
    if (start == 0 && end == text.size())
        return text;
    return text.mid(start, end - start);
}

QString ShortenAtWord(const QString &text, int limit)
{
    if (limit >= text.size())
        return text;
    qsizetype end = qMax(0, limit);
    while (end < text.size() && text.at(end) != QLatin1Char(' '))
        ++end;
    QString result = text.left(end);
    if (result.trimmed() != text.trimmed())
        result += QStringLiteral("...");
    return result;
}

namespace {

unsigned char foldAscii(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool HoldsWord(std::string_view text, std::string_view word)
{
    const size_t m = word.size();
    if (m == 0)
        return true;
    if (text.size() < m)
        return false;
    const bool digitStart = isAsciiDigit(word.front());
    const bool digitEnd = isAsciiDigit(word.back());
    // Boyer-Moore-Horspool on case-folded bytes: the text byte under the word's last one says
    // how far the word can move on. UTF-8 never starts a character inside another, so a match
    // of bytes is a match of characters.
    std::array<size_t, 256> shift;
    shift.fill(m);
    for (size_t i = 0; i + 1 < m; ++i)
        shift[foldAscii(word[i])] = m - 1 - i;
    const unsigned char last = foldAscii(word[m - 1]);
    for (size_t at = 0; at + m <= text.size(); at += shift[foldAscii(text[at + m - 1])]) {
        if (foldAscii(text[at + m - 1]) != last)
            continue;
        size_t i = 0;
        while (i + 1 < m && foldAscii(text[at + i]) == foldAscii(word[i]))
            ++i;
        if (i + 1 < m)
            continue;
        if ((!digitStart || at == 0 || !isAsciiDigit(text[at - 1])) &&
            (!digitEnd || at + m == text.size() || !isAsciiDigit(text[at + m])))
            return true;
    }
    return false;
}

} // namespace kestrix
