#include "aim_converter.h"

#include "markdown_inline.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace kestrix::convert {

namespace {

struct OpenList
{
    int indent = 0;        // column of the marker
    int contentIndent = 0; // column of the item's text
    bool ordered = true;
};

QString readFile(const QString &path, QStringList *problems)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problems->append(QStringLiteral("cannot read %1").arg(path));
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

int leadingSpaces(const QString &line)
{
    int n = 0;
    while (n < line.size() && line.at(n) == QLatin1Char(' '))
        ++n;
    return n;
}

bool isLayoutOnly(const QString &text)
{
    static const QStringList markers{"<div>", "</div>", "<em>", "</em>", "<!-- -->"};
    return markers.contains(text);
}

class BlockWriter
{
public:
    explicit BlockWriter(QList<AimFigure> *figures) : m_figures(figures) {}

    QString convert(const QStringList &lines);

private:
    void flushParagraph();
    void closeListsDeeperThan(int indent, bool forItem);
    void openItem(int indent, int contentIndent, bool ordered);
    QString picture(const QString &alt, const QString &url);

    QList<AimFigure> *m_figures;
    QString m_html;
    QStringList m_paragraph;
    bool m_firstInItem = false;
    QList<OpenList> m_lists;
    QString m_pendingLabel;
    QString m_pendingCaption;
};

QString BlockWriter::picture(const QString &alt, const QString &url)
{
    AimFigure figure;
    if (!m_pendingLabel.isEmpty()) {
        figure.label = m_pendingLabel;
        figure.caption = m_pendingCaption;
        figure.file =
            m_pendingLabel.mid(4).trimmed().prepend(QStringLiteral("fig")) + QStringLiteral(".png");
        m_pendingLabel.clear();
    } else {
        QString base = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
        base = base.left(base.lastIndexOf(QLatin1Char('.')));
        if (base.isEmpty())
            base = QStringLiteral("picture");
        figure.file = base + QStringLiteral(".png");
        figure.label = QStringLiteral("Figure");
        figure.caption = Simplified(alt);
    }
    bool known = false;
    for (const AimFigure &f : *m_figures)
        known = known || f.file == figure.file;
    if (!known)
        m_figures->append(figure);
    return QStringLiteral("<img src=\"AIMIMAGES/%1\">").arg(figure.file);
}

void BlockWriter::flushParagraph()
{
    if (m_paragraph.isEmpty())
        return;
    // Lines ending in two spaces are hard line breaks.
    QString markdown;
    for (qsizetype i = 0; i < m_paragraph.size(); ++i) {
        const QString &line = m_paragraph.at(i);
        markdown += line.trimmed();
        if (i + 1 < m_paragraph.size())
            markdown +=
                line.endsWith(QLatin1String("  ")) ? QStringLiteral("<br>") : QStringLiteral(" ");
    }
    m_paragraph.clear();

    static const QRegularExpression figureCaption(QStringLiteral(
        R"(^\*\*\*((?:FIG|TBL)\s+[\dA-Z]+-[\d]+-[\d]+)\*\*\*\s*\*\*\s*(?:<br>)?\s*(.*?)\*\*\s*$)"));
    if (const auto m = figureCaption.match(markdown); m.hasMatch()) {
        const QString label = Simplified(m.captured(1));
        const QString caption = InlineToPlain(m.captured(2));
        if (label.startsWith(QLatin1String("FIG"))) {
            m_pendingLabel = label;
            m_pendingCaption = caption;
        }
        m_html += QStringLiteral("<p><b>%1</b><br>%2</p>").arg(label, caption.toHtmlEscaped());
        m_firstInItem = false;
        return;
    }
    const QString html = Simplified(InlineToHtml(
        markdown, [this](const QString &alt, const QString &url) { return picture(alt, url); }));
    if (html.isEmpty())
        return;
    const bool isTable = html.startsWith(QLatin1String("<table"));
    if (m_firstInItem || isTable)
        m_html += html;
    else
        m_html += QStringLiteral("<p>") + html + QStringLiteral("</p>");
    m_firstInItem = false;
}

void BlockWriter::closeListsDeeperThan(int indent, bool forItem)
{
    while (!m_lists.isEmpty()) {
        const OpenList &top = m_lists.last();
        const bool close = forItem ? top.indent > indent : top.contentIndent > indent;
        if (!close)
            break;
        m_html += top.ordered ? QStringLiteral("</li></ol>") : QStringLiteral("</li></ul>");
        m_lists.removeLast();
    }
}

void BlockWriter::openItem(int indent, int contentIndent, bool ordered)
{
    closeListsDeeperThan(indent, true);
    if (!m_lists.isEmpty() && m_lists.last().indent == indent &&
        m_lists.last().ordered == ordered) {
        m_html += QStringLiteral("</li><li>");
    } else {
        if (!m_lists.isEmpty() && m_lists.last().indent == indent) {
            m_html += m_lists.last().ordered ? QStringLiteral("</li></ol>")
                                             : QStringLiteral("</li></ul>");
            m_lists.removeLast();
        }
        if (ordered) {
            int depth = 0;
            for (const OpenList &l : m_lists)
                depth += l.ordered ? 1 : 0;
            // The AIM numbers its levels a., 1., (a), (1): letters on even depths.
            m_html += depth % 2 == 0 ? QStringLiteral("<ol type=\"a\"><li>")
                                     : QStringLiteral("<ol type=\"1\"><li>");
        } else {
            m_html += QStringLiteral("<ul><li>");
        }
        m_lists.append({indent, contentIndent, ordered});
    }
    m_firstInItem = true;
}

QString BlockWriter::convert(const QStringList &lines)
{
    static const QRegularExpression listMarker(
        QStringLiteral(R"(^(?:(\d{1,3}|[a-zA-Z])\.|([-+*]))( +))"));
    bool inTable = false;
    bool afterBlank = true;
    // The copies wrap each picture in a stray "</em>" ... "<em>" pair; dropped so that the
    // emphasis of the paragraphs around stays balanced.
    static const QRegularExpression emBeforePicture(QStringLiteral(R"(</em>\s*(?=!\[))"));
    static const QRegularExpression emAfterPicture(
        QStringLiteral(R"((\.(?:jpeg|jpg|png|gif)\))\s*<em>)"));
    for (const QString &original : lines) {
        const QString raw = QString(original)
                                .remove(emBeforePicture)
                                .replace(emAfterPicture, QStringLiteral("\\1"));
        const QString text = raw.trimmed();
        const int indent = leadingSpaces(raw);
        if (inTable) {
            m_paragraph << raw;
            if (text.contains(QLatin1String("</table>"))) {
                inTable = false;
                flushParagraph();
            }
            continue;
        }
        if (text.isEmpty() || isLayoutOnly(text)) {
            flushParagraph();
            afterBlank = true;
            continue;
        }
        if (text.startsWith(QLatin1String("<table"))) {
            flushParagraph();
            closeListsDeeperThan(indent, false);
            m_paragraph << raw;
            inTable = !text.contains(QLatin1String("</table>"));
            if (!inTable)
                flushParagraph();
            afterBlank = false;
            continue;
        }
        const auto marker = listMarker.match(text);
        if (marker.hasMatch()) {
            flushParagraph();
            openItem(indent, indent + static_cast<int>(marker.capturedLength(0)),
                     marker.captured(2).isEmpty());
            m_paragraph << text.mid(marker.capturedLength(0));
            afterBlank = false;
            continue;
        }
        if (text.startsWith(QLatin1Char('#'))) {
            flushParagraph();
            closeListsDeeperThan(indent, false);
            QString heading = text;
            while (heading.startsWith(QLatin1Char('#')))
                heading.remove(0, 1);
            m_paragraph << QStringLiteral("**") + heading.trimmed() + QStringLiteral("**");
            flushParagraph();
            afterBlank = true;
            continue;
        }
        if (afterBlank || m_paragraph.isEmpty()) {
            flushParagraph();
            closeListsDeeperThan(indent, false);
        }
        m_paragraph << raw;
        afterBlank = false;
    }
    flushParagraph();
    closeListsDeeperThan(-1, true);
    return m_html;
}

const QRegularExpression &paragraphHeading()
{
    static const QRegularExpression re(
        QStringLiteral(R"(^\*\*(.+?)\s*\^(\d+-\d+-\d+)\s*\*\*\s*(.*)$)"));
    return re;
}

} // namespace

QString AimBlocksToHtml(const QStringList &lines, QList<AimFigure> *figures)
{
    return GuardTaggedValue(BlockWriter(figures).convert(lines));
}

QList<AimParagraph> ParseAimSection(const QString &markdown, QList<AimFigure> *figures)
{
    QList<AimParagraph> paragraphs;
    QStringList preface;
    QStringList current;
    bool started = false;
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    auto finish = [&] {
        if (!paragraphs.isEmpty())
            paragraphs.last().html = AimBlocksToHtml(current, figures);
        current.clear();
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (i == 0 && line.startsWith(QLatin1String("# ")))
            continue;
        if (!started &&
            ((line.startsWith(QLatin1String("**")) && line.contains(QLatin1String("min read**"))) ||
             line.startsWith(QLatin1String("Source:"))))
            continue;
        const auto m = paragraphHeading().match(line);
        if (m.hasMatch()) {
            finish();
            AimParagraph paragraph;
            paragraph.number = m.captured(2);
            paragraph.title = InlineToPlain(m.captured(1));
            paragraphs << paragraph;
            if (!started) {
                current = preface;
                current << QString();
            }
            started = true;
            current << m.captured(3);
            continue;
        }
        (started ? current : preface) << line;
    }
    finish();
    return paragraphs;
}

QList<AimChapter> ReadAimFolder(const QString &aimFolder, QList<AimFigure> *figures,
                                QStringList *problems)
{
    static const QRegularExpression numbered(QStringLiteral(R"(^(\d+) (.*)$)"));
    static const QRegularExpression sectionLink(
        QStringLiteral(R"(^- \[\[([^|\]]+)\|Section \d+\.\s*(.*)\]\]\s*$)"));
    static const QRegularExpression chapterHeading(QStringLiteral(R"(^# Chapter \d+\.\s*(.*)$)"));
    QList<AimChapter> chapters;
    QDir root(aimFolder);
    QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) {
        return a.section(QLatin1Char(' '), 0, 0).toInt() <
               b.section(QLatin1Char(' '), 0, 0).toInt();
    });
    for (const QString &folder : folders) {
        if (!numbered.match(folder).hasMatch())
            continue;
        AimChapter chapter;
        chapter.name = numbered.match(folder).captured(2);
        QHash<QString, QString> sectionNames;
        const QString index = readFile(root.filePath(folder + QStringLiteral(".md")), problems);
        for (const QString &line : index.split(QLatin1Char('\n'))) {
            if (const auto m = chapterHeading.match(line.trimmed()); m.hasMatch())
                chapter.name = InlineToPlain(m.captured(1));
            if (const auto m = sectionLink.match(line.trimmed()); m.hasMatch())
                sectionNames.insert(m.captured(1).section(QLatin1Char('/'), -1),
                                    InlineToPlain(m.captured(2)));
        }
        QDir chapterDir(root.filePath(folder));
        QStringList files = chapterDir.entryList({QStringLiteral("*.md")}, QDir::Files);
        std::sort(files.begin(), files.end(), [](const QString &a, const QString &b) {
            return a.section(QLatin1Char(' '), 0, 0).toInt() <
                   b.section(QLatin1Char(' '), 0, 0).toInt();
        });
        for (const QString &file : files) {
            AimSection section;
            const QString stem = file.left(file.size() - 3);
            section.name = sectionNames.value(stem, numbered.match(stem).captured(2));
            section.paragraphs =
                ParseAimSection(readFile(chapterDir.filePath(file), problems), figures);
            if (section.paragraphs.isEmpty())
                problems->append(QStringLiteral("no paragraphs in AIM %1/%2").arg(folder, file));
            chapter.sections << section;
        }
        chapters << chapter;
    }
    return chapters;
}

QString WriteAimDocument(const QList<AimChapter> &chapters)
{
    QString out;
    for (const AimChapter &chapter : chapters) {
        out += QStringLiteral("<CHAPTER><NAME>%1</NAME><SECTIONS>\n")
                   .arg(GuardTaggedValue(chapter.name));
        for (const AimSection &section : chapter.sections) {
            out += QStringLiteral("<SECTION><NAME>%1</NAME>\n").arg(GuardTaggedValue(section.name));
            for (const AimParagraph &p : section.paragraphs) {
                out += QStringLiteral("<SUBSECTION><TITLE>%1. %2</TITLE>%3</SUBSECTION>\n")
                           .arg(p.number, GuardTaggedValue(p.title), p.html);
            }
            out += QStringLiteral("</SECTION>\n");
        }
        out += QStringLiteral("</SECTIONS></CHAPTER>\n");
    }
    return out;
}

} // namespace kestrix::convert
