/*
 * Turns database and statement failures into ImportError values and reports them as notices.
 * RunImport wraps an importer's body in one transaction: begin, run the body, commit, and on the
 * first failure roll back and add one notice.
 */
#include "import_support.h"

#include "store/database.h"
#include "util/error_message.h"

namespace kestrix {

ImportError DatabaseError(const Database &db, int step)
{
    // Reads the code and text the database holds at the moment of the call, so it belongs right
    // after the call that failed.
    return {db.lastErrorCode(), db.lastError(), step};
}

ImportError StatementError(const Statement &statement, int step)
{
    return {statement.errorCode(), statement.error(), step};
}

void ReportImportError(Notices &notices, const ImportError &error, const QString &procedure,
                       const QString &title, NoticeIcon icon)
{
    notices.add(title,
                FormatErrorMessage(error.number, error.description, error.step,
                                   QStringLiteral("Sub"), procedure, QStringLiteral("Module"),
                                   QStringLiteral("modUpdates")),
                icon);
}

bool RunImport(Database &db, Notices &notices,
               const std::function<std::optional<ImportError>()> &body, const ImportReport &report)
{
    Transaction transaction(db);
    std::optional<ImportError> error;
    // A transaction that could not begin is reported as step 10, and the body is then not run at
    // all.
    if (!transaction.isActive())
        error = DatabaseError(db, 10);
    else
        error = body();
    // The commit is tried only after the body succeeded; its failure is reported at
    // report.commitStep.
    if (!error && !transaction.commit())
        error = DatabaseError(db, report.commitStep);
    if (!error)
        return true;
    transaction.rollback();
    ReportImportError(notices, *error, report.procedure, report.title, report.icon);
    return false;
}

} // namespace kestrix
