#include "app/session.h"
#include "main_window.h"
#include "nav_tree_model.h"
#include "pages/page_writer.h"
#include "reader_tab.h"
#include "store/database.h"
#include "window_fixture.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace kestrix;
using namespace kestrix::test;

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void treeHoldsEveryCorpus();
    void clickingChapterPartAndSectionShowsTheirPages_data();
    void clickingChapterPartAndSectionShowsTheirPages();
    void partLinkOpensThePartAndSelectsItsNode();
    void bookmarkModeOpensThePartAtTheSection();
    void eachTabKeepsItsPage();
    void latestRequestWins_data();
    void latestRequestWins();
    void brokenKeysGiveTheDispatcherMessage();
    void shutdownLeavesNoPageFile();
    void missingDatabaseStopsStartUp();
    void loaderErrorsAreReportedAfterLoading();

private:
    void clickNode(const QString &key);
    QString bodyText(int tab);
    QWebEngineView *activeView() { return m_window->viewer(m_window->activeTab()); }

    SampleDataFolder m_data;
    RecordingInterface m_ui;
    std::unique_ptr<Session> m_session;
    TemporaryStore m_store;
    std::unique_ptr<ui::MainWindow> m_window;
    std::unique_ptr<QAbstractItemModelTester> m_modelTester;
};

void TestMainWindow::initTestCase()
{
    QVERIFY(m_data.isValid());
    m_session = std::make_unique<Session>(m_data.path(), m_ui);
    m_window = std::make_unique<ui::MainWindow>(*m_session, m_store);
    // The tree model is checked through the whole run, start-up's rebuild included.
    m_modelTester = std::make_unique<QAbstractItemModelTester>(
        m_window->treeView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
    QVERIFY(m_window->load(nullptr));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QVERIFY2(m_ui.messages.isEmpty(), qPrintable(m_ui.messages.value(0).text));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Kestrix - FAR/AIM/PCG ver.7.37"));
    // Every tab shows the home page.
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), ui::MainWindow::kTabCount, 15000);
    for (int i = 0; i < ui::MainWindow::kTabCount; ++i) {
        QCOMPARE(shown.at(i).at(2).toBool(), true);
        QCOMPARE(m_window->viewer(i)->url().fileName(), QStringLiteral("homeframe.html"));
    }
    QCOMPARE(m_window->activeTab(), 0);
}

void TestMainWindow::clickNode(const QString &key)
{
    NavNode *node = m_window->findNodeByKey(key);
    QVERIFY2(node, qPrintable(key));
    QTreeView *tree = m_window->treeView();
    auto *model = static_cast<ui::NavTreeModel *>(tree->model());
    for (NavNode *up = node->parent(); up; up = up->parent())
        tree->expand(model->indexOf(up));
    const QModelIndex index = model->indexOf(node);
    tree->scrollTo(index);
    QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
    QVERIFY(shown.last().at(2).toBool());
    QCOMPARE(model->nodeAt(tree->currentIndex()), node);
}

QString TestMainWindow::bodyText(int tab)
{
    return PageText(m_window->viewer(tab));
}

void TestMainWindow::treeHoldsEveryCorpus()
{
    NavTree &tree = m_window->tree();
    QStringList roots;
    for (const auto &root : tree.roots())
        roots << root->key;
    QCOMPARE(roots, (QStringList{"GOHOME", "FARTOP", "AIMTOP", "PCGTOP", "DEFTOP"}));
    // Chapter I printed in two volumes is one node with all its parts.
    NavNode *chapter = tree.findNodeByKey("CB");
    QVERIFY(chapter);
    QCOMPARE(chapter->childCount(), 3);
    QCOMPARE(chapter->child(2)->caption, QStringLiteral("91 General operating and flight rules"));
    QCOMPARE(tree.findNodeByKey("SF")->caption,
             QStringLiteral("91.151: Fuel requirements for flight in VFR conditions."));
    QVERIFY(tree.findNodeByKey("PCGLETT"));       // "3D GUIDANCE" filed under T
    QVERIFY(tree.findNodeByKey("DEFLET1-Other")); // "3-Point Landing"
    QCOMPARE(tree.findNodeByKey("DEFSOURCE1")->caption, QStringLiteral("Sample Glossary "));
}

void TestMainWindow::clickingChapterPartAndSectionShowsTheirPages_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("caption");
    QTest::newRow("chapters") << "FARTOP"
                              << "Volume I - Federal Aviation Administration"
                              << "Federal Aviation...";
    QTest::newRow("chapter") << "CB"
                             << "Part 91 - General operating and flight rules"
                             << "I Federal Aviation...";
    QTest::newRow("part") << "PD"
                          << "91.151  Fuel requirements"
                          << "91 General...";
    QTest::newRow("section") << "SE"
                             << "become familiar with all available information"
                             << "91.103: Preflight...";
    QTest::newRow("part without sections") << "PC"
                                           << "General requirements"
                                           << "3 General requirements...";
}

void TestMainWindow::clickingChapterPartAndSectionShowsTheirPages()
{
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QFETCH(QString, caption);
    m_window->tabs()->setCurrentIndex(0);
    SetBookmarkMode(*m_window, false);
    clickNode(key);
    const QString text = bodyText(0);
    QVERIFY2(text.contains(expected), qPrintable(text.left(600)));
    QCOMPARE(m_window->tabs()->tabText(0), caption);
    // The page starts with the breadcrumb band, its last row the page's own title.
    const QString crumb =
        RunScript(m_window->viewer(0), "Array.from(document.querySelectorAll('.breadcrumb'))"
                                       ".map(e => e.innerText.trim()).join('|')")
            .toString();
    QVERIFY2(crumb.startsWith("Federal Aviation Regulations (FAR)"), qPrintable(crumb));
}

void TestMainWindow::partLinkOpensThePartAndSelectsItsNode()
{
    m_window->tabs()->setCurrentIndex(0);
    clickNode("CB");
    QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
    RunScript(activeView(), "document.querySelector('a[href=\"~GETPPPD\"]').click()");
    QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 1 && !m_window->isBusy(), 15000);
    for (const QList<QVariant> &page : shown)
        QVERIFY(page.at(2).toBool()); // loaded, not given up on
    QVERIFY(activeView()->url().path().endsWith("/91.html"));
    QCOMPARE(SelectedKey(*m_window), QStringLiteral("PD"));
    const QString text = bodyText(0);
    QVERIFY2(text.contains("91.3  Responsibility and authority"), qPrintable(text.left(300)));

    // A breadcrumb link leads up again.
    shown.clear();
    RunScript(activeView(), "document.querySelector('a[href=\"~FARTOP\"]').click()");
    QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 1 && !m_window->isBusy(), 15000);
    QCOMPARE(SelectedKey(*m_window), QStringLiteral("FARTOP"));
}

void TestMainWindow::bookmarkModeOpensThePartAtTheSection()
{
    m_window->tabs()->setCurrentIndex(0);
    SetBookmarkMode(*m_window, true);
    clickNode("SF");
    SetBookmarkMode(*m_window, false);
    QCOMPARE(activeView()->url().fileName(), QStringLiteral("91.html"));
    QCOMPARE(activeView()->url().fragment(), QStringLiteral("SF"));
    QCOMPARE(RunScript(activeView(), "location.hash").toString(), QStringLiteral("#SF"));
    // The whole part is on the page, with the section as the breadcrumb's current item.
    const QString text = bodyText(0);
    QVERIFY(text.contains("91.3  Responsibility") && text.contains("91.151  Fuel"));
    QCOMPARE(RunScript(activeView(), "document.querySelector('.breadcrumb span:last-of-type') "
                                     "? Array.from(document.querySelectorAll('.breadcrumb span'))"
                                     ".pop().innerText : ''")
                 .toString(),
             QStringLiteral("91.151: Fuel requirements for flight in VFR conditions."));
    QCOMPARE(RunScript(activeView(), "document.getElementsByName('SF').length").toInt(), 1);
}

void TestMainWindow::eachTabKeepsItsPage()
{
    m_window->tabs()->setCurrentIndex(0);
    clickNode("CB");
    m_window->tabs()->setCurrentIndex(3);
    clickNode("SD");
    QVERIFY(bodyText(3).contains("The pilot in command of an aircraft is directly responsible"));
    QVERIFY(bodyText(0).contains("Part 91 - General operating and flight rules"));
    QCOMPARE(m_window->tabs()->tabText(0), QStringLiteral("I Federal Aviation..."));
    QCOMPARE(m_window->tabs()->tabText(3), QStringLiteral("91.3: Responsibility..."));
    for (int i = 0; i < ui::MainWindow::kTabCount; ++i)
        QVERIFY(m_window->tabs()->isTabEnabled(i));
}

void TestMainWindow::latestRequestWins_data()
{
    // Steps, each one of: "tree KEY" (a click in the tree), "link KEY" (a link code clicked in
    // the page), "home" and "back" (which bring the tab's results page back).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");
    QTest::newRow("tree, home") << QStringList{"tree PD", "home"} << "SResult0.html";
    QTest::newRow("home, tree") << QStringList{"home", "tree PD"} << "91.html";
    QTest::newRow("tree, back") << QStringList{"tree CB", "back"} << "SResult0.html";
    QTest::newRow("back, link") << QStringList{"back", "link SD"} << "SD.html";
    QTest::newRow("link, tree") << QStringList{"link PD", "tree SE"} << "SE.html";
    QTest::newRow("the same page twice") << QStringList{"tree PD", "tree PD"} << "91.html";
    QTest::newRow("home twice") << QStringList{"home", "home"} << "SResult0.html";
    QTest::newRow("tree, home, back, link, tree")
        << QStringList{"tree PD", "home", "back", "link SD", "tree SF"} << "SF.html";
    QTest::newRow("link, home") << QStringList{"tree SE", "link CB", "home"} << "SResult0.html";
}

void TestMainWindow::latestRequestWins()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    m_window->tabs()->setCurrentIndex(0);
    SetBookmarkMode(*m_window, false);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isBusy(), 15000);
    // The tab's results page, as a search leaves it.
    const QString results = m_session->pageFilePath("SResult0.html");
    QVERIFY(WritePageFile(results, "<HTML><BODY>Results of the last search</BODY></HTML>"));

    QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
    for (const QString &step : steps) {
        const QString key = step.section(' ', 1);
        if (step.startsWith("tree")) {
            m_window->openNode(m_window->findNodeByKey(key));
        } else if (step.startsWith("link")) {
            emit m_window->tab(0)->linkClicked(
                QUrl::fromLocalFile(m_session->pageFilePath("~" + key)));
            // The link is dispatched as soon as the page's click has been handed over.
            QTRY_COMPARE(SelectedKey(*m_window), key);
        } else if (step == "home") {
            m_window->goHome();
        } else {
            m_window->backButton(0)->show();
            m_window->goBack(0);
            QVERIFY(!m_window->backButton(0)->isVisible());
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
    // Only the latest request is reported, and it loaded.
    const QList<QVariant> last = shown.last();
    QCOMPARE(last.at(0).toInt(), 0);
    QCOMPARE(last.at(1).toUrl().fileName(), expected);
    QVERIFY(last.at(2).toBool());
    for (const QList<QVariant> &page : shown)
        QCOMPARE(page.at(1).toUrl().fileName(), expected);
    // The page shown is the latest one, in the view and in the document, and stays so after a
    // round trip to the page.
    QCOMPARE(activeView()->url().fileName(), expected);
    QVERIFY(RunScript(activeView(), "location.pathname").toString().endsWith(expected));
    QCOMPARE(activeView()->url().fileName(), expected);
    QVERIFY(m_ui.messages.isEmpty());
    QFile::remove(results);
}

void TestMainWindow::brokenKeysGiveTheDispatcherMessage()
{
    m_window->tabs()->setCurrentIndex(0);
    clickNode("PD");
    const QUrl before = activeView()->url();
    m_ui.messages.clear();
    // A link whose key names no node.
    RunScript(activeView(), "location.href = '~PJJJ'");
    QTRY_COMPARE_WITH_TIMEOUT(m_ui.messages.size(), 1, 10000);
    QCOMPARE(m_ui.messages[0].title, QStringLiteral("KESTRIX"));
    QCOMPARE(m_ui.messages[0].text,
             QStringLiteral("Error 91 (Object variable or With block variable not set) on line 20 "
                            "in Sub tvwSec_NodeClick of Form frmParse"));
    QCOMPARE(activeView()->url(), before); // the page stays

    // A link code in other letters is no link code: the browser tries a file (which is not
    // there) and nothing is dispatched.
    m_ui.messages.clear();
    QSignalSpy finished(activeView()->page(), &QWebEnginePage::loadFinished);
    RunScript(activeView(), "location.href = '~fartop'");
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 10000);
    QVERIFY(!m_window->isBusy());
    QVERIFY(m_ui.messages.isEmpty());
}

void TestMainWindow::shutdownLeavesNoPageFile()
{
    const QString folder = m_session->pageFolder();
    QVERIFY(!QDir(folder).entryList({"*.html"}, QDir::Files).isEmpty());
    m_window->close();
    QVERIFY(QDir(folder).entryList({"*.html"}, QDir::Files).isEmpty());
    QVERIFY(QFile::exists(folder + "/nav_home.bmp"));
    m_window.reset();
}

void TestMainWindow::missingDatabaseStopsStartUp()
{
    QTemporaryDir empty;
    RecordingInterface capture;
    Session session(empty.path(), capture);
    {
        TemporaryStore store;
        ui::MainWindow window(session, store);
        QVERIFY(!window.load(nullptr));
        QVERIFY(!window.isVisible());
    }
    QCOMPARE(capture.messages.size(), 1);
    QCOMPARE(capture.messages[0].title, QStringLiteral("KESTRIX"));
    QVERIFY(capture.messages[0].text.contains("kestrix.dat"));
    QVERIFY(capture.messages[0].text.contains("could not be opened"));
    QVERIFY(!QFile::exists(empty.filePath("kestrix.dat"))); // nothing was created
}

// Opens what the window hands to the system (the error log) into a list.
class OpenedFiles : public QObject
{
    Q_OBJECT
public slots:
    void open(const QUrl &url) { urls << url; }

public:
    QList<QUrl> urls;
};

void TestMainWindow::loaderErrorsAreReportedAfterLoading()
{
    SampleDataFolder data;
    QVERIFY(data.isValid());
    QVERIFY(data.exec("DROP TABLE AIM_TEXT"));
    RecordingInterface capture;
    Session session(data.path(), capture);
    OpenedFiles opened;
    QDesktopServices::setUrlHandler("file", &opened, "open");
    {
        TemporaryStore store;
        ui::MainWindow window(session, store);
        QVERIFY(window.load(nullptr));
        QVERIFY(window.findNodeByKey("AIMSECB")); // the tree was still built
        window.shutdown();
    }
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(capture.messages.size(), 1);
    QCOMPARE(capture.messages[0].title, QStringLiteral("Kestrix"));
    QCOMPARE(capture.messages[0].text, QStringLiteral("There were errors while loading"));
    QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(data.path() + "/Error.log")});
    QFile log(data.path() + "/Error.log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("Error loadAIMSUBSection: no such table"));
}

int main(int argc, char *argv[])
{
    PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_main_window.moc"
