/*
 * Builds the HTML body lines of three pages about data updates: a summary of what the last update
 * changed, grouped per corpus, and two word-by-word comparison pages, one for an item the last
 * update changed and one for an earlier edition kept in the history. The summary links each
 * changed or removed item whose old text is recorded to a "~UPDDIFF" page, and UpdateDiffBody
 * parses that number back to read the same record. Both comparison pages share wordDiffLines,
 * which shows the two whole texts instead when the bounded comparison gives up.
 */
#include "changes_page.h"

#include "page_frame.h"
#include "store/database.h"
#include "updates/data_date.h"
#include "updates/update_changes.h"
#include "updates/update_import.h"
#include "updates/word_diff.h"

namespace kestrix {

std::optional<QStringList> UpdateChangesBody(Database &db, PageError *error)
{
    // The summary never fails: every path returns lines, with a short notice when there is nothing
    // to list.
    Q_UNUSED(error);
    QStringList lines{QStringLiteral("<H3>%1</H3>").arg(UpdateChangesCaption())};
    const std::optional<std::vector<UpdateChange>> changes = ReadUpdateChanges(db);
    // No record of an update at all (nullopt) is told apart from an update that changed nothing
    // (an empty list); both end the page early.
    if (!changes) {
        lines << QStringLiteral("<P>No update has been recorded in this data yet.</P>");
        return lines;
    }
    lines << QStringLiteral("<P>Data version %1.</P>").arg(GetDataVersion(db).toHtmlEscaped());
    if (changes->empty()) {
        lines << QStringLiteral("<P>The last update changed nothing.</P>");
        return lines;
    }
    // After the first data set every item would count as new, so only a one-line summary is shown
    // in place of the lists.
    if (LastUpdateWasFirstDataSet(db)) {
        lines << QStringLiteral("<P>%1.</P>").arg(FirstDataSetSummary(*changes));
        return lines;
    }
    // Takes each corpus value from Far through Glossaries in turn, so the sections appear in that
    // order; a corpus with no items gets no heading.
    for (int c = int(ChangedCorpus::Far); c <= int(ChangedCorpus::Glossaries); ++c) {
        const auto corpus = ChangedCorpus(c);
        QStringList items;
        for (const UpdateChange &change : *changes) {
            if (change.corpus != corpus)
                continue;
            // Citations and titles are stored text, shown as every other page shows them.
            const QString citation =
                change.pageKey.isEmpty()
                    ? change.citation
                    : QStringLiteral("<A HREF=\"~%1\">%2</A>").arg(change.pageKey, change.citation);
            // A changed or removed item links to its text word by word.
            const std::optional<ChangedText> text =
                change.kind == ChangeKind::New
                    ? std::nullopt
                    : ReadChangedText(db, change.corpus, change.citation);
            // The kind word becomes a link only when a recorded text was found, and its id is the
            // number UpdateDiffBody reads back; new items are never looked up.
            const QString kind = text ? QStringLiteral("<A HREF=\"~UPDDIFF%1\">%2</A>")
                                            .arg(text->id)
                                            .arg(ChangeKindText(change.kind))
                                      : ChangeKindText(change.kind);
            items << QStringLiteral("<LI>%1 %2 &mdash; <I>%3</I></LI>")
                         .arg(citation, change.title, kind);
        }
        if (items.isEmpty())
            continue;
        // The three counts are used in the order new, changed, removed.
        const std::array<int, 3> counts = CountChanges(*changes, corpus);
        lines << QStringLiteral("<H4>%1</H4>").arg(ChangedCorpusName(corpus));
        lines << QStringLiteral("<P>%1 new, %2 changed, %3 removed</P>")
                     .arg(counts[0])
                     .arg(counts[1])
                     .arg(counts[2]);
        lines << QStringLiteral("<UL TYPE=DISC>") << items << QStringLiteral("</UL>");
    }
    return lines;
}

namespace {

// The lines of a word-by-word comparison page after its heading: the legend, then the text with
// removed words struck through and added words underlined, or, too large to compare, the whole
// old text and then the whole new one.
QStringList wordDiffLines(const QString &before, const QString &after)
{
    // The comparison always uses the light page colours, and the style block defines the two
    // classes WordDiffHtml marks words with.
    const PageColours &colours = LightPageColours();
    QStringList lines;
    lines << QStringLiteral("<style>.kx-removed{text-decoration:line-through;color:%1;"
                            "background:%2}.kx-added{text-decoration:underline;color:%3;"
                            "background:%4}</style>")
                 .arg(colours.removedText, colours.removedBackground, colours.addedText,
                      colours.addedBackground)
          << QStringLiteral(
                 "<P><I>Removed words are struck through, added words underlined.</I></P>");
    // An empty result means the texts are too large to compare, so each whole-text piece gets a
    // paragraph of its own after the notice.
    if (const std::optional<std::vector<DiffPiece>> pieces = BoundedWordDiff(before, after)) {
        lines << QStringLiteral("<P style='line-height:1.6'>%1</P>").arg(WordDiffHtml(*pieces));
        return lines;
    }
    lines << QStringLiteral("<P><B>%1</B></P>").arg(TooLargeToCompareText().toHtmlEscaped());
    for (const DiffPiece &piece : WholeTextPieces(before, after))
        lines << QStringLiteral("<P style='line-height:1.6'>%1</P>").arg(WordDiffHtml({piece}));
    return lines;
}

// The error of a comparison page whose number names no record.
PageError noRecord(const QString &argument, const char *what)
{
    return {
        3021,
        QStringLiteral("No current record: \"%1\" names no %2").arg(argument, QLatin1String(what)),
        170};
}

} // namespace

std::optional<QStringList> UpdateDiffBody(Database &db, const QString &argument, PageError *error)
{
    bool ok = false;
    // Text that is not a number, such as "12x", leaves ok false and is reported exactly like a
    // number with no record.
    const qint64 id = argument.toLongLong(&ok);
    const std::optional<ChangedText> text = ok ? ReadChangedText(db, id) : std::nullopt;
    if (!text) {
        *error = noRecord(argument, "item the last update changed");
        return std::nullopt;
    }
    QStringList lines{QStringLiteral("<H3>%1 &mdash; %2</H3>")
                          .arg(text->citation.toHtmlEscaped(), UpdateChangesCaption())};
    return lines << wordDiffLines(text->before, text->after);
}

std::optional<QStringList> HistoryDiffBody(Database &db, const QString &argument, PageError *error)
{
    bool ok = false;
    const qint64 id = argument.toLongLong(&ok);
    const std::optional<HistoryEntry> entry = ok ? ReadHistoryEntry(db, id) : std::nullopt;
    if (!entry) {
        *error = noRecord(argument, "earlier text an update kept");
        return std::nullopt;
    }
    // An empty current text means the data no longer holds the item, so the comparison shows the
    // whole old text as removed.
    const QString current = CurrentItemText(db, ChangedCorpus(entry->corpus), entry->citation);
    // When DataDate returns an empty text, the stored edition text is shown as it is.
    const QString edition = DataDate(entry->edition);
    QStringList lines{QStringLiteral("<H3>%1 %2</H3>")
                          .arg(entry->citation.toHtmlEscaped(), entry->title.toHtmlEscaped()),
                      QStringLiteral("<P>%1. The text of the data of %2 %3.</P>")
                          .arg(HistoryChangeText(*entry).toHtmlEscaped(),
                               (edition.isEmpty() ? entry->edition : edition).toHtmlEscaped(),
                               current.isEmpty()
                                   ? QStringLiteral("as it last read; the current data holds "
                                                    "no such item")
                                   : QStringLiteral("compared word by word with the current "
                                                    "text"))};
    // Old text first and current text second, so words since dropped are struck through and words
    // since added are underlined.
    return lines << wordDiffLines(entry->oldText, current);
}

} // namespace kestrix
