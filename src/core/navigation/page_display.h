#pragma once

#include "pages/page_writer.h"

#include <QString>

namespace kestrix {

// A tab caption: the first limit characters, continued to the end of the word they stop in,
// with "..." when something was cut off.
QString ShortenAtWord(const QString &text, int limit);

// The file part of an address: the text before its first "?", then before its first "#".
QString AddressFilePart(const QString &address);
// The address with the highlight marker "?search=1" inserted before its first "#" (or at its
// end).
QString AddHighlightMarker(const QString &address);
// True when the address carries the highlight marker (in any letter case).
bool ShowsHighlightMarker(const QString &address);
// True when the address is a tab's search results page (it contains "sresult" in any case).
bool ShowsSearchResults(const QString &address);

// Repairs and re-encodes a page file the program did not write itself (its own pages are
// written finished): a page declaring charset=UTF-8 gets the repairs of FinalisePageText and
// is saved as UTF-8 with a byte-order mark. A file that already starts with the mark, and a
// page without that declaration, are left alone. False when the file could not be read or
// written.
bool FinalisePageFile(const QString &path, const PageHighlighter &highlight = {});

// Deletes every "*.html" file of the folder; failures are ignored. Returns the number deleted.
int DeletePageFiles(const QString &folder);

} // namespace kestrix
