#pragma once

#include <QString>
#include <QStringList>

namespace kestrix {

class Database;
class Notices;

// True when "SELECT * FROM table LIMIT 1" can be run on the connection.
bool TableExists(Database &db, const QString &table);

// Translates a column type between Jet and SQL Server type names through the program's two
// type tables. lookupColumn: 0 Jet name, 1 Jet code, 2 SQL Server name, 3 SQL Server code;
// outputColumns: comma-separated column numbers to return. Empty when the type is unknown.
QString TranslateFieldType(const QString &type, int lookupColumn, const QString &outputColumns);

// The SQLite declaration for a Jet column type as TranslateFieldType produces it ("LONG
// IDENTITY PRIMARY KEY", "TEXT(255)", "MEMO", ...): the right affinity, text compared without
// regard to case, identities as SQLite row ids.
QString SqliteColumnType(const QString &jetType);

struct CreateTableRequest
{
    QString table;
    QStringList columnNames;
    QStringList columnTypes;
    // One entry per column: "table,column[,onUpdate[,onDelete]]"; may be shorter or empty.
    QStringList relations;
    QString primaryKey;
    bool typesAreSqlServerNames = false;
    bool produceSqlServerNames = false;
    // A failure is fatal to the caller: the result says so, the caller ends its work.
    bool fatalOnFailure = false;
};

struct CreateTableResult
{
    bool ok = false;
    // The CREATE TABLE statement in the type names asked for; empty when the table was there.
    QString statement;
    // The statement as run on SQLite.
    QString executedStatement;
    QString errorText;
    // The request asked for it and the table could not be made: the caller must end the
    // program through its normal path.
    bool fatal = false;
};

// Creates the table unless it exists. A failure is added to notices (title "KESTRIX") unless it
// is a permission problem, and sets fatal when the request asks for it.
CreateTableResult CreateTable(Database &db, const CreateTableRequest &request, Notices &notices);

} // namespace kestrix
