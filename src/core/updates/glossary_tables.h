#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrix {

// One of the six glossary tables, as the content database and an update database hold it.
struct GlossaryTable
{
    QString name;
    // Its name in an update database.
    QString updateName;
    QStringList columns;
    // Jet type names, as the schema builder takes them; "ID" is the key.
    QStringList types;
    // The content database's indexes on it: index name and column.
    QList<std::pair<QString, QString>> indexes;
};

// The glossary tables: the one list the schemas, the table builder and the merge use.
const QList<GlossaryTable> &GlossaryTables();

// CREATE TABLE IF NOT EXISTS statements of the glossary tables, with their indexes for the
// content database, under their update names for an update database.
QString GlossaryTablesSql(bool updateDatabase);

// CREATE INDEX IF NOT EXISTS statements of one table's indexes.
QString GlossaryIndexesSql(const GlossaryTable &table);

// The SQL text that creates the whole content database, or a downloaded update database.
QString ContentSchemaSql();
QString UpdateSchemaSql();

} // namespace kestrix
