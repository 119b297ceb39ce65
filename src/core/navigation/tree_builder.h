#pragma once

#include <QString>

#include <functional>

namespace kestrix {

class Database;
class NavTree;

// The node of the page that lists what the last update changed, and its caption.
inline constexpr char kUpdateChangesKey[] = "UPDCHANGES";
QString UpdateChangesCaption();

// Where the tree builder reports a failure it goes on after: one line for the error log.
using TreeBuildLog = std::function<void(const QString &line)>;

// Builds the whole navigation tree from the content database: the welcome node, then the FAR,
// AIM, PCG and glossary branches. Progress goes to setPercent (20 upward, then 85, 90 and 95
// between the corpora). Failures inside the FAR part and section, AIM and PCG loaders go to
// log and the building goes on; any other failure stops the building (the nodes added so far
// stay) and is returned as the message to show. Empty when the tree was built.
QString BuildNavigationTree(Database &db, NavTree &tree,
                            const std::function<void(int)> &setPercent = {},
                            const TreeBuildLog &log = {});

// The glossary letter group of a term: its first character upper-cased when that is "A" to
// "Z", otherwise "Other".
QString GlossaryLetterGroup(const QString &term);

// A glossary name as a label: the text before its last "(", or the whole name without one.
QString GlossarySourceLabel(const QString &source);

// The query of every (term, source) pair of the glossaries, ordered by source, letter group
// (other characters after the letters) and term. Also used by the top menu.
QString GlossaryTermsQuery();

} // namespace kestrix
