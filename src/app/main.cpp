// kestrix: the reader.

#include "frm_parse.h"
#include "frm_startup.h"
#include "util/file_utils.h"
#include "widget_interface.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>
#include <QTimer>
#include <QTreeView>
#include <QWebEngineView>

using namespace kestrix;

int main(int argc, char *argv[])
{
    // Chromium refuses to run as root with its sandbox on.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX") && geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrix"));
    QElapsedTimer clock;
    clock.start();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Kestrix, the FAR/AIM/PCG reader."));
    parser.addHelpOption();
    const QCommandLineOption dataFolder(QStringLiteral("data-folder"),
                                        QStringLiteral("Folder of the content database "
                                                       "(default: the program's folder)."),
                                        QStringLiteral("folder"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Write a picture of the window once the "
                                                       "first page has loaded, then exit."),
                                        QStringLiteral("file"));
    const QCommandLineOption timings(QStringLiteral("timings"),
                                     QStringLiteral("Print start-up timings to standard error."));
    const QCommandLineOption open(QStringLiteral("open"),
                                  QStringLiteral("Open the page of a tree key (such as FARTOP) "
                                                 "once the window has loaded."),
                                  QStringLiteral("key"));
    parser.addOptions({dataFolder, screenshot, timings, open});
    parser.addPositionalArgument(QStringLiteral("RESTARTED"),
                                 QStringLiteral("Marks the run after a data update."),
                                 QStringLiteral("[RESTARTED]"));
    parser.process(app);

    QString folder = parser.value(dataFolder);
    if (folder.isEmpty())
        folder = qEnvironmentVariable("KESTRIX_DATA_FOLDER");
    SetDataFolder(folder.isEmpty() ? QCoreApplication::applicationDirPath()
                                   : QDir(folder).absolutePath());

    ui::WidgetInterface widgets;
    setUserInterface(&widgets);

    ui::FrmStartup splash;
    splash.show();
    QCoreApplication::processEvents();
    ui::FrmParse window;
    widgets.setParentWidget(&window);
    if (!window.load(&splash))
        return 1;
    const qint64 loadedMs = clock.elapsed();
    splash.close();
    window.show();
    if (parser.isSet(timings))
        QTextStream(stderr) << "Start-up until the first tab shows its page: " << loadedMs
                            << " ms (" << window.tree().size() << " tree nodes)" << Qt::endl;

    if (parser.isSet(open)) {
        window.tvwSec_NodeClick(window.FindNodeByKey(parser.value(open)));
        window.treeView()->expand(window.treeView()->currentIndex());
    }
    if (parser.isSet(screenshot)) {
        const QString path = parser.value(screenshot);
        // Give the compositor a moment to paint the loaded pages.
        QTimer::singleShot(1500, &window, [&window, path] {
            const bool ok = window.grab().save(path);
            QTextStream(stderr) << (ok ? "Screenshot written to " : "Could not write ") << path
                                << Qt::endl;
            window.close();
            QCoreApplication::exit(ok ? 0 : 1);
        });
    }
    return app.exec();
}
