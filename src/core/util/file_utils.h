#pragma once

#include <QString>

namespace kestrix {

// False for an empty path, for "about:blank" in any letter case, and on any error.
bool FileExists(const QString &path);
// True when the path names an existing folder.
bool DirExists(const QString &path);
// Creates every missing folder along the path; true when the folder exists afterwards.
bool MakeDirPath(const QString &path);
// Writes what the file system holding the folder keeps in memory to disk; true when it did.
// One call for many new files costs what one file's sync does.
bool SyncFolderToDisk(const QString &folder);
// The path without one trailing separator.
QString StripTrailingBackslash(const QString &path);

// The per-user application data folder of the system, without a trailing separator.
QString AppDataFolder();

// The file's text without its empty and blank-only lines, joined with CR LF; empty when the
// file does not exist.
QString ReadTextFile(const QString &path);

// "Unicode", "Unicode Big-Endian", "UTF-8" or "ANSI", from the first two bytes.
QString DetectTextEncoding(const QString &path);

} // namespace kestrix
