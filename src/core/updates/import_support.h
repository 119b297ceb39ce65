#pragma once

#include "tagged_text.h"
#include "util/user_interface.h"

#include <QString>

#include <functional>
#include <optional>

namespace kestrix {

class Database;
class Statement;

// Shared plumbing of the importers.

// The database's current error as an import error at the given step.
ImportError DatabaseError(const Database &db, int step);
ImportError StatementError(const Statement &statement, int step);

// Shows "Error n (description) on line s in Sub <procedure> of Module modUpdates".
void ReportImportError(UserInterface &ui, const ImportError &error, const QString &procedure,
                       const QString &title, MessageIcon icon = MessageIcon::Warning);

// How an importer reports its failure.
struct ImportReport
{
    QString procedure;
    QString title;
    MessageIcon icon = MessageIcon::Warning;
    // The step number of the final commit.
    int commitStep = 0;
};

// Runs body inside one transaction: its tables are replaced all or nothing. A failure of the
// body, of beginning or of committing rolls everything back, is reported, and gives false.
bool RunImport(Database &db, UserInterface &ui,
               const std::function<std::optional<ImportError>()> &body, const ImportReport &report);

} // namespace kestrix
