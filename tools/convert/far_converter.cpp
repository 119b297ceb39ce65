#include "far_converter.h"

#include "markdown_inline.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace kestrix::convert {

namespace {

const QRegularExpression &partHeading()
{
    static const QRegularExpression re(QStringLiteral(R"(^# Part (\d+[A-Za-z]?)\.\s+(.*)$)"));
    return re;
}

int headingLevel(const QString &line)
{
    int level = 0;
    while (level < line.size() && line.at(level) == QLatin1Char('#'))
        ++level;
    if (level == 0 || (level < line.size() && line.at(level) != QLatin1Char(' ')))
        return 0;
    return level;
}

// The plain text of a "### " heading line.
QString headingText(const QString &line)
{
    return InlineToPlain(QStringView(line).mid(4));
}

bool isAmendmentLink(const QString &paragraph)
{
    return paragraph.startsWith(QLatin1String("[Link to an amendment")) ||
           paragraph.startsWith(QLatin1String("[Link to an extension"));
}

} // namespace

// Headings may use no-break spaces and, rarely, a link around the number.
std::optional<FarSection> SectionHeading(const QString &plain)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^§§?\s*([0-9]+\.[0-9A-Za-z.]*(?:[-–][0-9]+\.[0-9A-Za-z.]+)?)\s+(.*)$)"));
    const auto m = re.match(plain);
    if (!m.hasMatch())
        return std::nullopt;
    FarSection section;
    section.number = m.captured(1);
    section.title = m.captured(2).trimmed();
    return section;
}

// "Appendix D to Part 43—Scope …", "Appendixes I-J to Part 121 [Reserved]", "Appendix A to
// Subpart U of Part 93—…", "Appendixes B—C [Reserved]" (the part left out), "Special Federal
// Aviation Regulation No. 73—Robinson …" and "Table A to Part 117—…": the elements a part
// prints besides its "§" sections. A bare "Appendix" that only groups the appendices after it
// is none of them.
std::optional<FarSection> AttachmentHeading(const QString &plain, const QString &partNumber)
{
    static const QRegularExpression appendix(
        QStringLiteral(R"(^(Appendix(?:es)?)(?:\s+([A-Z]{1,2})(?:\s*[-–—]\s*([A-Z]{1,2}))?)?)"
                       R"((\s+to\s+(?:Subpart\s+[A-Z]+\s+of\s+)?Part\s+\d+[A-Za-z]?)?)"
                       R"(\s*(?:[—–]\s*(.*?)|(\[Reserved\]))?\s*$)"));
    static const QRegularExpression sfar(QStringLiteral(
        R"(^Special Federal Aviation Regulation No\.\s*(\d+(?:-\d+)?)\s*(?:[—–]\s*(.*?))?\s*$)"));
    static const QRegularExpression table(
        QStringLiteral(R"(^(Table [A-Z0-9]{1,2} to Part \d+[A-Za-z]?)\s*[—–]\s*(.*?)\s*$)"));
    FarSection element;
    if (const auto m = appendix.match(plain); m.hasMatch()) {
        if (!m.hasCaptured(2) && !m.hasCaptured(4))
            return std::nullopt;
        element.number = m.captured(1);
        if (m.hasCaptured(2))
            element.number += QLatin1Char(' ') + m.captured(2);
        if (m.hasCaptured(3))
            element.number += QLatin1Char('-') + m.captured(3);
        element.number += m.hasCaptured(4) ? Simplified(m.captured(4)).prepend(QLatin1Char(' '))
                                           : QStringLiteral(" to Part ") + partNumber;
        element.title = m.hasCaptured(6) ? m.captured(6) : m.captured(5);
        return element;
    }
    if (const auto m = sfar.match(plain); m.hasMatch()) {
        element.number = QStringLiteral("SFAR No. ") + m.captured(1);
        element.title = m.captured(2);
        return element;
    }
    if (const auto m = table.match(plain); m.hasMatch()) {
        element.number = m.captured(1);
        element.title = m.captured(2);
        return element;
    }
    return std::nullopt;
}

QStringList SplitNestedLabels(const QString &paragraph)
{
    static const QRegularExpression adjacent(QStringLiteral(
        R"(^(\((?:\d{1,3}|[a-z]{1,4}|[A-Z]{1,2})\))\s*(?=\((?:\d{1,3}|[a-z]{1,4}|[A-Z]{1,2})\)))"));
    static const QRegularExpression afterHeading(QStringLiteral(
        R"(^(\((?:\d{1,3}|[a-z]{1,4}|[A-Z]{1,2})\)\s*<i>[^<]{1,200}</i>\s*[—–-]?)\s*(?=\((?:1|i|A)\)\s))"));
    QStringList lines;
    QString rest = paragraph;
    while (true) {
        auto m = adjacent.match(rest);
        if (!m.hasMatch())
            m = afterHeading.match(rest);
        if (!m.hasMatch())
            break;
        lines << m.captured(1).trimmed();
        rest = rest.mid(m.capturedLength(0));
    }
    lines << rest;
    return lines;
}

QStringList FarBodyLines(const QStringList &markdownLines)
{
    QStringList paragraphs;
    QString current;
    bool inTable = false;
    auto flush = [&] {
        const QString text = current.trimmed();
        current.clear();
        if (!text.isEmpty() && !isAmendmentLink(text))
            paragraphs << text;
    };
    for (const QString &raw : markdownLines) {
        const QString line = raw.trimmed();
        if (inTable) {
            current += QLatin1Char(' ') + line;
            if (line.contains(QLatin1String("</table>"))) {
                inTable = false;
                flush();
            }
            continue;
        }
        if (line.startsWith(QLatin1String("<table"))) {
            flush();
            current = line;
            inTable = !line.contains(QLatin1String("</table>"));
            if (!inTable)
                flush();
            continue;
        }
        if (line.isEmpty() || line == QLatin1String("<div>") || line == QLatin1String("</div>")) {
            flush();
            continue;
        }
        if (const int level = headingLevel(line); level > 0) {
            flush();
            paragraphs << QStringLiteral("**") + line.mid(level).trimmed() + QStringLiteral("**");
            continue;
        }
        if (!current.isEmpty())
            current += QLatin1Char(' ');
        current += line;
    }
    if (!inTable)
        flush();
    else
        flush();

    QStringList body;
    for (const QString &paragraph : paragraphs) {
        const QString html = Simplified(InlineToHtml(paragraph));
        if (html.isEmpty())
            continue;
        for (const QString &line : SplitNestedLabels(html))
            body << GuardTaggedValue(line);
    }
    return body;
}

std::optional<FarPart> ParseFarPart(const QString &markdown, int volume)
{
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    if (lines.isEmpty())
        return std::nullopt;
    const auto head = partHeading().match(lines.first().trimmed());
    if (!head.hasMatch())
        return std::nullopt;
    FarPart part;
    part.number = head.captured(1);
    part.title = InlineToPlain(head.captured(2));
    part.volume = volume;

    std::optional<FarSection> section;
    // The open element is an appendix, an SFAR or a table: its own headings, down to the
    // "#" level the sources use inside long appendices, stay in it; only the next element or
    // a subpart ("##") ends it.
    bool attachment = false;
    QStringList sectionLines;
    auto close = [&] {
        if (section) {
            section->lines = FarBodyLines(sectionLines);
            part.sections << *section;
        }
        section.reset();
        attachment = false;
        sectionLines.clear();
    };
    auto nextNonBlank = [&](qsizetype from) {
        while (from < lines.size() && lines.at(from).trimmed().isEmpty())
            ++from;
        return from;
    };
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = lines.at(i);
        const int level = headingLevel(line);
        if (level == 0 || level > 3 || (level == 1 && attachment)) {
            if (section)
                sectionLines << line;
            continue;
        }
        if (level < 3) {
            close();
            continue;
        }
        if (line.startsWith(u"### §")) {
            close();
            section = SectionHeading(headingText(line));
            continue;
        }
        if (auto element = AttachmentHeading(headingText(line), part.number)) {
            close();
            // A heading printed twice, first bare ("Appendix B to Part 380") and then with its
            // title, makes one element.
            const qsizetype next = nextNonBlank(i + 1);
            if (next < lines.size() && headingLevel(lines.at(next)) == 3) {
                const auto repeated = AttachmentHeading(headingText(lines.at(next)), part.number);
                if (repeated && repeated->number == element->number)
                    continue;
            }
            section = std::move(element);
            attachment = true;
            continue;
        }
        if (attachment) {
            sectionLines << line;
            continue;
        }
        // A "###" heading followed directly by another heading groups the sections after it;
        // one followed by text belongs to the section it stands in.
        const qsizetype next = nextNonBlank(i + 1);
        if (next >= lines.size() || headingLevel(lines.at(next)) > 0)
            close();
        else if (section)
            sectionLines << line;
    }
    close();
    return part;
}

FarChapter ChapterOfPart(int partNumber)
{
    if (partNumber >= 1 && partNumber <= 199)
        return {QStringLiteral("I"),
                QStringLiteral("Federal Aviation Administration, Department of Transportation")};
    if (partNumber >= 200 && partNumber <= 399)
        return {QStringLiteral("II"), QStringLiteral("Office of the Secretary, Department of "
                                                     "Transportation (Aviation Proceedings)")};
    if (partNumber >= 400 && partNumber <= 1199)
        return {QStringLiteral("III"),
                QStringLiteral("Commercial Space Transportation, Federal Aviation "
                               "Administration, Department of Transportation")};
    if (partNumber >= 1200 && partNumber <= 1299)
        return {QStringLiteral("V"),
                QStringLiteral("National Aeronautics and Space Administration")};
    if (partNumber >= 1300 && partNumber <= 1399)
        return {QStringLiteral("VI"), QStringLiteral("Air Transportation System Stabilization")};
    return {};
}

int VolumeOfPart(int partNumber)
{
    return partNumber < 60     ? 1
           : partNumber < 110  ? 2
           : partNumber < 200  ? 3
           : partNumber < 1200 ? 4
                               : 5;
}

QString FarDocumentWriter::part(const FarPart &part)
{
    const FarChapter chapter = ChapterOfPart(part.number.toInt());
    if (chapter.number.isEmpty())
        return {};
    QString out;
    if (chapter.number != m_openChapter || part.volume != m_openVolume) {
        out += finish();
        out += QStringLiteral("<CHAPTER><VOLUME>%1</VOLUME><NUMBER>%2</NUMBER>"
                              "<TITLE>%3</TITLE>\n<PARTS>\n")
                   .arg(part.volume)
                   .arg(chapter.number, chapter.title);
        m_openChapter = chapter.number;
        m_openVolume = part.volume;
    }
    out += QStringLiteral("<PART><NUMBER>%1</NUMBER><TITLE>%2</TITLE>\n")
               .arg(part.number, GuardTaggedValue(part.title));
    for (const FarSection &section : part.sections) {
        QStringList body = section.lines;
        if (!section.amendment.isEmpty())
            body << QStringLiteral("<AMENDMENT>%1</AMENDMENT>")
                        .arg(GuardTaggedValue(section.amendment));
        if (!section.amendedOn.isEmpty())
            body << QStringLiteral("<AMENDEDON>%1</AMENDEDON>")
                        .arg(section.amendedOn.join(QStringLiteral(", ")));
        out += QStringLiteral("<SECTION><NUMBER>%1</NUMBER><TITLE>%2</TITLE><BODY>%3</BODY>"
                              "</SECTION>\n")
                   .arg(section.number, GuardTaggedValue(section.title),
                        body.join(QStringLiteral("\r\n")));
    }
    out += QStringLiteral("</PART>\n");
    return out;
}

QString FarDocumentWriter::finish()
{
    if (m_openChapter.isEmpty())
        return {};
    m_openChapter.clear();
    m_openVolume = -1;
    return QStringLiteral("</PARTS></CHAPTER>\n");
}

QString WriteFarDocument(QList<FarPart> parts)
{
    std::stable_sort(parts.begin(), parts.end(), [](const FarPart &a, const FarPart &b) {
        return a.number.toInt() < b.number.toInt();
    });
    FarDocumentWriter writer;
    QString out;
    for (const FarPart &part : parts)
        out += writer.part(part);
    return out + writer.finish();
}

QList<FarPart> ReadFarFolder(const QString &farFolder, QStringList *problems)
{
    static const QRegularExpression volumeName(QStringLiteral(R"(^Volume (\d+)$)"));
    QList<FarPart> parts;
    QStringList files;
    QDirIterator it(farFolder, {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    for (const QString &path : files) {
        const QString relative = path.mid(farFolder.size() + 1);
        const QStringList pieces = relative.split(QLatin1Char('/'));
        if (pieces.size() != 3 || pieces.last().startsWith(QLatin1String("0000")))
            continue;
        const auto volume = volumeName.match(pieces.first());
        if (!volume.hasMatch())
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            problems->append(QStringLiteral("cannot read %1").arg(path));
            continue;
        }
        const QString text = QString::fromUtf8(file.readAll());
        if (auto part = ParseFarPart(text, volume.captured(1).toInt()))
            parts << *part;
        else
            problems->append(QStringLiteral("no part heading in %1").arg(relative));
    }
    QHash<QString, QString> sfarTitles;
    for (const FarPart &part : parts) {
        for (const FarSection &section : part.sections) {
            if (section.number.startsWith(u"SFAR ") && !section.title.isEmpty())
                sfarTitles.insert(section.number, section.title);
        }
    }
    for (FarPart &part : parts) {
        for (FarSection &section : part.sections) {
            if (section.number.startsWith(u"SFAR ") && section.title.isEmpty())
                section.title = sfarTitles.value(section.number);
        }
    }
    return parts;
}

} // namespace kestrix::convert
