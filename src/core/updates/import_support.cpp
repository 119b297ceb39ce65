#include "import_support.h"

#include "store/database.h"
#include "util/user_interface.h"

namespace kestrix {

void EventPump::tick()
{
    if (++m_count % 64 == 0)
        userInterface().processEvents();
}

ImportError DatabaseError(const Database &db, int step)
{
    return {db.lastErrorCode(), db.lastError(), step};
}

ImportError StatementError(const Statement &statement, int step)
{
    return {statement.errorCode(), statement.error(), step};
}

void ReportImportError(const ImportError &error, const QString &procedure, const QString &title)
{
    userInterface().showMessage(
        title,
        FormatErrorMessage(error.number, error.description, error.step, QStringLiteral("Sub"),
                           procedure, QStringLiteral("Module"), QStringLiteral("modUpdates")),
        MessageIcon::Warning, MessageButtons::Ok);
}

} // namespace kestrix
