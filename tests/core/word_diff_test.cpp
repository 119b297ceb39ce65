#include "updates/word_diff.h"

#include <gtest/gtest.h>

#include <QStringList>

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
        {"nothing changed", "No person may operate", "No person may  operate", "No person may operate"},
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
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[1], (DiffPiece{DiffPiece::Kind::Removed, "w10000"}));
    EXPECT_EQ(pieces[2], (DiffPiece{DiffPiece::Kind::Added, "changed"}));
}
