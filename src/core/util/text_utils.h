#pragma once

#include <QString>

#include <string_view>

namespace kestrix {

// Every occurrence of find, matched without regard to case, replaced. When the replacement
// itself contains find, each piece keeps the occurrence as written in the text, so a
// replacement that wraps the find text preserves its capitals.
QString ReplaceNoCase(const QString &text, const QString &find, const QString &replacement);

// The text without every stretch from an opening mark through the next closing mark
// (case-sensitive). An opening mark without a closing mark after it is kept with the rest.
QString RemoveDelimited(const QString &text, const QString &open, const QString &close);

// A single-spaced, trimmed version of the text. Without keepLineBreaks it is also one line
// and has its tags removed.
QString CleanText(const QString &text, bool keepLineBreaks);

// The part after the first occurrence of marker (case-insensitive); the whole text otherwise.
QString TextAfter(const QString &text, const QString &marker);

void AppendWithSeparator(QString &list, const QString &item, const QString &separator);

// At most maxLength characters; a longer text ends in five dots within that length.
QString TruncateText(const QString &text, int maxLength);

// Leading and trailing blanks (spaces only) removed.
QString TrimBlanks(const QString &text);

// A tab caption: the first limit characters, continued to the end of the word they stop in,
// with "..." when something was cut off.
QString ShortenAtWord(const QString &text, int limit);

// Whether the UTF-8 text holds the UTF-8 word where SQL's LIKE '%word%' finds it (ASCII
// letters in either case, every other character as it is), except that a word that starts or
// ends with a digit is a whole number there: "91.103" is not held by "91.1035" or "191.103".
bool HoldsWord(std::string_view text, std::string_view word);

} // namespace kestrix
