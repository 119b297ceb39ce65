// "kestrix-cli changes": what the last update added, changed or removed.

#include "commands.h"
#include "updates/update_changes.h"
#include "updates/word_diff.h"

#include <QCommandLineParser>
#include <QTextStream>

#include <array>

namespace kestrix::cli {

namespace {

int run(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption diffOption(
        QStringLiteral("diff"),
        QStringLiteral("Print how the item CITATION changed, word by word: removed words as "
                       "[-...-], added words as {+...+}."),
        QStringLiteral("CITATION"));
    parser.addOption(diffOption);
    parser.addPositionalArgument(QStringLiteral("CONTENT"),
                                 QStringLiteral("The content database."));
    if (const std::optional<int> status = ParseCommand(parser, kChangesCommand, arguments))
        return *status;
    if (parser.positionalArguments().size() != 1)
        return CommandUsage(kChangesCommand, QStringLiteral("changes takes CONTENT"));
    const QString path = parser.positionalArguments().constFirst();
    Database db;
    if (!OpenExistingContent(db, path, Database::Mode::ReadOnly))
        return 1;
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
        const std::optional<std::vector<DiffPiece>> pieces =
            BoundedWordDiff(text->before, text->after);
        if (!pieces)
            Out() << TooLargeToCompareText() << Qt::endl;
        Out() << WordDiffText(pieces ? *pieces : WholeTextPieces(text->before, text->after))
              << Qt::endl;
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
    "changes", "CONTENT [--diff CITATION]",
    "Prints what the last update added, changed or removed: per corpus the\n"
    "counts, then each item's change, citation, title and tree key; with\n"
    "--diff, how one item changed, word by word ([-removed-] {+added+}).",
    run};

} // namespace kestrix::cli
