/*
 * Builds the HTML body lines for the four levels of glossary pages: the list of sources, a
 * source's letter groups, the terms of one group and one term's definitions. Each level's entries
 * link to the next with a link code: "~DEFSOURCE" + source, "~DEFLET" + source-group and "~DEFITE"
 * + source-term. Each function runs its query over the sources, definitions and terms tables and
 * the tables linking them. On a failed query it fills *error and returns nullopt, dropping any
 * lines already built. The term page also writes each definition's pictures to files and puts img
 * tags in place of their placeholders.
 */
#include "glossary_pages.h"

#include "store/database.h"
#include "store/notices.h"
#include "store/picture_files.h"
#include "util/user_interface.h"

#include <QList>
#include <QUrl>

namespace kestrix {

namespace {

// One picture of a term's definitions, read once for the whole term page.
struct DefinitionPicture
{
    // Also the number in the "{{GLOBALIMAGE<id>}}" placeholder that the definition text carries
    // for this picture.
    qint64 id = 0;
    QString fileName;
    // The picture query returns one row per picture and definition link, so a picture linked to
    // two of the term's definitions appears twice here.
    qint64 definitionId = 0;
    // The whole stored image, kept in memory until the term page writes it to a file.
    QByteArray bytes;
};

// The address an img tag shows a written picture file with; "file:///" alone when the picture
// could not be written. Escaped for use inside a double-quoted attribute.
QString pictureAddress(const QString &path)
{
    const QString address =
        path.isEmpty() ? QStringLiteral("file:///") : QUrl::fromLocalFile(path).toString();
    // Escaping keeps a quote or ampersand in the address from ending or breaking the double-quoted
    // src attribute.
    return address.toHtmlEscaped();
}

} // namespace

std::optional<QStringList> GlossarySourcesBody(Database &db, PageError *error)
{
    // The query sets no order, so sources are listed in the order the database returns them.
    Statement q(db, QStringLiteral("SELECT ID, Source FROM tblDefSources"));
    QStringList lines{QStringLiteral("<UL TYPE=DISC>")};
    bool first = true;
    while (q.next()) {
        // Every source after the first gets some space above it.
        const QString padding = first ? QString() : QStringLiteral(" style='padding-top:8px'");
        lines << QStringLiteral("<LI%1><A HREF=\"~DEFSOURCE%2\">%3</A></LI>")
                     .arg(padding, QString::number(q.integer(0)), q.text(1));
        first = false;
    }
    // q.next() returns false both at the end of the rows and on a failure, so only these checks
    // tell the two apart.
    if (!q.isValid() || q.hasError()) {
        *error = QueryError(q, 170);
        return std::nullopt;
    }
    lines << QStringLiteral("</UL>");
    return lines;
}

std::optional<QStringList> GlossarySourceBody(Database &db, qint64 sourceId, PageError *error)
{
    // Terms not starting with a letter are grouped as ZZZ, which sorts after the letters and is
    // shown as "Other". The group is upper-cased before DISTINCT so that "a" and "A" are one.
    Statement q(db, QStringLiteral(
                        "SELECT iif(Letter = 'ZZZ', 'Other', UCase(Letter)) AS FirstLetter FROM "
                        "(SELECT DISTINCT iif([LEFT](Term, 1) BETWEEN 'A' AND 'Z' COLLATE NOCASE, "
                        "UCase([LEFT](Term, 1)), 'ZZZ') AS Letter FROM tblDefinitions INNER JOIN "
                        "(tblTerms INNER JOIN tblTermsDefinitions ON tblTerms.ID = "
                        "tblTermsDefinitions.TermID) ON tblDefinitions.ID = "
                        "tblTermsDefinitions.DefinitionID WHERE SourceID = ?) AS q "
                        "ORDER BY Letter"));
    q.bind(1, sourceId);
    QStringList lines{QStringLiteral("<UL TYPE=DISC>")};
    // The letter is used as given in both the link code and the label, so source 3 and group
    // "Other" give "~DEFLET3-Other", which GlossaryLetterBody reads as the non-letter group.
    const QString source = QString::number(sourceId);
    while (q.next()) {
        const QString letter = q.text(0);
        lines << QStringLiteral("<LI><A HREF=\"~DEFLET%1-%2\">%3 Terms</A></LI>")
                     .arg(source, letter, letter);
    }
    if (!q.isValid() || q.hasError()) {
        *error = QueryError(q, 170);
        return std::nullopt;
    }
    lines << QStringLiteral("</UL>");
    return lines;
}

std::optional<QStringList> GlossaryLetterBody(Database &db, qint64 sourceId, const QString &group,
                                              PageError *error)
{
    // A one-character group is that first character; any other group is "Other": every term
    // whose first character is not a letter.
    const bool letterGroup = group.size() == 1;
    // Only the one-letter case binds the group as a value; the condition text is always one of
    // these two fixed strings. For example, "B" matches "bravo" too, through NOCASE.
    const QString condition = letterGroup
                                  ? QStringLiteral("[LEFT](Term, 1) = ? COLLATE NOCASE")
                                  : QStringLiteral("NOT ([LEFT](Term, 1) BETWEEN 'A' AND 'Z' "
                                                   "COLLATE NOCASE)");
    Statement q(db, QStringLiteral("SELECT DISTINCT tblTerms.ID, Term FROM (tblTerms INNER JOIN "
                                   "tblTermsDefinitions ON tblTerms.ID = "
                                   "tblTermsDefinitions.TermID) INNER JOIN (tblDefSources INNER "
                                   "JOIN tblDefinitions ON tblDefSources.ID = "
                                   "tblDefinitions.SourceID) ON tblDefinitions.ID = "
                                   "tblTermsDefinitions.DefinitionID WHERE (SourceID = ?) AND "
                                   "(%1) ORDER BY Term")
                        .arg(condition));
    q.bind(1, sourceId);
    // The second parameter exists only in the letter condition, so binding it for "Other" would
    // name a parameter the query lacks.
    if (letterGroup)
        q.bind(2, group);
    QStringList lines{QStringLiteral("<UL TYPE=DISC>")};
    const QString source = QString::number(sourceId);
    while (q.next()) {
        // Each term gets its own paragraph before its list item, which spaces the entries apart.
        lines << QStringLiteral("<P>")
              << QStringLiteral("<LI><A style='text-decoration:none' HREF=\"~DEFITE%1-%2\">%3"
                                "</A></LI>")
                     .arg(source, QString::number(q.integer(0)), q.text(1));
    }
    if (!q.isValid() || q.hasError()) {
        *error = QueryError(q, 170);
        return std::nullopt;
    }
    lines << QStringLiteral("</UL>");
    return lines;
}

std::optional<QStringList> GlossaryTermBody(Database &db, qint64 sourceId, qint64 termId,
                                            const QString &pictureFolder, UserInterface &ui,
                                            PageError *error)
{
    Statement definitions(
        db, QStringLiteral("SELECT tblDefinitions.ID, tblDefinitions.Definition, Source FROM "
                           "(tblDefSources INNER JOIN tblDefinitions ON tblDefSources.ID = "
                           "tblDefinitions.SourceID) INNER JOIN (tblTerms INNER JOIN "
                           "tblTermsDefinitions ON tblTerms.ID = tblTermsDefinitions.TermID) ON "
                           "tblDefinitions.ID = tblTermsDefinitions.DefinitionID WHERE "
                           "tblDefSources.ID = ? AND tblTerms.ID = ?"));
    definitions.bind(1, sourceId);
    definitions.bind(2, termId);
    // Only preparation is checked here; the rows are read after the pictures, and errors while
    // stepping through them are checked after that loop.
    if (!definitions.isValid()) {
        *error = QueryError(definitions, 20);
        return std::nullopt;
    }

    // The pictures of all the term's definitions, each definition picking its own below.
    Statement pictures(
        db, QStringLiteral("SELECT Images.ID, ImageName, FileName, "
                           "tblImagesDefinitions.DefinitionID, BinImage FROM (tblDefinitions "
                           "INNER JOIN tblTermsDefinitions ON tblDefinitions.ID = "
                           "tblTermsDefinitions.DefinitionID) INNER JOIN (Images INNER JOIN "
                           "tblImagesDefinitions ON Images.ID = "
                           "tblImagesDefinitions.GlobalImageID) ON tblDefinitions.ID = "
                           "tblImagesDefinitions.DefinitionID WHERE "
                           "tblTermsDefinitions.TermID = ?"));
    // Filtered by term alone, so this also reads pictures of the term's definitions from other
    // sources; those never match a definition shown below and go unused.
    pictures.bind(1, termId);
    QList<DefinitionPicture> termPictures;
    while (pictures.next()) {
        termPictures.append(
            {pictures.integer(0), pictures.text(2), pictures.integer(3), pictures.blob(4)});
    }
    if (!pictures.isValid() || pictures.hasError()) {
        *error = QueryError(pictures, 30);
        return std::nullopt;
    }

    QStringList lines;
    while (definitions.next()) {
        const qint64 definitionId = definitions.integer(0);
        QString text = definitions.text(1);
        // Every picture is checked against every definition; each definition takes only the
        // pictures linked to it.
        for (const DefinitionPicture &picture : std::as_const(termPictures)) {
            if (picture.definitionId != definitionId)
                continue;
            // Written anew every time the page is shown, before the page refers to it.
            Notices notices;
            // SaveImage reports its problems through notices rather than failing the page: each
            // one is shown in an error box, and the page goes on using whatever path came back.
            const QString path =
                SaveImage(pictureFolder, notices, picture.id, picture.fileName, picture.bytes);
            for (const Notice &notice : std::as_const(notices.messages))
                ShowErrorBox(ui, notice.text);
            // The placeholder includes its closing braces, so replacing the one for picture 1
            // leaves "{{GLOBALIMAGE12}}" as it is. Every occurrence in the text is replaced.
            text.replace(QStringLiteral("{{GLOBALIMAGE%1}}").arg(picture.id),
                         QStringLiteral("<p><center><img src=\"%1\"></center></p>")
                             .arg(pictureAddress(path)));
        }
        lines << QStringLiteral("<p>%1<p><div align=right style='font-size:7pt'>Source: %2"
                                "</div></p>")
                     .arg(text, definitions.text(2));
    }
    // Validity was checked before the loop, so only a stepping error is left to check here.
    if (definitions.hasError()) {
        *error = QueryError(definitions, 40);
        return std::nullopt;
    }
    return lines;
}

} // namespace kestrix
