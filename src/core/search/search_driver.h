#pragma once

#include "citations.h"
#include "corpus_search.h"

#include <QList>
#include <QString>

namespace kestrix {

class Database;
struct ReadingOptions;

// The body of the results page: a "Go to" block when the query cites pages, then one block per
// corpus (FAR, AIM, PCG, glossaries), each a header bar with the typed query and the number of
// hits, then the hit list in the reading font.
QString ResultsPageBody(const QString &typed, const QString &term,
                        const QList<GotoTarget> &gotoTargets, const SearchResults &results,
                        const ReadingOptions &options);

struct SearchOutcome
{
    // False when the search did not run (an empty query) or failed (error is then set).
    bool ok = false;
    QString term;
    // The tab's caption and title: the term between double quotes.
    QString caption;
    // The message to show (title "Kestrix") when it failed.
    QString error;
    QList<GotoTarget> gotoTargets;
    SearchResults results;
};

// The search of the search box: normalises the typed query, finds the pages it cites and runs
// the four corpus queries. A query that leaves no term does nothing (ok false, no error).
SearchOutcome RunSearch(Database &db, const QString &typed);

} // namespace kestrix
