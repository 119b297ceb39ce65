#include "startup.h"

#include "navigation/nav_tree.h"
#include "navigation/tree_builder.h"
#include "pages/home_page.h"
#include "session.h"
#include "store/content_database.h"
#include "store/notices.h"
#include "updates/glossary_update.h"
#include "updates/update_conversation.h"
#include "updates/update_import.h"
#include "util/file_utils.h"
#include "util/user_interface.h"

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
    const QString temp = session.dataFile(QStringLiteral("TEMP"));
    MakeDirPath(temp);
    session.setPageFolder(DirExists(temp) || hooks.programFolder.isEmpty() ? temp
                                                                           : hooks.programFolder);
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
    for (const Notice &notice : std::as_const(notices.messages))
        session.ui().showMessage(notice.title, notice.text, MessageIcon::Warning,
                                 MessageButtons::Ok);
    // Pictures an interrupted update left staged are installed or dropped with its content;
    // its download and unpacked database are removed.
    RecoverStagedPictures(session.database(), session.aimImagesFolder());
    RemoveUpdateLeftovers(session.dataFolder());
    progress(13);
    progress(15);
    if (hooks.writeInterfacePictures)
        hooks.writeInterfacePictures(session.pageFolder());
    WriteHomePageResources(session);
    progress(16);
    if (WriteHomePageFiles(session))
        report.homeFrame = session.dataFile(QStringLiteral("homeframe.html"));
    progress(17);
    progress(18);
    progress(19);

    tree.clear();
    progress(20);
    BuildNavigationTree(session, tree, progress);
    progress(97);

    report.ok = true;
    report.errorsLogged = FileExists(session.errorLogPath());
    return report;
}

} // namespace kestrix
