#include "startup.h"

#include "navigation/nav_tree.h"
#include "navigation/tree_builder.h"
#include "session.h"
#include "store/content_database.h"
#include "store/notices.h"
#include "updates/glossary_update.h"
#include "updates/update_conversation.h"
#include "updates/update_import.h"
#include "util/file_utils.h"

#include <QDir>
#include <QFile>

namespace kestrix {

StartupReport RunStartup(Session &session, NavTree &tree, const StartupHooks &hooks)
{
    const auto progress = [&hooks](int value) {
        if (hooks.progress)
            hooks.progress(value);
    };
    StartupReport report;

    MakeDirPath(session.aimImagesFolder());
    progress(5);
    progress(8);
    progress(10);
    QFile::remove(session.errorLogPath());

    // Only a content database is opened for writing: the start-up adds tables to it.
    const ContentFileCheck check = CheckContentFile(session.contentDatabasePath());
    if (check.kind == ContentFileKind::OtherDatabase ||
        check.kind == ContentFileKind::NotDatabase || check.kind == ContentFileKind::Empty) {
        report.error =
            QStringLiteral("The reference database \"%1\" could not be opened: it is "
                           "%2.\r\n\r\nKestrix cannot start without it.")
                .arg(QDir::toNativeSeparators(session.contentDatabasePath()), check.description);
        return report;
    }
    if (!session.openContentDatabase()) {
        report.error =
            QStringLiteral("The reference database \"%1\" could not be opened: %2\r\n\r\n"
                           "Kestrix cannot start without it.")
                .arg(QDir::toNativeSeparators(session.contentDatabasePath()),
                     session.database().lastError());
        return report;
    }
    Notices notices;
    DefineDefinitionTables(session.database(), notices);
    report.warnings += notices.messages;
    // Pictures an interrupted update left staged are installed or dropped with its content;
    // its download and unpacked database are removed.
    RecoverStagedPictures(session.database(), session.aimImagesFolder());
    RemoveUpdateLeftovers(session.dataFolder());
    RemoveCompactionLeftovers(session.contentDatabasePath());
    progress(13);
    progress(15);
    progress(16);
    progress(17);
    progress(18);
    progress(19);

    tree.clear();
    progress(20);
    const QString treeError =
        BuildNavigationTree(session.database(), tree, progress,
                            [&session](const QString &line) { session.logError(line); });
    if (!treeError.isEmpty())
        report.warnings.append({QStringLiteral("KESTRIX"), treeError, NoticeIcon::Warning});
    progress(97);

    report.ok = true;
    report.errorsLogged = FileExists(session.errorLogPath());
    return report;
}

} // namespace kestrix
