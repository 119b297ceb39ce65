#include "text_utils.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // Whether the word stands at the position: its bytes alike once ASCII letters are folded
    // (UTF-8 never starts a character inside another, so a match of bytes is a match of
    // characters), and a number-edged word not continued by digits.
    const auto standsAt = [&](size_t at) {
        for (size_t i = 0; i < m; ++i) {
            if (foldAscii(text[at + i]) != foldAscii(word[i]))
                return false;
        }
        return (!digitStart || at == 0 || !isAsciiDigit(text[at - 1])) &&
               (!digitEnd || at + m == text.size() || !isAsciiDigit(text[at + m]));
    };
    size_t at = 0;
#if defined(__SSE2__)
    // Sixteen positions at a time: those where the word's first and last bytes stand are
    // checked in full. A letter's two cases differ in bit 0x20 alone, so setting it on the text
    // byte folds them.
    const auto letterBit = [](char c) {
        return static_cast<char>(foldAscii(c) >= 'a' && foldAscii(c) <= 'z' ? 0x20 : 0);
    };
    const __m128i first = _mm_set1_epi8(static_cast<char>(foldAscii(word.front())));
    const __m128i last = _mm_set1_epi8(static_cast<char>(foldAscii(word.back())));
    const __m128i firstFold = _mm_set1_epi8(letterBit(word.front()));
    const __m128i lastFold = _mm_set1_epi8(letterBit(word.back()));
    for (; at + m - 1 + 16 <= text.size(); at += 16) {
        const __m128i starts = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data() + at)), firstFold);
        const __m128i ends = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data() + at + m - 1)), lastFold);
        auto candidates = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
        for (; candidates != 0; candidates &= candidates - 1) {
            if (standsAt(at + static_cast<size_t>(__builtin_ctz(candidates))))
                return true;
        }
    }
#endif
    for (; at + m <= text.size(); ++at) {
        if (standsAt(at))
            return true;
    }
    return false;
}

} // namespace kestrix
