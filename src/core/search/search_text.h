#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kestrix {

// The text with every apostrophe doubled, as SQL literals write it.
QString QuoteSql(const QString &text);

// The search term of a typed query: runs of blanks made one blank, double quotes removed,
// leading and trailing blanks removed. The term is bound to the queries as a value, so its
// apostrophes stay single.
QString NormaliseSearchTerm(const QString &typed);

// True when the typed query leaves a term to search for (a box of blanks and double quotes
// leaves none).
bool IsSearchable(const QString &typed);

// The longest search text, in characters. The longest title or citation of the rules is a few
// hundred characters; a longer text finds nothing a shorter one would not, and past some 50,000
// bytes the database refuses the pattern altogether.
inline constexpr qsizetype kMaxSearchLength = 1000;
// Why the normalised search term cannot be searched for, in words for the user; nothing when
// it can.
std::optional<QString> SearchTermRefusal(const QString &term);

// The text without its tags ("<" to ">"; an unclosed tag at the end is dropped) and without
// "&nbsp;" and "&nbsp". Where a dropped line-breaking tag ("<br>", "</li><li>", ...) or
// non-breaking space stood between two words, one blank keeps them apart.
QString StripTags(const QString &text);

// The words of a record's markup around the first occurrence of term (any letter case), as
// text: about width characters on either side, cut between words, "…" where the text goes
// on, blanks and line breaks made single blanks. Empty when the text does not hold the term.
QString HitContext(const QString &markup, const QString &term, int width = 70);

// Marks every occurrence of term in the text, found without regard to letter case, left to
// right and without overlap, keeping the occurrence's own letters: bold on a yellow
// background when yellow, otherwise bold. Only text is marked, never tags, attribute values
// or character entities. An empty term changes nothing.
QString HighlightTerm(const QString &text, const QString &term, bool yellow);

// The words the lists per corpus look for, each anywhere in a record: a term of one word is
// itself; a longer one gives its words without those that carry nothing ("the", "what",
// "does"), each once, or the whole term when nothing else is left.
QStringList SearchWords(const QString &term);

// Marks every occurrence of each of the term's search words, as HighlightTerm does.
QString HighlightWords(const QString &text, const QString &term, bool yellow);

// Marks a whole page: the term's search words everywhere after the breadcrumb's end marker, or
// in the whole text when the page has none.
QString HighlightPage(const QString &page, const QString &term, bool yellow);

// The colour of the term in the results page's header bars.
QString SearchBarTermColour(bool highlight);

} // namespace kestrix
