/*
 * Tests the text, encoding, label, key-number, file and session helpers through their results on
 * chosen inputs. Each test feeds a few inputs to one or two helpers and compares what comes out,
 * with nothing shared between tests. The widest test checks HoldsWord at every insertion point of
 * a word against a slow reference search defined inside the test. The file tests write into a
 * QTemporaryDir, which deletes its contents when it goes out of scope.
 */
#include "app/session.h"
#include "navigation/paragraph_labels.h"
#include "store/content_database.h"
#include "support/test_support.h"
#include "util/encoding.h"
#include "util/file_utils.h"
#include "util/text_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace kestrix;
using namespace kestrix::test;

namespace {
} // namespace

TEST(TextUtils, ReplaceNoCaseKeepsTheCapitalsOfEachOccurrence)
{
    // The replacement takes the capitals of the text it replaces, so "[pilot]" becomes "[Pilot]"
    // before "s" and "[PILOT]" at the end.
    EXPECT_EQ(ReplaceNoCase("Pilots and PILOT", "pilot", "[pilot]"), "[Pilot]s and [PILOT]");
    // An empty search word matches nothing, and the text comes back unchanged.
    EXPECT_EQ(ReplaceNoCase("Pilots", "", "x"), "Pilots");
    EXPECT_EQ(ReplaceNoCase("a<I>b</i>c", "<i>", ""), "ab</i>c");
    // Matches are taken left to right without overlap: "aa" at the start becomes "b", and the last
    // "a" is kept.
    EXPECT_EQ(ReplaceNoCase("aaa", "aa", "b"), "ba");
    EXPECT_EQ(ReplaceNoCase("no match", "xyz", "q"), "no match");
}

TEST(TextUtils, RemoveDelimitedAndCleanText)
{
    // An opener with no closer after it is kept along with the rest of the text.
    EXPECT_EQ(RemoveDelimited("a<b>c<d", "<", ">"), "ac<d");
    EXPECT_EQ(RemoveDelimited("abc", "", ">"), "abc");
    // The second argument decides whether tags such as "<br>" are stripped (false) or kept (true).
    EXPECT_EQ(CleanText("A<br>B", false), "AB");
    EXPECT_EQ(CleanText("A<br>B", true), "A<br>B");
    // Runs of spaces and tabs collapse to one space, and both ends are trimmed.
    EXPECT_EQ(CleanText("  one\ttwo   three  ", true), "one two three");
    EXPECT_EQ(CleanText("line\r\nnext\nend", false), "line next end");
    EXPECT_EQ(CleanText(QString("a") + QChar(8212) + "b", false), "a - b");
    // Per the expectation, the two numeric character references come out as a hyphen and a space.
    EXPECT_EQ(CleanText("x&#8208;y&#8194;z", true), "x-y z");
}

TEST(TextUtils, SmallHelpers)
{
    // The marker matches regardless of case, and a missing marker returns the whole text.
    EXPECT_EQ(TextAfter("~S12", "~s"), "12");
    EXPECT_EQ(TextAfter("~S12", "#"), "~S12");
    const QString sixtyOne(61, QLatin1Char('x'));
    // 61 characters over a limit of 60 become 55 characters plus five dots, exactly 60 in all;
    // text already at the limit is left alone.
    EXPECT_EQ(TruncateText(sixtyOne, 60), QString(55, QLatin1Char('x')) + ".....");
    EXPECT_EQ(TruncateText(sixtyOne.left(60), 60), sixtyOne.left(60));
    QString list;
    // The separator goes only between items, never before the first one.
    AppendWithSeparator(list, "a", ", ");
    AppendWithSeparator(list, "b", ", ");
    EXPECT_EQ(list, "a, b");
    // Only spaces are trimmed, so the tab before the last space stays.
    EXPECT_EQ(TrimBlanks("  a b \t "), "a b \t");
}

// HoldsWord finds what LIKE '%word%' finds, and a number-edged word only as a whole number.
TEST(TextUtils, HoldsWordAsLikeWithWholeNumbers)
{
    const struct
    {
        const char *text;
        const char *word;
        bool held;
    } cases[] = {
        {"The Transponder is on", "transponder", true},
        {"TRANSPONDER", "Transponder", true},
        {"transpondes", "transponder", false},
        {"ponder", "transponder", false}, // shorter than the word
        {"abcabd", "abd", true},          // a false start before the match
        {"xxabxab", "xab", true},
        {"a", "", true},
        {"", "a", false},
        {"ÜBERLINGEN", "Überlingen", true},  // other letters as they are
        {"Überlingen", "überlingen", false}, // LIKE folds ASCII letters only
        {"±70 knots", "±70", true},
        {"§ 91.103(b)", "91.103", true},
        {"91.1035", "91.103", false}, // digits go on
        {"191.103", "91.103", false},
        {"191.103 and 91.103.", "91.103", true}, // the second occurrence is whole
        {"2500 feet", "250", false},
        {"2500 feet", "2500 f", true}, // ends in a letter: a plain substring
        {"a 100%", "100%", true},
        {"50%_b", "%_", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HoldsWord(c.text, c.word), c.held) << c.text << " / " << c.word;

    // In long texts the search goes sixteen places at a time. The word at every place of a
    // text, in either case, then continued by a digit: found where a plain search finds it.
    const auto plainSearch = [](const std::string &text, const std::string &word) {
        // std::tolower on an unsigned char folds only ASCII letters in the default locale, which
        // matches how LIKE behaves in the cases above.
        const auto fold = [](unsigned char c) { return std::tolower(c); };
        for (size_t at = 0; at + word.size() <= text.size(); ++at) {
            if (!std::equal(word.begin(), word.end(), text.begin() + at,
                            [&](char a, char b) { return fold(a) == fold(b); }))
                continue;
            const auto digit = [](char c) { return c >= '0' && c <= '9'; };
            const size_t end = at + word.size();
            // A match counts only if a leading digit has no digit before it and a trailing digit
            // has no digit after it. For "250" in "2500 feet", the match at 0 is refused because
            // the next character is '0'.
            if ((!digit(word.front()) || at == 0 || !digit(text[at - 1])) &&
                (!digit(word.back()) || end == text.size() || !digit(text[end])))
                return true;
        }
        return false;
    };
    const std::string filler = "Each pilot, §1: the aircraft's 250 knots at 10,000 feet.";
    for (const std::string word : {"91.103", "Transponder", "x", "ab", "0 k"}) {
        // Going up to filler.size() includes the very end, and trying every offset puts the word
        // across each possible block boundary.
        for (size_t place = 0; place <= filler.size(); ++place) {
            for (const bool upper : {false, true}) {
                std::string placed = word;
                if (upper)
                    std::transform(placed.begin(), placed.end(), placed.begin(), ::toupper);
                std::string text = filler;
                text.insert(place, placed);
                EXPECT_EQ(HoldsWord(text, word), plainSearch(text, word)) << text << " / " << word;
                // The added "7" keeps a digit-ended word such as "91.103" from being a whole
                // number; for the other words it only adds text after them.
                text.insert(place + placed.size(), "7");
                EXPECT_EQ(HoldsWord(text, word), plainSearch(text, word)) << text << " / " << word;
            }
        }
        // The filler holds "0 k" in "250 knots", but the '5' before it refuses the match, so none
        // of the five words is held.
        EXPECT_FALSE(HoldsWord(filler + filler, word)) << word;
    }
}

TEST(Encoding, BytesToTextGivesOneCharacterPerAsciiByteAndDecodesUtf8)
{
    EXPECT_EQ(BytesToText(QByteArray("\x48\x69", 2)), "Hi");
    const QString withNul = BytesToText(QByteArray("a\0b", 3));
    // A NUL byte survives as its own character instead of ending the text.
    ASSERT_EQ(withNul.size(), 3);
    EXPECT_EQ(withNul.at(1).unicode(), 0);
    EXPECT_EQ(BytesToText(QByteArray()), QString());
    EXPECT_EQ(BytesToText("\xE2\x82\xAC 5 \xC2\xA7 91"), QString::fromUtf8("€ 5 § 91"));
    // A leading UTF-8 byte order mark is dropped.
    EXPECT_EQ(BytesToText("\xEF\xBB\xBFtext"), "text");
    // Not UTF-8: an older package in Windows-1252.
    EXPECT_EQ(BytesToText("caf\xE9 \x93quoted\x94 \x80"), QString::fromUtf8("café “quoted” €"));
    // One stray byte among UTF-8 damages that character alone.
    const struct
    {
        QByteArray bytes;
        QString text;
    } mixed[] = {
        {"\xC2\xA7 91.103 caf\xE9 \xE2\x80\x94 end", QString::fromUtf8("§ 91.103 café — end")},
        {"\xEF\xBB\xBF\xC2\xA7 \x93x\x94", QString::fromUtf8("§ “x”")},
        // Overlong forms, surrogates and cut sequences are not UTF-8.
        {"\xC0\xAF \xED\xA0\x80 \xE2\x82", QString::fromUtf8("À¯ í\u00A0€ â‚")},
        {"\xF0\x9F\x9B\xA9 \xFF", QString::fromUtf8("🛩 ÿ")},
    };
    // On a failure, the input is printed as hex so that the bytes show up unaltered.
    for (const auto &c : mixed)
        EXPECT_EQ(BytesToText(c.bytes), c.text) << c.bytes.toHex().toStdString();
}

TEST(ParagraphLabels, LabelledLines)
{
    struct Case
    {
        QStringList lines;
        bool labelled;
    };
    // The cases mark a text as labelled only when a line starts with a label. "1." counts but
    // "10." does not, a leading blank disqualifies a line, and an empty list or blank lines give
    // false.
    const Case cases[] = {
        {{"(a) General.", "text"}, true},
        {{"intro", "(1) First item"}, true},
        {{"1. Numbered"}, true},
        {{"10. Not a label"}, false},
        {{"text with (a) inside"}, false},
        {{"U.S. registered aircraft"}, true},
        {{"(.no closing"}, true},
        {{"(no closing"}, false},
        {{" (a) leading blank"}, false},
        {{"", ""}, false},
        {{}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HasParagraphLabels(c.lines), c.labelled) << c.lines.join("|").toStdString();
}

TEST(KeyNumbers, EncodeAndDecode)
{
    EXPECT_EQ(EncodeKeyNumber(120), "BCA");
    EXPECT_EQ(EncodeKeyNumber(7), "H");
    EXPECT_EQ(DecodeKeyNumber("BCA"), 120);
    EXPECT_EQ(DecodeKeyNumber("H"), 7);
    // Only upper-case letters decode; any other letter, or an empty string, gives no value.
    EXPECT_FALSE(DecodeKeyNumber("bca").has_value()); // lower case is not replaced
    EXPECT_FALSE(DecodeKeyNumber("BXA").has_value());
    EXPECT_FALSE(DecodeKeyNumber("").has_value());
    // The expectations pair 120 with "BCA" and 7 with "H", one letter per decimal digit counting
    // from A for 0. The loop checks that the round trip holds, including 0 and multi-digit values.
    for (qint64 n : {0, 9, 10, 99, 1260, 123456789})
        EXPECT_EQ(DecodeKeyNumber(EncodeKeyNumber(n)), n);
}

TEST(FileUtils, ExistenceAndFolders)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.txt");
    ASSERT_TRUE(WriteFile(file, "x"));
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(FileExists(""));
    // "about:blank" is refused as a file name in either case.
    EXPECT_FALSE(FileExists("about:blank"));
    EXPECT_FALSE(FileExists("ABOUT:BLANK"));
    EXPECT_FALSE(FileExists(dir.path()));
    EXPECT_TRUE(DirExists(dir.path()));
    EXPECT_FALSE(DirExists(file));
    const QString deep = dir.filePath("one/two/three");
    // A trailing slash is accepted, and every missing intermediate folder is created.
    EXPECT_TRUE(MakeDirPath(deep + "/"));
    EXPECT_TRUE(DirExists(deep));
    EXPECT_FALSE(MakeDirPath("C:/"));
    EXPECT_FALSE(MakeDirPath(file + "/below")); // a file stands in the way
    // The function removes a trailing '/' and leaves a path without one unchanged.
    EXPECT_EQ(StripTrailingBackslash("/a/b/"), "/a/b");
    EXPECT_EQ(StripTrailingBackslash("/a/b"), "/a/b");
}

TEST(Session, FoldersAndFilesOfTheDataFolder)
{
    // The data folder is normalised to end in '/', whether or not it was given one, and every
    // derived path is built on it.
    for (const char *folder : {"/tmp/kestrix-data", "/tmp/kestrix-data/"}) {
        Session session(folder);
        EXPECT_EQ(session.dataFolder(), "/tmp/kestrix-data/");
        EXPECT_EQ(session.aimImagesFolder(), "/tmp/kestrix-data/AIMIMAGES");
        EXPECT_EQ(session.contentDatabasePath(), "/tmp/kestrix-data/kestrix.dat");
        EXPECT_EQ(session.errorLogPath(), "/tmp/kestrix-data/Error.log");
    }
}

TEST(FileUtils, ReadTextFileDropsBlankLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.txt");
    // Empty lines and lines of only spaces are dropped, and the rest are rejoined with CRLF and no
    // trailing line break.
    ASSERT_TRUE(WriteFile(path, "a\r\n\r\n   \r\nb\r\n"));
    EXPECT_EQ(ReadTextFile(path), "a\r\nb");
    // A file that cannot be read gives an empty string rather than a failure.
    EXPECT_EQ(ReadTextFile(dir.filePath("missing.txt")), "");
}

TEST(FileUtils, DetectTextEncoding)
{
    QTemporaryDir dir;
    const struct
    {
        QByteArray bytes;
        const char *encoding;
    } cases[] = {{"\xFF\xFEx", "Unicode"},
                 {"\xFE\xFFx", "Unicode Big-Endian"},
                 {"\xEF\xBB\xBFx", "UTF-8"},
                 {"plain ascii", "ANSI"},
                 {"a", "ANSI"}};
    int i = 0;
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::number(i++));
        ASSERT_TRUE(WriteFile(path, c.bytes));
        EXPECT_EQ(DetectTextEncoding(path), c.encoding);
    }
}
