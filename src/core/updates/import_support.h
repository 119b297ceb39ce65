#pragma once

#include "store/notices.h"
#include "tagged_text.h"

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

// Adds "Error n (description) on line s in Sub <procedure> of Module modUpdates".
void ReportImportError(Notices &notices, const ImportError &error, const QString &procedure,
                       const QString &title, NoticeIcon icon = NoticeIcon::Warning);

// How an importer reports its failure.
struct ImportReport
{
    QString procedure;
    QString title;
    NoticeIcon icon = NoticeIcon::Warning;
    // The step number of the final commit.
    int commitStep = 0;
};

// Runs body inside one transaction: its tables are replaced all or nothing. A failure of the
// body, of beginning or of committing rolls everything back, is added to notices, and gives
// false.
bool RunImport(Database &db, Notices &notices,
               const std::function<std::optional<ImportError>()> &body, const ImportReport &report);

} // namespace kestrix
