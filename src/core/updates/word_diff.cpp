#include "word_diff.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace kestrix {

namespace {

QStringList wordsOf(const QString &text)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression blanks(QStringLiteral("[\\s\\x{00A0}]+"));
    QString plain = text;
    plain.remove(tag);
    plain.replace(QLatin1String("&nbsp;"), QLatin1String(" "), Qt::CaseInsensitive);
    return plain.split(blanks, Qt::SkipEmptyParts);
}

void append(std::vector<DiffPiece> &pieces, DiffPiece::Kind kind, const QString &word)
{
    if (!pieces.empty() && pieces.back().kind == kind) {
        pieces.back().text += QLatin1Char(' ') + word;
        return;
    }
    pieces.push_back({kind, word});
}

// The shortest edit script between a and b (Myers' O(ND) algorithm), as a list of the pieces in
// order: words both have, words only a has, words only b has.
std::vector<DiffPiece> diffWords(const QStringList &a, const QStringList &b)
{
    const int n = int(a.size());
    const int m = int(b.size());
    const int max = n + m;
    std::vector<int> v(std::size_t(2 * max + 2), 0);
    std::vector<std::vector<int>> trace;
    int d = 0;
    for (; d <= max; ++d) {
        trace.push_back(v);
        bool done = false;
        for (int k = -d; k <= d; k += 2) {
            const std::size_t at = std::size_t(k + max);
            int x = (k == -d || (k != d && v[at - 1] < v[at + 1])) ? v[at + 1] : v[at - 1] + 1;
            int y = x - k;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
            }
            v[at] = x;
            if (x >= n && y >= m) {
                done = true;
                break;
            }
        }
        if (done)
            break;
    }
    // Walks the trace back from the end, collecting the steps in reverse.
    struct Step
    {
        DiffPiece::Kind kind;
        int index;
    };
    std::vector<Step> steps;
    int x = n;
    int y = m;
    for (; d > 0; --d) {
        const std::vector<int> &previous = trace[std::size_t(d)];
        const int k = x - y;
        const std::size_t at = std::size_t(k + max);
        const bool down =
            k == -d || (k != d && previous[at - 1] < previous[at + 1]); // an insertion
        const int prevK = down ? k + 1 : k - 1;
        const int prevX = previous[std::size_t(prevK + max)];
        const int prevY = prevX - prevK;
        while (x > prevX && y > prevY) {
            steps.push_back({DiffPiece::Kind::Same, --x});
            --y;
        }
        if (down)
            steps.push_back({DiffPiece::Kind::Added, --y});
        else
            steps.push_back({DiffPiece::Kind::Removed, --x});
    }
    while (x > 0 && y > 0) {
        steps.push_back({DiffPiece::Kind::Same, --x});
        --y;
    }
    std::reverse(steps.begin(), steps.end());

    std::vector<DiffPiece> pieces;
    // Within one changed place, the removed words are told before the added ones.
    std::vector<Step> removed, added;
    const auto flush = [&] {
        for (const Step &step : removed)
            append(pieces, DiffPiece::Kind::Removed, a[step.index]);
        for (const Step &step : added)
            append(pieces, DiffPiece::Kind::Added, b[step.index]);
        removed.clear();
        added.clear();
    };
    for (const Step &step : steps) {
        if (step.kind == DiffPiece::Kind::Same) {
            flush();
            append(pieces, DiffPiece::Kind::Same, a[step.index]);
        } else {
            (step.kind == DiffPiece::Kind::Removed ? removed : added).push_back(step);
        }
    }
    flush();
    return pieces;
}

} // namespace

std::vector<DiffPiece> WordDiff(const QString &before, const QString &after)
{
    return diffWords(wordsOf(before), wordsOf(after));
}

QString WordDiffText(const std::vector<DiffPiece> &pieces)
{
    QStringList parts;
    for (const DiffPiece &piece : pieces) {
        switch (piece.kind) {
        case DiffPiece::Kind::Same:
            parts << piece.text;
            break;
        case DiffPiece::Kind::Removed:
            parts << QStringLiteral("[-") + piece.text + QStringLiteral("-]");
            break;
        case DiffPiece::Kind::Added:
            parts << QStringLiteral("{+") + piece.text + QStringLiteral("+}");
            break;
        }
    }
    return parts.join(QLatin1Char(' '));
}

QString WordDiffHtml(const std::vector<DiffPiece> &pieces)
{
    QStringList parts;
    for (const DiffPiece &piece : pieces) {
        const QString text = piece.text.toHtmlEscaped();
        switch (piece.kind) {
        case DiffPiece::Kind::Same:
            parts << text;
            break;
        case DiffPiece::Kind::Removed:
            parts << QStringLiteral("<del class='kx-removed'>") + text + QStringLiteral("</del>");
            break;
        case DiffPiece::Kind::Added:
            parts << QStringLiteral("<ins class='kx-added'>") + text + QStringLiteral("</ins>");
            break;
        }
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace kestrix
