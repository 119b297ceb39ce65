#pragma once

#include <QString>

namespace kestrix {

class Database;
class Notices;

// Creates each of the six glossary tables that does not exist yet; existing tables are left
// as they are.
void DefineDefinitionTables(Database &db, Notices &notices);

// Makes sure the glossary tables exist, then, when the downloaded database at downloadedPath
// has definitions, replaces the six glossary tables of db with its tables, keys included, in
// one transaction. A failure leaves the glossaries as they were, is added to notices as the warning
// and gives false. A download without definitions changes nothing and gives true.
bool EnsureDefinitionTablesExistAndUpdateDefinitions(Database &db, const QString &downloadedPath,
                                                     Database &downloaded, Notices &notices);

} // namespace kestrix
