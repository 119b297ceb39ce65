#include "far_pages.h"

#include "navigation/paragraph_labels.h"
#include "search/search_index.h"
#include "store/content_database.h"
#include "store/database.h"
#include "updates/far_import.h"
#include "updates/update_changes.h"
#include "util/text_utils.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>

namespace kestrix {

namespace {

// The paragraph tag of a labelled paragraph: the page's style indents each level below the
// first.
// A paragraph's start; id, when given, makes the paragraph itself the place an address's
// fragment names, so that the page style can mark the cited paragraph as a whole.
QString paragraphStart(int level, const QString &id = QString())
{
    const QString idAttribute = id.isEmpty() ? QString() : QStringLiteral(" id='%1'").arg(id);
    return level > 0 ? QStringLiteral("<P class='kx-l%1'%2>").arg(qMin(level, 5)).arg(idAttribute)
                     : QStringLiteral("<P%1>").arg(idAttribute);
}

// The lines under a section's text that say how it came to read as it does, as the official
// edition prints its citation there: "Amended: 86 FR 4382, Jan. 15, 2021" (the citation
// without its brackets) and "Last amended 15 Jan 2021"; empty for a section without them.
QString amendmentLines(const QString &citation, const QStringList &amendedOn)
{
    QString lines;
    QString text = citation.trimmed();
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        text = text.mid(1, text.size() - 2).trimmed();
    if (!text.isEmpty())
        lines += QStringLiteral("<P><small>Amended: %1</small>").arg(text);
    const QDate last =
        amendedOn.isEmpty() ? QDate() : QDate::fromString(amendedOn.last(), Qt::ISODate);
    if (last.isValid())
        lines += QStringLiteral("<P><small>Last amended %1</small>")
                     .arg(QLocale().toString(last, QStringLiteral("d MMM yyyy")));
    return lines;
}

// The places that cite the section, under its text: one line per citing part (and the AIM),
// each place written as a citation, which the page's links then open at the citing paragraph.
QString citedByLines(const std::vector<SectionCitation> &citing)
{
    if (citing.empty())
        return {};
    QString lines =
        QStringLiteral("<P class=kx-cited-by role=heading aria-level=3><B>Cited by</B>");
    QString group;
    for (const SectionCitation &place : citing) {
        if (place.group != group) {
            group = place.group;
            lines += QStringLiteral("<P class=kx-cited-by>%1: ").arg(group.toHtmlEscaped());
        } else {
            lines += QStringLiteral(", ");
        }
        lines += place.citing.toHtmlEscaped();
    }
    return lines;
}

// The updates that changed the section, each date a link to its text before that update
// compared with the current one: "Changed by the updates of 15 Jan 2021, 15 Mar 2021".
QString historyLine(const std::vector<HistoryEntry> &editions)
{
    QStringList dates;
    for (const HistoryEntry &edition : editions) {
        dates << QStringLiteral("<A HREF=\"~UPDHIST%1\">%2</A>")
                     .arg(edition.id)
                     .arg(HistoryDate(edition).toHtmlEscaped());
    }
    if (dates.isEmpty())
        return {};
    return QStringLiteral("<P class=kx-history><small>Changed by the %1 of %2</small>")
        .arg(QLatin1String(dates.size() == 1 ? "update" : "updates"),
             dates.join(QStringLiteral(", ")));
}

} // namespace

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
    // Each paragraph below the first level is indented by its level.
    QString body;
    ParagraphAnchors anchors;
    for (const QString &line : q.text(2).split(QStringLiteral("\r\n"))) {
        const QString anchor = anchors.next(line);
        if (anchor.isEmpty()) {
            body += QStringLiteral("<P>") + line;
            continue;
        }
        body += paragraphStart(anchors.level(), anchor) +
                QStringLiteral("<A Name='%1'></A>").arg(anchor) + line;
    }
    if (const auto amendment = ReadSectionAmendment(db, sectionPid))
        body += amendmentLines(amendment->citation, amendment->amendedOn);
    body += historyLine(
        ReadChangeHistory(db, kHistoryFarCorpus, QStringLiteral("§ ") + q.text(0).trimmed()));
    if (const auto citing = CitingRecords(db, q.text(0)))
        body += citedByLines(*citing);
    PageContent content;
    // The heading is one for a screen reader too, as the part page's section headings are.
    content.lines << QStringLiteral("<Center role=heading aria-level=2><B>%1&nbsp;&nbsp;%2</B>"
                                    "</Center>%3<P>")
                         .arg(q.text(0), q.text(1), body);
    content.closing = QStringLiteral("</FONT></BODY></HTML>");
    return content;
}

std::optional<PageContent> FarPartContent(Database &db, qint64 partPid, int startIndex,
                                          PageError *error)
{
    // Content imported before amendments were kept has no table of them.
    const QString amendments =
        db.tableExists(SectionAmendmentTable())
            ? QStringLiteral("a.Citation, a.AmendedOn FROM [Section] s LEFT JOIN %1 a ON "
                             "a.SectionID = s.PID")
                  .arg(SectionAmendmentTable())
            : QStringLiteral("NULL, NULL FROM [Section] s");
    Statement q(db, QStringLiteral("SELECT s.PID, s.[Section], s.Description, s.Body, %1 "
                                   "WHERE s.Downloaded = true AND s.PartID = ? ORDER BY s.PID")
                        .arg(amendments));
    if (!q.isValid()) {
        *error = QueryError(q, 30);
        return std::nullopt;
    }
    q.bind(1, partPid);
    PageContent content;
    // The part at a glance: its sections, appendices and SFARs in the order it prints them,
    // each a link to its place further down (printed too).
    QString contents;
    int i = startIndex;
    while (q.next()) {
        contents += QStringLiteral("<LI><A HREF=\"#S%1\">%2&nbsp;&nbsp;%3</A>")
                        .arg(EncodeKeyNumber(q.integer(0)), q.text(1), TrimBlanks(q.text(2)));
        QString body = CleanText(q.text(3), true);
        int next = i + 1;
        if (body.contains(QLatin1String("\r\n"))) {
            const QStringList lines = body.split(QStringLiteral("\r\n"));
            if (HasParagraphLabels(lines)) {
                body.clear();
                ParagraphAnchors anchors;
                for (int j = 0; j < lines.size(); ++j) {
                    const bool labelled = !anchors.next(lines[j]).isEmpty();
                    body += (labelled ? paragraphStart(anchors.level()) : QStringLiteral("<P>")) +
                            QStringLiteral("<A Name='%1'>%2<P>").arg(i + j + 2).arg(lines[j]);
                }
                next += static_cast<int>(lines.size());
            } else {
                body = QStringLiteral("<div style='line-height:1.5'>") + body +
                       QStringLiteral("</div>");
            }
        }
        body +=
            amendmentLines(q.text(4), q.text(5).split(QStringLiteral(", "), Qt::SkipEmptyParts));
        // Each section is a block the engine may leave unlaid while it is off screen.
        content.lines << QStringLiteral("<div class='kx-section'><P><A Name='S%1'></A><Center "
                                        "role=heading aria-level=2><B>"
                                        "%2&nbsp;&nbsp;%3</B></Center><P>%4<P></div>")
                             .arg(EncodeKeyNumber(q.integer(0)), q.text(1), q.text(2), body);
        i = next;
    }
    if (q.hasError()) {
        *error = QueryError(q, 30);
        return std::nullopt;
    }
    if (content.lines.size() > 1) {
        content.lines.prepend(QStringLiteral("<div class='kx-contents'><P role=heading "
                                             "aria-level=2><B>Contents</B>"
                                             "<UL style='list-style:none;padding-left:1em'>") +
                              contents + QStringLiteral("</UL></div>"));
    }
    content.closing = QStringLiteral("</FONT></BODY></HTML>");
    return content;
}

} // namespace kestrix
