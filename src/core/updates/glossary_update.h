#pragma once

#include <QString>

namespace kestrix {

class Database;
class UserInterface;

// Creates each of the six glossary tables that does not exist yet; existing tables are left
// as they are.
void DefineDefinitionTables(Database &db, UserInterface &ui);

// Makes sure the glossary tables exist, then, when the downloaded database at downloadedPath
// has definitions, replaces the six glossary tables of db with its tables, keys included, in
// one transaction. A failure leaves the glossaries as they were, is shown in the warning box
// and gives false. A download without definitions changes nothing and gives true.
bool EnsureDefinitionTablesExistAndUpdateDefinitions(Database &db, const QString &downloadedPath,
                                                     Database &downloaded, UserInterface &ui);

} // namespace kestrix
