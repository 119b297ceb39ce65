#include "word_diff.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace kestrix {

namespace {

void append(std::vector<DiffPiece> &pieces, DiffPiece::Kind kind, const QString &word)
{
    if (!pieces.empty() && pieces.back().kind == kind) {
        pieces.back().text += QLatin1Char(' ') + word;
        return;
    }
    pieces.push_back({kind, word});
}

// The most words a side may have, and the most steps the comparison may take, before two texts
// count as too large to compare word by word. The largest item of the rules (an appendix of
// about 300 KB) has some 50,000 words; the steps bound the time (a few tenths of a second)
// for texts that differ nearly everywhere, where the work grows with words times differences.
constexpr qsizetype kMaxWords = 200000;
constexpr qint64 kMaxSteps = 40000000;

struct Step
{
    DiffPiece::Kind kind;
    int index; // into a for Same and Removed, into b for Added
};

// The shortest edit script between two lists of word numbers, in space linear in their
// lengths: Myers' divide and conquer on the middle snake of an optimal path. Gives up (false)
// once the work passes kMaxSteps.
class LinearDiff
{
public:
    LinearDiff(const std::vector<int> &a, const std::vector<int> &b)
        : m_a(a), m_b(b), m_forward(a.size() + b.size() + 3), m_backward(a.size() + b.size() + 3)
    {
    }

    bool run(std::vector<Step> &steps)
    {
        m_steps = &steps;
        return compare(0, int(m_a.size()), 0, int(m_b.size()));
    }

private:
    struct Snake
    {
        int x, y, u, v; // from (x, y) to (u, v), all equal words on the way
    };

    void addSteps(DiffPiece::Kind kind, int from, int to)
    {
        for (int i = from; i < to; ++i)
            m_steps->push_back({kind, i});
    }

    // The edit script of a[aLow, aHigh) against b[bLow, bHigh), appended to the steps.
    bool compare(int aLow, int aHigh, int bLow, int bHigh)
    {
        const int prefixStart = aLow;
        while (aLow < aHigh && bLow < bHigh && m_a[std::size_t(aLow)] == m_b[std::size_t(bLow)]) {
            ++aLow;
            ++bLow;
        }
        addSteps(DiffPiece::Kind::Same, prefixStart, aLow);
        int suffix = 0;
        while (aLow < aHigh && bLow < bHigh &&
               m_a[std::size_t(aHigh - 1)] == m_b[std::size_t(bHigh - 1)]) {
            --aHigh;
            --bHigh;
            ++suffix;
        }
        bool ok = true;
        if (aLow == aHigh) {
            addSteps(DiffPiece::Kind::Added, bLow, bHigh);
        } else if (bLow == bHigh) {
            addSteps(DiffPiece::Kind::Removed, aLow, aHigh);
        } else {
            Snake snake{};
            ok = middleSnake(aLow, aHigh, bLow, bHigh, snake) &&
                 compare(aLow, snake.x, bLow, snake.y);
            if (ok) {
                addSteps(DiffPiece::Kind::Same, snake.x, snake.u);
                ok = compare(snake.u, aHigh, snake.v, bHigh);
            }
        }
        addSteps(DiffPiece::Kind::Same, aHigh, aHigh + suffix);
        return ok;
    }

    // The middle snake of an optimal path from (aLow, bLow) to (aHigh, bHigh), found by
    // searching from both ends at once; the two searches keep one furthest point a diagonal.
    bool middleSnake(int aLow, int aHigh, int bLow, int bHigh, Snake &snake)
    {
        const int n = aHigh - aLow;
        const int m = bHigh - bLow;
        const int delta = n - m;
        const bool odd = (delta & 1) != 0;
        const int offset = (n + m + 1) / 2 + 1;
        // Diagonal k (x - y) at index k + offset; backward points count from the far end.
        const auto at = [offset](int k) { return std::size_t(k + offset); };
        m_forward[at(1)] = 0;
        m_backward[at(1)] = 0;
        const auto a = [&](int x) { return m_a[std::size_t(aLow + x)]; };
        const auto b = [&](int y) { return m_b[std::size_t(bLow + y)]; };
        const auto aBack = [&](int x) { return m_a[std::size_t(aHigh - 1 - x)]; };
        const auto bBack = [&](int y) { return m_b[std::size_t(bHigh - 1 - y)]; };
        for (int d = 0; d <= (n + m + 1) / 2; ++d) {
            for (int k = -d; k <= d; k += 2) {
                int x = (k == -d || (k != d && m_forward[at(k - 1)] < m_forward[at(k + 1)]))
                            ? m_forward[at(k + 1)]
                            : m_forward[at(k - 1)] + 1;
                int y = x - k;
                const int x0 = x;
                const int y0 = y;
                while (x < n && y < m && a(x) == b(y)) {
                    ++x;
                    ++y;
                }
                m_work += 1 + (x - x0);
                m_forward[at(k)] = x;
                const int back = delta - k;
                if (odd && back >= -(d - 1) && back <= d - 1 && x + m_backward[at(back)] >= n) {
                    snake = {aLow + x0, bLow + y0, aLow + x, bLow + y};
                    return true;
                }
            }
            for (int k = -d; k <= d; k += 2) {
                int x = (k == -d || (k != d && m_backward[at(k - 1)] < m_backward[at(k + 1)]))
                            ? m_backward[at(k + 1)]
                            : m_backward[at(k - 1)] + 1;
                int y = x - k;
                const int x0 = x;
                const int y0 = y;
                while (x < n && y < m && aBack(x) == bBack(y)) {
                    ++x;
                    ++y;
                }
                m_work += 1 + (x - x0);
                m_backward[at(k)] = x;
                const int ahead = delta - k;
                if (!odd && ahead >= -d && ahead <= d && x + m_forward[at(ahead)] >= n) {
                    snake = {aHigh - x, bHigh - y, aHigh - x0, bHigh - y0};
                    return true;
                }
            }
            if (m_work > kMaxSteps)
                return false;
        }
        return false; // not reached: the searches meet by d = (n + m + 1) / 2
    }

    const std::vector<int> &m_a;
    const std::vector<int> &m_b;
    std::vector<int> m_forward;
    std::vector<int> m_backward;
    std::vector<Step> *m_steps = nullptr;
    qint64 m_work = 0;
};

// Moves each run of only added or only removed words past the shared words that repeat its
// first words, so that of equally short scripts the one that keeps the earliest words in common
// is told, as a forward search finds it: "(b) x. {+(a) y. x.+}" rather than "(b) {+x. (a) y.+} x.".
void slideChangesForward(std::vector<Step> &steps, const std::vector<int> &a,
                         const std::vector<int> &b)
{
    std::size_t start = 0;
    while (start < steps.size()) {
        const DiffPiece::Kind kind = steps[start].kind;
        std::size_t end = start;
        while (end < steps.size() && steps[end].kind == kind)
            ++end;
        if (kind == DiffPiece::Kind::Same ||
            (start > 0 && steps[start - 1].kind != DiffPiece::Kind::Same)) {
            start = end;
            continue;
        }
        const std::vector<int> &words = kind == DiffPiece::Kind::Added ? b : a;
        while (end < steps.size() && steps[end].kind == DiffPiece::Kind::Same) {
            const int first = steps[start].index;
            const int next = steps[end - 1].index + 1; // the word of the run's side after it
            if (words[std::size_t(first)] != words[std::size_t(next)])
                break;
            // The shared word now pairs with the run's first word; the run moves on by one.
            const int sameIndex = kind == DiffPiece::Kind::Added ? steps[end].index : first;
            steps[start] = {DiffPiece::Kind::Same, sameIndex};
            for (std::size_t t = start + 1; t <= end; ++t)
                steps[t] = {kind, first + int(t - start)};
            ++start;
            ++end;
        }
        start = end;
    }
}

// The word-level pieces of an edit script: within one changed place, the removed words are
// told before the added ones.
std::vector<DiffPiece> piecesOf(const std::vector<Step> &steps, const QStringList &a,
                                const QStringList &b)
{
    std::vector<DiffPiece> pieces;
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

// The text as one piece of the kind, or no piece when it has no words.
std::vector<DiffPiece> whole(DiffPiece::Kind kind, const QStringList &words)
{
    if (words.isEmpty())
        return {};
    return {DiffPiece{kind, words.join(QLatin1Char(' '))}};
}

} // namespace

QStringList ReaderWords(const QString &text)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression blanks(QStringLiteral("[\\s\\x{00A0}]+"));
    QString plain = text;
    plain.remove(tag);
    plain.replace(QLatin1String("&nbsp;"), QLatin1String(" "), Qt::CaseInsensitive);
    return plain.split(blanks, Qt::SkipEmptyParts);
}

std::optional<std::vector<DiffPiece>> BoundedWordDiff(const QString &before, const QString &after)
{
    const QStringList a = ReaderWords(before);
    const QStringList b = ReaderWords(after);
    // A text added or removed whole is shown whole, without a comparison.
    if (a.isEmpty())
        return whole(DiffPiece::Kind::Added, b);
    if (b.isEmpty())
        return whole(DiffPiece::Kind::Removed, a);
    if (a.size() > kMaxWords || b.size() > kMaxWords)
        return std::nullopt;
    // Words are compared as numbers, one per distinct word.
    QHash<QString, int> numbers;
    const auto numbered = [&numbers](const QStringList &words) {
        std::vector<int> list;
        list.reserve(std::size_t(words.size()));
        for (const QString &word : words) {
            auto found = numbers.find(word);
            if (found == numbers.end())
                found = numbers.insert(word, int(numbers.size()));
            list.push_back(*found);
        }
        return list;
    };
    const std::vector<int> aNumbers = numbered(a);
    const std::vector<int> bNumbers = numbered(b);
    std::vector<Step> steps;
    if (!LinearDiff(aNumbers, bNumbers).run(steps))
        return std::nullopt;
    slideChangesForward(steps, aNumbers, bNumbers);
    return piecesOf(steps, a, b);
}

std::vector<DiffPiece> WholeTextPieces(const QString &before, const QString &after)
{
    std::vector<DiffPiece> pieces = whole(DiffPiece::Kind::Removed, ReaderWords(before));
    for (DiffPiece &piece : whole(DiffPiece::Kind::Added, ReaderWords(after)))
        pieces.push_back(std::move(piece));
    return pieces;
}

std::vector<DiffPiece> WordDiff(const QString &before, const QString &after)
{
    if (std::optional<std::vector<DiffPiece>> pieces = BoundedWordDiff(before, after))
        return std::move(*pieces);
    return WholeTextPieces(before, after);
}

QString TooLargeToCompareText()
{
    return QStringLiteral("This item is too large to compare word by word; its whole old text "
                          "and its whole new text are shown instead.");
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
