// kestrix: the reader.

#include "app/data_folder.h"
#include "app/reader_request.h"
#include "app/session.h"
#include "command_line.h"
#include "console.h"
#include "main_window.h"
#include "maintenance_window.h"
#include "options/user_store_check.h"
#include "page_scheme.h"
#include "single_instance.h"
#include "splash_window.h"
#include "update_scheduler.h"
#include "updates/update_schedule.h"
#include "web_engine_setup.h"
#include "widget_interface.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIcon>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>
#include <QWebEngineView>

#include <memory>
#include <optional>
#include <utility>

using namespace kestrix;

namespace {

// A data folder given by --data-folder or KESTRIX_DATA_FOLDER must already be a folder: the
// reader would otherwise make it (and its AIMIMAGES) where the user mistyped. Returns the
// usage error's status when it is not.
std::optional<int> refuseMissingDataFolder(const QCommandLineParser &parser,
                                           const QCommandLineOption &option, const QString &program)
{
    const bool given = parser.isSet(option);
    const QString folder =
        given ? parser.value(option) : qEnvironmentVariable("KESTRIX_DATA_FOLDER");
    if (folder.isEmpty() || QFileInfo(folder).isDir())
        return std::nullopt;
    return UsageError(
        parser, program,
        QStringLiteral("the data folder \"%1\"%2 is not an existing folder")
            .arg(folder, given ? QString() : QStringLiteral(" (from KESTRIX_DATA_FOLDER)")));
}

} // namespace

int main(int argc, char *argv[])
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Kestrix, the FAR/AIM/PCG reader."));
    AddHelpAndVersion(parser);
    const QCommandLineOption dataFolder(QStringLiteral("data-folder"),
                                        QStringLiteral("Folder of the content database "
                                                       "(default: the user's data folder, "
                                                       "filled from the installation)."),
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
    const QCommandLineOption search(QStringLiteral("search"),
                                    QStringLiteral("Search for the text once the window has "
                                                   "loaded."),
                                    QStringLiteral("text"));
    const QCommandLineOption printPdf(QStringLiteral("print-pdf"),
                                      QStringLiteral("Print the page on show (see --open) to a "
                                                     "PDF file with the print footer, then "
                                                     "exit."),
                                      QStringLiteral("file"));
    const QCommandLineOption windowSize(QStringLiteral("window-size"),
                                        QStringLiteral("Show the window at this size for this "
                                                       "run, such as 1280x800 (the size kept "
                                                       "for the next run stays as it was)."),
                                        QStringLiteral("WIDTHxHEIGHT"));
    parser.addOptions({dataFolder, screenshot, timings, open, search, printPdf, windowSize});
    parser.addPositionalArgument(QStringLiteral("CITATION"),
                                 QStringLiteral("A citation to open, as the search box opens it "
                                                "(such as \"14 CFR 91.103\"), or a kestrix: "
                                                "address (such as kestrix:/node/FARTOP or "
                                                "kestrix:14%20CFR%2091.103). When the reader "
                                                "runs already, it opens there."),
                                 QStringLiteral("[CITATION | kestrix:ADDRESS]"));
    // --help and --version are answered before the application object, which needs a display.
    if (const std::optional<int> status = AnswerHelpOrVersion(parser, argc, argv))
        return *status;
    // Refused before the application object, which needs a display, when the arguments parse
    // without it (Qt's own options, such as -platform, parse only with it: then below).
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments << QString::fromLocal8Bit(argv[i]);
    if (parser.parse(rawArguments)) {
        if (const std::optional<int> status =
                refuseMissingDataFolder(parser, dataFolder, ProgramName(rawArguments)))
            return *status;
    }
    ui::ConfigureWebEngine();
    // The reader's pages are served under their own scheme, known to the engine before the
    // application starts it.
    ui::RegisterPageScheme();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrix"));
    QApplication::setOrganizationName(QStringLiteral("Kestrix"));
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrix"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("kestrix"),
                                                 QIcon(QStringLiteral(":/kestrix/kestrix.png"))));
    QElapsedTimer clock;
    clock.start();
    ui::ExposePagesToAssistiveTechnology();

    if (const std::optional<int> status = ProcessCommandLine(parser, app.arguments()))
        return *status;
    if (const std::optional<int> status =
            refuseMissingDataFolder(parser, dataFolder, ProgramName(app.arguments())))
        return *status;

    std::optional<QSize> size;
    if (parser.isSet(windowSize)) {
        size = ParseWindowSize(parser.value(windowSize));
        if (!size) {
            return UsageError(parser, ProgramName(app.arguments()),
                              QStringLiteral("--window-size takes WIDTHxHEIGHT, each from 200 "
                                             "to 10000 pixels (such as 1280x800), not \"%1\"")
                                  .arg(parser.value(windowSize)));
        }
    }

    // What this start asks to see: --open, --search, citations and kestrix: addresses.
    const QString program = ProgramName(app.arguments());
    const ReaderRequests asked = ParseReaderRequests(
        parser.isSet(open) ? std::optional(parser.value(open)) : std::nullopt,
        parser.isSet(search) ? std::optional(parser.value(search)) : std::nullopt,
        parser.positionalArguments());
    if (!asked.error.isEmpty())
        return UsageError(parser, program, asked.error);

    // One reader per user: a later start hands what it asks for to the running reader and
    // ends. A run of its own neither hands off nor takes requests: one that writes a picture or
    // a PDF and exits, one on a data folder of its own, one that measures its start or sizes
    // its window for this run.
    const bool runOfItsOwn = parser.isSet(screenshot) || parser.isSet(printPdf) ||
                             parser.isSet(dataFolder) ||
                             !qEnvironmentVariableIsEmpty("KESTRIX_DATA_FOLDER") ||
                             parser.isSet(timings) || parser.isSet(windowSize);
    ui::ReaderInstance instance(ui::ReaderInstance::defaultSocketPath());
    if (!runOfItsOwn) {
        // The run after an update takes over from the run that started it, which is ending.
        const ui::ReaderInstance::HandOff handOff =
            parser.positionalArguments().contains(QLatin1String(kRestartedArgument))
                ? (instance.listen(), ui::ReaderInstance::HandOff::NoneRunning)
                : instance.handOffOrListen(asked.requests);
        switch (handOff) {
        case ui::ReaderInstance::HandOff::Done:
            return 0;
        case ui::ReaderInstance::HandOff::Refused:
            return UsageError(parser, program, instance.refusal());
        case ui::ReaderInstance::HandOff::Failed:
            StandardError() << program << ": " << instance.refusal() << Qt::endl;
            return 1;
        case ui::ReaderInstance::HandOff::NoneRunning:
            break;
        }
    }

    // A run that takes a screenshot or prints and exits never waits for a click: its messages
    // go to standard error.
    ui::WidgetInterface widgets;
    ConsoleInterface console;
    const bool unattended = parser.isSet(screenshot) || parser.isSet(printPdf);
    UserInterface &messages = unattended ? static_cast<UserInterface &>(console) : widgets;

    // What a run works with, made once the data folder is known.
    struct Reader
    {
        explicit Reader(const QString &folder, UserInterface &messages)
            : session(QDir(folder).absolutePath()), window(session, store, messages)
        {
        }
        // Deleted once start-up is over, so that a screen reader finds no hidden window.
        std::unique_ptr<ui::SplashWindow> splash = std::make_unique<ui::SplashWindow>();
        Session session;
        // The per-user store: ~/.config/Kestrix/Kestrix.conf.
        QSettings store;
        ui::MainWindow window;
    };
    std::unique_ptr<Reader> reader;

    // Loads the reader behind its splash, which has had a turn of the event loop to appear.
    const auto loadReader = [&] {
        ui::SplashWindow &splash = *reader->splash;
        ui::MainWindow &window = reader->window;
        widgets.setParentWidget(&window);

        // The first page shown ends start-up; it is what the timings report.
        QObject::connect(&window, &ui::MainWindow::pageShown, &window,
                         [&clock, &window, &parser, &timings](int tab, const QUrl &, bool) {
                             static bool reported = false;
                             if (tab != 0 || reported || !parser.isSet(timings))
                                 return;
                             reported = true;
                             StandardError() << "Start-up until the first tab shows its page: "
                                             << clock.elapsed() << " ms (" << window.tree().size()
                                             << " tree nodes)" << Qt::endl;
                         });
        if (!window.load(&splash)) {
            // Start-up could not open the content: the message is shown here, and the window,
            // the settings and the session end as usual on the way out.
            splash.close();
            messages.showMessage(QStringLiteral("KESTRIX"), window.startupError(),
                                 MessageIcon::Error, MessageButtons::Ok);
            QCoreApplication::exit(1);
            return;
        }
        splash.close();
        reader->splash.reset();
        // A key or an address that names no page is a usage error of this command line.
        const QString refused = ui::ReaderInstance::refusalFor(window, asked.requests);
        if (!refused.isEmpty()) {
            UsageError(parser, program, refused);
            QCoreApplication::exit(kExitUsage);
            return;
        }
        window.updates()->setAutomaticCheck(!unattended);
        window.show();
        ui::ReaderInstance::apply(window, asked.requests);
        // Later starts' requests come to this window from now on, until the run after an update
        // takes them over.
        instance.setWindow(&window);
        QObject::connect(window.updates(), &ui::UpdateScheduler::restarting, &instance,
                         &ui::ReaderInstance::stopListening);
        if (parser.isSet(printPdf)) {
            // Printed once every tab has shown its page.
            const QString path = parser.value(printPdf);
            QObject::connect(&window, &ui::MainWindow::printFinished, &window,
                             [&window, path](bool ok) {
                                 StandardError() << (ok ? "Printed to " : "Could not print to ")
                                                 << path << Qt::endl;
                                 window.close();
                                 QCoreApplication::exit(ok ? 0 : 1);
                             });
            QObject::connect(&window, &ui::MainWindow::pageShown, &window, [&window, path] {
                static bool started = false;
                if (!window.isBusy() && !std::exchange(started, true))
                    window.printActivePageToPdf(path);
            });
        } else if (parser.isSet(screenshot)) {
            // The picture is taken once every tab has shown its page (and the compositor has
            // had a moment to paint them).
            const QString path = parser.value(screenshot);
            auto take = [&window, path] {
                static bool taken = false;
                if (std::exchange(taken, true))
                    return;
                const bool ok = window.grab().save(path);
                StandardError() << (ok ? "Screenshot written to " : "Could not write ") << path
                                << Qt::endl;
                window.close();
                QCoreApplication::exit(ok ? 0 : 1);
            };
            QObject::connect(&window, &ui::MainWindow::pageShown, &window, [&window, take] {
                if (!window.isBusy())
                    QTimer::singleShot(1000, &window, take);
            });
        }
    };
    const auto startReader = [&](const QString &folder) {
        // Checked before anything reads it: a settings file that would take long to read, or
        // be rewritten into unusable keys, is set aside whole.
        const QString storeProblem = SetAsideUnreadableStore(
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QStringLiteral("/%1/%2.conf")
                .arg(QCoreApplication::organizationName(), QCoreApplication::applicationName()));
        if (!storeProblem.isEmpty())
            messages.showMessage(QStringLiteral("Kestrix"), storeProblem, MessageIcon::Warning,
                                 MessageButtons::Ok);
        reader = std::make_unique<Reader>(folder, messages);
        if (size)
            reader->window.setSizeForThisRun(*size);
        reader->splash->show();
        QTimer::singleShot(0, &reader->window, loadReader);
    };

    QString folder = parser.value(dataFolder);
    if (folder.isEmpty())
        folder = qEnvironmentVariable("KESTRIX_DATA_FOLDER");
    // The installation's data: <prefix>/share/kestrix beside an installed program, the
    // program's own folder in the build tree. Unless a folder is given, it moves into the
    // user's folder (~/.local/share/Kestrix), where an ordinary user can write; the reader
    // starts once the copy has ended, the notice painting its progress meanwhile.
    ui::MaintenanceWindow notice;
    ui::DataRelocation relocation(notice);
    if (folder.isEmpty()) {
        const QDir programDir(QCoreApplication::applicationDirPath());
        const QString shared = programDir.absoluteFilePath(QStringLiteral("../share/kestrix"));
        const QString installed =
            programDir.dirName() == QLatin1String("bin") && QFileInfo(shared).isDir()
                ? QDir::cleanPath(shared)
                : programDir.absolutePath();
        QObject::connect(&relocation, &ui::DataRelocation::finished, &relocation,
                         [&notice, &startReader](const RelocationResult &moved) {
                             notice.close();
                             if (!moved.error.isEmpty())
                                 StandardError()
                                     << "Kestrix: the data stays in " << moved.dataFolder << ": "
                                     << moved.error << Qt::endl;
                             startReader(moved.dataFolder);
                         });
        // A run of its own may start beside the user's reader, which has the user's data open:
        // a newer installed data set then waits for a start without it.
        relocation.start(installed,
                         QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                         runOfItsOwn && instance.isReaderRunning() ? InstalledUpgrade::Postpone
                                                                   : InstalledUpgrade::Apply);
    } else {
        QTimer::singleShot(0, &relocation, [&startReader, folder] { startReader(folder); });
    }
    return app.exec();
}
