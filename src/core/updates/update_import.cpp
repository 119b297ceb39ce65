#include "update_import.h"

#include "aim_import.h"
#include "far_import.h"
#include "glossary_update.h"
#include "pcg_import.h"
#include "store/byte_fields.h"
#include "store/database.h"
#include "util/user_interface.h"

#include <QDateTime>

namespace kestrix {

QString DefaultDataVersion()
{
    return QStringLiteral("01/01/2000 00:00:01");
}

bool IsValidDataVersion(const QString &text)
{
    static const char *const formats[] = {"M/d/yyyy H:mm:ss",
                                          "M/d/yyyy H:mm",
                                          "M/d/yyyy",
                                          "M/d/yyyy h:mm:ss AP",
                                          "M/d/yyyy h:mm AP",
                                          "yyyy-MM-dd HH:mm:ss",
                                          "yyyy-MM-ddTHH:mm:ss",
                                          "yyyy-MM-dd",
                                          "yyyy/M/d H:mm:ss",
                                          "yyyy/M/d"};
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    for (const char *format : formats) {
        if (QDateTime::fromString(trimmed, QLatin1String(format)).isValid())
            return true;
    }
    return false;
}

QString GetDataVersion(Database &db)
{
    Statement query(db, QStringLiteral("SELECT Version FROM VERSION"));
    if (!query.next())
        return DefaultDataVersion();
    const QString value = query.text(0).trimmed();
    return IsValidDataVersion(value) ? value : DefaultDataVersion();
}

bool SaveDataVersion(Database &db, const QString &stamp)
{
    Transaction transaction(db);
    if (!transaction.isActive() || !db.exec(QStringLiteral("DELETE FROM [VERSION]")))
        return false;
    Statement insert(db, QStringLiteral("INSERT INTO VERSION (Version) VALUES (?)"));
    insert.bind(1, stamp);
    if (!insert.exec())
        return false;
    return transaction.commit();
}

ImportOutcome ImportUpdateDatabase(Database &db, const QString &path, const QString &stamp,
                                   const QString &aimImagesFolder, UpdateProgress &progress,
                                   UserInterface &ui)
{
    struct HideOnExit
    {
        UpdateProgress &progress;
        ~HideOnExit() { progress.showProgressControls(false); }
    } hide{progress};

    progress.showProgressControls(true);
    progress.setCaption(QStringLiteral("Importing data ..."));
    progress.setProgress(0);
    ui.processEvents();

    Database downloaded;
    if (!downloaded.open(path, Database::Mode::ReadOnly)) {
        ShowErrorBox(ui,
                     QStringLiteral("The downloaded update database \"%1\" could not be opened: %2")
                         .arg(path, downloaded.lastError()));
        return ImportOutcome::Failed;
    }
    bool allImported = true;

    if (progress.cancelRequested())
        return ImportOutcome::Cancelled;
    const QString aim = ReadBinaryDataText(QStringLiteral("AIM_DATA"), downloaded, ui);
    progress.setProgress(15);
    allImported &= ImportAIM(aim, db, ui);
    WriteAIMImages(downloaded, aimImagesFolder, ui);
    progress.setProgress(30);

    if (progress.cancelRequested())
        return ImportOutcome::Cancelled;
    const QString far = ReadBinaryDataText(QStringLiteral("FAR_DATA"), downloaded, ui);
    progress.setProgress(45);
    allImported &= ImportFAR(far, db, ui);
    progress.setProgress(60);

    if (progress.cancelRequested())
        return ImportOutcome::Cancelled;
    const QString pcg = ReadBinaryDataText(QStringLiteral("PCG_DATA"), downloaded, ui);
    progress.setProgress(70);
    allImported &= ImportPCG(pcg, db, ui);
    progress.setProgress(80);

    allImported &= EnsureDefinitionTablesExistAndUpdateDefinitions(db, path, downloaded, ui);

    if (allImported && !SaveDataVersion(db, stamp)) {
        ShowErrorBox(
            ui, QStringLiteral("The data version could not be recorded: %1").arg(db.lastError()));
        allImported = false;
    }
    downloaded.close();
    progress.setProgress(90);
    return allImported ? ImportOutcome::Imported : ImportOutcome::Failed;
}

} // namespace kestrix
