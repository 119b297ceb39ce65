/*
 * Tests the update scheduler and its window end to end, then the reader window that runs after an
 * update. Each test builds a sample data folder, writes a signed update package into a temporary
 * folder, serves it from a local UpdateServer, and points an UpdateScheduler at it with
 * setServiceUrl and setTrustedKeys, or through environment variables read while the scheduler or
 * main window is constructed. Launcher and end-run callbacks replace the real restart, so a test
 * can inspect the arguments and stay in its process. Outcomes are read from the window's
 * checkFinished and captionShown signals, the messages a RecordingInterface collected, and the
 * last-check record in the QSettings store.
 */
#include "app/session.h"
#include "main_window.h"
#include "options/reader_settings.h"
#include "options/settings_store.h"
#include "options_pane.h"
#include "search/citations.h"
#include "single_instance.h"
#include "store/content_database.h"
#include "update_scheduler.h"
#include "update_window.h"
#include "updates/aim_import.h"
#include "updates/update_import.h"
#include "updates/update_schedule.h"
#include "window_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

using namespace kestrix;
using namespace kestrix::test;

namespace {

// Every package is stamped with it; after an import GetDataVersion returns it, and the restarted
// reader's notice shows it as "15 Mar 2021".
const QString kStamp = QStringLiteral("03/15/2021 10:00:00");

// An AIM of four chapters whose fourth holds paragraphs 4-1-1 to 4-1-20 (paragraphs are
// numbered by their place); renumbered, the third chapter has a paragraph more, so that every
// paragraph after it gets another row.
QString aimWithTransponders(bool renumbered, const QString &text)
{
    // The sample AIM text comes first; chapters three and four are then appended as the same
    // tagged markup, ending with the paragraph that carries text.
    QString aim = SampleText("aim.txt") +
                  "<CHAPTER><NAME>Airspace</NAME><SECTIONS><SECTION><NAME>General</NAME>"
                  "<SUBSECTION><TITLE>3-1-1. General</TITLE><p>Text.</p></SUBSECTION>";
    // This extra subsection keeps the citation "AIM 4-1-20" but shifts the rows after it, so the
    // tabs test sees a different key for the same paragraph after the update.
    if (renumbered)
        aim += "<SUBSECTION><TITLE>3-1-2. New</TITLE><p>New.</p></SUBSECTION>";
    aim += "</SECTION></SECTIONS></CHAPTER>\n<CHAPTER><NAME>Air Traffic Control</NAME><SECTIONS>"
           "<SECTION><NAME>Services</NAME>";
    // Runs for i = 1 to 19, so 4-1-1 to 4-1-19 are fillers and the subsection appended below is
    // the twentieth.
    for (int i = 1; i < 20; ++i)
        aim += QStringLiteral("<SUBSECTION><TITLE>4-1-%1. Service</TITLE><p>Text.</p>"
                              "</SUBSECTION>")
                   .arg(i);
    return aim + "<SUBSECTION><TITLE>4-1-20. Transponder and ADS-B Out Operation</TITLE><p>" +
           text + "</p></SUBSECTION></SECTION></SECTIONS></CHAPTER>\n";
}

// The key is the last path segment of the view's address, e.g. "kestrix:/node/UPDCHANGES" gives
// "UPDCHANGES" and "kestrix:/home" gives "home".
QString keyOfPage(QWebEngineView *view)
{
    return view->url().path().section('/', -1);
}

// The sample data folder open in a session, a package stamped stamp on a running update
// server, and a scheduler that trusts the test key and opens its window over a shown owner.
struct SchedulerBench
{
    // Members are built in declaration order, which this list follows: packages exists before
    // packed writes into it, session before opened and settings, and owner and settings before
    // scheduler. Reordering the fields would break that.
    SchedulerBench(const QString &stamp, const QStringList &serverOptions)
        : packed(WriteUpdatePackage(packages.path(), "kestrix", stamp, SmallFarDocument(),
                                    SmallAimDocument(), SmallPcgDocument())),
          server(packages.path(), serverOptions), session(data.path()),
          opened(session.openContentDatabase()),
          store(data.path() + "/user.ini", QSettings::IniFormat),
          settings(session.dataFile("Settings.ini"), store),
          scheduler(session, messages, {"kestrix"}, &owner, settings)
    {
        owner.show();
        // The service address and trusted key must be in place before any checkNow or
        // applyMonthlyRule call. The run's arguments hold only "kestrix", with no "RESTARTED"
        // mark.
        scheduler.setServiceUrl(server.url());
        scheduler.setTrustedKeys({TestPublicKey()});
    }
    // Tests QVERIFY this first, so a failed folder, package, server or database stops the row
    // before any check starts.
    bool isReady() const { return data.isValid() && packed && server.isRunning() && opened; }

    SampleDataFolder data;
    QTemporaryDir packages;
    // Result of WriteUpdatePackage; false when no package was written.
    bool packed;
    UpdateServer server;
    RecordingInterface messages;
    Session session;
    // Result of openContentDatabase on the sample folder.
    bool opened;
    QSettings store;
    ReaderSettings settings;
    QWidget owner;
    // Declared last, so it is constructed after everything it refers to and destroyed first.
    ui::UpdateScheduler scheduler;
};

} // namespace

// Each slot builds its own data folder, server and scheduler, so rows share no state beyond the
// process environment.
class TestUpdateWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void updateShowsProgressRestartsAndThenFindsNothingNew();
    void cancelKeepsTheData_data();
    void cancelKeepsTheData();
    void refusalShowsItsReasonAndLeavesTheContentFile_data();
    void refusalShowsItsReasonAndLeavesTheContentFile();
    void aServiceOfOnesOwnMayNameItsKey_data();
    void aServiceOfOnesOwnMayNameItsKey();
    void monthlyRuleAtFirstActivation_data();
    void monthlyRuleAtFirstActivation();
    void readerChecksAtItsFirstActivation_data();
    void readerChecksAtItsFirstActivation();
    void monthlyCheckIsQuietWhenOffline();
    void automaticCheckFailureArrivesAsItsKind_data();
    void automaticCheckFailureArrivesAsItsKind();
    void tabsKeepTheirPagesAcrossRunsAndUpdates();
    void aSectionPageOpensItsTextsBeforeEachUpdate();
};

void TestUpdateWindow::initTestCase()
{
    // Redirects Qt's writable standard locations to its test locations, keeping the user's own
    // folders out of every test.
    QStandardPaths::setTestModeEnabled(true);
}

void TestUpdateWindow::updateShowsProgressRestartsAndThenFindsNothingNew()
{
    SampleDataFolder data;
    QVERIFY(data.isValid());
    QTemporaryDir packages;
    // A package of some size, served in paced pieces so that the caption has several steps.
    QByteArray noise(64 << 10, Qt::Uninitialized);
    // 64 << 10 is 65536 random bytes; hex-encoded below they become a 131072-character blob
    // literal, large enough that the paced download reports several steps.
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char(QRandomGenerator::global()->bounded(256));
    const QString figure =
        QStringLiteral("INSERT INTO IMAGES (FILENAME, DATA) VALUES ('big.png', x'%1');")
            .arg(QString::fromLatin1(noise.toHex()));
    // Only the FAR document and the extra SQL go into this package; the AIM and PCG texts are left
    // empty.
    QVERIFY(WriteUpdatePackage(packages.path(), "kestrix", kStamp, SmallFarDocument(), QString(),
                               QString(), figure));
    UpdateServer server(packages.path(), {"--pace", "5"});
    QVERIFY(server.isRunning());

    RecordingInterface messages;
    // Yes answers the one question the check asks; the test later expects exactly one recorded
    // message.
    messages.answer = MessageAnswer::Yes;
    Session session(data.path());
    QVERIFY(session.openContentDatabase());
    QSettings store(data.path() + "/user.ini", QSettings::IniFormat);
    QWidget owner;
    owner.show();
    ReaderSettings settings(session.dataFile("Settings.ini"), store);
    // These arguments decide the restart: the first one is replaced by the program path and
    // "RESTARTED" is appended, as compared below.
    ui::UpdateScheduler scheduler(session, messages, {"kestrix", "--data-folder", data.path()},
                                  &owner, settings);
    scheduler.setServiceUrl(server.url());
    scheduler.setTrustedKeys({TestPublicKey()});
    // This run listens for later starts, as the reader does: the run after the update must find
    // the socket free when it starts.
    QTemporaryDir runtime;
    ui::ReaderInstance instance(runtime.filePath("kestrix-reader"));
    QVERIFY(instance.listen());
    // The launcher below records whether the socket file still exists, and the test expects it
    // gone, so restarting must be emitted and handled before the launch.
    connect(&scheduler, &ui::UpdateScheduler::restarting, &instance,
            &ui::ReaderInstance::stopListening);
    QStringList launched;
    bool socketAtLaunch = true;
    bool ended = false;
    // No process is started: the lambda records program and arguments and returns true, which the
    // scheduler takes as a successful launch.
    scheduler.setLauncher([&](const QString &program, const QStringList &args) {
        launched << program << args;
        socketAtLaunch = QFileInfo::exists(runtime.filePath("kestrix-reader"));
        return true;
    });
    // Replaces the end of the run, which would otherwise end the test process.
    scheduler.setEndRun([&ended] { ended = true; });

    // The window exists as soon as checkNow returns; the spies attach afterwards and count on
    // progress captions and checkFinished arriving later through the event loop.
    scheduler.checkNow();
    ui::UpdateWindow *window = scheduler.window();
    QVERIFY(window);
    QCOMPARE(window->objectName(), QStringLiteral("frmUpdates"));
    QSignalSpy captions(window, &ui::UpdateWindow::captionShown);
    QSignalSpy finished(window, &ui::UpdateWindow::checkFinished);
    QVERIFY(window->isVisible());
    // Spins the event loop for up to 30 seconds until the first result arrives.
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.at(0).at(0).value<UpdateResult>(), UpdateResult::Updated);
    QVERIFY2(messages.messages.size() == 1, "only the question");

    // The caption moved through the download to its end, then on to the import.
    const QRegularExpression progress(
        QStringLiteral(R"(^(\d+)%     \d+\.\d\d / \d+\.\d\d (Kb|Mb)$)"));
    QList<int> percents;
    // Only captions like "42%     12.34 / 64.00 Kb" match; the import caption and others are
    // skipped, leaving the percent figures in order.
    for (const QList<QVariant> &signal : captions) {
        const QRegularExpressionMatch match = progress.match(signal.at(0).toString());
        if (match.hasMatch())
            percents << match.captured(1).toInt();
    }
    // At least two figures, never falling, the last 100 and the first below it: a single jump to
    // 100 would fail.
    QVERIFY2(percents.size() >= 2, qPrintable(QString::number(percents.size())));
    QVERIFY(std::is_sorted(percents.begin(), percents.end()));
    QCOMPARE(percents.last(), 100);
    QVERIFY(percents.first() < 100);

    // The new data is in, the check is recorded and a new run was started with the mark.
    QCOMPARE(GetDataVersion(session.database()), kStamp);
    // The last-check record no longer begins with "2008", so it changed during this run.
    QVERIFY(!ReadLastUpdateCheck(store).startsWith("2008"));
    // The restart carries the same data folder plus the "RESTARTED" mark that the next run uses to
    // skip its monthly check.
    QCOMPARE(launched, (QStringList{QCoreApplication::applicationFilePath(), "--data-folder",
                                    data.path(), "RESTARTED"}));
    QVERIFY(ended);
    // False here means the listening socket was already removed when the new run was launched.
    QVERIFY(!socketAtLaunch);

    // "Check for updates now" once more: nothing newer, and Continue closes the window.
    scheduler.checkNow();
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.at(1).at(0).value<UpdateResult>(), UpdateResult::UpToDate);
    QVERIFY(window->caption()->text().startsWith("Good news!"));
    QTRY_VERIFY(window->continueButton()->isVisible());
    QVERIFY(!window->cancelButton()->isVisible());
    // The pointer moves onto Continue first, and the click waits until the button reports itself
    // rolled.
    QTest::mouseMove(window->continueButton());
    QTRY_VERIFY(window->continueButton()->isRolled());
    QTest::mouseClick(window->continueButton(), Qt::LeftButton);
    QTRY_VERIFY(!window->isVisible());
    // Still four entries: an up-to-date check launches nothing.
    QCOMPARE(launched.size(), 4);

    // The restarted reader: its home page leads to what the update changed.
    session.closeContentDatabase();
    RecordingInterface restartedMessages;
    Session restarted(data.path());
    ui::MainWindow reader(restarted, store, restartedMessages);
    QSignalSpy shown(&reader, &ui::MainWindow::pageShown);
    QVERIFY(reader.load(nullptr));
    reader.show();
    // One pageShown per tab, so every tab has loaded before the home page is used.
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), ui::MainWindow::kTabCount, 15000);
    QVERIFY(reader.findNodeByKey("UPDCHANGES"));
    // Clicks the home page's link whose target is the "~UPDCHANGES" key; the view must move to
    // that node's address.
    RunScript(reader.viewer(0), "document.querySelector(\"a[href='~UPDCHANGES']\").click()");
    QTRY_VERIFY_WITH_TIMEOUT(reader.viewer(0)->url() == QUrl("kestrix:/node/UPDCHANGES") &&
                                 PageText(reader.viewer(0)).contains("§ 91.3"),
                             15000);
    const QString page = PageText(reader.viewer(0));
    QVERIFY2(page.contains("Data version " + kStamp), qPrintable(page));
    // The sample's section 91.3 got the update's text; its other sections are gone.
    QVERIFY(page.contains("§ 91.3 Responsibility. — changed"));
    // Sections missing from the update's FAR document are listed as removed.
    QVERIFY(page.contains("removed"));
    QVERIFY(restartedMessages.messages.isEmpty());
}

void TestUpdateWindow::cancelKeepsTheData_data()
{
    QTest::addColumn<QStringList>("serverOptions");
    QTest::addColumn<QString>("cancelAt");
    // The download sends a little and then nothing for a minute: only Cancel ends it in time.
    QTest::newRow("during the download") << QStringList{"--fault", "stall"} << "%     ";
    // The cancel trigger is a substring of the caption: "%     " matches progress captions,
    // "Importing data ..." the import caption.
    QTest::newRow("during the import") << QStringList() << "Importing data ...";
}

void TestUpdateWindow::cancelKeepsTheData()
{
    QFETCH(QStringList, serverOptions);
    QFETCH(QString, cancelAt);
    SchedulerBench bench(kStamp, serverOptions);
    QVERIFY(bench.isReady());
    bench.messages.answer = MessageAnswer::Yes;
    Session &session = bench.session;
    ui::UpdateScheduler &scheduler = bench.scheduler;
    const QString before = GetDataVersion(session.database());
    // Counted before the check, so the cancelled import can be shown to leave the row count
    // unchanged.
    const qint64 sections = QueryInt(session.database(), "SELECT count(*) FROM [Section]");
    bool launched = false;
    // The assignment yields true, so the launch both reports success and is recorded.
    scheduler.setLauncher(
        [&launched](const QString &, const QStringList &) { return launched = true; });
    scheduler.checkNow();
    ui::UpdateWindow *window = scheduler.window();
    QSignalSpy finished(window, &ui::UpdateWindow::checkFinished);
    // The click comes while the caption is shown, as a person's would.
    bool clicked = false;
    // The window is the connection's context, and clicked makes the handler press Cancel only once
    // even if more matching captions follow.
    connect(window, &ui::UpdateWindow::captionShown, window, [&](const QString &caption) {
        if (clicked || !caption.contains(cancelAt))
            return;
        clicked = true;
        QVERIFY(window->cancelButton()->isVisible());
        QVERIFY(window->progressBar()->isVisible());
        QTest::mouseClick(window->cancelButton(), Qt::LeftButton);
    });
    // Ten seconds is well under the stalled server's silence, so finishing in time needs the
    // cancel.
    QVERIFY(finished.wait(10000));
    QVERIFY(clicked);
    QCOMPARE(finished.at(0).at(0).value<UpdateResult>(), UpdateResult::Cancelled);
    QVERIFY(!window->isVisible());
    QVERIFY(!launched);
    QCOMPARE(GetDataVersion(session.database()), before);
    QCOMPARE(QueryInt(session.database(), "SELECT count(*) FROM [Section]"), sections);
    // A cancelled check counts as a check.
    QVERIFY(!ReadLastUpdateCheck(bench.store).startsWith("2008"));
    // No file or folder whose name starts with "Updates" is left in the data folder.
    QCOMPARE(QDir(bench.data.path()).entryList({"Updates*"}), QStringList());
}

void TestUpdateWindow::refusalShowsItsReasonAndLeavesTheContentFile_data()
{
    QTest::addColumn<int>("signing");
    QTest::addColumn<QStringList>("serverOptions");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("leaves");
    // The signing kind travels as an int column and is cast back to Signing when the package is
    // written.
    QTest::newRow("unsigned") << int(Signing::Unsigned) << QStringList()
                              << "the package is not signed" << false;
    QTest::newRow("foreign key") << int(Signing::ForeignKey) << QStringList()
                                 << "a key this program does not trust" << false;
    // Yes to the newer program: the reader leaves through its normal path, nothing installed.
    QTest::newRow("newer program")
        << int(Signing::TestKey) << QStringList{"--program-version", "7.40"} << QString() << true;
}

void TestUpdateWindow::refusalShowsItsReasonAndLeavesTheContentFile()
{
    QFETCH(int, signing);
    QFETCH(QStringList, serverOptions);
    QFETCH(QString, reason);
    QFETCH(bool, leaves);
    SampleDataFolder data;
    QVERIFY(data.isValid());
    QTemporaryDir packages;
    QVERIFY(WriteUpdatePackage(packages.path(), "kestrix", kStamp, SmallFarDocument(),
                               SmallAimDocument(), SmallPcgDocument(), QString(),
                               Signing(signing)));
    UpdateServer server(packages.path(), serverOptions);
    QVERIFY(server.isRunning());
    RecordingInterface messages;
    messages.answer = MessageAnswer::Yes;
    {
        Session session(data.path());
        QVERIFY(session.openContentDatabase());
        // Bytes of the content file before the check; the same bytes must remain whether the
        // package is refused or the reader leaves.
        const QByteArray file = FileBytes(data.path() + "/kestrix.dat");
        QSettings store(data.path() + "/user.ini", QSettings::IniFormat);
        QWidget owner;
        owner.show();
        ReaderSettings settings(session.dataFile("Settings.ini"), store);
        ui::UpdateScheduler scheduler(session, messages, {"kestrix"}, &owner, settings);
        scheduler.setServiceUrl(server.url());
        scheduler.setTrustedKeys({TestPublicKey()});
        bool launched = false;
        bool ended = false;
        scheduler.setLauncher(
            [&launched](const QString &, const QStringList &) { return launched = true; });
        scheduler.setEndRun([&ended] { ended = true; });
        scheduler.checkNow();
        QSignalSpy finished(scheduler.window(), &ui::UpdateWindow::checkFinished);
        QVERIFY(finished.wait(10000));
        QVERIFY(!launched);
        // Only the newer-program row ends the run; refusals keep the reader running.
        QCOMPARE(ended, leaves);
        QVERIFY(!messages.messages.isEmpty());
        if (leaves) {
            QCOMPARE(finished.at(0).at(0).value<UpdateResult>(), UpdateResult::LeaveForNewVersion);
            QCOMPARE(messages.messages.last().title, QStringLiteral("New program version"));
        } else {
            QCOMPARE(finished.at(0).at(0).value<UpdateResult>(), UpdateResult::Failed);
            const Notice shown = messages.messages.last();
            QCOMPARE(shown.title, QStringLiteral("An error occured while updating..."));
            // A refusal is no fault of the connection, and says so.
            QVERIFY2(shown.text.startsWith("The update was refused") &&
                         !shown.text.contains("Internet") && shown.text.contains(reason),
                     qPrintable(shown.text));
        }
        QCOMPARE(FileBytes(data.path() + "/kestrix.dat"), file);
    }
}

void TestUpdateWindow::aServiceOfOnesOwnMayNameItsKey_data()
{
    QTest::addColumn<bool>("keyNamed");
    QTest::newRow("key named") << true;
    QTest::newRow("no key named") << false;
}

void TestUpdateWindow::aServiceOfOnesOwnMayNameItsKey()
{
    QFETCH(bool, keyNamed);
    SampleDataFolder data;
    QVERIFY(data.isValid());
    QTemporaryDir packages;
    QVERIFY(WriteUpdatePackage(packages.path(), "kestrix", kStamp, SmallFarDocument(),
                               SmallAimDocument(), SmallPcgDocument()));
    UpdateServer server(packages.path());
    QVERIFY(server.isRunning());
    // Both variables are set only around the scheduler's constructor and unset right after, and no
    // setServiceUrl or setTrustedKeys call follows, so address and key come from the environment
    // alone. Without the key file the package's signer is not trusted and the check fails.
    qputenv("KESTRIX_UPDATE_SERVER", server.url().toEncoded());
    if (keyNamed)
        qputenv("KESTRIX_TRUSTED_KEY", QFile::encodeName(TestKeyPrefix() + ".pub"));
    RecordingInterface messages;
    messages.answer = MessageAnswer::Yes;
    Session session(data.path());
    QVERIFY(session.openContentDatabase());
    QSettings store(data.path() + "/user.ini", QSettings::IniFormat);
    QWidget owner;
    owner.show();
    ReaderSettings settings(session.dataFile("Settings.ini"), store);
    ui::UpdateScheduler scheduler(session, messages, {"kestrix"}, &owner, settings);
    qunsetenv("KESTRIX_UPDATE_SERVER");
    qunsetenv("KESTRIX_TRUSTED_KEY");
    scheduler.setLauncher([](const QString &, const QStringList &) { return true; });
    scheduler.setEndRun([] {});
    scheduler.checkNow();
    QSignalSpy finished(scheduler.window(), &ui::UpdateWindow::checkFinished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.at(0).at(0).value<UpdateResult>(),
             keyNamed ? UpdateResult::Updated : UpdateResult::Failed);
}

void TestUpdateWindow::monthlyRuleAtFirstActivation_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("opens");
    // A check stored three days before now, in the store's own format, is too recent for the
    // monthly rule.
    const QString recent = FormatLastUpdateCheck(QDateTime::currentDateTime().addDays(-3));
    QTest::newRow("never checked") << QString() << QString() << true;
    QTest::newRow("checked three days ago") << QString() << recent << false;
    // Only the exact mark "RESTARTED" skips the check; the next row shows the lowercase form does
    // not.
    QTest::newRow("after a restart") << "RESTARTED" << QString() << false;
    QTest::newRow("another letter case") << "restarted" << QString() << true;
}

void TestUpdateWindow::monthlyRuleAtFirstActivation()
{
    QFETCH(QString, argument);
    QFETCH(QString, stored);
    QFETCH(bool, opens);
    SampleDataFolder data;
    QVERIFY(data.isValid());
    QTemporaryDir packages;
    UpdateServer server(packages.path());
    QVERIFY(server.isRunning());
    RecordingInterface messages;
    Session session(data.path());
    QVERIFY(session.openContentDatabase());
    QSettings store(data.path() + "/user.ini", QSettings::IniFormat);
    // Rows with an empty value write nothing, leaving no record, which counts as never checked.
    if (!stored.isEmpty())
        store.setValue("TARVO/UPDATES/LastUpdateCheck", stored);
    QWidget owner;
    QStringList arguments{"kestrix"};
    if (!argument.isEmpty())
        arguments << argument;
    ReaderSettings settings(session.dataFile("Settings.ini"), store);
    ui::UpdateScheduler scheduler(session, messages, arguments, &owner, settings);
    scheduler.setServiceUrl(server.url());
    scheduler.setTrustedKeys({TestPublicKey()});
    // Off until the reader turns it on.
    QVERIFY(!scheduler.applyMonthlyRule());
    // The call made while the check was off did not use up the run's one chance: with it on, the
    // next call still decides by the stored date and argument.
    scheduler.setAutomaticCheck(true);
    QCOMPARE(scheduler.applyMonthlyRule(), opens);
    // At most once per run.
    QVERIFY(!scheduler.applyMonthlyRule());
    if (opens) {
        // The package folder is empty, so the check opened here finds nothing newer.
        QSignalSpy finished(scheduler.window(), &ui::UpdateWindow::checkFinished);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).value<UpdateResult>(), UpdateResult::UpToDate);
    }
}

// Defines main, which creates the application and runs the private slots in their declared order.
QTEST_MAIN(TestUpdateWindow)
void TestUpdateWindow::readerChecksAtItsFirstActivation_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("opens");
    // An empty value writes no Settings.ini, leaving the monthly check at its default.
    QTest::newRow("monthly check on") << QByteArray() << true;
    // The off setting is written as an INI section with CR LF line ends.
    QTest::newRow("monthly check off")
        << QByteArray("[Options]\r\nMonthlyUpdateCheck=No\r\n") << false;
}

void TestUpdateWindow::readerChecksAtItsFirstActivation()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, opens);
    SampleDataFolder data;
    QVERIFY(data.isValid());
    if (!settings.isEmpty())
        QVERIFY(WriteFile(data.path() + "/Settings.ini", settings));
    QTemporaryDir packages;
    UpdateServer server(packages.path());
    QVERIFY(server.isRunning());
    // The main window builds its scheduler in its constructor, which is where this address must be
    // seen; it is unset right after.
    qputenv("KESTRIX_UPDATE_SERVER", server.url().toString().toUtf8());
    RecordingInterface messages;
    Session session(data.path());
    TemporaryStore store; // no check recorded yet
    ui::MainWindow reader(session, store, messages);
    qunsetenv("KESTRIX_UPDATE_SERVER");
    // Turned on before OpenWindow because the check starts at the window's first activation.
    reader.updates()->setAutomaticCheck(true);
    QVERIFY(OpenWindow(reader));
    if (!opens) {
        QVERIFY(!reader.updates()->window());
        return;
    }
    // The window opened at the first activation finds nothing new, records the check and
    // offers Continue.
    ui::UpdateWindow *window = reader.updates()->window();
    QVERIFY(window && window->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(window->continueButton()->isVisible(), 30000);
    QVERIFY(!ReadLastUpdateCheck(store).startsWith("2008"));
    QVERIFY(messages.messages.isEmpty());
}

void TestUpdateWindow::monthlyCheckIsQuietWhenOffline()
{
    SampleDataFolder data;
    QVERIFY(data.isValid());
    // A port nobody listens on: the check cannot connect.
    quint16 closedPort = 0;
    {
        // Listening on any free local port and closing the probe at the end of the block leaves a
        // port number that nothing answers on.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    const QString nowhere = QStringLiteral("http://127.0.0.1:%1/").arg(closedPort);
    TemporaryStore store; // no check recorded yet
    // Read before any check so later reads can show the failed attempts recorded nothing.
    const QString never = ReadLastUpdateCheck(store);
    {
        qputenv("KESTRIX_UPDATE_SERVER", nowhere.toUtf8());
        RecordingInterface messages;
        Session session(data.path());
        ui::MainWindow reader(session, store, messages);
        qunsetenv("KESTRIX_UPDATE_SERVER");
        reader.updates()->setAutomaticCheck(true);
        QVERIFY(OpenWindow(reader));
        // No box stops the reader: a line says what happened, and the check is not recorded.
        QTRY_VERIFY_WITH_TIMEOUT(reader.updateLine()->isVisible(), 30000);
        // The line text is checked by its start, so any detail after this sentence may vary.
        QVERIFY(reader.updateLine()->text().startsWith(
            "Could not check for updates: no connection. Kestrix will try again at the next "
            "start."));
        QVERIFY(reader.updateLine()->text().contains(">Try now</a>"));
        QVERIFY(!reader.updates()->window()->isVisible());
        QVERIFY(messages.messages.isEmpty());
        QCOMPARE(ReadLastUpdateCheck(store), never);

        // "Try now" is a check asked for: it says what went wrong as a check of one's own does.
        emit reader.updateLine()->linkActivated(QStringLiteral("try"));
        // Emitting the link with "try" hides the line at once; the failure of this asked-for check
        // comes as one message.
        QVERIFY(!reader.updateLine()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(messages.messages.size(), 1, 30000);
        QCOMPARE(ReadLastUpdateCheck(store), never);
        // Shut down inside the block so the second reader below starts on the same folder and
        // store alone.
        reader.shutdown();
    }
    // The next start checks again, without a month's wait, and with the service up it runs.
    QTemporaryDir packages;
    // The store still has no record from the failed attempts, so the monthly rule fires again at
    // this start.
    UpdateServer server(packages.path());
    QVERIFY(server.isRunning());
    qputenv("KESTRIX_UPDATE_SERVER", server.url().toString().toUtf8());
    RecordingInterface messages;
    Session session(data.path());
    ui::MainWindow reader(session, store, messages);
    qunsetenv("KESTRIX_UPDATE_SERVER");
    reader.updates()->setAutomaticCheck(true);
    QVERIFY(OpenWindow(reader));
    ui::UpdateWindow *window = reader.updates()->window();
    QVERIFY(window && window->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(window->continueButton()->isVisible(), 30000);
    QVERIFY(ReadLastUpdateCheck(store) != never);
    QVERIFY(!reader.updateLine()->isVisible());
    QVERIFY(messages.messages.isEmpty());
}

void TestUpdateWindow::automaticCheckFailureArrivesAsItsKind_data()
{
    QTest::addColumn<QStringList>("serverOptions");
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<UpdateFailure>("failure");
    QTest::newRow("error page") << QStringList{"--fault", "error-page"} << kStamp
                                << UpdateFailure::UnusableAnswer;
    QTest::newRow("not a plain file name")
        << QStringList{"--fault", "bad-name"} << kStamp << UpdateFailure::UnusableAnswer;
    // A stamp that would freeze the content is refused before anything is asked.
    QTest::newRow("stamp in the future")
        << QStringList() << QStringLiteral("12/31/9999 00:00:00") << UpdateFailure::Refused;
    QTest::newRow("broken off") << QStringList{"--fault", "reset"} << kStamp
                                << UpdateFailure::NoConnection;
}

void TestUpdateWindow::automaticCheckFailureArrivesAsItsKind()
{
    QFETCH(QStringList, serverOptions);
    QFETCH(QString, stamp);
    QFETCH(UpdateFailure, failure);
    SchedulerBench bench(stamp, serverOptions);
    QVERIFY(bench.isReady());
    ui::UpdateScheduler &scheduler = bench.scheduler;
    // A short stall limit keeps a server that stops answering from holding a row near its
    // 30-second wait.
    scheduler.setStallTimeout(1500);
    scheduler.setAutomaticCheck(true);
    QSignalSpy failed(&scheduler, &ui::UpdateScheduler::automaticCheckFailed);
    // Must start a check at once; the failure is then reported through automaticCheckFailed, not a
    // message box.
    QVERIFY(scheduler.applyMonthlyRule());
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
    QCOMPARE(failed.at(0).at(0).value<UpdateFailure>(), failure);
    // Told in the main window's line, not in a box; the window is gone.
    QVERIFY(bench.messages.messages.isEmpty());
    QVERIFY(!scheduler.window()->isVisible());
}

#include "tst_update_window.moc"

// Each tab opens again on the page it showed, by citation: at the next start unless switched
// off, and always in the run after an update, which renumbered the rows of both pages and says
// once what it brought.
void TestUpdateWindow::tabsKeepTheirPagesAcrossRunsAndUpdates()
{
    SampleDataFolder data;
    QVERIFY(data.isValid());
    {
        // The database is opened and closed here, before any session, so the reader later sees
        // this AIM import.
        Database db;
        QVERIFY(db.open(data.path() + "/kestrix.dat"));
        RecordingInterface notices;
        QVERIFY(ImportAIM(aimWithTransponders(false, "Squawk 1200."), db, notices));
    }
    TemporaryStore store;
    // value(0) gives a default entry, and so an empty key, when the citation resolves to nothing.
    const auto keyOf = [](Session &session, const QString &citation) {
        return ResolveCitations(session.database(), citation).value(0).key;
    };
    // True only if a page was shown within 15 seconds and that tab's address ends with the key
    // asked for.
    const auto openIn = [](ui::MainWindow &reader, int tab, const QString &key) {
        reader.tabs()->setCurrentIndex(tab);
        QSignalSpy shown(&reader, &ui::MainWindow::pageShown);
        reader.openNode(reader.findNodeByKey(key));
        return shown.wait(15000) && keyOfPage(reader.viewer(tab)) == key;
    };
    QString section;
    QString paragraph;
    {
        RecordingInterface messages;
        Session session(data.path());
        ui::MainWindow reader(session, store, messages, nullptr, {"kestrix"});
        QVERIFY(OpenWindow(reader));
        section = keyOf(session, "§ 91.103");
        paragraph = keyOf(session, "AIM 4-1-20");
        QVERIFY(!section.isEmpty() && !paragraph.isEmpty());
        // Tab 3 gets the paragraph and tab 0 the section; the last page is opened in tab 0, yet
        // the switch below makes tab 3 the one kept on show.
        QVERIFY(openIn(reader, 3, paragraph));
        QVERIFY(openIn(reader, 0, section));
        // Switching tabs alone is kept too.
        reader.tabs()->setCurrentIndex(3);
    }
    {
        // The next start: the same pages, the same tab on show.
        RecordingInterface messages;
        Session session(data.path());
        ui::MainWindow reader(session, store, messages, nullptr, {"kestrix"});
        QVERIFY(OpenWindow(reader));
        QCOMPARE(keyOfPage(reader.viewer(0)), section);
        QCOMPARE(keyOfPage(reader.viewer(3)), paragraph);
        // Tab 1 was never touched and reopens on the home page.
        QCOMPARE(reader.viewer(1)->url(), QUrl("kestrix:/home"));
        QCOMPARE(reader.activeTab(), 3);
        QCOMPARE(SelectedKey(reader), paragraph);
        QVERIFY(!reader.updateLine()->isVisible());
        QVERIFY(reader.optionsPane()->reopenTabsBox()->isChecked());

        // Switched off: the next start is on the home pages; an update restores them anyway.
        reader.optionsPane()->reopenTabsBox()->click();
        // The click unchecks the box and stores "No"; "?" would come back if nothing were stored.
        QCOMPARE(GetAppSetting(store, SettingKeys::kReopenTabs, "?"), "No");

        QTemporaryDir packages;
        // A new section 91.101 is inserted before 91.103, shifting the rows of 91.103 and
        // everything after it.
        const QString far = SampleText("far.txt").replace(
            "<SECTION><NUMBER>91.103</NUMBER>",
            "<SECTION><NUMBER>91.101</NUMBER><TITLE>Applicability.</TITLE><BODY>New.</BODY>"
            "</SECTION><SECTION><NUMBER>91.103</NUMBER>");
        QVERIFY(far.contains("91.101"));
        // The AIM text is renumbered and changes 4-1-20's wording; the PCG text is empty.
        QVERIFY(WriteUpdatePackage(packages.path(), "kestrix", kStamp, far,
                                   aimWithTransponders(true, "Squawk 1200 or as assigned."),
                                   QString()));
        UpdateServer server(packages.path());
        QVERIFY(server.isRunning());
        messages.answer = MessageAnswer::Yes;
        ui::UpdateScheduler *updates = reader.updates();
        updates->setServiceUrl(server.url());
        updates->setTrustedKeys({TestPublicKey()});
        QStringList launched;
        updates->setLauncher([&launched](const QString &, const QStringList &args) {
            launched = args;
            return true;
        });
        // Ending the run shuts the reader down, saving its tabs before the restart is checked.
        updates->setEndRun([&reader] { reader.shutdown(); });
        updates->checkNow();
        // The update is done once the launcher has received arguments containing "RESTARTED".
        QTRY_VERIFY_WITH_TIMEOUT(launched.contains("RESTARTED"), 60000);
    }
    RecordingInterface messages;
    Session session(data.path());
    // The run after an update carries "RESTARTED", and its tabs come back although reopening was
    // switched off.
    ui::MainWindow reader(session, store, messages, nullptr, {"kestrix", "RESTARTED"});
    QVERIFY(OpenWindow(reader));
    // The keys differ after the update while the citations still lead to the same pages, so tabs
    // must be restored by citation, not key.
    QVERIFY(keyOf(session, "§ 91.103") != section);
    QVERIFY(keyOf(session, "AIM 4-1-20") != paragraph);
    QCOMPARE(keyOfPage(reader.viewer(0)), keyOf(session, "§ 91.103"));
    QCOMPARE(keyOfPage(reader.viewer(3)), keyOf(session, "AIM 4-1-20"));
    QVERIFY(PageText(reader.viewer(3)).contains("Squawk 1200 or as assigned."));
    QCOMPARE(reader.activeTab(), 3);
    QVERIFY(messages.messages.isEmpty());
    QLabel *notice = reader.updateLine();
    QVERIFY(notice->isVisible());
    // The date is kStamp "03/15/2021 10:00:00" shown as "15 Mar 2021".
    QVERIFY2(notice->text().startsWith("Updated to data of 15 Mar 2021: 1 section, "
                                       "2 AIM paragraphs, 0 terms changed"),
             qPrintable(notice->text()));
    QVERIFY(notice->text().contains(">Close</a>"));
    // "What changed" opens the update's page in the tab on show.
    QSignalSpy shown(&reader, &ui::MainWindow::pageShown);
    // The "changes" link opens the update's page in the tab on show, tab 3, and hides the notice.
    emit notice->linkActivated(QStringLiteral("changes"));
    QVERIFY(shown.wait(15000));
    QCOMPARE(reader.viewer(3)->url(), QUrl("kestrix:/node/UPDCHANGES"));
    QVERIFY(!notice->isVisible());
}

void TestUpdateWindow::aSectionPageOpensItsTextsBeforeEachUpdate()
{
    SampleDataFolder data;
    QVERIFY(data.isValid());
    {
        // Two updates, each changing a few words of § 91.103.
        Database db;
        QVERIFY(db.open(data.path() + "/kestrix.dat"));
        const QString far = SampleText("far.txt");
        const QString words = "become familiar with all available information";
        QVERIFY(far.contains(words));
        // Both updates are applied in order, so today's text is the second update's.
        const struct
        {
            const char *stamp;
            const char *words;
        } updates[] = {
            {"02/01/2030 00:00:00", "become familiar with every available piece of information"},
            {"03/01/2030 00:00:00", "know all available information"},
        };
        for (const auto &update : updates) {
            // The file is named after the stamp's month: "02/01/2030 00:00:00" gives
            // "update-02.db", the next one "update-03.db".
            const QString path = data.path() + "/update-" + QString(update.stamp).left(2) + ".db";
            QVERIFY(WriteUpdateDatabase(path, QString(far).replace(words, update.words), QString(),
                                        SampleText("pcg.txt")));
            RecordingInterface notices;
            UpdateProgress progress;
            // Each update database is imported with its stamp, recording the text it replaced.
            QCOMPARE(ImportUpdateDatabase(db, path, update.stamp, data.path() + "/AIMIMAGES",
                                          progress, notices),
                     ImportOutcome::Imported);
        }
    }
    RecordingInterface messages;
    Session session(data.path());
    TemporaryStore store;
    ui::MainWindow reader(session, store, messages, nullptr, {"kestrix"});
    QVERIFY(OpenWindow(reader));
    const QString section = ResolveCitations(session.database(), "§ 91.103").value(0).key;
    QVERIFY(OpenKey(reader, section));
    QWebEngineView *view = reader.viewer(reader.activeTab());
    // Both updates that changed the section are listed by date on its page.
    QVERIFY2(PageText(view).contains("Changed by the updates of 1 Feb 2030, 1 Mar 2030"),
             qPrintable(PageText(view)));
    // Each date, clicked on the page, opens the text before that update against today's.
    const struct
    {
        int link;
        QString removed;
        QString added;
    } links[] = {
        {0, "become familiar with", "know"},
        {1, "become familiar with every|piece of", "know all"},
    };
    // Link 0 compares the original text with today's "know all available information": "become
    // familiar with" is deleted and "know" inserted. Link 1 compares the first update's text:
    // "become familiar with every" and "piece of" are deleted, joined by '|', and "know all" is
    // inserted.
    for (const auto &link : links) {
        // The section is reopened for each link, since the previous click left the view on a
        // history page.
        QVERIFY(OpenKey(reader, section));
        QSignalSpy shown(&reader, &ui::MainWindow::pageShown);
        RunScript(view, QStringLiteral("document.querySelectorAll('.kx-history a')[%1].click()")
                            .arg(link.link));
        QVERIFY(shown.wait(15000));
        QTRY_VERIFY_WITH_TIMEOUT(view->url().path().startsWith("/node/UPDHIST"), 15000);
        // Joins the text of every element with this tag by '|', giving an empty string when there
        // are none.
        const auto marked = [view](const char *tag) {
            return RunScript(view, QStringLiteral("Array.from(document.querySelectorAll('%1'))"
                                                  ".map(e => e.textContent).join('|')")
                                       .arg(QLatin1String(tag)))
                .toString();
        };
        // Retried because the history page may render after pageShown fires.
        QTRY_COMPARE_WITH_TIMEOUT(marked("del"), link.removed, 15000);
        QCOMPARE(marked("ins"), link.added);
    }
    QVERIFY(messages.messages.isEmpty());
}
