#include "changes_page.h"

#include "store/database.h"
#include "updates/update_changes.h"
#include "updates/update_import.h"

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
            items << QStringLiteral("<LI>%1 %2 &mdash; <I>%3</I></LI>")
                         .arg(citation, change.title, ChangeKindText(change.kind));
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

} // namespace kestrix
