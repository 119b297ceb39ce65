/*
 * Turns a typed search query into concepts, each a word with the other spellings the texts use,
 * plus flags and a named part that steer ranking. It also builds the full-text OR query from those
 * concepts. The abbreviation vocabulary is filled from the texts by AddAbbreviationDefinitions and
 * AddAbbreviatedTerm, and AnalyseQuery then reads it. ConceptMatchQuery and PhraseConcepts walk
 * the same concepts and forms in the same order, so the n-th phrase of the query belongs to the
 * n-th entry of the index list. Call both on the same AnalysedQuery.
 */
#include "query_words.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace kestrix {

namespace {

// Words that say how a question is asked rather than what it is about. They are in nearly every
// record of these texts, or in none that answers; a record is not preferred for holding them.
const QSet<QString> &stopWords()
{
    // A function-local static, built on the first call and shared by every later one. Lookups use
    // case-folded words, so every entry is lower case.
    static const QSet<QString> words{
        QStringLiteral("a"),       QStringLiteral("about"),   QStringLiteral("after"),
        QStringLiteral("an"),      QStringLiteral("and"),     QStringLiteral("any"),
        QStringLiteral("are"),     QStringLiteral("as"),      QStringLiteral("at"),
        QStringLiteral("be"),      QStringLiteral("before"),  QStringLiteral("between"),
        QStringLiteral("by"),      QStringLiteral("can"),     QStringLiteral("could"),
        QStringLiteral("define"),  QStringLiteral("defined"), QStringLiteral("definition"),
        QStringLiteral("did"),     QStringLiteral("do"),      QStringLiteral("does"),
        QStringLiteral("during"),  QStringLiteral("for"),     QStringLiteral("from"),
        QStringLiteral("get"),     QStringLiteral("have"),    QStringLiteral("how"),
        QStringLiteral("i"),       QStringLiteral("if"),      QStringLiteral("in"),
        QStringLiteral("into"),    QStringLiteral("is"),      QStringLiteral("it"),
        QStringLiteral("its"),     QStringLiteral("me"),      QStringLiteral("mean"),
        QStringLiteral("meaning"), QStringLiteral("means"),   QStringLiteral("my"),
        QStringLiteral("need"),    QStringLiteral("of"),      QStringLiteral("on"),
        QStringLiteral("or"),      QStringLiteral("our"),     QStringLiteral("should"),
        QStringLiteral("so"),      QStringLiteral("stand"),   QStringLiteral("tell"),
        QStringLiteral("than"),    QStringLiteral("that"),    QStringLiteral("the"),
        QStringLiteral("their"),   QStringLiteral("them"),    QStringLiteral("then"),
        QStringLiteral("there"),   QStringLiteral("these"),   QStringLiteral("this"),
        QStringLiteral("those"),   QStringLiteral("to"),      QStringLiteral("was"),
        QStringLiteral("we"),      QStringLiteral("what"),    QStringLiteral("whats"),
        QStringLiteral("when"),    QStringLiteral("where"),   QStringLiteral("which"),
        QStringLiteral("while"),   QStringLiteral("who"),     QStringLiteral("why"),
        QStringLiteral("will"),    QStringLiteral("with"),    QStringLiteral("within"),
        QStringLiteral("would"),   QStringLiteral("you"),     QStringLiteral("your")};
    return words;
}

// Everyday words for what the rules name otherwise.
const QHash<QString, QStringList> &everydayWords()
{
    // Keys are the case-folded key of a kept word (with any attached letter), and each value is
    // added to that word's concept as another form: "BFR" also finds "flight review".
    static const QHash<QString, QStringList> words{
        {QStringLiteral("drone"), {QStringLiteral("unmanned aircraft")}},
        {QStringLiteral("drones"), {QStringLiteral("unmanned aircraft")}},
        {QStringLiteral("uas"), {QStringLiteral("unmanned aircraft")}},
        {QStringLiteral("uav"), {QStringLiteral("unmanned aircraft")}},
        {QStringLiteral("seatbelt"), {QStringLiteral("safety belt"), QStringLiteral("seat belt")}},
        {QStringLiteral("seatbelts"), {QStringLiteral("safety belt"), QStringLiteral("seat belt")}},
        {QStringLiteral("plane"), {QStringLiteral("airplane")}},
        {QStringLiteral("planes"), {QStringLiteral("airplane")}},
        {QStringLiteral("license"), {QStringLiteral("certificate")}},
        {QStringLiteral("licence"), {QStringLiteral("certificate")}},
        {QStringLiteral("drinking"), {QStringLiteral("alcohol")}},
        {QStringLiteral("currency"), {QStringLiteral("recent experience")}},
        {QStringLiteral("valid"), {QStringLiteral("duration")}},
        {QStringLiteral("expire"), {QStringLiteral("duration")}},
        {QStringLiteral("expires"), {QStringLiteral("duration")}},
        {QStringLiteral("expiration"), {QStringLiteral("duration")}},
        {QStringLiteral("bfr"), {QStringLiteral("flight review")}},
        {QStringLiteral("biennial"), {QStringLiteral("flight review")}},
        {QStringLiteral("ipc"), {QStringLiteral("instrument proficiency check")}},
        {QStringLiteral("checkride"), {QStringLiteral("practical test")}},
        {QStringLiteral("checkrides"), {QStringLiteral("practical test")}},
        {QStringLiteral("n-number"), {QStringLiteral("registration marks")}},
    };
    return words;
}

// Everyday phrases for what the rules name otherwise: the first word of the phrase also stands
// for the rules' word.
struct EverydayPhrase
{
    QStringList words; // folded, as typed
    // The rules' word, added as a form to the concept of the phrase's last word.
    QString form;
};

// Phrases are matched against all folded words, stop words included, as exact runs. So "before a
// flight" and "before the flight" need entries of their own.
const std::vector<EverydayPhrase> &everydayPhrases()
{
    static const std::vector<EverydayPhrase> phrases{
        {{QStringLiteral("seat"), QStringLiteral("belt")}, QStringLiteral("safety belt")},
        {{QStringLiteral("seat"), QStringLiteral("belts")}, QStringLiteral("safety belt")},
        {{QStringLiteral("before"), QStringLiteral("flight")}, QStringLiteral("preflight")},
        {{QStringLiteral("before"), QStringLiteral("a"), QStringLiteral("flight")},
         QStringLiteral("preflight")},
        {{QStringLiteral("before"), QStringLiteral("the"), QStringLiteral("flight")},
         QStringLiteral("preflight")},
        {{QStringLiteral("before"), QStringLiteral("flying")}, QStringLiteral("preflight")},
        {{QStringLiteral("how"), QStringLiteral("old")}, QStringLiteral("age")},
    };
    return phrases;
}

// Makes an FTS5 string: the phrase in double quotes, each inner quote doubled, so `a"b` becomes
// `"a""b"`.
QString quoted(const QString &phrase)
{
    return QLatin1Char('"') + QString(phrase).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

// The words of a typed query as the index splits text: letters, digits and what joins them
// inside a word ("ADS-B", "91.103", "pilot's", "10,000" stay one word here).
QStringList typedWords(const QString &term)
{
    // A joiner counts only between two letters or digits: "ADS-B?" gives "ADS-B", "91.103." gives
    // "91.103", and "a--b" gives "a" and "b".
    static const QRegularExpression word(
        QStringLiteral(R"([\p{L}\p{N}]+(?:[-.,'’/][\p{L}\p{N}]+)*)"));
    QStringList words;
    for (auto it = word.globalMatch(term); it.hasNext();)
        words << it.next().captured(0);
    return words;
}

// The forms a number takes in these texts: "12500" is written "12,500", and the other way.
QStringList numberForms(const QString &word)
{
    static const QRegularExpression plain(QStringLiteral(R"(^\d{4,7}$)"));
    static const QRegularExpression grouped(QStringLiteral(R"(^\d{1,3}(?:,\d{3})+$)"));
    if (plain.match(word).hasMatch()) {
        QString withCommas = word;
        // Commas go in every three digits from the right: "12500" has size 5, so at=2 gives
        // "12,500". "1234567" takes a comma at 4, then at 1, giving "1,234,567".
        for (qsizetype at = withCommas.size() - 3; at > 0; at -= 3)
            withCommas.insert(at, QLatin1Char(','));
        return {withCommas};
    }
    // "1,000,000" gives "1000000". Numbers under four digits, and badly grouped ones such as
    // "12,5", give no other form.
    if (grouped.match(word).hasMatch())
        return {QString(word).remove(QLatin1Char(','))};
    return {};
}

} // namespace

bool IsQueryStopWord(const QString &word, const QString &previous)
{
    // The previous word matters only for the how-words. Anything else is a plain case-folded
    // lookup in stopWords.
    const QString folded = word.toCaseFolded();
    // "how long", "how much", "how many", "how often": the second word asks, as "how" does.
    const bool howWord = previous.toCaseFolded() == QLatin1String("how") &&
                         (folded == QLatin1String("long") || folded == QLatin1String("much") ||
                          folded == QLatin1String("many") || folded == QLatin1String("often"));
    return howWord || stopWords().contains(folded);
}

AnalysedQuery AnalyseQuery(const QString &term, const SearchVocabulary &vocabulary)
{
    AnalysedQuery query;
    const QStringList words = typedWords(term);
    QStringList folded;
    for (const QString &word : words)
        folded << word.toCaseFolded();
    // The question-kind patterns below run on the folded words joined by single spaces, so
    // punctuation and extra blanks between words do not affect them. "What does abeam mean?"
    // becomes "what does abeam mean".
    const QString joined = folded.join(QLatin1Char(' '));
    static const QRegularExpression definitionAsked(
        QStringLiteral(R"(^(what (is|are|does)\b|whats\b|define\b|definition\b|meaning\b)|)"
                       R"(\b(mean|means|meaning|definition|stand for)$)"));
    // Either end counts: a query that starts "what is" or ends "mean" or "stand for" asks for a
    // definition.
    query.asksDefinition = definitionAsked.match(joined).hasMatch();
    static const QRegularExpression operatorAsked(QStringLiteral(
        R"(\b(certificate holders?|carriers?|charters?|commuters?|on[- ]demand|)"
        R"(dispatch\w*|fractional|flag|supplemental|domestic|airlines?|(un)?scheduled|)"
        R"(121|125|129|135)\b)"));
    query.asksOperatorRules = operatorAsked.match(joined).hasMatch();
    static const QRegularExpression designAsked(QStringLiteral(
        R"(\b(design\w*|type certificat\w*|airworthiness standards?|certification standards?|)"
        R"((transport|normal|utility|acrobatic|commuter) category|rotorcraft|manufactur\w*|)"
        R"(23|25|26|27|29|31|33|35)\b)"));
    query.asksDesignRules = designAsked.match(joined).hasMatch();

    // A single letter after a word that names a lettered thing, or after a number, joins it:
    // "Class C", "Appendix D", "61.57 c". Alone it would be every paragraph label "(c)", or a
    // word that carries nothing ("a").
    static const QSet<QString> lettered{QStringLiteral("class"),   QStringLiteral("appendix"),
                                        QStringLiteral("subpart"), QStringLiteral("table"),
                                        QStringLiteral("figure"),  QStringLiteral("category")};
    // typed keeps the case for display and for number forms, keys holds folded words for lookups,
    // and attached marks the letters merged into the word before.
    QStringList typed = words;
    QStringList keys = folded;
    QList<bool> attached(words.size(), false);
    for (qsizetype i = 1; i < words.size(); ++i) {
        // For "Class C airspace" at i=1, "c" is one letter and "class" is lettered, so word 0
        // becomes "Class C" / "class c" and word 1 is marked attached. Each word has at least one
        // character, so front() is valid, and an attached letter never takes another.
        if (folded[i].size() == 1 && folded[i].front().isLetter() && !attached[i - 1] &&
            (lettered.contains(folded[i - 1]) || folded[i - 1].front().isDigit())) {
            typed[i - 1] += QLatin1Char(' ') + words[i];
            keys[i - 1] += QLatin1Char(' ') + folded[i];
            attached[i] = true;
        }
    }
    // Attached letters and stop words are left out. The previous word passed is the folded word as
    // typed, without any attached letter.
    QList<qsizetype> kept;
    for (qsizetype i = 0; i < words.size(); ++i) {
        // "how long", "how much", "how many": the second word asks, as "how" does.
        if (!attached[i] && !IsQueryStopWord(keys[i], i > 0 ? folded[i - 1] : QString()))
            kept << i;
    }
    // "part 135" with other words names the part to look in.
    static const QRegularExpression partNumber(QStringLiteral(R"(^\d{1,3}$)"));
    // Only the first adjacent "part" + 1–3 digit pair is taken, and only when another kept word
    // remains. For "part 135 VFR minimum altitudes", part becomes "135" and kept shrinks to VFR,
    // minimum, altitudes. "part 91" alone stays as two concepts.
    for (qsizetype k = 0; k + 1 < kept.size(); ++k) {
        const qsizetype i = kept[k];
        if (keys[i] == QLatin1String("part") && kept[k + 1] == i + 1 &&
            partNumber.match(keys[i + 1]).hasMatch() && kept.size() > 2) {
            query.part = keys[i + 1];
            kept.remove(k, 2);
            break;
        }
    }
    // Duplicates are found by key, so the first spelling typed names the concept.
    QSet<QString> seen;
    for (const qsizetype i : kept) {
        if (seen.contains(keys[i]))
            continue;
        seen.insert(keys[i]);
        // The typed word is always the first form. addForm then skips any form already present in
        // another letter case.
        QueryConcept wanted{typed[i], {typed[i]}};
        const auto addForm = [&wanted](const QString &form) {
            if (!wanted.forms.contains(form, Qt::CaseInsensitive))
                wanted.forms << form;
        };
        // Number forms come from the typed word, so a word with an attached letter ("61.57 c")
        // gets none.
        for (const QString &form : numberForms(typed[i]))
            addForm(form);
        for (const QString &form : everydayWords().value(keys[i]))
            addForm(form);
        // The vocabulary is stored folded, so "elt" brings "emergency locator transmitter", and
        // the reverse.
        for (const QString &form : vocabulary.value(keys[i]))
            addForm(form);
        query.concepts.push_back(wanted);
    }
    // From the first concept's word to the last one's, the words between counted: "use of
    // safety belts" is four words, "what does abeam mean" one.
    if (!kept.isEmpty()) {
        // An attached letter after the last kept word extends the stretch by one. For "use of
        // safety belts", kept is 0, 2, 3, so typedWords is 4. For "what does abeam mean", only
        // index 2 is kept, giving 1.
        const qsizetype last =
            kept.last() + (kept.last() + 1 < words.size() && attached[kept.last() + 1] ? 1 : 0);
        query.typedWords = static_cast<int>(last - kept.first() + 1);
    }
    // An everyday phrase gives its last kept word the rules' word as another form.
    const auto conceptOf = [&query](const QString &foldedWord) {
        // A concept is found by its folded typed word. A word that was dropped, taken as the part,
        // or joined with a letter finds none, and the form is not added.
        return std::find_if(
            query.concepts.begin(), query.concepts.end(),
            [&](const QueryConcept &c) { return c.word.toCaseFolded() == foldedWord; });
    };
    for (const EverydayPhrase &phrase : everydayPhrases()) {
        const qsizetype length = phrase.words.size();
        // Every occurrence is checked, so a phrase typed twice is still added once, thanks to the
        // contains check.
        for (qsizetype start = 0; start + length <= folded.size(); ++start) {
            if (folded.mid(start, length) != phrase.words)
                continue;
            // The phrase's last word owns the form: "seat belt" gives "belt" the form "safety
            // belt", and "how old" gives "old" the form "age".
            auto owner = conceptOf(folded[start + length - 1]);
            if (owner != query.concepts.end() &&
                !owner->forms.contains(phrase.form, Qt::CaseInsensitive))
                owner->forms << phrase.form;
        }
    }
    // Words the texts abbreviate ("emergency locator transmitter") also find the abbreviation.
    for (qsizetype length = 4; length >= 2; --length) {
        // Longer windows are tried first. A window's folded words joined by spaces are looked up
        // as a long form, whose values are its abbreviations.
        for (qsizetype start = 0; start + length <= folded.size(); ++start) {
            const QStringList abbreviations =
                vocabulary.value(folded.mid(start, length).join(QLatin1Char(' ')));
            for (const QString &abbreviation : abbreviations) {
                // Values with a space are long forms, not abbreviations, and are not added.
                if (abbreviation.contains(QLatin1Char(' ')))
                    continue;
                // The window's first word owns the abbreviation: "emergency locator transmitter"
                // gives "emergency" the form "elt".
                auto owner = conceptOf(folded[start]);
                if (owner != query.concepts.end() &&
                    !owner->forms.contains(abbreviation, Qt::CaseInsensitive))
                    owner->forms << abbreviation;
            }
        }
    }
    return query;
}

// Concepts with forms [12500, 12,500] and [elt] give `"12500" OR "12,500" OR "elt"`. No concepts
// give an empty string.
QString ConceptMatchQuery(const AnalysedQuery &query)
{
    QStringList phrases;
    for (const QueryConcept &wanted : query.concepts) {
        for (const QString &form : wanted.forms)
            phrases << quoted(form);
    }
    return phrases.join(QLatin1String(" OR "));
}

// One entry per form, in ConceptMatchQuery's order: concepts with two forms and one form give [0,
// 0, 1].
std::vector<int> PhraseConcepts(const AnalysedQuery &query)
{
    std::vector<int> concepts;
    for (size_t i = 0; i < query.concepts.size(); ++i) {
        for (qsizetype form = 0; form < query.concepts[i].forms.size(); ++form)
            concepts.push_back(static_cast<int>(i));
    }
    return concepts;
}

namespace {

// Both sides are simplified and case-folded before storing. Empty or identical pairs are dropped,
// and each side lists the other at most once. vocabulary must not be null.
void addPair(const QString &abbreviation, const QString &words, SearchVocabulary *vocabulary)
{
    const QString shortForm = abbreviation.simplified().toCaseFolded();
    const QString longForm = words.simplified().toCaseFolded();
    if (shortForm.isEmpty() || longForm.isEmpty() || shortForm == longForm)
        return;
    // operator[] creates an empty list for a new key before appending.
    QStringList &longs = (*vocabulary)[shortForm];
    if (!longs.contains(longForm))
        longs << longForm;
    QStringList &shorts = (*vocabulary)[longForm];
    if (!shorts.contains(shortForm))
        shorts << shortForm;
}

} // namespace

void AddAbbreviationDefinitions(const QString &text, SearchVocabulary *vocabulary)
{
    // "<i>ELT</i> means emergency locator transmitter." An abbreviation is short and written
    // in capitals; what it means is a few words.
    static const QRegularExpression definition(QStringLiteral(
        R"(<i>\s*([A-Z][A-Z0-9/-]{1,9})\s*</i>\s*(?:,[^,<]{0,60},\s*)?means\s+([A-Za-z][A-Za-z -]{2,60}?)[.;])"));
    // The abbreviation is 2–10 characters: a capital, then capitals, digits, "/" or "-". An aside
    // between commas may follow it. The meaning runs lazily to the first "." or ";" and may hold
    // only letters, spaces and hyphens. A meaning with a digit or comma before that stop does not
    // match.
    for (auto it = definition.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        addPair(m.captured(1), m.captured(2), vocabulary);
    }
}

void AddAbbreviatedTerm(const QString &term, SearchVocabulary *vocabulary)
{
    // "EMERGENCY LOCATOR TRANSMITTER (ELT)", "Mean sea level (MSL)".
    static const QRegularExpression abbreviated(
        QStringLiteral(R"(^([A-Za-z][A-Za-z -]{3,60}?)\s*\(([A-Z][A-Z0-9/-]{1,9})\)$)"));
    // The term is simplified first, so blanks before the bracket do not matter. The whole term
    // must match: "Mean sea level (MSL)" pairs "msl" with "mean sea level", while text after the
    // bracket gives nothing.
    const QRegularExpressionMatch m = abbreviated.match(term.simplified());
    if (m.hasMatch())
        addPair(m.captured(2), m.captured(1), vocabulary);
}

} // namespace kestrix
