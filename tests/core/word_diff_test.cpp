/*
 * Tests the word comparison that WordDiff produces as a list of DiffPiece runs, each one
 * unchanged, Removed or Added. WordDiffText renders removed runs as "[-...-]" and added runs as
 * "{+...+}", and WordDiffHtml renders them as del and ins elements. BoundedWordDiff returns no
 * value when a comparison would be too large, and WordDiff then shows the whole old text removed
 * and the whole new text added.
 */
#include "updates/word_diff.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <optional>

using namespace kestrix;

TEST(WordDiff, MarksRemovedAndAddedWords)
{
    const struct
    {
        const char *name;
        const char *before;
        const char *after;
        const char *text;
    } cases[] = {
        {"nothing changed", "No person may operate", "No person may  operate",
         "No person may operate"},
        {"insert", "No person may operate an aircraft", "No person may operate a civil aircraft",
         "No person may operate [-an-] {+a civil+} aircraft"},
        {"delete", "within 30 days after the date", "within 30 days",
         "within 30 days [-after the date-]"},
        {"replace", "at least 500 feet above", "at least 1,000 feet above",
         "at least [-500-] {+1,000+} feet above"},
        {"first and last words", "(a) The pilot shall", "(b) The pilot must",
         "[-(a)-] {+(b)+} The pilot [-shall-] {+must+}"},
        {"moved paragraph", "(a) First rule. (b) Second rule.", "(b) Second rule. (a) First rule.",
         "[-(a) First rule.-] (b) Second rule. {+(a) First rule.+}"},
        // Markup is not text: a tag inside a word or around it changes nothing a reader sees.
        {"markup inside a word", "an air<i>craft</i> of <b>any</b> kind", "an aircraft of any kind",
         "an aircraft of any kind"},
        {"from nothing", "", "New section.", "{+New section.+}"},
        {"to nothing", "Old section.", "", "[-Old section.-]"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(WordDiffText(WordDiff(QString::fromUtf8(c.before), QString::fromUtf8(c.after))),
                  QString::fromUtf8(c.text))
            << c.name;
    }
}

TEST(WordDiff, HtmlStrikesOutRemovedWordsAndEscapesTheText)
{
    // Tags in the input are dropped, "&" is escaped, and a removal is written before the addition
    // that replaces it.
    EXPECT_EQ(WordDiffHtml(WordDiff("fly <b>below</b> 500 ft", "fly above 500 ft & <i>x</i>")),
              "fly <del class='kx-removed'>below</del> <ins class='kx-added'>above</ins> 500 ft "
              "<ins class='kx-added'>&amp; x</ins>");
}

TEST(WordDiff, LongTextsWithFewChangesStayCheap)
{
    QStringList words;
    for (int i = 0; i < 20000; ++i)
        words << QStringLiteral("w%1").arg(i);
    const QString before = words.join(' ');
    words[10000] = QStringLiteral("changed");
    const std::vector<DiffPiece> pieces = WordDiff(before, words.join(' '));
    // Unchanged words merge into single pieces, giving a common prefix, the removed word, the
    // added word and a common suffix.
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[1], (DiffPiece{DiffPiece::Kind::Removed, "w10000"}));
    EXPECT_EQ(pieces[2], (DiffPiece{DiffPiece::Kind::Added, "changed"}));
}

namespace {

// Builds a single-spaced text of count words, from prefix0 up to prefix(count-1).
QString numberedWords(const QString &prefix, int count)
{
    QStringList words;
    for (int i = 0; i < count; ++i)
        words << prefix + QString::number(i);
    return words.join(' ');
}

} // namespace

// Past its bounds a comparison gives up with "too large" instead of running out of memory or
// time; a text added or removed whole needs no comparison, whatever its size.
TEST(WordDiff, TooLargeTextsAreNotComparedAndWholeTextsNeedNoComparison)
{
    const QString large = numberedWords("w", 200001);
    QString changed = large;
    // The surrounding spaces limit the replacement to the whole word "w100000".
    changed.replace(" w100000 ", " changed ");
    const struct
    {
        const char *name;
        QString before;
        QString after;
        bool compared;
    } cases[] = {
        {"one word changed in 200,001", large, changed, false},
        {"40,000 words all different", numberedWords("a", 40000), numberedWords("b", 40000), false},
        {"removed whole", large, QString(), true},
        {"added whole", QString(), large, true},
        {"40,000 words, 1,111 changed", numberedWords("a", 40000),
         QString(numberedWords("a", 40000)).replace("a12", "b12"), true},
    };
    for (const auto &c : cases) {
        const std::optional<std::vector<DiffPiece>> pieces = BoundedWordDiff(c.before, c.after);
        EXPECT_EQ(pieces.has_value(), c.compared) << c.name;
        if (!pieces) {
            // Shown whole instead: the old text removed, the new text added.
            const std::vector<DiffPiece> shown = WordDiff(c.before, c.after);
            ASSERT_EQ(shown.size(), 2u) << c.name;
            EXPECT_EQ(shown[0], (DiffPiece{DiffPiece::Kind::Removed, c.before})) << c.name;
            EXPECT_EQ(shown[1], (DiffPiece{DiffPiece::Kind::Added, c.after})) << c.name;
        } else if (c.before.isEmpty() || c.after.isEmpty()) {
            ASSERT_EQ(pieces->size(), 1u) << c.name;
            EXPECT_EQ(pieces->front().text, large) << c.name;
        }
    }
}

// The linear-space comparison finds the same shortest scripts: every word of both texts is
// told once, in order.
TEST(WordDiff, PiecesRebuildBothTexts)
{
    const QString before = "a b c d e f g h i j k l m n o p a b c";
    const QString after = "x b c y e f g q i j k l z n o p a c b w";
    QStringList old, now;
    // Dropping the Added pieces must rebuild the old text and dropping the Removed pieces the new
    // one, which proves that each word appears once and in order.
    for (const DiffPiece &piece : WordDiff(before, after)) {
        if (piece.kind != DiffPiece::Kind::Added)
            old << piece.text;
        if (piece.kind != DiffPiece::Kind::Removed)
            now << piece.text;
    }
    EXPECT_EQ(old.join(' '), before);
    EXPECT_EQ(now.join(' '), after);
}
