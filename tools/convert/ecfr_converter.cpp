#include "ecfr_converter.h"

#include "markdown_inline.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryFile>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

namespace kestrix::convert {

namespace {

// Paragraphs: each is one line of the body.
const QSet<QString> &paragraphElements()
{
    static const QSet<QString> names{
        "P",     "FP",       "FP-1", "FP-2",     "FP-DASH", "FP1",   "FP1-2",   "FP2",     "FP2-2",
        "FP2-3", "FP3",      "FP4",  "FRP",      "FRP0",    "P-1",   "P-2",     "P-3",     "P-DASH",
        "P1",    "P2",       "P2-3", "PSPACE",   "NPAR",    "APPRO", "SECAUTH", "PARAUTH", "LI",
        "FL-2",  "RESERVED", "SIG",  "HALFDASH", "SUBJECT", "p"};
    return names;
}

// Headings inside a section or a note: a bold line.
const QSet<QString> &headingElements()
{
    static const QSet<QString> names{"HD",   "HD1",  "HD2",      "HD3",    "HD4",
                                     "HD5",  "HD6",  "HD8",      "HED",    "HED1",
                                     "THED", "HEAD", "DOCKETHD", "PARTHD", "SECHD"};
    return names;
}

// Notes, extracts and the like: their lines are set apart from the section's own text.
const QSet<QString> &setApartElements()
{
    static const QSet<QString> names{"EXTRACT",  "NOTE",    "NOTES",  "EDNOTE", "EFFDNOT",
                                     "CROSSREF", "EXAMPLE", "BOXTXT", "REVTXT", "SUPERSED"};
    return names;
}

// Containers whose children stand as if they stood in the container's place.
const QSet<QString> &transparentElements()
{
    static const QSet<QString> names{"TEXT", "DIV", "div", "SCOL2", "LDRWK", "EFTNT"};
    return names;
}

// Elements that hold nothing for the reader.
const QSet<QString> &ignoredElements()
{
    static const QSet<QString> names{"PRTPAGE", "a", "br", "FTREF", "AC", "AMDDATE", "STYLE"};
    return names;
}

// What a part or a subpart holds outside its sections: no place in the FAR document.
const QSet<QString> &partNotes()
{
    static const QSet<QString> names{"AUTH", "SOURCE", "CFRTOC",   "CONTENTS", "PTHD",  "SECTNO",
                                     "FTNT", "STARS",  "GPOTABLE", "TABLE",    "GPH",   "MATH",
                                     "img",  "TCAP",   "BCAP",     "CITA",     "LDRFIG"};
    return names;
}

// What may stand in a title, a part or a subpart besides the divisions: left out, having no
// place in the FAR document.
bool isOutsideSections(QStringView view)
{
    const QString name = view.toString();
    return name == QLatin1String("HEAD") || name == QLatin1String("CHAPNO") ||
           partNotes().contains(name) || headingElements().contains(name) ||
           paragraphElements().contains(name) || setApartElements().contains(name) ||
           transparentElements().contains(name) || ignoredElements().contains(name);
}

bool isDivision(QStringView name)
{
    return name.size() == 4 && name.startsWith(u"DIV") && name[3] >= QLatin1Char('1') &&
           name[3] <= QLatin1Char('9');
}

// The HTML of a text: "<" and ">" as entities, as the Markdown converter writes them, so that
// no text can open an element of the tagged document.
QString escapeText(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('<'))
            out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

// Plain text of converted HTML, for titles: tags dropped, "&gt;" back to ">", blanks collapsed.
QString plainOf(const QString &html)
{
    QString text = StripTags(html);
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    return Simplified(text);
}

// An all-capital heading ("GENERAL OPERATING AND FLIGHT RULES") as the Markdown sources write
// it: "General operating and flight rules"; abbreviations such as "U.S." stay as they are.
QString sentenceCase(const QString &text)
{
    for (const QChar c : text) {
        if (c.isLower())
            return text;
    }
    QString out = text.toLower();
    if (!out.isEmpty())
        out[0] = out[0].toUpper();
    static const QRegularExpression abbreviation(QStringLiteral(R"((?:\b[A-Z]\.){2,})"));
    auto it = abbreviation.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out.replace(m.capturedStart(), m.capturedLength(), m.captured());
    }
    return out;
}

QString figureLine(const QString &caption)
{
    return QStringLiteral("<i>[Figure not included: %1]</i>").arg(caption);
}

// The lines of one section as they are read.
struct Body
{
    enum class Kind
    {
        Text,
        // A caption above a figure, waiting for it.
        TopCaption,
        // A figure without a caption so far.
        Figure,
    };
    struct Line
    {
        QString html;
        Kind kind = Kind::Text;
        bool apart = false;
    };

    void add(const QString &html, Kind kind = Kind::Text)
    {
        if (html.isEmpty())
            return;
        if (footnote > 0)
            footnotes << html;
        else
            lines.push_back({html, kind, apart > 0});
    }

    // A paragraph: nested labels ("(a)(1)") split so that each label starts its own line.
    void addParagraph(const QString &html)
    {
        const QString text = Simplified(html);
        if (text.isEmpty())
            return;
        for (const QString &line : SplitNestedLabels(text))
            add(line);
    }

    void addFigure(const QString &name)
    {
        if (footnote == 0 && !lines.empty() && lines.back().kind == Kind::TopCaption) {
            lines.back().html = figureLine(lines.back().html);
            lines.back().kind = Kind::Text;
            return;
        }
        add(figureLine(name), Kind::Figure);
    }

    void addBottomCaption(const QString &html)
    {
        if (footnote == 0 && !lines.empty() && lines.back().kind == Kind::Figure) {
            lines.back().html = figureLine(html);
            lines.back().kind = Kind::Text;
            return;
        }
        add(html);
    }

    QStringList finished() const
    {
        QStringList out;
        for (const Line &line : lines) {
            out << GuardTaggedValue(
                line.apart ? QStringLiteral("<blockquote>%1</blockquote>").arg(line.html)
                           : line.html);
        }
        for (const QString &line : footnotes)
            out << GuardTaggedValue(line);
        return out;
    }

    std::vector<Line> lines;
    QStringList footnotes;
    QStringList amendments;
    int apart = 0;
    int footnote = 0;
};

// The column heads of a table, each with its level (1 for the top row).
struct ColumnHead
{
    int level = 1;
    QString html;
};

// Whether the head at index i has no heads of a deeper level under it.
bool isLeaf(const std::vector<ColumnHead> &heads, size_t i)
{
    return i + 1 == heads.size() || heads[i + 1].level <= heads[i].level;
}

int leafCount(const std::vector<ColumnHead> &heads)
{
    int n = 0;
    for (size_t i = 0; i < heads.size(); ++i)
        n += isLeaf(heads, i) ? 1 : 0;
    return n;
}

// The header rows of a table whose heads nest by level: a head spans the columns of the heads
// under it, and a head with none under it reaches down to the last header row.
QString headerRows(const std::vector<ColumnHead> &heads)
{
    int deepest = 0;
    for (const ColumnHead &head : heads)
        deepest = std::max(deepest, head.level);
    QString out;
    for (int level = 1; level <= deepest; ++level) {
        QString row;
        for (size_t i = 0; i < heads.size(); ++i) {
            if (heads[i].level != level)
                continue;
            int span = 0;
            for (size_t j = i; j < heads.size() && (j == i || heads[j].level > level); ++j)
                span += isLeaf(heads, j) ? 1 : 0;
            row += QStringLiteral("<th");
            if (span > 1)
                row += QStringLiteral(" colspan=\"%1\"").arg(span);
            if (isLeaf(heads, i) && deepest > level)
                row += QStringLiteral(" rowspan=\"%1\"").arg(deepest - level + 1);
            row += QLatin1Char('>') + heads[i].html + QStringLiteral("</th>");
        }
        if (!row.isEmpty())
            out += QStringLiteral("<tr>") + row + QStringLiteral("</tr>");
    }
    return out;
}

QString fileNameOf(const QString &source)
{
    const QString path = QUrl(source).path();
    return QFileInfo(path.isEmpty() ? source : path).completeBaseName();
}

} // namespace

QString EcfrProblem::text() const
{
    QString where = file;
    if (line > 0)
        where += QStringLiteral(", line %1").arg(line);
    if (!path.isEmpty())
        where += QStringLiteral(", at %1").arg(path);
    return where + QStringLiteral(": ") + message;
}

QDate ParseEcfrDate(const QString &text)
{
    const QString value = Simplified(text);
    if (const QDate iso = QDate::fromString(value, Qt::ISODate); iso.isValid())
        return iso;
    static const QRegularExpression written(
        QStringLiteral(R"(^([A-Za-z]+)\.?\s+(\d{1,2}),\s*(\d{4})$)"));
    const auto m = written.match(value);
    if (!m.hasMatch())
        return {};
    static const QStringList months{"jan", "feb", "mar", "apr", "may", "jun",
                                    "jul", "aug", "sep", "oct", "nov", "dec"};
    const QString month = m.captured(1).toLower();
    for (int i = 0; i < months.size(); ++i) {
        if (month.left(3) == months[i])
            return QDate(m.captured(3).toInt(), i + 1, m.captured(2).toInt());
    }
    return {};
}

class EcfrReader::Parser
{
public:
    Parser(EcfrReader &owner, QIODevice &device, const QString &name)
        : m_owner(owner), m_xml(&device), m_name(name)
    {
    }

    bool run();

private:
    // Calls onElement at each child element, which must read it to its end, and onText with
    // the text between them, until the end of the current element.
    template <typename OnElement, typename OnText>
    bool children(OnElement onElement, OnText onText);
    template <typename OnElement> bool children(OnElement onElement)
    {
        return children(onElement, [](QStringView) { return true; });
    }

    bool fail(const QString &message, qint64 line = 0);
    bool unknown();
    bool xmlError();
    bool skip();
    QString label() const;
    QString attribute(const char *name) const
    {
        return m_xml.attributes().value(QLatin1String(name)).toString().trimmed();
    }

    bool wrapper();
    bool division();
    bool part();
    bool group(FarPart &part);
    // A child of a part or of one of its subparts.
    bool partContent(FarPart &part, QStringView name);
    bool section(FarPart &part, bool appendix);
    bool block(Body &body);
    bool inlineText(QString &out);
    bool gpoTable(Body &body);
    bool htmlTable(Body &body);
    bool figure(Body &body);
    void noteDate(const QString &text);

    EcfrReader &m_owner;
    QXmlStreamReader m_xml;
    QString m_name;
    QStringList m_path;
    bool m_failed = false;
    int m_parts = 0;
    // The online edition's files (root ECFR) number a title's DIV1 by the title; the bulk
    // data's by the volume.
    bool m_titleNumbered = false;
    // Sections of the part being read, for numbers given twice.
    QSet<QString> m_numbers;
};

// Keeps the path of the element being read: entered at its start, left at its end.
class PathStep
{
public:
    PathStep(QStringList &path, const QString &label) : m_path(path) { m_path << label; }
    ~PathStep() { m_path.removeLast(); }
    PathStep(const PathStep &) = delete;
    PathStep &operator=(const PathStep &) = delete;

private:
    QStringList &m_path;
};

template <typename OnElement, typename OnText>
bool EcfrReader::Parser::children(OnElement onElement, OnText onText)
{
    while (!m_xml.atEnd()) {
        switch (m_xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            PathStep step(m_path, label());
            if (!onElement(m_xml.name()))
                return false;
            break;
        }
        case QXmlStreamReader::EndElement:
            return true;
        case QXmlStreamReader::Characters:
            if (!onText(m_xml.text()))
                return false;
            break;
        default:
            break;
        }
    }
    return xmlError();
}

QString EcfrReader::Parser::label() const
{
    const QString name = m_xml.name().toString();
    const QString number = attribute("N");
    return isDivision(name) && !number.isEmpty() ? QStringLiteral("%1[%2]").arg(name, number)
                                                 : name;
}

bool EcfrReader::Parser::fail(const QString &message, qint64 line)
{
    if (m_failed)
        return false;
    m_failed = true;
    m_owner.m_problem = {m_name, line > 0 ? line : m_xml.lineNumber(),
                         m_path.join(QLatin1Char('/')), message};
    return false;
}

bool EcfrReader::Parser::unknown()
{
    return fail(QStringLiteral("the element <%1> is not one this converter knows")
                    .arg(m_xml.name().toString()));
}

bool EcfrReader::Parser::xmlError()
{
    if (!m_xml.hasError())
        return true;
    return fail(QStringLiteral("the file is not well-formed XML: %1").arg(m_xml.errorString()));
}

bool EcfrReader::Parser::skip()
{
    m_xml.skipCurrentElement();
    return xmlError();
}

void EcfrReader::Parser::noteDate(const QString &text)
{
    if (const QDate date = ParseEcfrDate(text); date.isValid())
        m_owner.m_date = date;
}

bool EcfrReader::Parser::run()
{
    if (!m_xml.readNextStartElement()) {
        if (!xmlError())
            return false;
        return fail(QStringLiteral("the file holds no XML element; it is not an eCFR title or "
                                   "part"));
    }
    const QString root = m_xml.name().toString();
    bool ok = false;
    {
        PathStep step(m_path, label());
        m_titleNumbered = root == QLatin1String("ECFR");
        if (root == QLatin1String("ECFR") || root == QLatin1String("DLPSTEXTCLASS"))
            ok = wrapper();
        else if (isDivision(root))
            ok = division();
        else
            return fail(QStringLiteral("the root element <%1> is not that of an eCFR title or "
                                       "part (ECFR, DLPSTEXTCLASS or DIV1 to DIV5)")
                            .arg(root));
    }
    if (!ok)
        return false;
    if (m_parts == 0)
        return fail(QStringLiteral("the file holds no part (DIV5 TYPE=\"PART\")"));
    return true;
}

// The outer elements of a whole title: the header, the text and body wrappers, the date.
bool EcfrReader::Parser::wrapper()
{
    return children([this](QStringView name) {
        if (name == u"HEADER")
            return skip();
        if (name == u"AMDDATE") {
            noteDate(m_xml.readElementText(QXmlStreamReader::IncludeChildElements));
            return xmlError();
        }
        if (name == u"VOLUME") {
            noteDate(attribute("AMDDATE"));
            return skip();
        }
        if (name == u"TEXT" || name == u"BODY" || name == u"ECFRBRWS")
            return wrapper();
        if (isDivision(name))
            return division();
        return unknown();
    });
}

bool EcfrReader::Parser::division()
{
    const QString type = attribute("TYPE").toUpper();
    if (type == QLatin1String("PART"))
        return part();
    static const QStringList outer{"TITLE", "SUBTITLE", "CHAPTER", "SUBCHAP"};
    if (!outer.contains(type)) {
        if (type == QLatin1String("SUBPART") || type == QLatin1String("SUBJGRP") ||
            type == QLatin1String("SECTION") || type == QLatin1String("APPENDIX"))
            return fail(QStringLiteral("a %1 stands outside a part").arg(type));
        return fail(QStringLiteral("the division type \"%1\" is not one of the eCFR's").arg(type));
    }
    const bool title = type == QLatin1String("TITLE");
    if (title && m_titleNumbered && !attribute("N").isEmpty() &&
        attribute("N") != QLatin1String("14"))
        return fail(QStringLiteral("this is Title %1 of the CFR, not Title 14 (the FAR)")
                        .arg(attribute("N")));
    return children([this, title](QStringView name) {
        if (isDivision(name))
            return division();
        if (name == u"HEAD" && title) {
            // "Title 14—Aeronautics and Space": the FAR are Title 14.
            const QString head = m_xml.readElementText(QXmlStreamReader::IncludeChildElements);
            static const QRegularExpression number(QStringLiteral(R"(^\s*Title\s+(\d+))"),
                                                   QRegularExpression::CaseInsensitiveOption);
            const auto m = number.match(head);
            if (m.hasMatch() && m.captured(1) != QLatin1String("14"))
                return fail(QStringLiteral("this is Title %1 of the CFR, not Title 14 (the FAR)")
                                .arg(m.captured(1)));
            return xmlError();
        }
        return isOutsideSections(name) ? skip() : unknown();
    });
}

bool EcfrReader::Parser::part()
{
    const qint64 startLine = m_xml.lineNumber();
    FarPart result;
    result.number = attribute("N");
    result.number.remove(QRegularExpression(QStringLiteral(R"(^(?:Part|PART)\s*)")));
    QString head;
    bool reserved = false;
    m_numbers.clear();
    const bool ok = children([&](QStringView name) {
        if (name == u"HEAD" || name == u"RESERVED") {
            reserved = reserved || name == u"RESERVED";
            head.clear();
            return inlineText(head);
        }
        return partContent(result, name);
    });
    if (!ok)
        return false;
    // "PART 91—GENERAL OPERATING AND FLIGHT RULES", "PART 2 [RESERVED]".
    const QString plainHead = plainOf(head);
    static const QRegularExpression heading(
        QStringLiteral(R"(^PART\s+(\d+[A-Za-z]?)\s*(?:[—–-]\s*(.*))?$)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = heading.match(plainHead);
    if (result.number.isEmpty() && m.hasMatch())
        result.number = m.captured(1);
    static const QRegularExpression partNumber(QStringLiteral(R"(^\d+[A-Za-z]?$)"));
    if (!partNumber.match(result.number).hasMatch())
        return fail(QStringLiteral("the part has no number (N=\"%1\", heading \"%2\")")
                        .arg(result.number, plainHead),
                    startLine);
    QString title = m.hasMatch() ? m.captured(2) : plainHead;
    reserved = reserved || title.contains(QLatin1String("[Reserved]"), Qt::CaseInsensitive) ||
               plainHead.endsWith(QLatin1String("[RESERVED]"), Qt::CaseInsensitive);
    result.title = GuardTaggedValue(sentenceCase(title.trimmed()));
    result.volume = VolumeOfPart(result.number.toInt());
    ++m_parts;
    // A reserved part prints nothing but its number.
    if (reserved && result.sections.isEmpty())
        return true;
    QString why;
    if (!m_owner.m_sink(std::move(result), &why))
        return fail(why, startLine);
    return true;
}

bool EcfrReader::Parser::group(FarPart &result)
{
    return children([&](QStringView name) { return partContent(result, name); });
}

bool EcfrReader::Parser::partContent(FarPart &result, QStringView name)
{
    if (isDivision(name)) {
        const QString type = attribute("TYPE").toUpper();
        if (type == QLatin1String("SUBPART") || type == QLatin1String("SUBJGRP"))
            return group(result);
        if (type == QLatin1String("SECTION") || type == QLatin1String("APPENDIX"))
            return section(result, type == QLatin1String("APPENDIX"));
        return fail(QStringLiteral("a division of type \"%1\" stands inside part %2")
                        .arg(type, result.number));
    }
    return isOutsideSections(name) ? skip() : unknown();
}

bool EcfrReader::Parser::section(FarPart &result, bool appendix)
{
    const qint64 startLine = m_xml.lineNumber();
    const QString n = attribute("N");
    QString head;
    QString sectionNumber;
    QString subject;
    Body body;
    const bool ok = children(
        [&](QStringView name) {
            if (name == u"HEAD" && head.isEmpty() && body.lines.empty())
                return inlineText(head);
            if (name == u"SECTNO" && sectionNumber.isEmpty())
                return inlineText(sectionNumber);
            if (name == u"SUBJECT" && subject.isEmpty() && body.lines.empty())
                return inlineText(subject);
            if (name == u"CITA") {
                QString citation;
                if (!inlineText(citation))
                    return false;
                body.amendments << Simplified(citation);
                return true;
            }
            if (isDivision(name))
                return fail(QStringLiteral("a division stands inside a section"));
            return block(body);
        },
        [&](QStringView text) {
            body.addParagraph(escapeText(text));
            return true;
        });
    if (!ok)
        return false;

    if (head.isEmpty() && !sectionNumber.isEmpty())
        head = sectionNumber + QLatin1Char(' ') + subject;
    const QString plainHead = plainOf(head);
    std::optional<FarSection> element;
    if (appendix) {
        element = AttachmentHeading(plainHead, result.number);
        if (!element && !n.isEmpty()) {
            // An appendix the heading does not name plainly: its number, and the title after
            // the dash.
            element = FarSection{};
            element->number = Simplified(n);
            if (!element->number.contains(QLatin1String(" to ")))
                element->number += QStringLiteral(" to Part ") + result.number;
            const qsizetype dash = plainHead.indexOf(QChar(0x2014));
            element->title = dash >= 0 ? plainHead.mid(dash + 1).trimmed() : QString();
        }
        if (!element)
            return fail(
                QStringLiteral("the appendix has no number (heading \"%1\")").arg(plainHead),
                startLine);
    } else {
        element = SectionHeading(plainHead);
        if (!element) {
            QString number = n;
            number.remove(QChar(0x00A7)).remove(QLatin1Char(' '));
            static const QRegularExpression valid(QStringLiteral(R"(^\d+\.[0-9A-Za-z.\-–]*$)"));
            if (!valid.match(number).hasMatch())
                return fail(QStringLiteral("the section has no number (N=\"%1\", heading \"%2\")")
                                .arg(n, plainHead),
                            startLine);
            element = FarSection{};
            element->number = number;
            element->title = plainHead;
        }
    }
    if (m_numbers.contains(element->number))
        return fail(QStringLiteral("%1 appears a second time in part %2")
                        .arg(element->number, result.number),
                    startLine);
    m_numbers.insert(element->number);
    element->lines = body.finished();
    element->amendment = body.amendments.join(QLatin1Char(' '));
    result.sections << *element;
    return true;
}

bool EcfrReader::Parser::block(Body &body)
{
    const QString name = m_xml.name().toString();
    if (paragraphElements().contains(name)) {
        QString html;
        if (!inlineText(html))
            return false;
        body.addParagraph(html);
        return true;
    }
    if (headingElements().contains(name)) {
        QString html;
        if (!inlineText(html))
            return false;
        if (const QString text = Simplified(html); !text.isEmpty())
            body.add(QStringLiteral("<b>%1</b>").arg(text));
        return true;
    }
    if (name == QLatin1String("LDRFIG")) {
        // The figure after the leaders of a line of leader work: on that line.
        QString html;
        if (!inlineText(html))
            return false;
        if (!body.lines.empty() && body.footnote == 0)
            body.lines.back().html += QStringLiteral(" … ") + Simplified(html);
        else
            body.addParagraph(html);
        return true;
    }
    const auto blocks = [&body, this](QStringView) { return block(body); };
    const auto text = [&body](QStringView t) {
        body.addParagraph(escapeText(t));
        return true;
    };
    if (setApartElements().contains(name)) {
        ++body.apart;
        const bool ok = children(blocks, text);
        --body.apart;
        return ok;
    }
    if (name == QLatin1String("FTNT")) {
        ++body.footnote;
        const bool ok = children(blocks, text);
        --body.footnote;
        return ok;
    }
    if (transparentElements().contains(name))
        return children(blocks, text);
    if (name == QLatin1String("GPOTABLE"))
        return gpoTable(body);
    if (name.compare(QLatin1String("TABLE"), Qt::CaseInsensitive) == 0)
        return htmlTable(body);
    if (name == QLatin1String("img") || name == QLatin1String("GID") ||
        name == QLatin1String("GPH") || name == QLatin1String("MATH"))
        return figure(body);
    if (name == QLatin1String("TCAP") || name == QLatin1String("BCAP")) {
        QString html;
        if (!inlineText(html))
            return false;
        const QString caption = Simplified(html);
        if (caption.isEmpty())
            return true;
        if (name == QLatin1String("TCAP"))
            body.add(caption, Body::Kind::TopCaption);
        else
            body.addBottomCaption(caption);
        return true;
    }
    if (name == QLatin1String("STARS")) {
        body.add(QStringLiteral("* * * * *"));
        return skip();
    }
    if (name == QLatin1String("CITA")) {
        QString citation;
        if (!inlineText(citation))
            return false;
        body.amendments << Simplified(citation);
        return true;
    }
    if (ignoredElements().contains(name))
        return skip();
    return unknown();
}

bool EcfrReader::Parser::figure(Body &body)
{
    const QString name = m_xml.name().toString();
    if (name == QLatin1String("img")) {
        body.addFigure(fileNameOf(attribute("src")));
        return skip();
    }
    if (name == QLatin1String("GID")) {
        body.addFigure(Simplified(m_xml.readElementText(QXmlStreamReader::IncludeChildElements)));
        return xmlError();
    }
    // GPH and MATH hold the picture's name or address; what else they hold is for print.
    return children([this, &body](QStringView child) {
        if (child == u"img" || child == u"GID")
            return figure(body);
        return skip();
    });
}

bool EcfrReader::Parser::inlineText(QString &out)
{
    return children(
        [this, &out](QStringView nameView) {
            const QString name = nameView.toString();
            QString tag;
            if (name == QLatin1String("I") || name == QLatin1String("em"))
                tag = QStringLiteral("i");
            else if (name == QLatin1String("B") || name == QLatin1String("strong"))
                tag = QStringLiteral("b");
            else if (name == QLatin1String("SU") || name == QLatin1String("sup"))
                tag = QStringLiteral("sup");
            else if (name == QLatin1String("sub"))
                tag = QStringLiteral("sub");
            else if (name == QLatin1String("E")) {
                // E T="02" bold, "03" and "7462" italic, "51" superior, "52" inferior; the
                // other faces (small capitals, roman) are plain text here.
                const QString face = attribute("T");
                if (face == QLatin1String("02"))
                    tag = QStringLiteral("b");
                else if (face == QLatin1String("03") || face == QLatin1String("7462"))
                    tag = QStringLiteral("i");
                else if (face == QLatin1String("51"))
                    tag = QStringLiteral("sup");
                else if (face == QLatin1String("52"))
                    tag = QStringLiteral("sub");
            } else if (name == QLatin1String("br")) {
                out += QStringLiteral("<br>");
                return skip();
            } else if (name == QLatin1String("img")) {
                out += figureLine(fileNameOf(attribute("src")));
                return skip();
            } else if (name == QLatin1String("LI")) {
                // A line of a column head or of a cell.
                if (!out.trimmed().isEmpty())
                    out += QStringLiteral("<br> ");
            } else if (name == QLatin1String("FTREF") || name == QLatin1String("AC") ||
                       name == QLatin1String("PRTPAGE")) {
                return skip();
            }
            // Any other element keeps its text.
            QString inner;
            if (!inlineText(inner))
                return false;
            out += tag.isEmpty() ? inner : QStringLiteral("<%1>%2</%1>").arg(tag, inner);
            return true;
        },
        [&out](QStringView text) {
            out += escapeText(text);
            return true;
        });
}

bool EcfrReader::Parser::gpoTable(Body &body)
{
    const int columns = attribute("COLS").toInt();
    QString title;
    QStringList notes;
    std::vector<ColumnHead> heads;
    struct Row
    {
        QStringList cells;
        qint64 line = 0;
        bool spanned = false;
    };
    std::vector<Row> rows;
    const bool ok = children([&](QStringView name) {
        if (name == u"TTITLE" || name == u"TDESC") {
            QString html;
            if (!inlineText(html))
                return false;
            title = Simplified(title + QLatin1Char(' ') + html);
            return true;
        }
        if (name == u"BOXHD") {
            return children([&](QStringView head) {
                if (head != u"CHED")
                    return head == u"PRTPAGE" ? skip() : unknown();
                ColumnHead column;
                column.level = std::max(1, attribute("H").toInt());
                if (!inlineText(column.html))
                    return false;
                column.html = Simplified(column.html);
                heads.push_back(column);
                return true;
            });
        }
        if (name == u"ROW" || name == u"TRTITLE") {
            Row row;
            row.line = m_xml.lineNumber();
            if (name == u"TRTITLE") {
                QString html;
                if (!inlineText(html))
                    return false;
                row.cells << Simplified(html);
                row.spanned = true;
                rows.push_back(row);
                return true;
            }
            const bool read = children([&](QStringView entry) {
                if (entry != u"ENT")
                    return entry == u"PRTPAGE" ? skip() : unknown();
                QString html;
                if (!inlineText(html))
                    return false;
                row.cells << Simplified(html);
                return true;
            });
            rows.push_back(row);
            return read;
        }
        if (name == u"TNOTE" || name == u"TFTNT" || name == u"SIGDAT") {
            QString html;
            if (!inlineText(html))
                return false;
            notes << Simplified(html);
            return true;
        }
        // Page breaks, running heads and pictures in a table are for print.
        if (name == u"PRTPAGE" || name == u"GPH" || name == u"GID" || name == u"LRH" ||
            name == u"RRH")
            return skip();
        return unknown();
    });
    if (!ok)
        return false;
    const int width = heads.empty() ? columns : leafCount(heads);
    for (const Row &row : rows) {
        if (width > 0 && !row.spanned && row.cells.size() > width)
            return fail(QStringLiteral("a table row has %1 entries, more than the %2 columns of "
                                       "its header")
                            .arg(row.cells.size())
                            .arg(width),
                        row.line);
    }
    QString html =
        QStringLiteral("<table border=\"1\" cellpadding=\"2\"><tbody>") + headerRows(heads);
    for (const Row &row : rows) {
        html += QStringLiteral("<tr>");
        for (const QString &cell : row.cells) {
            html += row.spanned && width > 1 ? QStringLiteral("<td colspan=\"%1\">").arg(width)
                                             : QStringLiteral("<td>");
            html += cell + QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</tbody></table>");
    body.add(title);
    body.add(html);
    for (const QString &note : notes)
        body.add(note);
    return true;
}

bool EcfrReader::Parser::htmlTable(Body &body)
{
    struct Cell
    {
        bool head = false;
        int columns = 1;
        int rows = 1;
        QString html;
    };
    struct Row
    {
        std::vector<Cell> cells;
        qint64 line = 0;
    };
    std::vector<Row> rows;
    bool rowSpans = false;
    const auto readRow = [&]() {
        Row row;
        row.line = m_xml.lineNumber();
        const bool ok = children([&](QStringView name) {
            const bool head = name.compare(u"TH", Qt::CaseInsensitive) == 0;
            if (!head && name.compare(u"TD", Qt::CaseInsensitive) != 0)
                return unknown();
            Cell cell;
            cell.head = head;
            cell.columns = std::max(1, attribute("colspan").toInt());
            cell.rows = std::max(1, attribute("rowspan").toInt());
            rowSpans = rowSpans || cell.rows > 1;
            if (!inlineText(cell.html))
                return false;
            cell.html = Simplified(cell.html);
            row.cells.push_back(cell);
            return true;
        });
        rows.push_back(row);
        return ok;
    };
    QString caption;
    const bool ok = children([&](QStringView name) {
        if (name.compare(u"TR", Qt::CaseInsensitive) == 0)
            return readRow();
        if (name.compare(u"CAPTION", Qt::CaseInsensitive) == 0)
            return inlineText(caption);
        if (name.compare(u"COL", Qt::CaseInsensitive) == 0 ||
            name.compare(u"COLGROUP", Qt::CaseInsensitive) == 0)
            return skip();
        if (name.compare(u"THEAD", Qt::CaseInsensitive) == 0 ||
            name.compare(u"TBODY", Qt::CaseInsensitive) == 0) {
            return children([&](QStringView row) {
                return row.compare(u"TR", Qt::CaseInsensitive) == 0 ? readRow() : unknown();
            });
        }
        return unknown();
    });
    if (!ok)
        return false;
    const auto widthOf = [](const Row &row) {
        int width = 0;
        for (const Cell &cell : row.cells)
            width += cell.columns;
        return width;
    };
    // Without cells reaching down into later rows, every row is as wide as the header.
    if (!rows.empty() && !rowSpans) {
        const int width = widthOf(rows.front());
        for (const Row &row : rows) {
            if (widthOf(row) > width)
                return fail(QStringLiteral("a table row has %1 columns, more than the %2 of its "
                                           "header")
                                .arg(widthOf(row))
                                .arg(width),
                            row.line);
        }
    }
    QString html = QStringLiteral("<table border=\"1\" cellpadding=\"2\"><tbody>");
    for (const Row &row : rows) {
        html += QStringLiteral("<tr>");
        for (const Cell &cell : row.cells) {
            const QString tag = cell.head ? QStringLiteral("th") : QStringLiteral("td");
            html += QLatin1Char('<') + tag;
            if (cell.columns > 1)
                html += QStringLiteral(" colspan=\"%1\"").arg(cell.columns);
            if (cell.rows > 1)
                html += QStringLiteral(" rowspan=\"%1\"").arg(cell.rows);
            html += QLatin1Char('>') + cell.html + QStringLiteral("</") + tag + QLatin1Char('>');
        }
        html += QStringLiteral("</tr>");
    }
    body.add(Simplified(caption));
    body.add(html + QStringLiteral("</tbody></table>"));
    return true;
}

EcfrReader::EcfrReader(PartSink sink) : m_sink(std::move(sink)) {}

bool EcfrReader::read(QIODevice &device, const QString &name)
{
    m_problem = {};
    return Parser(*this, device, name).run();
}

bool EcfrVersions::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (document.isNull()) {
        *error = QStringLiteral("%1 is not JSON: %2 at byte %3")
                     .arg(path, parseError.errorString())
                     .arg(parseError.offset);
        return false;
    }
    const QJsonValue list = document.object().value(QStringLiteral("content_versions"));
    if (!list.isArray()) {
        *error = QStringLiteral("%1 is not the eCFR's versions JSON: it has no list "
                                "\"content_versions\"")
                     .arg(path);
        return false;
    }
    m_dates.clear();
    for (const QJsonValue &value : list.toArray()) {
        const QJsonObject version = value.toObject();
        if (version.value(QStringLiteral("removed")).toBool())
            continue;
        const QString part = version.value(QStringLiteral("part")).toString().trimmed();
        const QString identifier = version.value(QStringLiteral("identifier")).toString().trimmed();
        QString date = version.value(QStringLiteral("amendment_date")).toString();
        if (!QDate::fromString(date, Qt::ISODate).isValid())
            date = version.value(QStringLiteral("date")).toString();
        if (part.isEmpty() || identifier.isEmpty() ||
            !QDate::fromString(date, Qt::ISODate).isValid())
            continue;
        QString number = identifier;
        if (version.value(QStringLiteral("type")).toString() != QLatin1String("section")) {
            const QString name = version.value(QStringLiteral("name")).toString();
            if (auto element = AttachmentHeading(identifier, part))
                number = element->number;
            else if (auto named = AttachmentHeading(
                         QString(name).replace(QStringLiteral(" - "), QString(QChar(0x2014))),
                         part))
                number = named->number;
        }
        QStringList &dates = m_dates[part + QChar(0x1f) + number];
        if (!dates.contains(date))
            dates << date;
    }
    for (QStringList &dates : m_dates)
        dates.sort();
    return true;
}

QStringList EcfrVersions::datesOf(const QString &part, const QString &number,
                                  const QDate &until) const
{
    QStringList dates = m_dates.value(part + QChar(0x1f) + number);
    if (until.isValid()) {
        dates.removeIf(
            [&until](const QString &date) { return QDate::fromString(date, Qt::ISODate) > until; });
    }
    return dates;
}

namespace {

void writePart(QDataStream &out, const FarPart &part)
{
    out << part.number << part.title << qint32(part.volume) << qint32(part.sections.size());
    for (const FarSection &section : part.sections)
        out << section.number << section.title << section.lines << section.amendment;
}

FarPart readPart(QDataStream &in)
{
    FarPart part;
    qint32 volume = 0;
    qint32 sections = 0;
    in >> part.number >> part.title >> volume >> sections;
    part.volume = volume;
    for (qint32 i = 0; i < sections && in.status() == QDataStream::Ok; ++i) {
        FarSection section;
        in >> section.number >> section.title >> section.lines >> section.amendment;
        part.sections << section;
    }
    return part;
}

} // namespace

std::optional<EcfrSummary> ConvertEcfrFiles(const QStringList &xmlFiles,
                                            const QString &versionsPath, const QDate &date,
                                            const QString &outDir, QString *error)
{
    EcfrVersions versions;
    if (!versionsPath.isEmpty() && !versions.load(versionsPath, error))
        return std::nullopt;

    // Each part is kept in a spool file until all are read, so that memory holds one part at a
    // time however large the title; the document is then written in part number order.
    QTemporaryFile spool;
    if (!spool.open()) {
        *error = QStringLiteral("no temporary file can be made: %1").arg(spool.errorString());
        return std::nullopt;
    }
    QDataStream out(&spool);
    struct Spooled
    {
        int number;
        QString text;
        qint64 offset;
    };
    std::vector<Spooled> spooled;
    QHash<QString, QString> sfarTitles;
    EcfrReader reader([&](FarPart &&part, QString *why) {
        for (const Spooled &s : spooled) {
            if (s.text == part.number) {
                *why = QStringLiteral("part %1 is given a second time").arg(part.number);
                return false;
            }
        }
        for (const FarSection &section : part.sections) {
            if (section.number.startsWith(u"SFAR ") && !section.title.isEmpty())
                sfarTitles.insert(section.number, section.title);
        }
        spooled.push_back({part.number.toInt(), part.number, spool.pos()});
        writePart(out, part);
        if (out.status() != QDataStream::Ok) {
            *why = QStringLiteral("the temporary file cannot be written");
            return false;
        }
        return true;
    });
    for (const QString &path : xmlFiles) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
            return std::nullopt;
        }
        if (!reader.read(file, path)) {
            *error = reader.problem().text();
            return std::nullopt;
        }
    }

    if (spooled.empty()) {
        *error = QStringLiteral("%1: no part with sections, only reserved parts")
                     .arg(xmlFiles.join(QStringLiteral(", ")));
        return std::nullopt;
    }
    EcfrSummary summary;
    summary.date = date.isValid() ? date : reader.date();
    std::stable_sort(spooled.begin(), spooled.end(), [](const Spooled &a, const Spooled &b) {
        return std::pair(a.number, a.text) < std::pair(b.number, b.text);
    });
    if (!QDir().mkpath(outDir)) {
        *error = QStringLiteral("the folder %1 cannot be made").arg(outDir);
        return std::nullopt;
    }
    QSaveFile far(QDir(outDir).filePath(QStringLiteral("far.txt")));
    if (!far.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("%1 cannot be written: %2").arg(far.fileName(), far.errorString());
        return std::nullopt;
    }
    FarDocumentWriter writer;
    QDataStream in(&spool);
    for (const Spooled &s : spooled) {
        spool.seek(s.offset);
        FarPart part = readPart(in);
        if (in.status() != QDataStream::Ok) {
            *error = QStringLiteral("the temporary file cannot be read back");
            return std::nullopt;
        }
        ++summary.parts;
        for (FarSection &section : part.sections) {
            // An SFAR printed by its number alone takes its title from the part that prints
            // its text.
            if (section.number.startsWith(u"SFAR ") && section.title.isEmpty())
                section.title = sfarTitles.value(section.number);
            section.amendedOn = versions.datesOf(part.number, section.number, summary.date);
            ++summary.sections;
            summary.appendices += section.number.startsWith(u"Appendix") ? 1 : 0;
            summary.sfars += section.number.startsWith(u"SFAR ") ? 1 : 0;
            summary.withAmendment += section.amendment.isEmpty() ? 0 : 1;
            summary.withDates += section.amendedOn.isEmpty() ? 0 : 1;
        }
        far.write(writer.part(part).toUtf8());
    }
    far.write(writer.finish().toUtf8());
    if (!far.commit()) {
        *error = QStringLiteral("%1 cannot be written: %2").arg(far.fileName(), far.errorString());
        return std::nullopt;
    }
    return summary;
}

} // namespace kestrix::convert
