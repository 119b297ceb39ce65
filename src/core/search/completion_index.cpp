/*
 * Builds an in-memory list of completions from the content database and answers typed text against
 * it. Build runs its queries in turn (parts, downloaded sections, AIM paragraphs, PCG terms, then
 * glossary terms when their table exists), giving each row to add, and returns nothing as soon as
 * one fails. add folds the citation and title into one match string and records where a number and
 * a title begin again inside it. complete folds the typed text the same way and scans the entries
 * in the order they were added, placing those that start with it ahead of those that only contain
 * it.
 */
#include "completion_index.h"

#include "citations.h"
#include "navigation/tree_builder.h"
#include "store/content_database.h"
#include "store/database.h"

namespace kestrix {

namespace {

// Reports a failure when the statement could not be prepared or stopped with an error, and only
// then writes its message to error.
bool failed(const Statement &q, QString *error)
{
    if (q.isValid() && !q.hasError())
        return false;
    *error = q.error();
    return true;
}

// The part of a folded text after its leading "§" signs and blanks.
QString withoutSectionSign(QString folded)
{
    qsizetype start = 0;
    // Blanks are skipped along with the signs, so both "§ 91.103" and "§91.103" reduce to
    // "91.103".
    while (start < folded.size() &&
           (folded[start] == QChar(0x00A7) || folded[start] == QLatin1Char(' ')))
        ++start;
    return folded.mid(start);
}

} // namespace

QString CompletionFold(const QString &text)
{
    // The steps run in this order: "Pre-Flight  Action" becomes "pre-flight  action", then "pre
    // flight  action", then "pre flight action".
    QString folded = text.toCaseFolded();
    folded.replace(QLatin1Char('-'), QLatin1Char(' '));
    return folded.simplified();
}

void CompletionIndex::add(const QString &text, const QString &key, const QString &citation,
                          const QString &title)
{
    const QString foldedCitation = CompletionFold(citation);
    const QString foldedTitle = CompletionFold(title);
    // match begins as the folded citation. For PCG and glossary terms the citation is empty, so
    // match holds the title alone.
    Entry entry{{text, key}, foldedCitation, {}};
    if (!foldedTitle.isEmpty()) {
        // With an empty citation no separator is added and titleStart stays 0; a title start is
        // then the start of match, which complete tests anyway.
        if (!entry.match.isEmpty())
            entry.match += QLatin1Char(' ');
        // Example: citation "part 91" has 7 characters, so with the added blank the title begins
        // at 8.
        entry.titleStart = entry.match.size();
        entry.match += foldedTitle;
    }
    // "§ 91.103", "part 91", "sfar no. 73" and "aim 4 1 20" start again at their numbers.
    if (foldedCitation.startsWith(QChar(0x00A7))) {
        // "§ 91.103" has its blank at 1, so the number begins at 2. A citation with no blank gives
        // -1 + 1 = 0, which means none.
        entry.numberStart = foldedCitation.indexOf(QLatin1Char(' ')) + 1;
    } else {
        // The prefixes share no common start, so at most one of them can set numberStart.
        for (const QLatin1String prefix :
             {QLatin1String("part "), QLatin1String("sfar no. "), QLatin1String("aim ")}) {
            if (foldedCitation.startsWith(prefix))
                entry.numberStart = prefix.size();
        }
    }
    m_entries.push_back(std::move(entry));
}

std::optional<CompletionIndex> CompletionIndex::Build(Database &db, QString *error)
{
    CompletionIndex index;
    Statement parts(db, QStringLiteral("SELECT PID, Part, Description FROM Part ORDER BY PID"));
    while (parts.next()) {
        const QString citation = QStringLiteral("Part ") + parts.text(1).trimmed();
        const QString title = parts.text(2).trimmed();
        index.add(citation + QLatin1Char(' ') + title,
                  QLatin1Char('P') + EncodeKeyNumber(parts.integer(0)), citation, title);
    }
    if (failed(parts, error))
        return std::nullopt;

    // Sections, appendices and SFARs, as the tree lists them.
    Statement sections(db, QStringLiteral("SELECT [Section].PID, [Section].[Section], "
                                          "[Section].Description, Part.Part FROM [Section] "
                                          "INNER JOIN Part ON Part.PID = [Section].PartID "
                                          "WHERE [Section].Downloaded = true ORDER BY "
                                          "[Section].PID"));
    while (sections.next()) {
        const QString number = sections.text(1).trimmed();
        const QString title = sections.text(2).trimmed();
        const QString citation = StoredSectionCitation(number, sections.text(3));
        index.add(citation + QLatin1Char(' ') + title,
                  QLatin1Char('S') + EncodeKeyNumber(sections.integer(0)), citation, title);
    }
    if (failed(sections, error))
        return std::nullopt;

    Statement aim(db, QStringLiteral("SELECT AIM_TEXT.AIMDataID, ChapterNumber, SectionNumber, "
                                     "SubSectionID, AIM_TEXT.Description FROM (AIM_CONTENTS "
                                     "INNER JOIN AIM_SECTIONS ON AIM_CONTENTS.ContentsID = "
                                     "AIM_SECTIONS.ContentsID) INNER JOIN AIM_TEXT ON "
                                     "AIM_SECTIONS.AIMSectionID = AIM_TEXT.AIMSectionID ORDER "
                                     "BY ChapterNumber, SectionNumber, SubSectionID"));
    while (aim.next()) {
        // "AIM 4-1-20" folds to "aim 4 1 20", and its number then begins after the "aim " prefix,
        // at 4.
        const QString citation = QStringLiteral("AIM %1-%2-%3")
                                     .arg(aim.integer(1))
                                     .arg(aim.integer(2))
                                     .arg(aim.integer(3));
        const QString title = aim.text(4).trimmed();
        index.add(citation + QLatin1Char(' ') + title,
                  QStringLiteral("AIMSSC") + QString::number(aim.integer(0)), citation, title);
    }
    if (failed(aim, error))
        return std::nullopt;

    Statement pcg(db, QStringLiteral("SELECT PCGTermIDm, Term FROM PCG ORDER BY Letter, Term"));
    while (pcg.next()) {
        const QString term = pcg.text(1).trimmed();
        index.add(term + QStringLiteral(" (Pilot/Controller Glossary)"),
                  QStringLiteral("PCGITE") + QString::number(pcg.integer(0)), QString(), term);
    }
    if (failed(pcg, error))
        return std::nullopt;

    // Without the glossary tables (an old content file) there are no glossary terms to offer.
    if (db.tableExists(QStringLiteral("tblTermsDefinitions"))) {
        Statement terms(db, GlossaryTermsQuery());
        while (terms.next()) {
            const QString term = terms.text(1).trimmed();
            index.add(QStringLiteral("%1 (%2)").arg(term, terms.text(3).trimmed()),
                      QStringLiteral("DEFITE%1-%2").arg(terms.integer(2)).arg(terms.integer(0)),
                      QString(), term);
        }
        if (failed(terms, error))
            return std::nullopt;
    }
    return index;
}

std::vector<Completion> CompletionIndex::complete(const QString &typed, int limit) const
{
    std::vector<Completion> found;
    // The typed text loses its leading "§" as well, so "§ 91.1" is compared as "91.1", which the
    // number start of each "§" citation can match.
    const QString text = withoutSectionSign(CompletionFold(typed));
    // A limit of zero or less, or text that folds to nothing, yields an empty list.
    if (text.isEmpty() || limit <= 0)
        return found;
    const auto wanted = static_cast<std::size_t>(limit);
    std::vector<const Entry *> starting;
    std::vector<const Entry *> containing;
    for (const Entry &entry : m_entries) {
        const QStringView match(entry.match);
        const bool starts =
            match.startsWith(text) ||
            (entry.numberStart > 0 && match.mid(entry.numberStart).startsWith(text)) ||
            (entry.titleStart > 0 && match.mid(entry.titleStart).startsWith(text));
        if (starts) {
            starting.push_back(&entry);
            // Once enough entries start with the text, the scan ends: the entries that only
            // contain it could never be shown.
            if (starting.size() == wanted)
                break;
        } else if (containing.size() < wanted && match.contains(text)) {
            containing.push_back(&entry);
        }
    }
    // The starting group is emitted first and the containing group fills whatever room remains.
    // Example: with a limit of 10, three starting entries leave room for seven containing ones.
    for (const std::vector<const Entry *> *group : {&starting, &containing}) {
        for (const Entry *entry : *group) {
            if (found.size() == wanted)
                return found;
            found.push_back(entry->completion);
        }
    }
    return found;
}

} // namespace kestrix
