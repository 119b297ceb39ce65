#include "glossary_update.h"

#include "glossary_tables.h"
#include "schema_builder.h"
#include "store/database.h"
#include "store/notices.h"
#include "util/error_message.h"

namespace kestrix {

namespace {

// The order in which the tables are emptied and refilled.
const char *const kMergeOrder[] = {
    "tblDefinitions", "tblTermsDefinitions", "tblImagesDefinitions", "tblDefSources", "tblTerms",
    "Images"};

void reportFailure(Notices &notices, const Database &db, int step)
{
    notices.error(
        FormatErrorMessage(db.lastErrorCode(), db.lastError(), step, QStringLiteral("procedure"),
                           QStringLiteral("EnsureDefinitionTablesExistAndUpdateDefinitions"),
                           QStringLiteral("Module"), QStringLiteral("modUpdates")));
}

const GlossaryTable &tableNamed(const char *name)
{
    for (const GlossaryTable &table : GlossaryTables()) {
        if (table.name == QLatin1String(name))
            return table;
    }
    Q_UNREACHABLE();
}

} // namespace

void DefineDefinitionTables(Database &db, Notices &notices)
{
    for (const GlossaryTable &table : GlossaryTables()) {
        CreateTableRequest request;
        request.table = table.name;
        request.columnNames = table.columns;
        request.columnTypes = table.types;
        request.primaryKey = QStringLiteral("ID");
        if (CreateTable(db, request, notices).ok)
            db.exec(GlossaryIndexesSql(table));
    }
}

bool EnsureDefinitionTablesExistAndUpdateDefinitions(Database &db, const QString &downloadedPath,
                                                     Database &downloaded, Notices &notices)
{
    DefineDefinitionTables(db, notices);
    {
        Statement probe(downloaded, QStringLiteral("SELECT * FROM tblDefinitions LIMIT 1"));
        if (!probe.isValid()) {
            reportFailure(notices, downloaded, 20);
            return false;
        }
        const bool hasRow = probe.next();
        if (probe.hasError()) {
            reportFailure(notices, downloaded, 20);
            return false;
        }
        if (!hasRow)
            return true;
    }
    // The caller may have attached the download already (a database cannot be attached
    // inside a transaction); then it stays attached.
    const QString alias = QStringLiteral("upd");
    const bool attachedHere = !db.isAttached(alias);
    if (attachedHere && !db.attach(downloadedPath, alias)) {
        reportFailure(notices, db, 30);
        return false;
    }
    bool ok = true;
    int step = 40;
    {
        Transaction transaction(db);
        ok = transaction.isActive();
        for (const char *name : kMergeOrder) {
            if (!ok)
                break;
            ok = db.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(name)));
            step += 10;
        }
        for (const char *name : kMergeOrder) {
            if (!ok)
                break;
            // Columns are named so that a source table with another column order still lands
            // in the right columns.
            const GlossaryTable &table = tableNamed(name);
            const QString columns = table.columns.join(QStringLiteral(", "));
            ok = db.exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3.%4")
                             .arg(table.name, columns, alias, table.updateName));
            step += 10;
        }
        if (ok)
            ok = transaction.commit();
        if (!ok) {
            transaction.rollback();
            reportFailure(notices, db, step);
        }
    }
    const int code = db.lastErrorCode();
    const QString message = db.lastError();
    if (attachedHere)
        db.detach(alias);
    if (!ok)
        db.setError(code, message);
    return ok;
}

} // namespace kestrix
