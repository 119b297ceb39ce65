// "kestrix-cli changes": what the last update added, changed or removed.

#include "commands.h"
#include "updates/update_changes.h"
#include "updates/word_diff.h"

#include <QCommandLineParser>
#include <QTextStream>

#include <array>

namespace kestrix::cli {

namespace {

// The item's text word by word from before to after, or both whole when too large to compare.
void printWordDiff(const QString &before, const QString &after)
{
    const std::optional<std::vector<DiffPiece>> pieces = BoundedWordDiff(before, after);
    if (!pieces)
        Out() << TooLargeToCompareText() << Qt::endl;
    Out() << WordDiffText(pieces ? *pieces : WholeTextPieces(before, after)) << Qt::endl;
}

// Every edition the history keeps of the item, each compared with its current text.
int printHistory(Database &db, const QString &citation)
{
    const std::vector<HistoryEntry> editions = FindHistory(db, citation);
    if (editions.empty()) {
        Err() << "kestrix-cli: no update changed or removed \"" << citation
              << "\" (or the data keeps no history of it)" << Qt::endl;
        return 1;
    }
    const HistoryEntry &last = editions.back();
    Out() << last.citation << ' ' << last.title << Qt::endl;
    const QString current = CurrentItemText(db, ChangedCorpus(last.corpus), last.citation);
    for (const HistoryEntry &edition : editions) {
        const std::optional<HistoryEntry> text = ReadHistoryEntry(db, edition.id);
        if (!text)
            continue;
        Out() << Qt::endl << HistoryChangeText(edition) << Qt::endl;
        printWordDiff(text->oldText, current);
    }
    return 0;
}

int run(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption diffOption(
        QStringLiteral("diff"),
        QStringLiteral("Print how the item CITATION changed, word by word: removed words as "
                       "[-...-], added words as {+...+}."),
        QStringLiteral("CITATION"));
    parser.addOption(diffOption);
    const QCommandLineOption historyOption(
        QStringLiteral("history"),
        QStringLiteral("Print every earlier text the updates kept of the item CITATION, each "
                       "compared word by word with its current text."),
        QStringLiteral("CITATION"));
    parser.addOption(historyOption);
    parser.addPositionalArgument(QStringLiteral("CONTENT"),
                                 QStringLiteral("The content database."));
    if (const std::optional<int> status = ParseCommand(parser, kChangesCommand, arguments))
        return *status;
    if (parser.positionalArguments().size() != 1)
        return CommandUsage(kChangesCommand, QStringLiteral("changes takes CONTENT"));
    if (parser.isSet(diffOption) && parser.isSet(historyOption))
        return CommandUsage(kChangesCommand,
                            QStringLiteral("--diff and --history cannot be given together"));
    const QString path = parser.positionalArguments().constFirst();
    Database db;
    if (!OpenExistingContent(db, path, Database::Mode::ReadOnly))
        return 1;
    if (parser.isSet(historyOption))
        return printHistory(db, parser.value(historyOption));
    const std::optional<std::vector<UpdateChange>> changes = ReadUpdateChanges(db);
    if (!changes) {
        Out() << "No update has been recorded in this data yet." << Qt::endl;
        return 0;
    }
    if (parser.isSet(diffOption)) {
        const QString citation = parser.value(diffOption);
        const std::optional<UpdateChange> change = FindChange(*changes, citation);
        const std::optional<ChangedText> text =
            change ? ReadChangedText(db, change->corpus, change->citation) : std::nullopt;
        if (!text) {
            Err() << "kestrix-cli: \"" << citation
                  << "\" did not change in the last update (or its old text was not kept)"
                  << Qt::endl;
            return 1;
        }
        Out() << change->citation << " (" << ChangeKindText(change->kind) << ")" << Qt::endl;
        printWordDiff(text->before, text->after);
        return 0;
    }
    Out() << "Data version: " << GetDataVersion(db) << Qt::endl;
    if (changes->empty())
        Out() << "The last update changed nothing." << Qt::endl;
    if (LastUpdateWasFirstDataSet(db)) {
        Out() << FirstDataSetSummary(*changes) << Qt::endl;
        return 0;
    }
    for (int c = int(ChangedCorpus::Far); c <= int(ChangedCorpus::Glossaries); ++c) {
        const std::array<int, 3> counts = CountChanges(*changes, ChangedCorpus(c));
        if (counts[0] + counts[1] + counts[2] == 0)
            continue;
        Out() << ChangedCorpusName(ChangedCorpus(c)) << ": " << counts[0] << " new, " << counts[1]
              << " changed, " << counts[2] << " removed" << Qt::endl;
        for (const UpdateChange &change : *changes) {
            if (change.corpus != ChangedCorpus(c))
                continue;
            Out() << "  " << ChangeKindText(change.kind) << '\t' << change.citation << '\t'
                  << change.title << '\t' << change.pageKey << Qt::endl;
        }
    }
    return 0;
}

} // namespace

const Command kChangesCommand{
    "changes", "CONTENT [--diff CITATION | --history CITATION]",
    "Prints what the last update added, changed or removed: per corpus the\n"
    "counts, then each item's change, citation, title and tree key; with\n"
    "--diff, how one item changed, word by word ([-removed-] {+added+});\n"
    "with --history, each earlier text the updates kept of one item, by\n"
    "the update that changed or removed it, against its current text.",
    run};

} // namespace kestrix::cli
