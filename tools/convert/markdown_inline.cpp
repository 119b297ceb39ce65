#include "markdown_inline.h"

#include <QRegularExpression>

#include <vector>

namespace kestrix::convert {

namespace {

// A piece of converted output: either finished HTML or a run of '*' that may become emphasis.
struct Token
{
    QString html;
    int stars = 0; // run length still unmatched; 0 for plain HTML pieces
    bool canOpen = false;
    bool canClose = false;
    QString openTags;  // emitted after the remaining stars of an opener
    QString closeTags; // emitted before the remaining stars of a closer
};

bool isAsciiPunct(QChar c)
{
    static const QString punctuation = QStringLiteral("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
    return punctuation.contains(c);
}

bool isSpace(QChar c)
{
    return c.isSpace() || c == QChar(0x00A0);
}

QString escapeChar(QChar c)
{
    if (c == QLatin1Char('<'))
        return QStringLiteral("&lt;");
    if (c == QLatin1Char('>'))
        return QStringLiteral("&gt;");
    return QString(c);
}

const QStringList &keptTags()
{
    static const QStringList tags{"table", "tbody", "thead", "tr",     "td", "th",  "br",
                                  "i",     "b",     "em",    "strong", "u",  "sup", "sub",
                                  "span",  "p",     "ul",    "ol",     "li"};
    return tags;
}

const QStringList &droppedTags()
{
    static const QStringList tags{"div", "col", "colgroup"};
    return tags;
}

// Rebuilds a kept tag with only the attributes that change the table's shape.
QString cleanTag(const QString &name, bool closing, const QString &attributes)
{
    if (closing)
        return QStringLiteral("</%1>").arg(name);
    QString out = QLatin1Char('<') + name;
    if (name == QLatin1String("table"))
        out += QStringLiteral(" border=\"1\" cellpadding=\"2\"");
    static const QRegularExpression span(QStringLiteral(R"re(\b(colspan|rowspan)="(\d+)")re"));
    auto it = span.globalMatch(attributes);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringLiteral(" %1=\"%2\"").arg(m.captured(1), m.captured(2));
    }
    return out + QLatin1Char('>');
}

class InlineConverter
{
public:
    InlineConverter(QStringView text, const ImageHandler &images)
        : m_source(text.toString()), m_text(m_source), m_images(images)
    {
    }

    QString run();

private:
    void addHtml(const QString &html);
    void scan();
    bool tryTag(qsizetype &i);
    bool tryLink(qsizetype &i);
    qsizetype matchingBracket(qsizetype open) const;
    void matchEmphasis();

    QString m_source;
    QStringView m_text;
    const ImageHandler &m_images;
    std::vector<Token> m_tokens;
};

void InlineConverter::addHtml(const QString &html)
{
    if (!m_tokens.empty() && m_tokens.back().stars == 0 && m_tokens.back().openTags.isEmpty() &&
        m_tokens.back().closeTags.isEmpty() && !m_tokens.back().canOpen &&
        !m_tokens.back().canClose) {
        m_tokens.back().html += html;
        return;
    }
    Token t;
    t.html = html;
    m_tokens.push_back(std::move(t));
}

qsizetype InlineConverter::matchingBracket(qsizetype open) const
{
    int depth = 0;
    for (qsizetype i = open; i < m_text.size(); ++i) {
        const QChar c = m_text[i];
        if (c == QLatin1Char('\\')) {
            ++i;
        } else if (c == QLatin1Char('[')) {
            ++depth;
        } else if (c == QLatin1Char(']')) {
            if (--depth == 0)
                return i;
        }
    }
    return -1;
}

bool InlineConverter::tryLink(qsizetype &i)
{
    // Wiki link [[target]] or [[target|text]]. A target may name a heading that holds a wiki
    // link of its own, so the link ends at the "]]" that balances its "[[" and the text
    // follows the last "|" outside the nested links.
    if (m_text.mid(i).startsWith(u"[[")) {
        qsizetype end = -1;
        qsizetype bar = -1;
        int depth = 0;
        for (qsizetype k = i; k + 1 < m_text.size(); ++k) {
            if (m_text.mid(k, 2) == u"[[") {
                ++depth;
                ++k;
            } else if (m_text.mid(k, 2) == u"]]") {
                if (--depth == 0) {
                    end = k;
                    break;
                }
                ++k;
            } else if (depth == 1 && m_text[k] == QLatin1Char('|')) {
                bar = k - i - 2;
            }
        }
        if (end < 0)
            return false;
        const QStringView inner = m_text.mid(i + 2, end - i - 2);
        QString shown;
        if (bar >= 0) {
            shown = InlineConverter(inner.mid(bar + 1), m_images).run();
        } else {
            QStringView target = inner;
            const qsizetype hash = target.indexOf(QLatin1Char('#'));
            if (hash >= 0)
                target = target.left(hash);
            target = target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
            if (target.endsWith(u".md"))
                target.chop(3);
            shown = InlineConverter(target, m_images).run();
        }
        addHtml(shown);
        i = end + 2;
        return true;
    }
    const bool image = m_text[i] == QLatin1Char('!');
    const qsizetype open = image ? i + 1 : i;
    const qsizetype close = matchingBracket(open);
    if (close < 0)
        return false;
    const QStringView label = m_text.mid(open + 1, close - open - 1);
    const qsizetype after = close + 1;
    if (after < m_text.size() && m_text[after] == QLatin1Char('(')) {
        const qsizetype end = m_text.indexOf(QLatin1Char(')'), after);
        if (end < 0)
            return false;
        if (image) {
            if (m_images)
                addHtml(m_images(label.toString(),
                                 m_text.mid(after + 1, end - after - 1).toString().trimmed()));
        } else {
            addHtml(InlineConverter(label, m_images).run());
        }
        i = end + 1;
        return true;
    }
    if (!image && after < m_text.size() && m_text[after] == QLatin1Char('{')) {
        const qsizetype end = m_text.indexOf(QLatin1Char('}'), after);
        if (end < 0)
            return false;
        const QString inner = InlineConverter(label, m_images).run();
        if (m_text.mid(after, end - after + 1) == u"{.ul}")
            addHtml(QStringLiteral("<u>") + inner + QStringLiteral("</u>"));
        else
            addHtml(inner);
        i = end + 1;
        return true;
    }
    return false;
}

bool InlineConverter::tryTag(qsizetype &i)
{
    static const QRegularExpression tag(QStringLiteral(R"(<(/?)([a-z][a-z0-9]*)(\s[^<>]*)?>)"));
    static const QRegularExpression autolink(QStringLiteral(R"(<((?:https?|mailto):[^<>\s]+)>)"));
    const QStringView rest = m_text.mid(i);
    const auto anchored = QRegularExpression::AnchorAtOffsetMatchOption;
    if (rest.startsWith(u"<!--")) {
        const qsizetype end = m_text.indexOf(u"-->", i);
        i = end < 0 ? m_text.size() : end + 3;
        return true;
    }
    if (const auto m = autolink.match(m_source, i, QRegularExpression::NormalMatch, anchored);
        m.hasMatch()) {
        addHtml(m.captured(1).toHtmlEscaped());
        i += m.capturedLength(0);
        return true;
    }
    const auto m = tag.match(m_source, i, QRegularExpression::NormalMatch, anchored);
    if (!m.hasMatch())
        return false;
    const QString name = m.captured(2);
    if (droppedTags().contains(name)) {
        i += m.capturedLength(0);
        return true;
    }
    if (!keptTags().contains(name))
        return false;
    QString attributes = m.captured(3);
    if (attributes.endsWith(QLatin1Char('/')))
        attributes.chop(1);
    addHtml(cleanTag(name, !m.captured(1).isEmpty(), attributes));
    i += m.capturedLength(0);
    return true;
}

void InlineConverter::scan()
{
    qsizetype i = 0;
    while (i < m_text.size()) {
        const QChar c = m_text[i];
        if (c == QLatin1Char('\\') && i + 1 < m_text.size() && isAsciiPunct(m_text[i + 1])) {
            addHtml(escapeChar(m_text[i + 1]));
            i += 2;
        } else if ((c == QLatin1Char('[') || (c == QLatin1Char('!') && i + 1 < m_text.size() &&
                                              m_text[i + 1] == QLatin1Char('['))) &&
                   tryLink(i)) {
        } else if (c == QLatin1Char('<') && tryTag(i)) {
        } else if (c == QLatin1Char('*')) {
            qsizetype end = i;
            while (end < m_text.size() && m_text[end] == QLatin1Char('*'))
                ++end;
            Token t;
            t.stars = static_cast<int>(end - i);
            const bool spaceBefore = i == 0 || isSpace(m_text[i - 1]);
            const bool spaceAfter = end == m_text.size() || isSpace(m_text[end]);
            t.canOpen = !spaceAfter;
            t.canClose = !spaceBefore;
            m_tokens.push_back(std::move(t));
            i = end;
        } else {
            addHtml(escapeChar(c));
            ++i;
        }
    }
}

// Pairs star runs the way Markdown does in the common cases: each closer takes the nearest
// opener before it; two stars on both sides make bold, otherwise italics; runs in between
// that stay unmatched become literal.
void InlineConverter::matchEmphasis()
{
    for (size_t c = 0; c < m_tokens.size(); ++c) {
        Token &closer = m_tokens[c];
        while (closer.stars > 0 && closer.canClose) {
            size_t o = c;
            bool found = false;
            while (o > 0) {
                --o;
                if (m_tokens[o].stars > 0 && m_tokens[o].canOpen) {
                    found = true;
                    break;
                }
            }
            if (!found)
                break;
            Token &opener = m_tokens[o];
            const int use = (opener.stars >= 2 && closer.stars >= 2) ? 2 : 1;
            opener.stars -= use;
            closer.stars -= use;
            opener.openTags.prepend(use == 2 ? QStringLiteral("<b>") : QStringLiteral("<i>"));
            closer.closeTags.append(use == 2 ? QStringLiteral("</b>") : QStringLiteral("</i>"));
            for (size_t k = o + 1; k < c; ++k) {
                m_tokens[k].canOpen = false;
                m_tokens[k].canClose = false;
            }
        }
    }
}

QString InlineConverter::run()
{
    scan();
    matchEmphasis();
    QString out;
    for (const Token &t : m_tokens) {
        out += t.closeTags;
        out += QString(t.stars, QLatin1Char('*'));
        out += t.openTags;
        out += t.html;
    }
    return out;
}

} // namespace

QString InlineToHtml(QStringView markdown, const ImageHandler &images)
{
    return InlineConverter(markdown, images).run();
}

QString StripTags(const QString &html)
{
    static const QRegularExpression tag(QStringLiteral("<[^<>]*>"));
    return QString(html).remove(tag);
}

QString InlineToPlain(QStringView markdown)
{
    QString text = StripTags(InlineToHtml(markdown));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return Simplified(text);
}

QString Simplified(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (const QChar c : text) {
        if (c.isSpace() || c == QChar(0x00A0)) {
            pendingSpace = !out.isEmpty();
        } else {
            if (pendingSpace)
                out += QLatin1Char(' ');
            pendingSpace = false;
            out += c;
        }
    }
    return out;
}

QString GuardTaggedValue(const QString &value)
{
    static const QRegularExpression upperTag(QStringLiteral("<(?=/?[A-Z])"));
    return QString(value).replace(upperTag, QStringLiteral("&lt;"));
}

} // namespace kestrix::convert
