#include "app/session.h"
#include "main_window.h"
#include "single_instance.h"
#include "window_fixture.h"

#include <QApplication>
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
    void aPageTheRunningWindowLacksIsAUsageErrorOfTheLaterStart();
    void aRunOfItsOwnDoesNotHandOff();
    void anUnknownKeyStopsARunOfItsOwnAsAUsageError();

private:
    // Starts the reader with these arguments against the window's socket and waits for it to
    // end, keeping the window's event loop running meanwhile.
    int startAgain(const QStringList &arguments, QByteArray *errors = nullptr);
    QWebEngineView *activeView() { return m_window->viewer(m_window->activeTab()); }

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
