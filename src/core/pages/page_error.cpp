#include "page_error.h"

#include "store/database.h"

namespace kestrix {

PageError QueryError(const Statement &statement, int step)
{
    return {statement.errorCode(), statement.error(), step};
}

PageError MissingRecordError(int step)
{
    return {3021,
            QStringLiteral("Either BOF or EOF is True, or the current record has been deleted"),
            step};
}

} // namespace kestrix
