#pragma once

#include "tagged_text.h"

#include <QString>

namespace kestrix {

class Database;
class Statement;

// Shared plumbing of the importers.

// Lets the user interface process pending events every few rows, so that long imports keep
// the window alive without paying for an event pass per row.
class EventPump
{
public:
    void tick();

private:
    int m_count = 0;
};

// The database's current error as an import error at the given step.
ImportError DatabaseError(const Database &db, int step);
ImportError StatementError(const Statement &statement, int step);

// Shows "Error n (description) on line s in Sub <procedure> of Module modUpdates".
void ReportImportError(const ImportError &error, const QString &procedure, const QString &title);

} // namespace kestrix
