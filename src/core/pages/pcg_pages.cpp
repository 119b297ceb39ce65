#include "pcg_pages.h"

#include "options/reading_options.h"
#include "page_frame.h"
#include "store/database.h"
#include "util/text_utils.h"

namespace kestrix {

namespace {

constexpr int seeColumns = 11;

// A term's block, or nothing with error filled when the store fails. No row gives an empty
// block.
std::optional<QString> termBlock(Database &db, qint64 termId, const ReadingOptions &options,
                                 PageError *error)
{
    Statement q(db, QStringLiteral(
                        "SELECT Term, Definition, IsICAO, SEEID1, SEEID2, SEEID3, SEEID4, SEEID5, "
                        "SEEID6, SEEID7, SEEID8, SEEID9, SEEID10, SEEID11, ReferToAIM, "
                        "ReferToEtc1, ReferToEtc2, ReferToEtc3 FROM PCG WHERE PCGTermIDm = ?"));
    q.bind(1, termId);
    if (!q.next()) {
        if (!q.isValid() || q.hasError()) {
            *error = QueryError(q, 170);
            return std::nullopt;
        }
        return QString();
    }
    QString block = FontLine(options);
    block += QStringLiteral("<B>%1</B> - %2").arg(q.text(0), q.text(1));

    QList<qint64> seeIds;
    for (int i = 0; i < seeColumns; ++i) {
        const int column = 3 + i;
        if (!q.isNull(column) && q.integer(column) > 0)
            seeIds << q.integer(column);
    }
    const bool referToAim = q.integer(14) != 0;
    QStringList further;
    for (int column = 15; column <= 17; ++column) {
        const QString reference = TrimBlanks(q.text(column));
        if (!reference.isEmpty())
            further << reference;
    }

    if (!seeIds.isEmpty() || referToAim || !further.isEmpty()) {
        block += QStringLiteral("<UL TYPE=\"DISC\">");
        for (const qint64 seeId : seeIds) {
            block += QStringLiteral("<LI>See <A HREF=\"~PCGITE%1\">%2</A>")
                         .arg(QString::number(seeId), PcgTermName(db, seeId));
        }
        if (referToAim)
            block += QStringLiteral("<LI>Refer to the AIM (Aeronautical Information Manual)");
        for (const QString &reference : further)
            block += QStringLiteral("<LI>Refer to ") + reference;
        block += QStringLiteral("</UL>");
    }
    // Typographic double quotes are shown as plain ones.
    block.replace(QChar(0x201C), QLatin1Char('"'));
    block.replace(QChar(0x201D), QLatin1Char('"'));
    return block;
}

} // namespace

std::optional<QStringList> PcgLettersBody(Database &db, PageError *error)
{
    Statement q(db, QStringLiteral("SELECT DISTINCT Letter FROM PCG ORDER BY Letter"));
    QStringList lines{QStringLiteral("<UL TYPE=DISC>")};
    while (q.next()) {
        const QString letter = q.text(0);
        lines << QStringLiteral("<LI><A HREF=\"~PCGLET%1\">%2 Terms</A>").arg(letter, letter);
    }
    if (!q.isValid() || q.hasError()) {
        *error = QueryError(q, 170);
        return std::nullopt;
    }
    lines << QStringLiteral("</UL>");
    return lines;
}

std::optional<QStringList> PcgLetterBody(Database &db, const QString &letter,
                                         const ReadingOptions &options, PageError *error)
{
    Statement q(db, QStringLiteral("SELECT Term, PCGTermIDm FROM PCG WHERE Letter = ? "
                                   "ORDER BY Term"));
    q.bind(1, letter);
    QStringList lines;
    while (q.next()) {
        const std::optional<QString> block = termBlock(db, q.integer(1), options, error);
        if (!block)
            return std::nullopt;
        // Each term is a block the engine may leave unlaid while it is off screen; its font
        // ends with it.
        lines << QStringLiteral("<P>")
              << QStringLiteral("<div class='kx-section'>") + *block +
                     QStringLiteral("</font></div>");
    }
    if (!q.isValid() || q.hasError()) {
        *error = QueryError(q, 170);
        return std::nullopt;
    }
    return lines;
}

std::optional<QStringList> PcgTermBody(Database &db, qint64 termId, const ReadingOptions &options,
                                       PageError *error)
{
    const std::optional<QString> block = termBlock(db, termId, options, error);
    if (!block)
        return std::nullopt;
    return QStringList{*block};
}

QString RenderPcgTerm(Database &db, qint64 termId, const ReadingOptions &options)
{
    PageError ignored;
    return termBlock(db, termId, options, &ignored).value_or(QString());
}

QString PcgTermName(Database &db, qint64 termId)
{
    Statement q(db, QStringLiteral("SELECT Term FROM PCG WHERE PCGTermIDm = ?"));
    q.bind(1, termId);
    return q.next() ? TrimBlanks(q.text(0)) : QString();
}

} // namespace kestrix
