#include "far_pages.h"

#include "navigation/paragraph_labels.h"
#include "store/content_database.h"
#include "store/database.h"
#include "util/text_utils.h"

#include <QRegularExpression>

namespace kestrix {

std::optional<QStringList> FarChaptersBody(Database &db, PageError *error)
{
    Statement q(db, QStringLiteral(
                        "SELECT Chapter.*, MinPart, MaxPart FROM Chapter INNER JOIN (SELECT "
                        "ChapterID, MIN(VAL(Part)) AS MinPart, MAX(VAL(Part)) AS MaxPart FROM Part "
                        "GROUP BY ChapterID) AS qryParts ON Chapter.PID = qryParts.ChapterID "
                        "ORDER BY PID"));
    QStringList lines{QStringLiteral("<UL TYPE=DISC>")};
    while (q.next()) {
        lines << QStringLiteral("<P><LI><A HREF=\"~C%1\">Volume %2 - %3 (Parts %4 to %5)</A></LI>"
                                "</P>")
                     .arg(EncodeKeyNumber(q.integer(QStringLiteral("PID"))),
                          q.text(QStringLiteral("ChapterName")),
                          q.text(QStringLiteral("ChapterDescription")),
                          q.text(QStringLiteral("MinPart")), q.text(QStringLiteral("MaxPart")));
    }
    if (!q.isValid() || q.hasError()) {
        *error = QueryError(q, 170);
        return std::nullopt;
    }
    lines << QStringLiteral("</UL>");
    return lines;
}

std::optional<QStringList> FarChapterBody(Database &db, qint64 chapterPid, PageError *error)
{
    Statement q(db, QStringLiteral("SELECT PID, ChapterID, Part, Description FROM Part WHERE "
                                   "ChapterID = ? ORDER BY PID"));
    q.bind(1, chapterPid);
    QStringList lines{QStringLiteral("<BR><UL TYPE=DISC>")};
    while (q.next()) {
        lines << QStringLiteral("<LI><A HREF=\"~GETPPP%1\">Part %2</A> - %3")
                     .arg(EncodeKeyNumber(q.integer(0)), q.text(2), TrimBlanks(q.text(3)));
    }
    if (!q.isValid() || q.hasError()) {
        *error = QueryError(q, 170);
        return std::nullopt;
    }
    lines << QStringLiteral("</UL>");
    return lines;
}

QString ParagraphAnchors::next(const QString &line)
{
    static const QRegularExpression labels(QStringLiteral(R"(^\s*((?:\([A-Za-z0-9]{1,5}\))+))"));
    static const QRegularExpression label(QStringLiteral(R"(\(([A-Za-z0-9]{1,5})\))"));
    static const QRegularExpression roman(QStringLiteral("^(?=[ivxl])l?x{0,3}(ix|iv|v?i{0,3})$"));
    const QRegularExpressionMatch m = labels.match(line);
    if (!m.hasMatch())
        return {};
    auto it = label.globalMatch(m.captured(1));
    while (it.hasNext()) {
        const QString token = it.next().captured(1);
        int level = 0;
        if (token.front().isDigit()) {
            level = 1;
        } else if (token.front().isUpper()) {
            level = 3;
        } else if (roman.match(token).hasMatch()) {
            // "(i)" after "(h)" is a letter; under a numbered paragraph it is a roman numeral.
            const bool letterAfter =
                m_levels.size() == 1 && token.size() == 1 && m_levels.front().size() == 1 &&
                m_levels.front().front().unicode() + 1 == token.front().unicode();
            level = letterAfter || m_levels.size() < 2 ? 0 : 2;
        }
        m_levels.resize(level);
        m_levels.append(token);
    }
    return QStringLiteral("p-") + m_levels.join(QLatin1Char('-'));
}

QString ParagraphAnchor(const QString &paragraph)
{
    QString labels = paragraph;
    labels.remove(QLatin1Char(' ')).remove(QLatin1Char('('));
    if (labels.isEmpty())
        return {};
    labels.chop(labels.endsWith(QLatin1Char(')')) ? 1 : 0);
    return QStringLiteral("p-") + labels.replace(QLatin1Char(')'), QLatin1Char('-'));
}

std::optional<PageContent> FarSectionContent(Database &db, qint64 sectionPid, PageError *error)
{
    Statement q(db, QStringLiteral("SELECT [Section], Description, Body FROM [Section] WHERE "
                                   "PID = ?"));
    q.bind(1, sectionPid);
    if (!q.next()) {
        *error = q.hasError() || !q.isValid() ? QueryError(q, 30) : MissingRecordError(30);
        return std::nullopt;
    }
    // Labelled paragraphs get anchors ("p-b-1" for (b)(1)) that citations open at.
    QStringList lines = q.text(2).split(QStringLiteral("\r\n"));
    ParagraphAnchors anchors;
    for (QString &line : lines) {
        const QString anchor = anchors.next(line);
        if (!anchor.isEmpty())
            line.prepend(QStringLiteral("<A Name='%1'></A>").arg(anchor));
    }
    const QString body = lines.join(QStringLiteral("<P>"));
    PageContent content;
    content.lines << QStringLiteral("<Center><B>%1&nbsp;&nbsp;%2</B></Center><P>%3<P>")
                         .arg(q.text(0), q.text(1), body);
    content.closing = QStringLiteral("</FONT></BODY></HTML>");
    return content;
}

std::optional<PageContent> FarPartContent(Database &db, qint64 partPid, int startIndex,
                                          PageError *error)
{
    Statement q(db, QStringLiteral("SELECT PID, [Section], Description, Body FROM [Section] "
                                   "WHERE Downloaded = true AND PartID = ? ORDER BY PID"));
    if (!q.isValid()) {
        *error = QueryError(q, 30);
        return std::nullopt;
    }
    q.bind(1, partPid);
    PageContent content;
    int i = startIndex;
    while (q.next()) {
        QString body = CleanText(q.text(3), true);
        int next = i + 1;
        if (body.contains(QLatin1String("\r\n"))) {
            const QStringList lines = body.split(QStringLiteral("\r\n"));
            if (HasParagraphLabels(lines)) {
                body.clear();
                for (int j = 0; j < lines.size(); ++j)
                    body += QStringLiteral("<P><A Name='%1'>%2<P>").arg(i + j + 2).arg(lines[j]);
                next += static_cast<int>(lines.size());
            } else {
                body = QStringLiteral("<div style='line-height:1.5'>") + body +
                       QStringLiteral("</div>");
            }
        }
        content.lines
            << QStringLiteral(
                   "<P><A Name='S%1'></A><Center><B>%2&nbsp;&nbsp;%3</B></Center><P>%4<P>")
                   .arg(EncodeKeyNumber(q.integer(0)), q.text(1), q.text(2), body);
        i = next;
    }
    if (q.hasError()) {
        *error = QueryError(q, 30);
        return std::nullopt;
    }
    content.closing = QStringLiteral("</FONT></BODY></HTML>");
    return content;
}

} // namespace kestrix
