#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kestrix {

// A run of words that both texts share, or that only the old or only the new text has.
struct DiffPiece
{
    enum class Kind
    {
        Same,
        Removed,
        Added
    };
    Kind kind = Kind::Same;
    QString text;

    bool operator==(const DiffPiece &) const = default;
};

// The words of a text as a reader sees them, in order: tags dropped (markup inside a word does
// not split it), every run of blanks, no-break spaces and line breaks one separator.
QStringList ReaderWords(const QString &text);

// The word-level difference from before to after, as a shortest edit script of words. Both are read
// as the text a reader sees: tags are dropped (markup inside a word does not split it) and every
// run of blanks and line breaks is one blank. Runs of the same kind are joined; within a changed
// place the removed words come before the added ones. The difference, or nothing when the texts are
// too large to compare word by word (past 200,000 words a side, or when so much differs that the
// comparison would take more than a fraction of a second). It takes memory in proportion to the
// texts. A text that was empty before or after is one piece, added or removed whole, without a
// comparison.
std::optional<std::vector<DiffPiece>> BoundedWordDiff(const QString &before, const QString &after);
// As BoundedWordDiff; texts too large to compare are given as the whole old text removed and
// the whole new text added.
std::vector<DiffPiece> WordDiff(const QString &before, const QString &after);
// The whole old text as removed and the whole new text as added, without a comparison.
std::vector<DiffPiece> WholeTextPieces(const QString &before, const QString &after);

// Says that the texts are too large to compare word by word and are shown whole instead.
QString TooLargeToCompareText();

// The difference as text, the convention of wdiff and git's word diff: removed words as
// "[-...-]", added words as "{+...+}".
QString WordDiffText(const std::vector<DiffPiece> &pieces);

// The difference as HTML: removed words struck through (<del>), added words marked (<ins>), the
// text escaped.
QString WordDiffHtml(const std::vector<DiffPiece> &pieces);

} // namespace kestrix
