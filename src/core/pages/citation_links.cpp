#include "citation_links.h"

#include "navigation/page_address.h"
#include "search/citations.h"
#include "store/database.h"

#include <QRegularExpression>

namespace kestrix {

namespace {

// A FAR section number with the paragraphs cited after it: "91.215", "91.1715(c)(1)".
const QString kSectionNumber =
    QStringLiteral(R"(\d{1,4}[a-z]?\.\d+[a-z]?(?:-\d+)?(?:\([a-z0-9]{1,5}\))*)");

const QRegularExpression &mentionPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(
            R"((?<appendix>\bappendix\s+[a-z]{1,2}\s+(?:to|of)\s+(?:subpart\s+[a-z]{1,2}\s+of\s+)?)"
            R"(part\s+\d{1,4}[a-z]?\b))"
            R"(|(?<sfar>\b(?:SFAR|Special\s+Federal\s+Aviation\s+Regulation)\s+(?:No\.\s*)?)"
            R"(\d{1,4}(?:-\d{1,3})?\b))"
            R"(|(?<cfr>\b14\s*CFR\s+(?:part\s+\d{1,4}[a-z]?\b|(?:sec(?:tion)?\.?\s+|§+\s*)?%1)))"
            R"(|(?<sections>§§?))"
            R"(|(?<parts>\bparts?(?=\s+\d)))"
            R"(|(?<aim>\b(?:AIM|paragraph|para\.?)\s+(?:paragraph\s+|para\.?\s+)?)"
            R"(\d{1,2}-\d{1,2}-\d{1,3}\b))")
            .arg(kSectionNumber),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// One number of a run of sections after "§" or "§§", with the blanks before it.
const QRegularExpression &sectionPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(\G\s*(%1))").arg(kSectionNumber),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The first number of a run of parts after "part" or "parts", and the numbers after it: those
// have two digits at least, so that "part 61 and 3 landings" names part 61 alone.
const QRegularExpression &firstPartPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(\G\s+(\d{1,4}[a-z]?)\b(?!\.\d))"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &nextPartPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(\G\s*(\d{2,4}[a-z]?)\b(?!\.\d))"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// What joins the numbers of "§§ 91.103, 91.105 and 91.107".
const QRegularExpression &joinPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(\G(?:\s*,\s*(?:and\s+|or\s+)?|\s+(?:and|or|through|to)\s+))"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// A reference into another title ("49 CFR part 830", "part 830 of title 49") is no citation of
// these rules.
bool otherTitle(const QString &text, qsizetype start, qsizetype end)
{
    static const QRegularExpression before(QStringLiteral(R"(\b(?!14\b)\d+\s*CFR\s*$)"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression after(QStringLiteral(R"(^\s*of\s+title\s+(?!14\b)\d+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    const qsizetype from = qMax<qsizetype>(0, start - 12);
    return before.match(QStringView(text).mid(from, start - from)).hasMatch() ||
           after.match(QStringView(text).mid(end, 20)).hasMatch();
}

QString anchorTag(const QString &code, const QString &text)
{
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(code, text);
}

// The name of the tag that starts at text[start] ("a", "/a", "script"), in lower case.
QString tagName(QStringView tag)
{
    qsizetype i = 1;
    while (i < tag.size() && (tag[i].isLetterOrNumber() || tag[i] == QLatin1Char('/')))
        ++i;
    return tag.mid(1, i - 1).toString().toLower();
}

// Whether the text holds a word every citation has: "§", "part", "appendix", "SFAR",
// "Special", "CFR", or the dashes of an AIM paragraph number.
bool mayCite(QStringView text)
{
    if (text.contains(u'§'))
        return true;
    for (const char *word : {"part", "appendix", "sfar", "special", "cfr"}) {
        if (text.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    for (qsizetype dash = text.indexOf(u'-'); dash > 0 && dash + 1 < text.size();
         dash = text.indexOf(u'-', dash + 1)) {
        if (text[dash - 1].isDigit() && text[dash + 1].isDigit())
            return true;
    }
    return false;
}

} // namespace

CitationLinker::CitationLinker(Database &db) : m_db(db) {}

QString CitationLinker::linkCode(const QString &typed)
{
    // Only what the parser reads as a citation is looked up: never a PCG or glossary term.
    const Citation citation = ParseCitation(typed);
    if (citation.kind == Citation::Kind::None)
        return {};
    // What is found depends on the parsed citation only: "SFAR 97" and "SFAR No. 97" are
    // looked up once.
    const QString cacheKey = QStringLiteral("%1|%2|%3|%4|%5")
                                 .arg(static_cast<int>(citation.kind))
                                 .arg(citation.number, citation.paragraph, citation.part,
                                      citation.letter);
    const auto known = m_codes.constFind(cacheKey);
    if (known != m_codes.constEnd())
        return *known;
    QString code;
    if (citation.kind != Citation::Kind::Sfar || mayExist(citation)) {
        const QList<GotoTarget> targets = ResolveCitations(m_db, typed);
        if (!targets.isEmpty()) {
            const GotoTarget &target = targets.front();
            const QString candidate = QLatin1Char('~') + target.key;
            // Only a code the reader turns back into the same page.
            if (DecideLinkCode(candidate).key == target.key)
                code = target.anchor.isEmpty() ? candidate
                                               : candidate + QLatin1Char('#') + target.anchor;
        }
    }
    m_codes.insert(cacheKey, code);
    return code;
}

bool CitationLinker::mayExist(const Citation &sfar)
{
    // Finding an SFAR reads every section that could be one; the numbers of all of them are
    // read once, so that the many SFARs the text cites that the data does not hold cost nothing.
    if (!m_sfarNumbers) {
        static const QRegularExpression named(
            QStringLiteral(R"(^(?:SFAR|Special Federal Aviation Regulation) No\. (\d+)(?:-\d+)?)"));
        m_sfarNumbers.emplace();
        Statement q(m_db, QStringLiteral("SELECT [Section], Description FROM [Section] WHERE "
                                         "Downloaded = true AND ([Section] LIKE 'SFAR No. %' OR "
                                         "Description LIKE 'SFAR No. %' OR Description LIKE "
                                         "'Special Federal Aviation Regulation No. %')"));
        while (q.next()) {
            for (int column = 0; column < 2; ++column) {
                const QString number = named.match(q.text(column)).captured(1);
                if (!number.isEmpty())
                    m_sfarNumbers->insert(number);
            }
        }
    }
    // "SFAR No. 118-2" is held when any revision of SFAR 118 is.
    const QString number = sfar.number.mid(QStringLiteral("SFAR No. ").size());
    return m_sfarNumbers->contains(number.section(QLatin1Char('-'), 0, 0));
}

QString CitationLinker::linkText(const QString &text)
{
    // Cheap test first: most text cites nothing.
    if (!mayCite(text))
        return text;
    QString out;
    qsizetype done = 0;
    auto it = mentionPattern().globalMatch(text);
    qsizetype skipUntil = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() < skipUntil)
            continue;
        // A run of numbers: "§ 91.215(a)(3)", every number of "§§ 91.103, 91.105 and 91.107",
        // "part 121 or 135". The sign or word belongs to the first number's link.
        const auto linkRun = [&](const QRegularExpression &first, const QRegularExpression &next,
                                 const QString &prefix, bool several) {
            qsizetype pos = m.capturedEnd();
            bool isFirst = true;
            for (const QRegularExpression *pattern = &first;; pattern = &next, isFirst = false) {
                const QRegularExpressionMatch number =
                    pattern->match(text, pos, QRegularExpression::NormalMatch,
                                   QRegularExpression::AnchorAtOffsetMatchOption);
                if (!number.hasMatch())
                    break;
                const QString code = linkCode(prefix + number.captured(1));
                const qsizetype start = isFirst ? m.capturedStart() : number.capturedStart(1);
                if (!code.isEmpty() && !otherTitle(text, start, number.capturedEnd())) {
                    out += QStringView(text).mid(done, start - done);
                    out += anchorTag(code, text.mid(start, number.capturedEnd() - start));
                    done = number.capturedEnd();
                }
                pos = number.capturedEnd();
                if (!several)
                    break;
                const QRegularExpressionMatch join =
                    joinPattern().match(text, pos, QRegularExpression::NormalMatch,
                                        QRegularExpression::AnchorAtOffsetMatchOption);
                if (!join.hasMatch())
                    break;
                pos = join.capturedEnd();
            }
            skipUntil = pos;
        };
        if (!m.captured(u"sections").isEmpty()) {
            linkRun(sectionPattern(), sectionPattern(), QStringLiteral("§ "),
                    m.captured(u"sections").size() > 1);
            continue;
        }
        if (!m.captured(u"parts").isEmpty()) {
            linkRun(firstPartPattern(), nextPartPattern(), QStringLiteral("part "), true);
            continue;
        }
        QString typed = m.captured(0).simplified();
        if (!m.captured(u"appendix").isEmpty())
            typed.replace(QRegularExpression(QStringLiteral(R"(\s+of\s+part\b)"),
                                             QRegularExpression::CaseInsensitiveOption),
                          QStringLiteral(" to part"));
        else if (!m.captured(u"aim").isEmpty())
            typed = QStringLiteral("AIM ") + typed.section(QLatin1Char(' '), -1);
        if (otherTitle(text, m.capturedStart(), m.capturedEnd()))
            continue;
        const QString code = linkCode(typed);
        if (code.isEmpty())
            continue;
        out += QStringView(text).mid(done, m.capturedStart() - done);
        out += anchorTag(code, m.captured(0));
        done = m.capturedEnd();
    }
    if (done == 0)
        return text;
    out += QStringView(text).mid(done);
    return out;
}

QString CitationLinker::link(const QString &html)
{
    QString out;
    out.reserve(html.size() + html.size() / 8);
    bool inLink = false;
    bool inHeading = false;
    qsizetype pos = 0;
    while (pos < html.size()) {
        const qsizetype tagStart = html.indexOf(QLatin1Char('<'), pos);
        const qsizetype textEnd = tagStart < 0 ? html.size() : tagStart;
        if (textEnd > pos) {
            const QString text = html.mid(pos, textEnd - pos);
            out += inLink || inHeading ? text : linkText(text);
        }
        if (tagStart < 0)
            break;
        qsizetype tagEnd = html.indexOf(QLatin1Char('>'), tagStart);
        tagEnd = tagEnd < 0 ? html.size() : tagEnd + 1;
        const QStringView tag = QStringView(html).mid(tagStart, tagEnd - tagStart);
        const QString name = tagName(tag);
        if (name == QLatin1String("a")) {
            // An anchor that only names a place is no link; any other anchor (a link, or one
            // whose outside address was taken away) keeps its text as it is.
            inLink = tag.contains(QLatin1String("href"), Qt::CaseInsensitive) ||
                     !tag.contains(QLatin1String("name="), Qt::CaseInsensitive);
        } else if (name == QLatin1String("/a")) {
            inLink = false;
        } else if (name == QLatin1String("center") || name == QLatin1String("/center")) {
            // A centred heading names its own section ("Appendix D to Part 43"): no link.
            inHeading = name == QLatin1String("center");
        } else if (name == QLatin1String("script") || name == QLatin1String("style")) {
            const qsizetype close =
                html.indexOf(QLatin1String("</") + name, tagEnd, Qt::CaseInsensitive);
            tagEnd = close < 0 ? html.size() : close;
        }
        out += QStringView(html).mid(tagStart, tagEnd - tagStart);
        pos = tagEnd;
    }
    return out;
}

} // namespace kestrix
