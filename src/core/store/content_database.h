#pragma once

#include "database.h"

#include <optional>

namespace kestrix {

// The one program-wide connection to the content database.
Database &ContentConnection();

// Name of the content database file inside the data folder.
QString ContentDatabaseFileName();
// DataFolder() + the content database file name.
QString ContentDatabasePath();

// Opens the content database of the data folder as ContentConnection. A missing file or a
// file that is not a database fails; ContentConnection().lastError() says why.
bool OpenContentDatabase();
void CloseContentDatabase();

// Rebuilds the database file at path into a compact copy beside it and then replaces the
// file atomically with that copy. The file is untouched unless the copy was written whole.
// SQLite files carry no password, so protectResult has nothing to act on.
bool CompactDatabaseFile(const QString &path, bool protectResult);

// 120 -> "BCA": each decimal digit d written as the letter 'A' + d.
QString EncodeKeyNumber(qint64 number);
// The inverse; capital letters A to J become digits (case-sensitive). Nothing when the result
// is not a whole decimal number.
std::optional<qint64> DecodeKeyNumber(const QString &text);

// The SQL text that creates the whole content database, or a downloaded update database.
QString ContentSchemaSql();
QString UpdateSchemaSql();

// Creates (or completes) a database file from one of the schema texts above.
bool CreateDatabaseFile(const QString &path, const QString &schemaSql, QString *error = nullptr);

} // namespace kestrix
