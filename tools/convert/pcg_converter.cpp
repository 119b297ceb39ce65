#include "pcg_converter.h"

#include "markdown_inline.h"
#include "updates/pcg_import.h"

#include <QRegularExpression>

namespace kestrix::convert {

namespace {

bool isAsciiLower(QChar c)
{
    return c.unicode() >= u'a' && c.unicode() <= u'z';
}

bool hasAsciiLower(QStringView text)
{
    for (const QChar c : text) {
        if (isAsciiLower(c))
            return true;
    }
    return false;
}

struct Block
{
    QString markdown;
    int listDepth = -1; // -1 for a paragraph
};

const QRegularExpression &referencePattern()
{
    static const QRegularExpression re(
        QStringLiteral(R"(\((?:See|Refer to)\s[^()]*(?:\([^()]*\)[^()]*)*\))"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

QString removeAnchors(const QString &text)
{
    static const QRegularExpression anchor(
        QStringLiteral(R"((?<![A-Za-z0-9])\^[A-Za-z0-9+/=]{8,})"));
    return QString(text).remove(anchor);
}

// The list label the printed glossary uses on each level: a., 1., (a).
QString itemLabel(int depth, int position)
{
    const QChar letter(u'a' + (position % 26));
    switch (depth % 3) {
    case 0:
        return QString(letter) + QLatin1Char('.');
    case 1:
        return QString::number(position + 1) + QLatin1Char('.');
    default:
        return QStringLiteral("(%1)").arg(letter);
    }
}

// Splits the first paragraph's plain text at the hyphen that ends the term: the first one
// followed by a space, by the end, or directly by a capitalised word ("ABORT-To terminate").
bool splitTerm(const QString &text, QString *term, QString *definition)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('-'))
            continue;
        const bool atEnd = i + 1 == text.size();
        const bool spaceAfter = !atEnd && text.at(i + 1).isSpace();
        const bool wordAfter =
            i + 2 < text.size() && text.at(i + 1).isUpper() && isAsciiLower(text.at(i + 2));
        if (atEnd || spaceAfter || wordAfter) {
            *term = Simplified(text.left(i));
            *definition = Simplified(text.mid(i + 1));
            return !term->isEmpty();
        }
    }
    return false;
}

bool onlyReferences(const QString &text)
{
    return !text.isEmpty() && Simplified(QString(text).remove(referencePattern())).isEmpty();
}

QList<Block> entryBlocks(const QStringList &lines)
{
    static const QRegularExpression item(QStringLiteral(R"(^(\s*)(?:\d{1,3}|[a-zA-Z])\.\s+(.*)$)"));
    QList<Block> blocks;
    bool afterBlank = true;
    for (const QString &line : lines) {
        const QString text = line.trimmed();
        if (text.isEmpty() || text == QLatin1String("<!-- -->") || text == QLatin1String("<div>") ||
            text == QLatin1String("</div>")) {
            afterBlank = true;
            continue;
        }
        if (const auto m = item.match(line); m.hasMatch()) {
            blocks.append({m.captured(2), static_cast<int>(m.capturedLength(1) / 4)});
        } else if (!afterBlank && !blocks.isEmpty()) {
            blocks.last().markdown += QLatin1Char(' ') + text;
        } else {
            blocks.append({text, -1});
        }
        afterBlank = false;
    }
    return blocks;
}

std::optional<PcgEntry> entryFrom(const QStringList &lines)
{
    // "OR" stands alone between two definitions of the same term.
    if (Simplified(lines.join(QLatin1Char(' '))) == QLatin1String("OR"))
        return std::nullopt;
    PcgEntry entry;
    bool haveContent = false;
    QList<int> counters;
    for (const Block &block : entryBlocks(lines)) {
        QString markdown = removeAnchors(block.markdown);
        // The first paragraph's stars only mark the term as frequently used (bold italics),
        // and anchors inside them leave unbalanced runs: the term is written plain.
        if (!haveContent)
            markdown.remove(QRegularExpression(QStringLiteral(R"((?<!\\)\*+)")));
        const QString html = Simplified(InlineToHtml(markdown));
        if (html.isEmpty())
            continue;
        if (!haveContent) {
            QString plain = StripTags(html);
            plain.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
            plain = Simplified(plain.replace(QStringLiteral("&amp;"), QStringLiteral("&")));
            if (!splitTerm(plain, &entry.term, &entry.definition)) {
                // A term written without its hyphen: alone (its references or sub-terms
                // follow) or directly followed by its references.
                qsizetype end = plain.indexOf(referencePattern());
                if (end < 0)
                    end = plain.size();
                static const QRegularExpression parenthesized(QStringLiteral(R"(\([^()]*\))"));
                QString term = Simplified(plain.left(end));
                while (term.endsWith(QLatin1Char(':')) || term.endsWith(QLatin1Char('.')))
                    term.chop(1);
                if (term.isEmpty() || hasAsciiLower(QString(term).remove(parenthesized)))
                    return std::nullopt;
                entry.term = term;
                entry.definition = plain.mid(end);
            }
            if (onlyReferences(entry.definition)) {
                entry.references << SplitReferences(entry.definition);
                entry.definition.clear();
            }
            haveContent = true;
            continue;
        }
        const QString plain = Simplified(StripTags(html));
        if (block.listDepth < 0 && onlyReferences(plain)) {
            entry.references << SplitReferences(plain);
            continue;
        }
        if (block.listDepth >= 0) {
            counters.resize(block.listDepth + 1);
            entry.extended << itemLabel(block.listDepth, counters[block.listDepth]++) +
                                  QLatin1Char(' ') + html;
        } else {
            counters.clear();
            entry.extended << html;
        }
    }
    if (!haveContent)
        return std::nullopt;
    return entry;
}

} // namespace

QStringList SplitReferences(const QString &line)
{
    QStringList references;
    auto it = referencePattern().globalMatch(line);
    while (it.hasNext()) {
        const QString reference = Simplified(it.next().captured(0));
        static const QRegularExpression see(QStringLiteral(R"(^\(See\s+(.*?)\.?\)$)"));
        const auto m = see.match(reference);
        if (m.hasMatch() && m.captured(1).contains(QLatin1Char(','))) {
            const QStringList targets = m.captured(1).split(QLatin1Char(','));
            bool allTerms = true;
            for (const QString &t : targets)
                allTerms = allTerms && !t.trimmed().isEmpty() && !hasAsciiLower(t);
            if (allTerms) {
                for (const QString &t : targets)
                    references << QStringLiteral("(See %1.)").arg(t.trimmed());
                continue;
            }
        }
        references << reference;
    }
    return references;
}

QList<PcgEntry> ParsePcgLetter(const QString &markdown, QStringList *problems)
{
    QList<PcgEntry> entries;
    int depth = 0;
    QStringList lines;
    for (QString line : markdown.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString text = line.trimmed();
        if (text == QLatin1String("<div>")) {
            ++depth;
            if (depth == 2)
                lines.clear();
            else if (depth > 2)
                lines << QString();
            continue;
        }
        if (text == QLatin1String("</div>")) {
            --depth;
            if (depth == 1) {
                if (auto entry = entryFrom(lines))
                    entries << *entry;
                else if (problems &&
                         Simplified(lines.join(QLatin1Char(' '))) != QLatin1String("OR"))
                    problems->append(QStringLiteral("PCG block without a term: %1")
                                         .arg(Simplified(lines.join(QLatin1Char(' '))).left(80)));
                lines.clear();
            } else if (depth > 1) {
                lines << QString();
            }
            continue;
        }
        if (depth >= 2)
            lines << line;
    }
    return entries;
}

QString PcgContent(const PcgEntry &entry)
{
    QString definition = entry.definition;
    QString content = entry.term + QStringLiteral("- ") + definition;
    if (TermLength(content) != entry.term.size()) {
        for (qsizetype i = 0; i < definition.size() && !isAsciiLower(definition.at(i)); ++i) {
            if (definition.at(i) == QLatin1Char('-')) {
                definition.replace(i, 1, QStringLiteral("&#45;"));
                i += 4;
            }
        }
        content = entry.term + QStringLiteral("- ") + definition;
    }
    return content.trimmed();
}

QString WritePcgDocument(const QList<PcgEntry> &entries)
{
    QString out;
    for (const PcgEntry &entry : entries) {
        out += QStringLiteral("<TERM><CONTENT>") + GuardTaggedValue(PcgContent(entry));
        // The importer reads the content up to <EXTENDEDLIST> when there is one, so the list
        // sits inside CONTENT, after the text.
        if (!entry.extended.isEmpty()) {
            out += QStringLiteral("<EXTENDEDLIST>");
            for (const QString &item : entry.extended)
                out +=
                    QStringLiteral("<ITEM>") + GuardTaggedValue(item) + QStringLiteral("</ITEM>");
            out += QStringLiteral("</EXTENDEDLIST>");
        }
        out += QStringLiteral("</CONTENT>\n");
        if (!entry.references.isEmpty()) {
            out += QStringLiteral("<REFERERLIST>");
            for (const QString &item : entry.references)
                out +=
                    QStringLiteral("<ITEM>") + GuardTaggedValue(item) + QStringLiteral("</ITEM>");
            out += QStringLiteral("</REFERERLIST>\n");
        }
        out += QStringLiteral("</TERM>\n");
    }
    return out;
}

} // namespace kestrix::convert
