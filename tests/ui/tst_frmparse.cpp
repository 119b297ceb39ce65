/*
 * Drives the parse window through its tree, its tabs and its web pages, and checks what each click
 * or link shows and what messages the capturing user interface records. initTestCase builds one
 * window on the sample data folder and installs a capturing WidgetInterface. The test functions
 * after it share that window and its tabs, so any option one of them changes, such as
 * bookmarkMode, is put back for the next. QtTest runs the slots in the order they are declared,
 * and shutdownLeavesNoPageFile must follow every test that uses the shared window, because it
 * closes and destroys the window and removes the user interface. The last two tests build their
 * own windows on other data folders, each with a fresh capture.
 */
#include "frm_parse.h"
#include "nav_tree_model.h"
#include "navigation/page_display.h"
#include "util/file_utils.h"
#include "widget_interface.h"
#include "window_fixture.h"

#include "store/database.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QWebEngineView>

using namespace kestrix;
using namespace kestrix::test;

class TestFrmParse : public QObject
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
    void brokenKeysGiveTheDispatcherMessage();
    void shutdownLeavesNoPageFile();
    void missingDatabaseStopsStartUp();
    void loaderErrorsAreReportedAfterLoading();

private:
    void clickNode(const QString &key);
    QString bodyText(int tab);
    QWebEngineView *activeView() { return m_window->viewer(m_window->activeTab()); }

    SampleDataFolder m_data;
    // Records every message the window would show; initTestCase requires it to stay empty through
    // loading, and brokenKeysGiveTheDispatcherMessage clears it before counting.
    ui::WidgetInterface m_ui;
    // Lives from initTestCase until shutdownLeavesNoPageFile resets it; every test declared in
    // between assumes it exists.
    std::unique_ptr<ui::FrmParse> m_window;
};

void TestFrmParse::initTestCase()
{
    QVERIFY(m_data.isValid());
    SetDataFolder(m_data.path());
    m_ui.setCapture(true);
    setUserInterface(&m_ui);
    m_window = std::make_unique<ui::FrmParse>();
    m_window->setLoadTimeout(5000);
    // load returns false when the database can't be opened (see missingDatabaseStopsStartUp); here
    // it must succeed before the window is shown.
    QVERIFY(m_window->load(nullptr));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // A message captured during loading fails the test, with its text printed.
    QVERIFY2(m_ui.captured.isEmpty(), qPrintable(m_ui.captured.value(0).text));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Kestrix - FAR/AIM/PCG ver.7.37"));
}

void TestFrmParse::clickNode(const QString &key)
{
    NavNode *node = m_window->FindNodeByKey(key);
    QVERIFY2(node, qPrintable(key));
    QTreeView *tree = m_window->treeView();
    auto *model = static_cast<ui::NavTreeModel *>(tree->model());
    // Collapsed ancestors would hide the row, and its visual rect would then be empty, so the
    // click would miss; each ancestor up to the root is expanded first.
    for (NavNode *up = node->parent(); up; up = up->parent())
        tree->expand(model->indexOf(up));
    const QModelIndex index = model->indexOf(node);
    tree->scrollTo(index);
    // A real click on the row's centre runs the tree's own click handling, rather than setting the
    // current index directly.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
    QTRY_VERIFY(!m_window->isBusy());
    // After the page has finished loading, the tree's current row must still map back to the
    // clicked node.
    QCOMPARE(model->nodeAt(tree->currentIndex()), node);
}

QString TestFrmParse::bodyText(int tab)
{
    return PageText(m_window->viewer(tab));
}

void TestFrmParse::treeHoldsEveryCorpus()
{
    NavTree &tree = m_window->tree();
    QStringList roots;
    for (const auto &root : tree.roots())
        roots << root->key;
    // The order is checked as well as the keys, so a root added, dropped or moved fails here.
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

void TestFrmParse::clickingChapterPartAndSectionShowsTheirPages_data()
{
    // The node to click, text its page must contain, and the shortened caption, ending in "...",
    // that the tab must show.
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

void TestFrmParse::clickingChapterPartAndSectionShowsTheirPages()
{
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QFETCH(QString, caption);
    m_window->tabs()->setCurrentIndex(0);
    // The shared window keeps its reading options between rows and tests, so each row starts from
    // ordinary mode.
    m_window->readingOptions().bookmarkMode = false;
    clickNode(key);
    const QString text = bodyText(0);
    // On failure, only the first 600 characters of the page are printed.
    QVERIFY2(text.contains(expected), qPrintable(text.left(600)));
    QCOMPARE(m_window->tabs()->tabText(0), caption);
    // The page starts with the breadcrumb band, its last row the page's own title.
    const QString crumb =
        RunScript(m_window->viewer(0), "Array.from(document.querySelectorAll('.breadcrumb'))"
                                       ".map(e => e.innerText.trim()).join('|')")
            .toString();
    QVERIFY2(crumb.startsWith("Federal Aviation Regulations (FAR)"), qPrintable(crumb));
}

void TestFrmParse::partLinkOpensThePartAndSelectsItsNode()
{
    m_window->tabs()->setCurrentIndex(0);
    clickNode("CB");
    // The spy is made after clickNode, so it counts only pages shown because of the link.
    QSignalSpy shown(m_window.get(), &ui::FrmParse::pageShown);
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
    // The spy was cleared, so this wait counts only the navigation from the breadcrumb link.
    RunScript(activeView(), "document.querySelector('a[href=\"~FARTOP\"]').click()");
    QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 1 && !m_window->isBusy(), 15000);
    QCOMPARE(SelectedKey(*m_window), QStringLiteral("FARTOP"));
}

void TestFrmParse::bookmarkModeOpensThePartAtTheSection()
{
    m_window->tabs()->setCurrentIndex(0);
    m_window->readingOptions().bookmarkMode = true;
    clickNode("SF");
    // Put back before the checks, so that a failing check below can't leave bookmark mode on for
    // later tests.
    m_window->readingOptions().bookmarkMode = false;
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
    // Exactly one anchor carries the name, so the fragment has a single place to scroll to.
    QCOMPARE(RunScript(activeView(), "document.getElementsByName('SF').length").toInt(), 1);
}

void TestFrmParse::eachTabKeepsItsPage()
{
    m_window->tabs()->setCurrentIndex(0);
    clickNode("CB");
    // Switching tabs first makes the next click load into tab 3, while tab 0 keeps the chapter
    // page.
    m_window->tabs()->setCurrentIndex(3);
    clickNode("SD");
    QVERIFY(bodyText(3).contains("The pilot in command of an aircraft is directly responsible"));
    QVERIFY(bodyText(0).contains("Part 91 - General operating and flight rules"));
    QCOMPARE(m_window->tabs()->tabText(0), QStringLiteral("I Federal Aviation..."));
    QCOMPARE(m_window->tabs()->tabText(3), QStringLiteral("91.3: Responsibility..."));
    for (int i = 0; i < ui::FrmParse::kTabCount; ++i)
        QVERIFY(m_window->tabs()->isTabEnabled(i));
}

void TestFrmParse::brokenKeysGiveTheDispatcherMessage()
{
    m_window->tabs()->setCurrentIndex(0);
    clickNode("PD");
    const QUrl before = activeView()->url();
    // Cleared so that the single message expected below can only come from the bad link.
    m_ui.captured.clear();
    // A link whose key names no node.
    RunScript(activeView(), "location.href = '~PJJJ'");
    QTRY_COMPARE_WITH_TIMEOUT(m_ui.captured.size(), 1, 10000);
    QCOMPARE(m_ui.captured[0].title, QStringLiteral("KESTRIX"));
    QCOMPARE(m_ui.captured[0].text,
             QStringLiteral("Error 91 (Object variable or With block variable not set) on line 20 "
                            "in Sub tvwSec_NodeClick of Form frmParse"));
    QCOMPARE(activeView()->url(), before); // the page stays

    // A link code in other letters is no link code: the browser tries a file and nothing is
    // dispatched.
    m_ui.captured.clear();
    RunScript(activeView(), "location.href = '~fartop'");
    // Nothing signals that no dispatch happened, so a fixed wait comes before checking that no
    // message arrived.
    QTest::qWait(300);
    QVERIFY(m_ui.captured.isEmpty());
}

void TestFrmParse::shutdownLeavesNoPageFile()
{
    const QString folder = PageFolder();
    // Relies on the earlier tests having written at least one page into the folder.
    QVERIFY(!QDir(folder).entryList({"*.html"}, QDir::Files).isEmpty());
    m_window->close();
    QVERIFY(QDir(folder).entryList({"*.html"}, QDir::Files).isEmpty());
    // Closing removes the written pages but keeps this bitmap.
    QVERIFY(QFile::exists(folder + "/nav_home.bmp"));
    m_window.reset();
    // Later tests install their own capture, so none is left installed here.
    setUserInterface(nullptr);
}

void TestFrmParse::missingDatabaseStopsStartUp()
{
    QTemporaryDir empty;
    SetDataFolder(empty.path());
    ui::WidgetInterface capture;
    capture.setCapture(true);
    setUserInterface(&capture);
    {
        // The window lives in its own scope, so it is destroyed while the capture is still
        // installed and any message it shows on the way out is counted.
        ui::FrmParse window;
        QVERIFY(!window.load(nullptr));
        QVERIFY(!window.isVisible());
    }
    setUserInterface(nullptr);
    QCOMPARE(capture.captured.size(), 1);
    QCOMPARE(capture.captured[0].title, QStringLiteral("KESTRIX"));
    QVERIFY(capture.captured[0].text.contains("kestrix.dat"));
    QVERIFY(capture.captured[0].text.contains("could not be opened"));
    // A failed start-up must not leave an empty database file behind.
    QVERIFY(!QFile::exists(empty.filePath("kestrix.dat"))); // nothing was created
}

// Opens what the window hands to the system (the error log) into a list.
class OpenedFiles : public QObject
{
    Q_OBJECT
public slots:
    // Registered by name as the handler for "file" URLs, so the window's request to open a file is
    // recorded here rather than handed to a program.
    void open(const QUrl &url) { urls << url; }

public:
    QList<QUrl> urls;
};

void TestFrmParse::loaderErrorsAreReportedAfterLoading()
{
    SampleDataFolder data;
    QVERIFY(data.isValid());
    {
        Database db;
        QVERIFY(db.open(data.path() + "/kestrix.dat"));
        // Without this table the AIM loader fails, while the rest of the data still loads.
        QVERIFY(db.exec("DROP TABLE AIM_TEXT"));
    }
    SetDataFolder(data.path());
    ui::WidgetInterface capture;
    capture.setCapture(true);
    setUserInterface(&capture);
    OpenedFiles opened;
    // From here on, every file URL the window asks the system to open lands in opened.urls.
    QDesktopServices::setUrlHandler("file", &opened, "open");
    {
        ui::FrmParse window;
        QVERIFY(window.load(nullptr));
        // A loader error doesn't stop start-up; the tree is still built and load still succeeds.
        QVERIFY(window.FindNodeByKey("AIMSECB")); // the tree was still built
        window.shutdown();
    }
    QDesktopServices::unsetUrlHandler("file");
    setUserInterface(nullptr);
    QCOMPARE(capture.captured.size(), 1);
    QCOMPARE(capture.captured[0].title, QStringLiteral("Kestrix"));
    QCOMPARE(capture.captured[0].text, QStringLiteral("There were errors while loading"));
    // Exactly one file is handed to the system: the error log in the data folder.
    QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(data.path() + "/Error.log")});
    QFile log(data.path() + "/Error.log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("Error loadAIMSUBSection: no such table"));
}

int main(int argc, char *argv[])
{
    PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
    TestFrmParse test;
    // qExec runs the private slots in the order they are declared, which the shared window's
    // lifetime depends on.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_frmparse.moc"
