#include "changes_page.h"

#include "page_frame.h"
#include "store/database.h"
#include "updates/update_changes.h"
#include "updates/update_import.h"
#include "updates/word_diff.h"

namespace kestrix {

std::optional<QStringList> UpdateChangesBody(Database &db, PageError *error)
{
    Q_UNUSED(error);
    QStringList lines{QStringLiteral("<H3>%1</H3>").arg(UpdateChangesCaption())};
    const std::optional<std::vector<UpdateChange>> changes = ReadUpdateChanges(db);
    if (!changes) {
        lines << QStringLiteral("<P>No update has been recorded in this data yet.</P>");
        return lines;
    }
    lines << QStringLiteral("<P>Data version %1.</P>").arg(GetDataVersion(db).toHtmlEscaped());
    if (changes->empty()) {
        lines << QStringLiteral("<P>The last update changed nothing.</P>");
        return lines;
    }
    if (LastUpdateWasFirstDataSet(db)) {
        lines << QStringLiteral("<P>%1.</P>").arg(FirstDataSetSummary(*changes));
        return lines;
    }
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
            const QString kind = text ? QStringLiteral("<A HREF=\"~UPDDIFF%1\">%2</A>")
                                            .arg(text->id)
                                            .arg(ChangeKindText(change.kind))
                                      : ChangeKindText(change.kind);
            items << QStringLiteral("<LI>%1 %2 &mdash; <I>%3</I></LI>")
                         .arg(citation, change.title, kind);
        }
        if (items.isEmpty())
            continue;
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

std::optional<QStringList> UpdateDiffBody(Database &db, const QString &argument, PageError *error)
{
    bool ok = false;
    const qint64 id = argument.toLongLong(&ok);
    const std::optional<ChangedText> text = ok ? ReadChangedText(db, id) : std::nullopt;
    if (!text) {
        *error = {3021,
                  QStringLiteral("No current record: \"%1\" names no item the last update "
                                 "changed")
                      .arg(argument),
                  170};
        return std::nullopt;
    }
    const QString citation = text->citation;
    QStringList lines{QStringLiteral("<H3>%1 &mdash; %2</H3>")
                          .arg(citation.toHtmlEscaped(), UpdateChangesCaption())};
    const PageColours &colours = LightPageColours();
    lines << QStringLiteral("<style>.kx-removed{text-decoration:line-through;color:%1;"
                            "background:%2}.kx-added{text-decoration:underline;color:%3;"
                            "background:%4}</style>")
                 .arg(colours.removedText, colours.removedBackground, colours.addedText,
                      colours.addedBackground)
          << QStringLiteral(
                 "<P><I>Removed words are struck through, added words underlined.</I></P>");
    if (const std::optional<std::vector<DiffPiece>> pieces =
            BoundedWordDiff(text->before, text->after)) {
        lines << QStringLiteral("<P style='line-height:1.6'>%1</P>").arg(WordDiffHtml(*pieces));
        return lines;
    }
    // Too large to compare: the whole old text, then the whole new one.
    lines << QStringLiteral("<P><B>%1</B></P>").arg(TooLargeToCompareText().toHtmlEscaped());
    for (const DiffPiece &piece : WholeTextPieces(text->before, text->after))
        lines << QStringLiteral("<P style='line-height:1.6'>%1</P>").arg(WordDiffHtml({piece}));
    return lines;
}

} // namespace kestrix
