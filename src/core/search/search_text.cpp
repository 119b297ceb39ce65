/*
 * Prepares typed search terms and shows where they hit. What the user typed is normalised and
 * checked against kMaxSearchLength. Record markup is turned into plain text without gluing words
 * for HitContext's snippet around the first hit. Each occurrence of the term's words is wrapped in
 * bold markup while tags and character entities are left as they are. SearchWords splits a term of
 * several words into its distinct words that are not stop words, which HighlightWords marks one
 * after another.
 */
#include "search_text.h"

#include "query_words.h"

#include "util/text_utils.h"

#include <QStringList>

#include <algorithm>

namespace kestrix {

QString QuoteSql(const QString &text)
{
    // Doubles each single quote so the text can stand inside a quoted SQL literal: "pilot's"
    // becomes "pilot''s".
    return QString(text).replace(QLatin1Char('\''), QLatin1String("''"));
}

QString NormaliseSearchTerm(const QString &typed)
{
    QString term = typed;
    // One replace pass only halves a run of blanks, so it repeats: four blanks become two, then
    // one.
    while (term.contains(QLatin1String("  ")))
        term.replace(QLatin1String("  "), QLatin1String(" "));
    term.remove(QLatin1Char('"'));
    return TrimBlanks(term);
}

bool IsSearchable(const QString &typed)
{
    return !NormaliseSearchTerm(typed).isEmpty();
}

std::optional<QString> SearchTermRefusal(const QString &term)
{
    // A term of exactly kMaxSearchLength characters is still accepted; the message gives both
    // lengths.
    if (term.size() <= kMaxSearchLength)
        return std::nullopt;
    return QStringLiteral("The search text is %1 characters long; a search takes at most %2 "
                          "characters. Please search for a shorter text.")
        .arg(term.size())
        .arg(kMaxSearchLength);
}

namespace {

// Tags after which text starts on a new line or in a new box: where one is dropped, the words
// on either side are still apart.
bool breaksWords(QStringView tag)
{
    // Index 0 is the '<', so the name starts at 1, or at 2 for a closing tag, and stops at the
    // first character that is not a letter or digit: "<br/>" gives "br" and "</P >" gives "P",
    // matched regardless of case; "<!-- -->" gives an empty name and no break.
    qsizetype at = 1;
    if (at < tag.size() && tag.at(at) == QLatin1Char('/'))
        ++at;
    qsizetype end = at;
    while (end < tag.size() && tag.at(end).isLetterOrNumber())
        ++end;
    static const QStringList names{
        QStringLiteral("br"),         QStringLiteral("p"),      QStringLiteral("div"),
        QStringLiteral("li"),         QStringLiteral("ol"),     QStringLiteral("ul"),
        QStringLiteral("dl"),         QStringLiteral("dt"),     QStringLiteral("dd"),
        QStringLiteral("table"),      QStringLiteral("tr"),     QStringLiteral("td"),
        QStringLiteral("th"),         QStringLiteral("tbody"),  QStringLiteral("thead"),
        QStringLiteral("caption"),    QStringLiteral("hr"),     QStringLiteral("pre"),
        QStringLiteral("blockquote"), QStringLiteral("center"), QStringLiteral("h1"),
        QStringLiteral("h2"),         QStringLiteral("h3"),     QStringLiteral("h4"),
        QStringLiteral("h5"),         QStringLiteral("h6")};
    const QStringView name = tag.mid(at, end - at);
    for (const QString &known : names) {
        if (known.size() == name.size() && name.compare(known, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

QString StripTags(const QString &text)
{
    // A dropped line-breaking tag or non-breaking space leaves a gap between words; the gap
    // is written only before the next visible character, and only when no blank or line
    // break is there already, so the text neither glues words nor gains blanks at its ends.
    QString result;
    result.reserve(text.size());
    bool gap = false;
    const auto append = [&](QChar c) {
        // "x<p>y" gives "x y"; "<p>x" gives just "x" because nothing is written yet, and "x<br> y"
        // keeps its own blank rather than adding one.
        if (gap && !c.isSpace() && !result.isEmpty() && !result.back().isSpace())
            result += QLatin1Char(' ');
        gap = false;
        result += c;
    };
    const QStringView view(text);
    qsizetype i = 0;
    while (i < view.size()) {
        const QChar c = view.at(i);
        if (c == QLatin1Char('<')) {
            const qsizetype close = view.indexOf(QLatin1Char('>'), i);
            // A '<' with no closing '>' drops everything after it.
            const qsizetype end = close < 0 ? view.size() : close + 1;
            if (breaksWords(view.mid(i, end - i)))
                gap = true;
            i = end;
        } else if (c == QLatin1Char('&') && view.mid(i).startsWith(QLatin1String("&nbsp"))) {
            gap = true;
            // "&nbsp" without its semicolon is dropped as well, five characters instead of six.
            i += view.mid(i).startsWith(QLatin1String("&nbsp;")) ? 6 : 5;
        } else {
            append(c);
            ++i;
        }
    }
    return result;
}

QString HitContext(const QString &markup, const QString &term, int width)
{
    if (term.isEmpty())
        return {};
    // The term is first found in the raw markup, which is cheap, to decide how much of it to
    // strip.
    const qsizetype rawAt = markup.indexOf(term, 0, Qt::CaseInsensitive);
    if (rawAt < 0)
        return {};
    // Long records: only the markup around the first occurrence is made text, starting
    // outside a tag. When that occurrence lies inside a tag, the whole record is used.
    const qsizetype reach = 4 * qsizetype(width) + 400;
    qsizetype start = std::max<qsizetype>(0, rawAt - reach);
    if (start > 0) {
        const qsizetype close = markup.indexOf(QLatin1Char('>'), start);
        const qsizetype open = markup.indexOf(QLatin1Char('<'), start);
        // A '>' met before any '<' means start fell inside a tag; moving past it keeps half a tag
        // from becoming text.
        if (close >= 0 && close < rawAt && (open < 0 || close < open))
            start = close + 1;
    }
    const qsizetype end = std::min<qsizetype>(markup.size(), rawAt + term.size() + reach);
    QString text = StripTags(markup.mid(start, end - start)).simplified();
    // The term can be missing from the stripped slice when the raw hit was inside a tag or the
    // slice cut a tag apart; the whole record is then stripped instead.
    qsizetype at = text.indexOf(term, 0, Qt::CaseInsensitive);
    // When the whole record was used, the only cuts that earn an ellipsis are the window's own.
    const bool whole = at < 0 || (start == 0 && end == markup.size());
    if (at < 0) {
        text = StripTags(markup).simplified();
        at = text.indexOf(term, 0, Qt::CaseInsensitive);
        if (at < 0)
            return {};
    }
    const bool before = !whole && start > 0;
    const bool after = !whole && end < markup.size();
    // Widen to the window, then back to the nearest blank so that no word is cut.
    qsizetype from = std::max<qsizetype>(0, at - width);
    if (from > 0) {
        const qsizetype blank = text.indexOf(QLatin1Char(' '), from);
        from = blank >= 0 && blank < at ? blank + 1 : from;
    }
    qsizetype to = std::min<qsizetype>(text.size(), at + term.size() + width);
    if (to < text.size()) {
        const qsizetype blank = text.lastIndexOf(QLatin1Char(' '), to);
        // The end moves back to the last blank at or before it, but never into the term itself.
        to = blank >= at + term.size() ? blank : to;
    }
    QString context = text.mid(from, to - from);
    if (from > 0 || before)
        context.prepend(QStringLiteral("…"));
    if (to < text.size() || after)
        context.append(QStringLiteral("…"));
    return context;
}

namespace {

// Marks the occurrences of term in a run of plain text.
void markRun(QStringView run, const QString &term, bool yellow, QString &out)
{
    const QString open = yellow ? QStringLiteral("<b><span style=\"background-color:yellow\">")
                                : QStringLiteral("<b>");
    const QString close = yellow ? QStringLiteral("</span></b>") : QStringLiteral("</b>");
    qsizetype from = 0;
    // Matching ignores letter case, but the marked text keeps the run's own case; occurrences do
    // not overlap, so "aaa" marks "aa" once.
    for (qsizetype at = run.indexOf(term, 0, Qt::CaseInsensitive); at >= 0;
         at = run.indexOf(term, from, Qt::CaseInsensitive)) {
        out += run.mid(from, at - from);
        out += open;
        out += run.mid(at, term.size());
        out += close;
        from = at + term.size();
    }
    out += run.mid(from);
}

// The length of the character entity that starts at pos ("&name;" or "&#123;"), 0 when none.
qsizetype entityLength(QStringView text, qsizetype pos)
{
    // At most 32 characters are looked at after the '&': "&amp;" gives 5, while a bare "& b" gives
    // 0 and stays part of the text.
    qsizetype end = pos + 1;
    while (end < text.size() && end - pos <= 32 &&
           (text.at(end).isLetterOrNumber() || text.at(end) == QLatin1Char('#')))
        ++end;
    if (end < text.size() && end > pos + 1 && text.at(end) == QLatin1Char(';'))
        return end - pos + 1;
    return 0;
}

} // namespace

QString HighlightTerm(const QString &text, const QString &term, bool yellow)
{
    if (term.isEmpty())
        return text;
    const QStringView view(text);
    QString out;
    out.reserve(text.size() + text.size() / 8);
    qsizetype runStart = 0;
    qsizetype i = 0;
    // Text between tags and entities is marked run by run, so a term is never matched inside a tag
    // or an entity, nor across one.
    while (i < view.size()) {
        const QChar c = view.at(i);
        qsizetype skip = 0;
        if (c == QLatin1Char('<')) {
            const qsizetype close = view.indexOf(QLatin1Char('>'), i);
            skip = (close < 0 ? view.size() : close + 1) - i;
        } else if (c == QLatin1Char('&')) {
            skip = entityLength(view, i);
        }
        if (skip == 0) {
            ++i;
            continue;
        }
        markRun(view.mid(runStart, i - runStart), term, yellow, out);
        out += view.mid(i, skip);
        i += skip;
        runStart = i;
    }
    markRun(view.mid(runStart), term, yellow, out);
    return out;
}

QStringList SearchWords(const QString &term)
{
    const QStringList typed = term.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A single word, or none, is searched for as typed.
    if (typed.size() < 2)
        return {term};
    QStringList words;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QString &word = typed[i];
        // Whether a word is a stop word may depend on the word typed before it; repeats are
        // dropped regardless of letter case.
        if (!IsQueryStopWord(word, i > 0 ? typed[i - 1] : QString()) &&
            !words.contains(word, Qt::CaseInsensitive))
            words << word;
    }
    // A term made only of stop words falls back to the whole term.
    return words.isEmpty() ? QStringList{term} : words;
}

QString HighlightWords(const QString &text, const QString &term, bool yellow)
{
    QString marked = text;
    // Each pass works on the previous pass's output; because tags are skipped, a later word such
    // as "span" or "yellow" never matches inside the markup added earlier.
    for (const QString &word : SearchWords(term))
        marked = HighlightTerm(marked, word, yellow);
    return marked;
}

QString HighlightPage(const QString &page, const QString &term, bool yellow)
{
    // Only the text after the breadcrumb marker is highlighted; the split falls one character into
    // the marker.
    const qsizetype marker = page.indexOf(QLatin1String("{{{ENDOFBREADCRUMB}}}"));
    if (marker < 0)
        return HighlightWords(page, term, yellow);
    return page.left(marker + 1) + HighlightWords(page.mid(marker + 1), term, yellow);
}

QString SearchBarTermColour(bool highlight)
{
    return highlight ? QStringLiteral("yellow") : QStringLiteral("#ffffff");
}

} // namespace kestrix
