#include "app/session.h"
#include "main_window.h"
#include "single_instance.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

using namespace kestrix;
using namespace kestrix::test;

// A reader window listening as the running reader, and the real program started again beside
// it: the later start hands its command line to the window and ends.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void aLaterStartOpensItsPageInTheRunningWindow_data();
    void aLaterStartOpensItsPageInTheRunningWindow();
    void aKestrixLinkOpenedByXdgOpenShowsInTheRunningWindow_data();
    void aKestrixLinkOpenedByXdgOpenShowsInTheRunningWindow();
    void aPageTheRunningWindowLacksIsAUsageErrorOfTheLaterStart();
    void aRunOfItsOwnDoesNotHandOff();
    void anUnknownKeyStopsARunOfItsOwnAsAUsageError();

private:
    // Starts the reader with these arguments against the window's socket and waits for it to
    // end, keeping the window's event loop running meanwhile.
    int startAgain(const QStringList &arguments, QByteArray *errors = nullptr);
    QWebEngineView *activeView() { return m_window->viewer(m_window->activeTab()); }
    // Runs xdg-open on the address as another program of a desktop session would, with only
    // the installation in prefix to find handlers in; its status, -1 when it did not end.
    int xdgOpen(const QString &prefix, const QString &address, const QString &display);

    SampleDataFolder m_data;
    RecordingInterface m_ui;
    std::unique_ptr<Session> m_session;
    TemporaryStore m_store;
    std::unique_ptr<ui::MainWindow> m_window;
    QTemporaryDir m_runtime;
    std::unique_ptr<ui::ReaderInstance> m_instance;
};

void TestSingleInstance::initTestCase()
{
    QVERIFY(m_data.isValid());
    QVERIFY(m_runtime.isValid());
    m_session = std::make_unique<Session>(m_data.path());
    m_window = std::make_unique<ui::MainWindow>(*m_session, m_store, m_ui);
    QVERIFY(OpenWindow(*m_window));
    m_instance = std::make_unique<ui::ReaderInstance>(m_runtime.filePath("kestrix-reader"));
    QVERIFY(m_instance->listen());
    m_instance->setWindow(m_window.get());
}

int TestSingleInstance::startAgain(const QStringList &arguments, QByteArray *errors)
{
    QProcess later;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The later start finds the window's socket in its runtime folder.
    environment.insert("XDG_RUNTIME_DIR", m_runtime.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("KESTRIX_DATA_FOLDER");
    later.setProcessEnvironment(environment);
    QSignalSpy finished(&later, &QProcess::finished);
    later.start(KESTRIX_READER, arguments);
    if (!later.waitForStarted(10000))
        return -1;
    if (!QTest::qWaitFor([&] { return !finished.isEmpty(); }, 60000))
        return -1;
    if (errors)
        *errors = later.readAllStandardError();
    return later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -1;
}

void TestSingleInstance::aLaterStartOpensItsPageInTheRunningWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("shown");
    QTest::newRow("citation") << QStringList{"14 CFR 91.103"} << "91.103  Preflight action";
    QTest::newRow("kestrix: citation")
        << QStringList{"kestrix:14%20CFR%2091.103"} << "91.103  Preflight action";
    QTest::newRow("kestrix: address of a page")
        << QStringList{"kestrix:/node/" + CitedKey(m_session->database(), "§ 91.103")}
        << "91.103  Preflight action";
    QTest::newRow("--open") << QStringList{"--open", CitedKey(m_session->database(), "§ 91.103")}
                            << "91.103  Preflight action";
}

void TestSingleInstance::aLaterStartOpensItsPageInTheRunningWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, shown);
    QVERIFY(OpenKey(*m_window, "PCGTOP"));
    QVERIFY(!PageText(activeView()).contains(shown));
    QSignalSpy handled(m_instance.get(), &ui::ReaderInstance::requestsHandled);
    QByteArray errors;
    QCOMPARE(startAgain(arguments, &errors), 0);
    QVERIFY2(errors.isEmpty(), errors.constData());
    QCOMPARE(handled.size(), 1);
    QCOMPARE(handled.at(0).at(1).toString(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(PageText(activeView()).contains(shown), 15000);
}

// A display server of its own for xdg-open, which hands addresses to a desktop entry only within
// a graphical session; the windows themselves stay on the offscreen platform.
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        m_server.start("Xvfb",
                       {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
        if (!m_server.waitForStarted(10000))
            return;
        while (!m_server.canReadLine() && m_server.waitForReadyRead(10000)) {
        }
        const QByteArray number = m_server.readLine().trimmed();
        if (!number.isEmpty())
            m_name = ':' + QString::fromLatin1(number);
    }
    ~VirtualDisplay()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(10000))
            m_server.kill();
        m_server.waitForFinished(10000);
    }
    // ":N", empty when the server did not start.
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

int TestSingleInstance::xdgOpen(const QString &prefix, const QString &address,
                                const QString &display)
{
    // Nothing of this machine's session: no desktop named (so xdg-open takes the handler from
    // the desktop entries), a user of its own without mimeapps.list, and the installation's
    // programs and entries only.
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "LANG"}) {
        if (system.contains(name))
            environment.insert(name, system.value(name));
    }
    QTemporaryDir home;
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_DIRS", home.filePath("etc-xdg"));
    environment.insert("PATH", prefix + "/bin:/usr/bin:/bin");
    environment.insert("XDG_DATA_DIRS", prefix + "/share");
    environment.insert("DISPLAY", display);
    // Without a handler xdg-open would try the web browsers it knows; none is wanted here.
    environment.insert("BROWSER", "false");
    environment.insert("XDG_RUNTIME_DIR", m_runtime.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess opener;
    opener.setProcessEnvironment(environment);
    QSignalSpy finished(&opener, &QProcess::finished);
    opener.start("xdg-open", {address});
    if (!opener.waitForStarted(10000))
        return -1;
    if (!QTest::qWaitFor([&] { return !finished.isEmpty(); }, 60000))
        return -1;
    return opener.exitStatus() == QProcess::NormalExit ? opener.exitCode() : -1;
}

void TestSingleInstance::aKestrixLinkOpenedByXdgOpenShowsInTheRunningWindow_data()
{
    QTest::addColumn<bool>("installed");
    QTest::newRow("with the reader's desktop entry installed") << true;
    // The same call without the entry: nothing handles kestrix: links, and the window stays as
    // it was, so what reaches the window above came through the entry.
    QTest::newRow("without it") << false;
}

void TestSingleInstance::aKestrixLinkOpenedByXdgOpenShowsInTheRunningWindow()
{
    QFETCH(bool, installed);
    const VirtualDisplay display;
    QVERIFY2(!display.name().isEmpty(), "Xvfb did not start");
    // The installation as the package lays it out: the program on the PATH, the desktop entry
    // in share/applications and the handler cache the package manager's trigger writes.
    QTemporaryDir prefix;
    QVERIFY(QDir(prefix.path()).mkpath("bin") && QDir(prefix.path()).mkpath("share/applications"));
    QVERIFY(QFile::link(KESTRIX_READER, prefix.filePath("bin/kestrix")));
    if (installed) {
        QVERIFY(QFile::copy(KESTRIX_DESKTOP_ENTRY,
                            prefix.filePath("share/applications/kestrix.desktop")));
        QCOMPARE(
            QProcess::execute("update-desktop-database", {prefix.filePath("share/applications")}),
            0);
    }

    QVERIFY(OpenKey(*m_window, "PCGTOP"));
    const QUrl before = m_window->activeAddress();
    const QString shown = "91.103  Preflight action";
    QVERIFY(!PageText(activeView()).contains(shown));
    QSignalSpy handled(m_instance.get(), &ui::ReaderInstance::requestsHandled);
    const int status = xdgOpen(prefix.path(), "kestrix:14%20CFR%2091.103", display.name());
    if (!installed) {
        QVERIFY2(status > 0, qPrintable(QString::number(status)));
        QVERIFY(handled.isEmpty());
        QCOMPARE(m_window->activeAddress(), before);
        return;
    }
    QCOMPARE(status, 0);
    QCOMPARE(handled.size(), 1);
    QCOMPARE(handled.at(0).at(1).toString(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(PageText(activeView()).contains(shown), 15000);
}

void TestSingleInstance::aPageTheRunningWindowLacksIsAUsageErrorOfTheLaterStart()
{
    QVERIFY(OpenKey(*m_window, "PCGTOP"));
    const QUrl before = m_window->activeAddress();
    for (const QStringList &arguments :
         {QStringList{"--open", "NOPE"}, QStringList{"kestrix:/node/NOPE"}}) {
        QByteArray errors;
        QCOMPARE(startAgain(arguments, &errors), 2);
        QVERIFY2(errors.contains("NOPE") && errors.contains("Usage: kestrix"), errors.constData());
        QVERIFY(!errors.contains('\r'));
    }
    // An argument that is no request at all is refused before anything is handed over.
    QSignalSpy handled(m_instance.get(), &ui::ReaderInstance::requestsHandled);
    QByteArray errors;
    QCOMPARE(startAgain({"hello"}, &errors), 2);
    QVERIFY2(errors.contains("unknown argument \"hello\""), errors.constData());
    QVERIFY(handled.isEmpty());
    QCOMPARE(m_window->activeAddress(), before);
}

void TestSingleInstance::aRunOfItsOwnDoesNotHandOff()
{
    // A run on a data folder of its own starts a reader of its own: here it stops at once, as
    // its folder holds no content database, and the running window hears nothing of it.
    QTemporaryDir empty;
    QSignalSpy handled(m_instance.get(), &ui::ReaderInstance::requestsHandled);
    QByteArray errors;
    QCOMPARE(startAgain({"--data-folder", empty.path(), "--screenshot", empty.filePath("x.png")},
                        &errors),
             1);
    QVERIFY2(errors.contains("could not be opened"), errors.constData());
    // The message's CR LF line ends are plain line ends on the terminal.
    QVERIFY(!errors.contains('\r'));
    QVERIFY(handled.isEmpty());
}

void TestSingleInstance::anUnknownKeyStopsARunOfItsOwnAsAUsageError()
{
    QTemporaryDir output;
    QByteArray errors;
    QCOMPARE(startAgain({"--data-folder", m_data.path(), "--open", "NOPE", "--screenshot",
                         output.filePath("shot.png")},
                        &errors),
             2);
    QVERIFY2(errors.contains("--open: no page has the tree key \"NOPE\"") &&
                 errors.contains("Usage: kestrix"),
             errors.constData());
    QVERIFY(!QFile::exists(output.filePath("shot.png")));
}

int main(int argc, char *argv[])
{
    PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_single_instance.moc"
