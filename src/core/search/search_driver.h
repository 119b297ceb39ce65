#pragma once

#include "best_matches.h"
#include "citations.h"
#include "corpus_search.h"
#include "store/change_history.h"

#include <QList>
#include <QString>

#include <atomic>
#include <optional>

namespace kestrix {

class Database;
struct ReadingOptions;

// The body of the results page: a "Go to" block when the query cites pages, a "Best matches"
// block when records hold all the typed words, then one block per corpus (FAR, AIM, PCG,
// glossaries), each a header bar with the typed query and the number of hits, then the hit
// list in the reading font.
// removedLines, when given, come first: what the query cites that an update removed.
// When nothing was found at all, a line that says so first, with the suggestion as a link that
// searches for it. A list longer than listed shows its first listed hits and a link to the
// page with all of them ("?q=...&all=1"); listed 0 shows every hit.
QString ResultsPageBody(const QString &typed, const QString &term,
                        const QList<GotoTarget> &gotoTargets, const std::vector<BestHit> &best,
                        const SearchResults &results, const ReadingOptions &options,
                        const QString &suggestion = QString(), size_t listed = 0,
                        const QString &removedLines = QString());

// How many hits of each corpus a results page shows before its link to all of them: a page of
// thousands takes the browser seconds to lay out, and nobody reads past the first screens.
inline constexpr size_t kListedHits = 250;

struct SearchOutcome
{
    // False when the search did not run (an empty query) or failed (error is then set).
    bool ok = false;
    QString term;
    // The tab's caption and title: the term between double quotes.
    QString caption;
    // The message to show (title "Kestrix") when it failed.
    QString error;
    // True when a newer search cancelled this one: ok is false, error is "cancelled" and
    // nothing of what was found before is kept.
    bool cancelled = false;
    QList<GotoTarget> gotoTargets;
    // The page a query written as a citation opens at once, at its paragraph.
    std::optional<GotoTarget> cited;
    // Up to ten records holding the typed words, best first.
    std::vector<BestHit> best;
    // The FAR section, appendix or AIM paragraph the query cites when an update removed it: its
    // last edition in the history (without its text), so that it is still found.
    std::optional<HistoryEntry> removed;
    // When no record holds any of the words: the query spelled as the texts spell their words
    // ("transponder" for "transpoder"), or empty when none is near.
    QString suggestion;
    SearchResults results;
};

// The search of the search box: normalises the typed query, finds the pages it cites, the best
// matches of its words and runs the four corpus queries. A query that leaves no term does
// nothing (ok false, no error). cancel, when given, is looked at between the queries and by
// the connection inside them: once it is true the search ends as cancelled. Only the first
// withTexts hits of each corpus list carry their texts (a page that lists kListedHits of them
// needs no more).
SearchOutcome RunSearch(Database &db, const QString &typed,
                        const std::atomic<bool> *cancel = nullptr,
                        size_t withTexts = kAllHitTexts);

} // namespace kestrix
