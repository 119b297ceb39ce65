/*
 * Builds the HTML body of a search results page and runs the search behind it. RunSearch
 * normalises the typed query and checks that it may be searched. It then runs the corpus queries,
 * the best-matches query, the spelling suggestion, the citation lookups and the removed-item
 * lookup, in that order. Between steps it checks the cancel flag, which the connection also
 * watches through InterruptScope. ResultsPageBody joins the parts of such an outcome: the removed
 * lines, a "no page" line, the Go to and Best matches blocks, and four corpus blocks, each a bar,
 * the reading font and a hit list that may be cut to its first listed hits.
 */
#include "search_driver.h"

#include "options/reading_options.h"
#include "search_index.h"
#include "search_text.h"
#include "store/database.h"

#include <QUrl>
#include <QUrlQuery>

namespace kestrix {

namespace {

// The opening of every blue bar table. headerBar and gotoBlock add only its cells and the closing
// tags, so kBarStart must come directly before either of them.
const QString kBarStart = QStringLiteral("<TABLE cellSpacing=0 cellPadding=1 width=100% "
                                         "bgColor=#3366cc border=0><TBODY><TR>");
// The bar's left cell wraps a long query rather than widening the page past the window.
const QString kLeadIn =
    QStringLiteral("<TD bgColor=#3366cc><FONT color=#ffffff size=-1>%1 <B> <Font color=");

// A corpus block's header bar: what was searched, the typed query and the number of hits.
QString headerBar(const QString &searched, const QString &typed, qsizetype count,
                  const ReadingOptions &options)
{
    // kLeadIn ends inside an open "Font color=" attribute, and SearchBarTermColour supplies its
    // value. The typed query is HTML-escaped because it is user input. searched is inserted as
    // given; the only callers here pass fixed strings.
    return kLeadIn.arg(searched) + SearchBarTermColour(options.highlight) + QStringLiteral("><B>") +
           typed.toHtmlEscaped() + QStringLiteral("</B></FONT></A></B>.&nbsp; </FONT></TD> ") +
           QStringLiteral("<TD noWrap align=right bgColor=#3366cc><FONT color=#ffffff size=-1>"
                          "Results <B>") +
           QString::number(count) +
           QStringLiteral("</B></FONT></TD></TR></TBODY></TABLE></TD></TR></TBODY></TABLE>");
}

// Every hit list starts with the reading font line from the options. The block itself closes that
// FONT afterwards.
QString fontBlock(const ReadingOptions &options)
{
    return FontLine(options);
}

QString gotoBlock(const QList<GotoTarget> &targets, const ReadingOptions &options)
{
    QString html = kBarStart +
                   QStringLiteral("<TD noWrap bgColor=#3366cc><FONT color=#ffffff size=-1><B>Go "
                                  "to</B></FONT></TD></TR></TBODY></TABLE>") +
                   fontBlock(options);
    for (const GotoTarget &target : targets) {
        // With an empty anchor the link is the key alone. Otherwise "#" and the anchor follow the
        // key, so key "k" with anchor "b" gives "~k#b".
        const QString anchor =
            target.anchor.isEmpty() ? QString() : QLatin1Char('#') + target.anchor;
        // The key and anchor go into the href as they are, while the citation and title are
        // escaped for display.
        html += QStringLiteral("<P><A HREF=\"VVVSEARCHVVV~%1%2\"><B>%3</B> %4</A>")
                    .arg(target.key, anchor, target.citation.toHtmlEscaped(),
                         target.title.toHtmlEscaped());
    }
    // Closes the FONT that fontBlock opened and leaves a blank paragraph before the next bar.
    return html + QStringLiteral("</FONT><BR><P>&nbsp;</P>");
}

// The records that hold all the typed words, under a bar of a darker blue than the corpus bars.
QString bestBlock(const std::vector<BestHit> &best, const ReadingOptions &options)
{
    QString html = QStringLiteral("<TABLE cellSpacing=0 cellPadding=1 width=100% bgColor=#24478f "
                                  "border=0 class=best><TBODY><TR><TD noWrap bgColor=#24478f>"
                                  "<FONT color=#ffffff size=-1><B>Best matches</B></FONT></TD>"
                                  "</TR></TBODY></TABLE>") +
                   fontBlock(options);
    for (const BestHit &hit : best) {
        // Each hit's excerpt follows its link on a new line, highlighted or not as
        // options.highlight says.
        html += QStringLiteral("<P><A HREF=\"VVVSEARCHVVV~%1\"><B>%2</B> %3</A><BR>")
                    .arg(hit.key, hit.citation.toHtmlEscaped(), hit.title.toHtmlEscaped()) +
                BestExcerptHtml(hit.excerpt, options.highlight);
    }
    return html + QStringLiteral("</FONT><BR><P>&nbsp;</P>");
}

} // namespace

namespace {

// The first listed hits (all when listed is 0).
template <typename Hit> std::vector<Hit> firstHits(const std::vector<Hit> &hits, size_t listed)
{
    // A listed of 0 means no cut, and a list no longer than listed comes back whole. With 300 hits
    // and listed 250, the first 250 are kept.
    if (listed == 0 || hits.size() <= listed)
        return hits;
    return std::vector<Hit>(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(listed));
}

// After a shortened list: how many it shows, and a link to the page with every hit.
QString moreLine(const QString &typed, size_t count, size_t listed)
{
    // Uses the same test as firstHits, so the line appears exactly when a list was shortened. With
    // count 300 and listed 250 it reads "The first 250 of 300 hits. Show all 300".
    if (listed == 0 || count <= listed)
        return {};
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("q"), typed);
    query.addQueryItem(QStringLiteral("all"), QStringLiteral("1"));
    // The query string is percent-encoded by QUrlQuery and then HTML-escaped, because it sits
    // inside an attribute value.
    return QStringLiteral("<P class=more>The first %1 of %2 hits. <A HREF=\"?%3\">Show all %2</A>"
                          "</P>")
        .arg(listed)
        .arg(count)
        .arg(query.toString(QUrl::FullyEncoded).toHtmlEscaped());
}

} // namespace

QString ResultsPageBody(const QString &typed, const QString &term,
                        const QList<GotoTarget> &gotoTargets, const std::vector<BestHit> &best,
                        const SearchResults &results, const ReadingOptions &options,
                        const QString &suggestion, size_t listed, const QString &removedLines)
{
    const bool yellow = options.highlight;
    // The removed lines come before everything else, even before the "No page" line.
    QString html = removedLines;
    // All six lists must be empty for the "nothing" line. The four corpus blocks below are still
    // written, each with a count of 0.
    const bool nothing = gotoTargets.isEmpty() && best.empty() && results.far.empty() &&
                         results.aim.empty() && results.pcg.empty() && results.glossaries.empty();
    if (nothing) {
        html += fontBlock(options) +
                QStringLiteral("<P class=nothing>No page holds the words of <B>%1</B>.")
                    .arg(typed.toHtmlEscaped());
        // The suggestion becomes a link that runs a new search for it, with the same URL encoding
        // as moreLine.
        if (!suggestion.isEmpty()) {
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("q"), suggestion);
            html += QStringLiteral(" Did you mean <A HREF=\"?%1\">%2</A>?")
                        .arg(query.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                             suggestion.toHtmlEscaped());
        }
        html += QStringLiteral("</P></FONT>");
    }
    if (!gotoTargets.isEmpty())
        html += gotoBlock(gotoTargets, options);
    if (!best.empty())
        html += bestBlock(best, options);
    // Each header counts every hit of its corpus, while the list under it shows only the first
    // listed. The FAR block opens with kBarStart itself; the later blocks get it through next.
    html += kBarStart +
            headerBar(QStringLiteral("Searched the Federal Aviation Regulations for"), typed,
                      static_cast<qsizetype>(results.far.size()), options) +
            fontBlock(options) + SearchFar(firstHits(results.far, listed), term, yellow) +
            moreLine(typed, results.far.size(), listed);
    // Closes the previous block's font and leaves a gap, then starts the next bar. All three later
    // corpus blocks share it.
    const QString next = QStringLiteral("</FONT><BR><P>&nbsp;</P>") + kBarStart;
    html += next +
            headerBar(QStringLiteral("Searched AIM for"), typed,
                      static_cast<qsizetype>(results.aim.size()), options) +
            fontBlock(options) + SearchAim(firstHits(results.aim, listed), term, options) +
            moreLine(typed, results.aim.size(), listed) + QStringLiteral("</FONT>");
    html += next +
            headerBar(QStringLiteral("Searched the Pilot/Controller Glossary for"), typed,
                      static_cast<qsizetype>(results.pcg.size()), options) +
            fontBlock(options) + SearchPcg(firstHits(results.pcg, listed), term, yellow) +
            moreLine(typed, results.pcg.size(), listed) + QStringLiteral("</FONT>");
    html += next +
            headerBar(QStringLiteral("Searched the Aviation Glossaries for"), typed,
                      static_cast<qsizetype>(results.glossaries.size()), options) +
            fontBlock(options) +
            SearchGlossaries(firstHits(results.glossaries, listed), term, yellow) +
            moreLine(typed, results.glossaries.size(), listed) + QStringLiteral("</FONT>");
    return html;
}

namespace {

// The connection's statements watch the cancel flag while the search runs.
class InterruptScope
{
public:
    // Sets the connection's interrupt flag only when a cancel flag is given. m_on remembers this,
    // so the destructor clears the flag only if it was set. Copying is deleted so that exactly one
    // object clears it, at whichever return leaves RunSearch.
    InterruptScope(Database &db, const std::atomic<bool> *cancel) : m_db(db), m_on(cancel)
    {
        if (m_on)
            m_db.setInterruptFlag(cancel);
    }
    ~InterruptScope()
    {
        if (m_on)
            m_db.setInterruptFlag(nullptr);
    }
    InterruptScope(const InterruptScope &) = delete;
    InterruptScope &operator=(const InterruptScope &) = delete;

private:
    Database &m_db;
    bool m_on;
};

// The last edition the history keeps of the FAR section, appendix or AIM paragraph the query
// cites, when an update removed it and the content holds no such page now.
std::optional<HistoryEntry> removedItem(Database &db, const Citation &citation,
                                        const QList<GotoTarget> &targets)
{
    QString cited;
    // The corpus defaults to FAR; only an AIM paragraph switches it.
    int corpus = kHistoryFarCorpus;
    if (citation.kind == Citation::Kind::FarSection ||
        citation.kind == Citation::Kind::FarAppendix) {
        // Sections and appendices are kept as the update's list names them: "§ 91.103",
        // "§ Appendix D to Part 43".
        cited = QStringLiteral("§ ") + citation.number;
    } else if (citation.kind == Citation::Kind::AimParagraph) {
        cited = QStringLiteral("AIM ") + citation.number;
        corpus = kHistoryAimCorpus;
    } else {
        // Citation kinds other than FAR sections, appendices and AIM paragraphs are never looked
        // up as removed.
        return std::nullopt;
    }
    // A page of that citation (at its paragraph when one was typed) is there: nothing is gone.
    for (const GotoTarget &target : targets) {
        // Compared case-insensitively, either bare ("§ 91.103") or followed by the typed
        // paragraph. When a current page matches either form, nothing counts as removed.
        if (target.citation.compare(cited, Qt::CaseInsensitive) == 0 ||
            target.citation.compare(cited + citation.paragraph, Qt::CaseInsensitive) == 0)
            return std::nullopt;
    }
    const std::vector<HistoryEntry> editions = ReadChangeHistory(db, corpus, cited);
    // Only the final history entry decides. A page that was removed and later added again has a
    // last entry other than kHistoryRemoved, so it gives nullopt.
    if (editions.empty() || editions.back().change != kHistoryRemoved)
        return std::nullopt;
    return editions.back();
}

// Keeps only the term and caption, so the tab still names the query. Results found before the
// cancel are dropped and ok stays false.
SearchOutcome cancelledSearch(const SearchOutcome &running)
{
    SearchOutcome outcome;
    outcome.term = running.term;
    outcome.caption = running.caption;
    outcome.cancelled = true;
    outcome.error = QStringLiteral("cancelled");
    return outcome;
}

} // namespace

SearchOutcome RunSearch(Database &db, const QString &typed, const std::atomic<bool> *cancel,
                        size_t withTexts)
{
    SearchOutcome outcome;
    outcome.term = NormaliseSearchTerm(typed);
    // An empty normalised term returns ok false with no error and no caption.
    if (outcome.term.isEmpty())
        return outcome;
    outcome.caption = QLatin1Char('"') + outcome.term + QLatin1Char('"');
    // The caption is already set, so a refused query still shows its term alongside the refusal
    // message.
    if (const std::optional<QString> refused = SearchTermRefusal(outcome.term)) {
        outcome.error = *refused;
        return outcome;
    }
    // Installed before the first query. Its destructor clears the flag at every return below.
    const InterruptScope interrupt(db, cancel);
    // An interrupted query fails; the flag tells a cancellation from a failure.
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    if (cancelled())
        return cancelledSearch(outcome);
    SearchError error;
    // The stored lookup is used only when all five corpus indexes exist in main; otherwise the
    // lookup is Kept.
    std::optional<SearchResults> results = SearchCorpora(
        db, outcome.term, &error,
        HasStoredCorpusIndexes(db) ? CorpusLookup::Indexed : CorpusLookup::Kept, cancel, withTexts);
    if (cancelled())
        return cancelledSearch(outcome);
    if (!results) {
        outcome.error = QStringLiteral("Error occurred Seach Click: %1\r\n%2")
                            .arg(error.number)
                            .arg(error.description);
        return outcome;
    }
    outcome.results = std::move(*results);
    QString bestError;
    // At most 10 best matches. A failure here is reported under number 3001 with the best-matches
    // error text.
    std::optional<std::vector<BestHit>> best = SearchBestMatches(db, outcome.term, 10, &bestError);
    if (cancelled())
        return cancelledSearch(outcome);
    if (!best) {
        outcome.error =
            QStringLiteral("Error occurred Seach Click: %1\r\n%2").arg(3001).arg(bestError);
        return outcome;
    }
    outcome.best = std::move(*best);
    // A spelling suggestion is looked for only when no record holds the words.
    if (outcome.best.empty())
        outcome.suggestion = SpellingSuggestion(db, outcome.term);
    // Citations are resolved from the raw typed text, not from the normalised term.
    outcome.gotoTargets = ResolveCitations(db, typed);
    const Citation citation = ParseCitation(typed);
    outcome.cited = DirectCitation(citation, outcome.gotoTargets);
    // Reuses the goto targets just resolved, so a cited page that still exists is never reported
    // as removed.
    outcome.removed = removedItem(db, citation, outcome.gotoTargets);
    if (cancelled())
        return cancelledSearch(outcome);
    // ok is set only after every step has passed and no cancel was seen.
    outcome.ok = true;
    return outcome;
}

} // namespace kestrix
