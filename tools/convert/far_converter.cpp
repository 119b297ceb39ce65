#include "far_converter.h"

#include "markdown_inline.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace kestrix::convert {

namespace {

const QRegularExpression &partHeading()
{
    static const QRegularExpression re(QStringLiteral(R"(^# Part (\d+[A-Za-z]?)\.\s+(.*)$)"));
    return re;
}

bool startsSkippedMatter(const QString &line)
{
    return line.startsWith(QLatin1String("### Appendix")) ||
           line.startsWith(QLatin1String("### Special Federal Aviation Regulation")) ||
           line.startsWith(QLatin1String("### SFAR"));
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

// "§91.103   Preflight action." or "§§121.370-121.370a   [Reserved]" (headings may use
// no-break spaces and, rarely, a link around the number).
std::optional<FarSection> sectionHeading(const QString &line)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^§§?\s*([0-9]+\.[0-9A-Za-z.]*(?:[-–][0-9]+\.[0-9A-Za-z.]+)?)\s+(.*)$)"));
    const QString plain = InlineToPlain(QStringView(line).mid(4));
    const auto m = re.match(plain);
    if (!m.hasMatch())
        return std::nullopt;
    FarSection section;
    section.number = m.captured(1);
    section.title = m.captured(2).trimmed();
    return section;
}

bool isAmendmentLink(const QString &paragraph)
{
    return paragraph.startsWith(QLatin1String("[Link to an amendment")) ||
           paragraph.startsWith(QLatin1String("[Link to an extension"));
}

} // namespace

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
    QStringList sectionLines;
    auto close = [&] {
        if (section) {
            section->lines = FarBodyLines(sectionLines);
            part.sections << *section;
        }
        section.reset();
        sectionLines.clear();
    };
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = lines.at(i);
        const int level = headingLevel(line);
        if (level == 0 || level > 3) {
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
            section = sectionHeading(line);
            continue;
        }
        if (startsSkippedMatter(line)) {
            close();
            continue;
        }
        // A "###" heading followed directly by another heading groups the sections after it;
        // one followed by text belongs to the section it stands in.
        qsizetype next = i + 1;
        while (next < lines.size() && lines.at(next).trimmed().isEmpty())
            ++next;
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

QString WriteFarDocument(QList<FarPart> parts)
{
    std::stable_sort(parts.begin(), parts.end(), [](const FarPart &a, const FarPart &b) {
        return a.number.toInt() < b.number.toInt();
    });
    QString out;
    QString openChapter;
    int openVolume = -1;
    auto closeBlock = [&] {
        if (!openChapter.isEmpty())
            out += QStringLiteral("</PARTS></CHAPTER>\n");
    };
    for (const FarPart &part : parts) {
        const FarChapter chapter = ChapterOfPart(part.number.toInt());
        if (chapter.number.isEmpty())
            continue;
        if (chapter.number != openChapter || part.volume != openVolume) {
            closeBlock();
            out += QStringLiteral("<CHAPTER><VOLUME>%1</VOLUME><NUMBER>%2</NUMBER>"
                                  "<TITLE>%3</TITLE>\n<PARTS>\n")
                       .arg(part.volume)
                       .arg(chapter.number, chapter.title);
            openChapter = chapter.number;
            openVolume = part.volume;
        }
        out += QStringLiteral("<PART><NUMBER>%1</NUMBER><TITLE>%2</TITLE>\n")
                   .arg(part.number, GuardTaggedValue(part.title));
        for (const FarSection &section : part.sections) {
            out += QStringLiteral("<SECTION><NUMBER>%1</NUMBER><TITLE>%2</TITLE><BODY>%3</BODY>"
                                  "</SECTION>\n")
                       .arg(section.number, GuardTaggedValue(section.title),
                            section.lines.join(QStringLiteral("\r\n")));
        }
        out += QStringLiteral("</PART>\n");
    }
    closeBlock();
    return out;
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
    return parts;
}

} // namespace kestrix::convert
