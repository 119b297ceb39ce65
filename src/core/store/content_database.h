#pragma once

#include "database.h"

#include <optional>

namespace kestrix {

// Name of the content database file inside the data folder.
QString ContentDatabaseFileName();
// What a file that should hold the content database is.
enum class ContentFileKind
{
    Missing,
    Empty,
    ContentDatabase,
    // A database of something else.
    OtherDatabase,
    NotDatabase
};

struct ContentFileCheck
{
    ContentFileKind kind = ContentFileKind::Missing;
    // What the file is, in words, for messages ("a database without the tables FAR, ...").
    QString description;
};

// Looks at the file without changing it: only a database holding the content tables is a
// content database.
ContentFileCheck CheckContentFile(const QString &path);

// Rebuilds the database file at path into a compact copy beside it and then replaces the
// file atomically with that copy. The file is untouched unless the copy was written whole.
// SQLite files carry no password, so protectResult has nothing to act on. On failure error
// (when given) says why, in words for the user.
bool CompactDatabaseFile(const QString &path, bool protectResult, QString *error = nullptr);
// Removes the temporary copies ("Temp_<12 digits>.mdb", with their journals) that a compaction
// of the file at path was killed before renaming; other files are left alone.
void RemoveCompactionLeftovers(const QString &path);

// 120 -> "BCA": each decimal digit d written as the letter 'A' + d.
QString EncodeKeyNumber(qint64 number);
// The inverse; capital letters A to J become digits (case-sensitive). Nothing when the result
// is not a whole decimal number.
std::optional<qint64> DecodeKeyNumber(const QString &text);

// Creates (or completes) a database file from one of the schema texts above.
bool CreateDatabaseFile(const QString &path, const QString &schemaSql, QString *error = nullptr);

} // namespace kestrix
