#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace kestrix {

// Abbreviations of the texts with what they stand for, both ways, in lower case:
// "elt" -> "emergency locator transmitter" and back. Made from the data by the search index.
using SearchVocabulary = QHash<QString, QStringList>;

// One thing the query asks for: a word, or a word the texts also write another way (an
// abbreviation and its words, a number with or without its thousands separator). A record
// holds the concept when it holds any of its forms.
struct QueryConcept
{
    QString word;      // as typed, for marking and for suggestions
    QStringList forms; // each a phrase of the full-text index
};

struct AnalysedQuery
{
    std::vector<QueryConcept> concepts;
    // The query asks what something means ("what does abeam mean", "definition of night"):
    // records that define things come first.
    bool asksDefinition = false;
    // The number of words typed from the first concept's to the last one's, those between
    // included, to tell a title that is the query ("Use of safety belts.") from one that only
    // holds its words ("Affirmative action plan" for "what does affirmative mean").
    int typedWords = 0;
    // The FAR part the query names ("part 135 VFR minimum altitudes"): its records come first.
    // Its words are then no concept; empty when no part is named.
    QString part;
    // The query speaks of an air carrier's or commercial operator's operation ("certificate
    // holder", "charter", "commuter", "on-demand", "dispatch", "fractional", or one of those
    // parts' numbers): their rules are then not stepped back behind the general ones.
    bool asksOperatorRules = false;
    // The query speaks of how aircraft are designed ("design", "type certificate",
    // "airworthiness standards", "transport category", "rotorcraft", "manufacturer", or one of
    // those parts' numbers): the design standards are then not stepped back.
    bool asksDesignRules = false;
};

// The concepts of a typed query: its words without those that carry nothing in these texts
// ("what", "does", "the", "how long"...), each word once; a query of such words alone has no
// concept. Words with no letter or digit are dropped. A single letter after a word is one
// concept with it ("Class C", "61.57 c"): alone it would be every paragraph label "(c)".
AnalysedQuery AnalyseQuery(const QString &term, const SearchVocabulary &vocabulary);

// Whether a word of a query carries nothing in these texts ("the", "what", "does").
bool IsQueryStopWord(const QString &word, const QString &previous = QString());

// The full-text query that finds records holding any of the concepts: every form of every
// concept as a quoted phrase, joined by OR, in concept order (the ranking numbers the phrases
// in this order). Empty when there is no concept.
QString ConceptMatchQuery(const AnalysedQuery &query);

// For each phrase of ConceptMatchQuery, the index of its concept.
std::vector<int> PhraseConcepts(const AnalysedQuery &query);

// The abbreviations defined by lines such as "<i>ELT</i> means emergency locator transmitter."
// and by terms such as "EMERGENCY LOCATOR TRANSMITTER (ELT)", added to vocabulary both ways.
void AddAbbreviationDefinitions(const QString &text, SearchVocabulary *vocabulary);
void AddAbbreviatedTerm(const QString &term, SearchVocabulary *vocabulary);

} // namespace kestrix
