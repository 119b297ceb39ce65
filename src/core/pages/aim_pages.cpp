#include "aim_pages.h"

#include "options/reading_options.h"
#include "page_frame.h"
#include "store/content_database.h"
#include "store/database.h"

namespace kestrix {

namespace {

// The sections of one chapter or one section, with their chapter numbers; conditionColumn
// names the AIM_SECTIONS column the single bound value is compared with.
QString sectionsQuery(const QString &conditionColumn)
{
    return QStringLiteral("SELECT AIMSectionID, SectionNumber, AIM_SECTIONS.Description, "
                          "ChapterNumber FROM AIM_CONTENTS INNER JOIN AIM_SECTIONS ON "
                          "AIM_CONTENTS.ContentsID = AIM_SECTIONS.ContentsID WHERE "
                          "AIM_SECTIONS.%1 = ? ORDER BY SectionNumber")
        .arg(conditionColumn);
}

// True when some picture reference (src=", any case) starts with a letter A to Z.
bool hasBarePictureReference(const QString &html)
{
    const QString marker = QStringLiteral("SRC=\"");
    qsizetype pos = html.indexOf(marker, 0, Qt::CaseInsensitive);
    while (pos >= 0) {
        const qsizetype next = pos + marker.size();
        if (next < html.size()) {
            const char16_t c = html.at(next).unicode();
            if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
                return true;
        }
        pos = html.indexOf(marker, next, Qt::CaseInsensitive);
    }
    return false;
}

} // namespace

std::optional<QStringList> AimChaptersBody(Database &db, PageError *error)
{
    Statement q(db, QStringLiteral("SELECT ContentsID, Title, Description FROM AIM_CONTENTS "
                                   "ORDER BY ChapterNumber"));
    QStringList lines{QStringLiteral("<UL TYPE=DISC>")};
    while (q.next()) {
        lines << QStringLiteral("<LI><A HREF=\"~AIMCON%1\">%2</A> - %3")
                     .arg(EncodeKeyNumber(q.integer(0)), q.text(1), q.text(2));
    }
    if (!q.isValid() || q.hasError()) {
        *error = QueryError(q, 170);
        return std::nullopt;
    }
    lines << QStringLiteral("</UL>");
    return lines;
}

std::optional<QStringList> AimChapterBody(Database &db, qint64 contentsId,
                                          const ReadingOptions &options,
                                          const QString &imagesFolder, PageError *error)
{
    Statement q(db, sectionsQuery(QStringLiteral("ContentsID")));
    q.bind(1, contentsId);
    QStringList lines;
    while (q.next()) {
        const qint64 chapter = q.integer(3);
        const qint64 section = q.integer(1);
        lines << QStringLiteral("<B>Section %1 - %2 - %3</B>")
                     .arg(QString::number(chapter), QString::number(section), q.text(2));
        const std::optional<QString> blocks =
            RenderAimSection(db, chapter, section, q.integer(0), options, error);
        if (!blocks)
            return std::nullopt;
        lines << FixContentHtml(*blocks, imagesFolder);
    }
    if (!q.isValid() || q.hasError()) {
        *error = QueryError(q, 170);
        return std::nullopt;
    }
    return lines;
}

std::optional<QStringList> AimSectionBody(Database &db, qint64 sectionId,
                                          const ReadingOptions &options,
                                          const QString &imagesFolder, PageError *error)
{
    Statement q(db, sectionsQuery(QStringLiteral("AIMSectionID")));
    q.bind(1, sectionId);
    QStringList lines;
    while (q.next()) {
        const std::optional<QString> blocks =
            RenderAimSection(db, q.integer(3), q.integer(1), q.integer(0), options, error);
        if (!blocks)
            return std::nullopt;
        lines << FixContentHtml(*blocks, imagesFolder);
    }
    if (!q.isValid() || q.hasError()) {
        *error = QueryError(q, 170);
        return std::nullopt;
    }
    return lines;
}

std::optional<QStringList> AimSubsectionBody(Database &db, qint64 aimDataId,
                                             const QString &imagesFolder, PageError *error)
{
    Statement q(db, QStringLiteral("SELECT theText, Description FROM AIM_TEXT WHERE "
                                   "AIMDataID = ?"));
    q.bind(1, aimDataId);
    if (!q.next()) {
        *error = q.hasError() || !q.isValid() ? QueryError(q, 170) : MissingRecordError(170);
        return std::nullopt;
    }
    if (q.isNull(0)) {
        *error = {94, QStringLiteral("Invalid use of Null"), 170};
        return std::nullopt;
    }
    QStringList lines;
    for (const QString &line : q.text(0).split(QStringLiteral("\r\n")))
        lines << FixContentHtml(line, imagesFolder);
    return lines;
}

std::optional<QString> RenderAimSection(Database &db, qint64 chapterNumber, qint64 sectionNumber,
                                        qint64 sectionId, const ReadingOptions &options,
                                        PageError *error)
{
    Statement q(db, QStringLiteral("SELECT SubSectionID, Description, theText FROM AIM_TEXT "
                                   "WHERE AIMSectionID = ? ORDER BY SubSectionID"));
    q.bind(1, sectionId);
    const QString fontLine = FontLine(options);
    QString html;
    while (q.next()) {
        // Every subsection is a block of its own in the reading font, which the engine may
        // leave unlaid while it is off screen; markup left open by the stored text ends there.
        html += QStringLiteral("<div class='kx-section'>") + fontLine;
        html += QStringLiteral("<P><B>%1-%2-%3 - %4</B><P>")
                    .arg(QString::number(chapterNumber), QString::number(sectionNumber),
                         QString::number(q.integer(0)), q.text(1));
        html += q.text(2) + QStringLiteral("</B></font></div>");
    }
    if (!q.isValid() || q.hasError()) {
        *error = QueryError(q, 170);
        return std::nullopt;
    }
    return html;
}

QString FixContentHtml(const QString &html, const QString &imagesFolder)
{
    QString text = html;
    // Links inside the stored text lead nowhere in the reader: the attribute loses its name.
    text.replace(QStringLiteral("href"), QStringLiteral("DEADTAG"), Qt::CaseInsensitive);
    for (int chapter = 0; chapter <= 20; ++chapter) {
        text.replace(QStringLiteral("../../../atpubs/aim/Chap%1/").arg(chapter), imagesFolder,
                     Qt::CaseInsensitive);
    }
    // The full-size picture instead of its thumbnail.
    text.replace(QStringLiteral("_small.GIF"), QStringLiteral(".gif"), Qt::CaseInsensitive);
    // Pictures show at their natural size; the numbers left behind are ignored by the browser.
    for (const char *attribute : {"WIDTH=", "HEIGHT=", "WIDTH =", "HEIGHT ="})
        text.remove(QLatin1String(attribute), Qt::CaseInsensitive);
    // Bare picture names are pointed at the picture folder, once, and only when no reference
    // points into it yet.
    if (hasBarePictureReference(text) &&
        !text.contains(QStringLiteral("AIMIMAGES"), Qt::CaseInsensitive) &&
        !text.contains(imagesFolder, Qt::CaseInsensitive)) {
        text.replace(QStringLiteral("SRC=\""), QStringLiteral("src=\"") + imagesFolder,
                     Qt::CaseInsensitive);
    }
    // "Â" before a no-break space is what is left of a UTF-8 no-break space read as
    // Windows-1252; real "Â" letters stay.
    text.replace(QStringLiteral(u"\u00C2\u00A0"), QStringLiteral(u" \u00A0"));
    return text;
}

} // namespace kestrix
