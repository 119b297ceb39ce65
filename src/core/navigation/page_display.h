#pragma once

#include <QString>

#include <functional>

namespace kestrix {

// The folder generated pages are written to (no trailing separator). Start-up sets it.
QString PageFolder();
void SetPageFolder(const QString &folder);
// PageFolder() + "/" + name.
QString PageFilePath(const QString &name);
// The file:// address of a file in the page folder, as pages reference pictures.
QString PageFolderUrl(const QString &name);

// A tab caption: the first limit characters, continued to the end of the word they stop in,
// with "..." when something was cut off.
QString ShortenAtWord(const QString &text, int limit);

// The file part of an address: the text before its first "?", then before its first "#".
QString AddressFilePart(const QString &address);
// The address with the highlight marker "?search=1" inserted before its first "#" (or at its
// end).
QString AddHighlightMarker(const QString &address);

// Repairs and re-encodes a freshly written page file: blank lines are dropped, the remains of
// doubly encoded punctuation become blanks, and a page declaring charset=UTF-8 is saved as
// UTF-8 with a byte-order mark (after highlight, when given, has marked it). A file that
// already starts with the mark is left alone. Returns false when the file could not be read
// or written.
bool FinalisePageFile(const QString &path,
                      const std::function<QString(const QString &)> &highlight = {});

// Deletes every "*.html" file of the folder; failures are ignored. Returns the number deleted.
int DeletePageFiles(const QString &folder);

} // namespace kestrix
