/*
 * Builds the home page's nested HTML menu in four sections, FAR chapters, AIM chapters, PCG
 * letters and glossary sources. Each section comes from one query through rows. A failing query
 * records its step, and from then on later queries are skipped and no more entries are added. The
 * closing tags are still appended, but TopMenu then returns an empty string and, if a failure
 * string was given, a formatted error message naming the step.
 */
#include "top_menu.h"

#include "navigation/tree_builder.h"
#include "store/content_database.h"
#include "store/database.h"
#include "util/text_utils.h"
#include "util/error_message.h"

#include <vector>

namespace kestrix {

namespace {

// step tells which of the four queries failed: 80, 250, 400 or 520.
struct MenuError
{
    int number;
    QString description;
    int step;
};

// Runs a query and returns its rows as values, so that each entry knows whether it is the
// last.
std::vector<std::vector<QVariant>> rows(Database &db, const QString &sql, int step,
                                        std::optional<MenuError> *error)
{
    std::vector<std::vector<QVariant>> result;
    Statement q(db, sql);
    while (q.next()) {
        std::vector<QVariant> row;
        for (int i = 0; i < q.columnCount(); ++i)
            row.push_back(q.value(i));
        result.push_back(std::move(row));
    }
    // Rows read before a failure are still returned, but each caller's loop checks error first and
    // adds none of them.
    if (!q.isValid() || q.hasError())
        *error = MenuError{q.errorCode(), q.error(), step};
    return result;
}

QString lastMark(bool last)
{
    // Marks the final entry of a submenu so the menu's style can treat it differently.
    return last ? QStringLiteral(" class='last'") : QString();
}

} // namespace

QString TopMenu(Database &db, QString *failure)
{
    std::optional<MenuError> error;
    QString menu = QStringLiteral("<div id='topdiv'><div id='cssmenu'><ul>");

    menu += QStringLiteral("<li class='has-sub'><a href='~FARTOP'><span><nobr>Federal Aviation "
                           "Regulations</nobr></span></a><ul>");
    // MinPart and MaxPart compare parts through VAL, as numbers, giving each volume's part range.
    const auto chapters = rows(
        db,
        QStringLiteral("SELECT Chapter.PID, ChapterName, MinPart, MaxPart FROM Chapter INNER JOIN "
                       "(SELECT ChapterID, MIN(VAL(Part)) AS MinPart, MAX(VAL(Part)) AS MaxPart "
                       "FROM Part GROUP BY ChapterID) AS qryParts ON Chapter.PID = "
                       "qryParts.ChapterID ORDER BY PID"),
        80, &error);
    for (std::size_t i = 0; i < chapters.size() && !error; ++i) {
        const auto &row = chapters[i];
        menu += QStringLiteral("<li><a href='~C%1'%2><span>Volume %3 - Parts %4 to %5</span></a>"
                               "</li>")
                    .arg(EncodeKeyNumber(row[0].toLongLong()), lastMark(i + 1 == chapters.size()),
                         CleanText(row[1].toString(), true), QString::number(row[2].toLongLong()),
                         QString::number(row[3].toLongLong()));
    }
    menu += QStringLiteral("</ul></li>");

    menu += QStringLiteral("<li class='has-sub'><a href='~AIMTOP'><span><nobr>Aeronautical "
                           "Information Manual</nobr></span></a><ul>");
    // An empty vector of the same type stands in when an earlier query has already failed, so this
    // query never runs.
    const auto aim = error ? decltype(chapters){}
                           : rows(db,
                                  QStringLiteral("SELECT ContentsID, Title, Description FROM "
                                                 "AIM_CONTENTS ORDER BY ChapterNumber"),
                                  250, &error);
    for (std::size_t i = 0; i < aim.size() && !error; ++i) {
        const auto &row = aim[i];
        menu += QStringLiteral("<li><a href='~AIMCON%1'%2><span>%3 - %4</span></a></li>")
                    .arg(EncodeKeyNumber(row[0].toLongLong()), lastMark(i + 1 == aim.size()),
                         CleanText(row[1].toString(), true), row[2].toString());
    }
    menu += QStringLiteral("</ul></li>");

    menu += QStringLiteral("<li class='has-sub'><a href='~PCGTOP'><span><nobr>Pilot / Controller "
                           "Glossary</nobr></span></a><ul>");
    const auto letters =
        error ? decltype(chapters){}
              : rows(db, QStringLiteral("SELECT DISTINCT Letter FROM PCG ORDER BY Letter"), 400,
                     &error);
    for (std::size_t i = 0; i < letters.size() && !error; ++i) {
        const QString letter = letters[i][0].toString();
        menu += QStringLiteral("<li><a style='line-height:50%' href='~PCGLET%1'%2><span>%3</span>"
                               "</a></li>")
                    .arg(letter, lastMark(i + 1 == letters.size()), letter);
    }
    menu += QStringLiteral("</ul></li>");

    menu += QStringLiteral("<li class='has-sub' id='lastmainitem'><a href='~DEFTOP'><span><nobr>"
                           "Aviation Glossaries</nobr></span></a><ul>");
    const auto sources =
        error ? decltype(chapters){}
              : rows(db, QStringLiteral("SELECT ID, Source FROM tblDefSources ORDER BY Source"),
                     520, &error);
    const int count = static_cast<int>(sources.size());
    int previousGroup = -1;
    // Glossary sources are split into submenus of ten: with 23 sources, i / 10 gives groups 0, 1
    // and 2, titled "1 to 10", "11 to 20" and "21 to 23".
    for (int i = 0; i < count && !error; ++i) {
        const int group = i / 10;
        if (group != previousGroup) {
            // Closes the previous group before opening the next; the first group has none to
            // close.
            if (i > 0)
                menu += QStringLiteral("</ul></li>");
            const int last = qMin(10 * group + 10, count);
            menu += QStringLiteral("<li class='has-sub'><a href='#' onclick='javascript:return "
                                   "false'><span>Glossaries %1 to %2</span></a><ul>")
                        .arg(10 * group + 1)
                        .arg(last);
        }
        previousGroup = group;
        // With 23 sources, i equal to 9, 19 and 22 end their groups and get the last mark.
        const bool lastInGroup = (i + 1) % 10 == 0 || i + 1 == count;
        menu += QStringLiteral("<li><a href='~DEFSOURCE%1'%2><span>%3</span></a></li>")
                    .arg(QString::number(sources[static_cast<std::size_t>(i)][0].toLongLong()),
                         lastMark(lastInGroup),
                         GlossarySourceLabel(
                             CleanText(sources[static_cast<std::size_t>(i)][1].toString(), true)));
    }
    // Closes the final group only when one was opened; with no sources no group exists.
    if (count > 0)
        menu += QStringLiteral("</ul></li>");
    menu += QStringLiteral("</ul></li>");
    menu += QStringLiteral("</ul></div></div>");

    if (error) {
        if (failure) {
            *failure = FormatErrorMessage(error->number, error->description, error->step,
                                          QStringLiteral("procedure"), QStringLiteral("TopMenu"),
                                          QStringLiteral("Form"), QStringLiteral("frmParse"));
        }
        // The partly built menu is discarded, so callers get either a whole menu or nothing.
        return {};
    }
    return menu;
}

} // namespace kestrix
