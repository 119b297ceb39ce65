#pragma once

#include <QString>

class QTextStream;

namespace kestrix::cli {

// "kestrix-cli search": runs the reader's search of the typed text on the content database at
// path and prints, per corpus, the number of hits and each hit's citation, title and a
// plain-text excerpt, after the pages the text cites ("Go to"); as one JSON object when json.
// Returns the exit status: 0 when the search ran (with or without hits), 1 when the file is
// missing, is not a database, lacks the searched tables or the search failed, 2 when the text
// leaves nothing to search for.
int SearchCommand(const QString &path, const QString &typed, bool json, QTextStream &out,
                  QTextStream &err);

} // namespace kestrix::cli
