#pragma once

#include <QString>

#include <functional>

namespace kestrix {

class Session;
class NavTree;

// Builds the whole navigation tree from the session's content database: the welcome node, then the
// FAR, AIM, PCG and glossary branches. Progress goes to setPercent (20 upward, then 85, 90
// and 95 between the corpora). Failures inside the FAR part and section, AIM and PCG loaders
// are written to the error log and the building goes on; any other failure stops the building
// (the nodes added so far stay) and is shown in a message box.
void BuildNavigationTree(Session &session, NavTree &tree,
                         const std::function<void(int)> &setPercent = {});

// The glossary letter group of a term: its first character upper-cased when that is "A" to
// "Z", otherwise "Other".
QString GlossaryLetterGroup(const QString &term);

// A glossary name as a label: the text before its last "(", or the whole name without one.
QString GlossarySourceLabel(const QString &source);

// The query of every (term, source) pair of the glossaries, ordered by source, letter group
// (other characters after the letters) and term. Also used by the top menu.
QString GlossaryTermsQuery();

} // namespace kestrix
