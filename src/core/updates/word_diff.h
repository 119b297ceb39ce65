#pragma once

#include <QString>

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

// The word-level difference from before to after. Both are read as the text a reader sees: tags
// are dropped (markup inside a word does not split it) and every run of blanks and line breaks is
// one blank. Runs of the same kind are joined; within a changed place the removed words come
// before the added ones.
std::vector<DiffPiece> WordDiff(const QString &before, const QString &after);

// The difference as text, the convention of wdiff and git's word diff: removed words as
// "[-...-]", added words as "{+...+}".
QString WordDiffText(const std::vector<DiffPiece> &pieces);

// The difference as HTML: removed words struck through (<del>), added words marked (<ins>), the
// text escaped.
QString WordDiffHtml(const std::vector<DiffPiece> &pieces);

} // namespace kestrix
