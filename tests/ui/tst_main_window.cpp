#include "app/session.h"
#include "image_button.h"
#include "main_window.h"
#include "nav_tree_model.h"
#include "page_scheme.h"
#include "reader_page.h"
#include "reader_tab.h"
#include "store/database.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace kestrix;
using namespace kestrix::test;

// Opens what the window hands to the system (the error log, web links) into a list.
class OpenedUrls : public QObject
{
    Q_OBJECT
public slots:
    void open(const QUrl &url) { urls << url; }

public:
    QList<QUrl> urls;
};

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
    void historyGoesBackAndForwardAcrossLinksAndTabs();
    void theTreeOpensOnlyTheBranchOfThePageOnShow();
    void pagesAreReadableByDefault();
    void latestRequestWins_data();
    void latestRequestWins();
    void staleReplyNeverReplacesANewerPage();
    void brokenKeysGiveTheDispatcherMessage();
    void unknownAddressShowsWhyThereIsNoPage();
    void captionsFromContentArePlainText();
    void everyControlOnShowHasASpokenName();
    void hostilePagesCannotLeaveTheReader();
    void nothingIsWrittenToShowPages();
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
    m_session = std::make_unique<Session>(m_data.path());
    m_window = std::make_unique<ui::MainWindow>(*m_session, m_store, m_ui);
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
        QCOMPARE(m_window->viewer(i)->url(), QUrl("kestrix:/home"));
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
    QCOMPARE(activeView()->url(), QUrl("kestrix:/node/PD"));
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
    QCOMPARE(activeView()->url(), QUrl("kestrix:/node/SF#SF"));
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

void TestMainWindow::theTreeOpensOnlyTheBranchOfThePageOnShow()
{
    QTreeView *tree = m_window->treeView();
    auto *model = static_cast<ui::NavTreeModel *>(tree->model());
    const auto expanded = [&](const QString &key) {
        return tree->isExpanded(model->indexOf(m_window->findNodeByKey(key)));
    };
    m_window->tabs()->setCurrentIndex(3);
    const auto follow = [this](const QString &key) {
        QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
        m_window->openNode(m_window->findNodeByKey(key));
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
        QCOMPARE(SelectedKey(*m_window), key);
    };
    follow("GOHOME");
    tree->collapseAll();
    // A branch the reader opened stays open.
    tree->expand(model->indexOf(m_window->findNodeByKey("PCGTOP")));
    follow("SD");
    QVERIFY(expanded("FARTOP") && expanded("CB") && expanded("PD"));
    // Following another page closes the branches opened for the last one.
    follow("AIMSSC4");
    QVERIFY(!expanded("FARTOP") && !expanded("CB") && !expanded("PD"));
    QVERIFY(expanded("AIMTOP"));
    QVERIFY(expanded("PCGTOP"));
}

void TestMainWindow::historyGoesBackAndForwardAcrossLinksAndTabs()
{
    // Waits until the active tab shows the node's page and the tree has followed it.
    const auto shows = [this](const QString &key) {
        QTRY_COMPARE_WITH_TIMEOUT(activeView()->url(), QUrl("kestrix:/node/" + key), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!activeView()->page()->isLoading(), 15000);
        QCOMPARE(SelectedKey(*m_window), key);
    };
    const auto follow = [this, &shows](const QString &href, const QString &key) {
        QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
        RunScript(activeView(),
                  QStringLiteral("document.querySelector('a[href=\"%1\"]').click()").arg(href));
        QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 1 && !m_window->isBusy(), 15000);
        shows(key);
    };
    m_window->activateWindow();
    m_window->tabs()->setCurrentIndex(2);
    clickNode("CB");
    follow("~GETPPPD", "PD");
    follow("~FARTOP", "FARTOP");
    QVERIFY(m_window->historyBackButton()->isEnabled());
    QVERIFY(!m_window->historyForwardButton()->isEnabled());

    // The button, then Alt+Left, go back page by page; the tree and caption follow.
    m_window->historyBackButton()->click();
    shows("PD");
    QCOMPARE(m_window->tabs()->tabText(2), QStringLiteral("91 General..."));
    QTest::keyClick(m_window.get(), Qt::Key_Left, Qt::AltModifier);
    shows("CB");
    QVERIFY(m_window->historyForwardButton()->isEnabled());
    QTest::keyClick(m_window.get(), Qt::Key_Right, Qt::AltModifier);
    shows("PD");

    // Another tab has its own history; switching tabs selects the node each shows.
    m_window->tabs()->setCurrentIndex(4);
    clickNode("SD");
    clickNode("SF");
    m_window->tabs()->setCurrentIndex(2);
    QCOMPARE(SelectedKey(*m_window), QStringLiteral("PD"));
    QVERIFY(m_window->historyForwardButton()->isEnabled());
    m_window->tabs()->setCurrentIndex(4);
    QCOMPARE(SelectedKey(*m_window), QStringLiteral("SF"));
    QVERIFY(!m_window->historyForwardButton()->isEnabled());
    m_window->historyBackButton()->click();
    shows("SD");
    QCOMPARE(m_window->viewer(2)->url(), QUrl("kestrix:/node/PD"));
    // Back to the results keeps its own key and meaning: it never walks the history.
    QVERIFY(!m_window->backButton(4)->isVisible());
}

void TestMainWindow::pagesAreReadableByDefault()
{
    m_window->resize(1920, 1080);
    m_window->tabs()->setCurrentIndex(0);
    clickNode("SD");
    // The default reading size on a 96-dpi screen, a table in the text at the same size, and
    // a column of about 100 characters however wide the window.
    const double text =
        RunScript(activeView(), "parseFloat(getComputedStyle(document.querySelector('font')"
                                ".querySelector('p') || document.querySelector('font')).fontSize)")
            .toDouble();
    QVERIFY2(text >= 13, qPrintable(QString::number(text)));
    const double table =
        RunScript(activeView(), "(function(){var t = document.createElement('table');"
                                "t.innerHTML = '<tr><td>cell</td></tr>';"
                                "document.querySelector('font').appendChild(t);"
                                "return parseFloat(getComputedStyle(t.querySelector('td'))"
                                ".fontSize);})()")
            .toDouble();
    QCOMPARE(table, text);
    const double characters =
        RunScript(activeView(),
                  "(function(){var c = document.createElement('canvas')"
                  ".getContext('2d'); var p = document.querySelector('font');"
                  "var s = getComputedStyle(p); c.font = s.fontSize + ' ' +"
                  " s.fontFamily; var w = c.measureText('abcdefghijklmnopqrstuvwxyz"
                  " ').width / 27; return document.body.getBoundingClientRect().width / w;})()")
            .toDouble();
    QVERIFY2(characters > 70 && characters < 115, qPrintable(QString::number(characters)));
    m_window->resize(1200, 800);
}

void TestMainWindow::latestRequestWins_data()
{
    // Steps, each one of: "tree KEY" (a click in the tree), "link KEY" (a link code clicked in
    // the page), "home" and "back" (which bring the tab's results page back).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");
    QTest::newRow("tree, home") << QStringList{"tree PD", "home"} << "/results/0";
    QTest::newRow("home, tree") << QStringList{"home", "tree PD"} << "/node/PD";
    QTest::newRow("tree, back") << QStringList{"tree CB", "back"} << "/results/0";
    QTest::newRow("back, link") << QStringList{"back", "link SD"} << "/node/SD";
    QTest::newRow("link, tree") << QStringList{"link PD", "tree SE"} << "/node/SE";
    QTest::newRow("the same page twice") << QStringList{"tree PD", "tree PD"} << "/node/PD";
    QTest::newRow("home twice") << QStringList{"home", "home"} << "/results/0";
    QTest::newRow("tree, home, back, link, tree")
        << QStringList{"tree PD", "home", "back", "link SD", "tree SF"} << "/node/SF";
    QTest::newRow("link, home") << QStringList{"tree SE", "link CB", "home"} << "/results/0";
}

void TestMainWindow::latestRequestWins()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    m_window->tabs()->setCurrentIndex(0);
    SetBookmarkMode(*m_window, false);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isBusy(), 15000);
    // The tab's results page, as a search leaves it.
    m_window->searchBox()->setText("pilot");
    m_window->search();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isBusy(), 15000);

    QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
    for (const QString &step : steps) {
        const QString key = step.section(' ', 1);
        if (step.startsWith("tree")) {
            m_window->openNode(m_window->findNodeByKey(key));
        } else if (step.startsWith("link")) {
            // Clicked in the page the tab shows, once it shows one.
            QTRY_VERIFY_WITH_TIMEOUT(!m_window->isBusy(), 15000);
            shown.clear();
            ClickLink(activeView(), "~" + key);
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
    QCOMPARE(last.at(1).toUrl().path(), expected);
    QVERIFY(last.at(2).toBool());
    for (const QList<QVariant> &page : shown)
        QCOMPARE(page.at(1).toUrl().path(), expected);
    // The page shown is the latest one, in the view and in the document, and stays so after a
    // round trip to the page.
    QCOMPARE(activeView()->url().path(), expected);
    QCOMPARE(RunScript(activeView(), "location.pathname").toString(), expected);
    QCOMPARE(activeView()->url().path(), expected);
    QVERIFY(m_ui.messages.isEmpty());
}

void TestMainWindow::staleReplyNeverReplacesANewerPage()
{
    // Part 91 (the largest page of the sample) is asked for, then at once a small section:
    // however the replies come, the tab ends on the section and says so once.
    m_window->tabs()->setCurrentIndex(1);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isBusy(), 15000);
    QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
    for (int round = 0; round < 3; ++round) {
        shown.clear();
        m_window->openNode(m_window->findNodeByKey("PD"));
        m_window->openNode(m_window->findNodeByKey("SE"));
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).at(1).toUrl(), QUrl("kestrix:/node/SE"));
        QVERIFY(PageText(m_window->viewer(1)).contains("91.103"));
        QVERIFY(!PageText(m_window->viewer(1)).contains("91.151"));
    }
}

void TestMainWindow::brokenKeysGiveTheDispatcherMessage()
{
    m_window->tabs()->setCurrentIndex(0);
    clickNode("PD");
    const QUrl before = activeView()->url();
    m_ui.messages.clear();
    // A link whose key names no node.
    ClickLink(activeView(), "~PJJJ");
    QTRY_COMPARE_WITH_TIMEOUT(m_ui.messages.size(), 1, 10000);
    QCOMPARE(m_ui.messages[0].title, QStringLiteral("KESTRIX"));
    QVERIFY2(m_ui.messages[0].text.startsWith(
                 "Error 91 (Object variable or With block variable not set"),
             qPrintable(m_ui.messages[0].text));
    QVERIFY(m_ui.messages[0].text.endsWith("on line 20 in Sub tvwSec_NodeClick of Form frmParse"));
    QCOMPARE(activeView()->url(), before); // the page stays

    // A link code in other letters is no link code: nothing is dispatched, the page stays.
    m_ui.messages.clear();
    QSignalSpy finished(activeView()->page(), &QWebEnginePage::loadFinished);
    ClickLink(activeView(), "~fartop");
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 10000);
    QVERIFY(!m_window->isBusy());
    QVERIFY(m_ui.messages.isEmpty());
    QCOMPARE(activeView()->url(), before);
}

void TestMainWindow::unknownAddressShowsWhyThereIsNoPage()
{
    // An address that names no page says why in a message; the tab keeps its page, and the
    // engine's own error page never shows.
    m_window->tabs()->setCurrentIndex(2);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isBusy(), 15000);
    const QUrl before = m_window->viewer(2)->url();
    const QString beforeText = PageText(m_window->viewer(2));
    const QList<std::pair<QUrl, QString>> cases{
        {QUrl("kestrix:/node/NOSUCHKEY"),
         "Error 91 (Object variable or With block variable not set"},
        {QUrl("kestrix:/no/such/page"), "kestrix:/no/such/page"},
        {QUrl("kestrix:/picture/aim/nowhere.png"), QString()},
    };
    for (const auto &[address, message] : cases) {
        m_ui.messages.clear();
        QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
        m_window->showAddress(address);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
        QVERIFY(!shown.last().at(2).toBool());
        if (message.isEmpty()) {
            QVERIFY(m_ui.messages.isEmpty());
        } else {
            QCOMPARE(m_ui.messages.size(), 1);
            QVERIFY2(m_ui.messages[0].text.contains(message), qPrintable(m_ui.messages[0].text));
        }
        QCOMPARE(m_window->viewer(2)->url(), before);
        QCOMPARE(PageText(m_window->viewer(2)), beforeText);
    }
    m_ui.messages.clear();
}

void TestMainWindow::captionsFromContentArePlainText()
{
    // A title with markup and a picture reference shows as the characters it holds, in the
    // tree's tool tip, the tab's caption and the tab's tool tip: Qt never takes it for markup.
    const auto shownAs = [](const QString &text) {
        if (!Qt::mightBeRichText(text))
            return text;
        QTextDocument document;
        document.setHtml(text);
        return document.toPlainText();
    };
    NavNode *node = m_window->findNodeByKey("SD");
    QVERIFY(node);
    const QString caption = node->caption;
    const QString tag = node->tag;
    const QString title = "<img src=/usr/share/doc/x.png>&lt; x & y";
    node->caption = title;
    node->tag.clear();
    m_window->tabs()->setCurrentIndex(1);
    QVERIFY(OpenKey(*m_window, "SD"));
    const auto *model = static_cast<const ui::NavTreeModel *>(m_window->treeView()->model());
    QCOMPARE(shownAs(model->data(model->indexOf(node), Qt::ToolTipRole).toString()), title);
    const QString tabTip = shownAs(m_window->tabs()->tabToolTip(1));
    QVERIFY2(tabTip.startsWith("<img src="), qPrintable(tabTip));
    QCOMPARE(m_window->tabs()->tabText(1).replace("&&", "&"), tabTip);
    node->caption = caption;
    node->tag = tag;
}

void TestMainWindow::everyControlOnShowHasASpokenName()
{
    // A screen reader says a control's name: words, never a bare symbol (◀, ☆) or nothing.
    const auto spoken = [](QWidget *widget) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        return accessible ? accessible->text(QAccessible::Name) : QString();
    };
    const auto hasWords = [](const QString &name) {
        return std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.isLetter(); });
    };
    QList<QWidget *> controls;
    for (QWidget *widget : m_window->findChildren<QWidget *>()) {
        const bool control = qobject_cast<QAbstractButton *>(widget) ||
                             qobject_cast<QLineEdit *>(widget) || qobject_cast<QTreeView *>(widget);
        // The box's own clear button belongs to the box.
        if (control && widget->isVisibleTo(m_window.get()) &&
            !qobject_cast<QLineEdit *>(widget->parentWidget()))
            controls << widget;
    }
    QVERIFY(controls.size() >= 9);
    for (QWidget *widget : controls)
        QVERIFY2(hasWords(spoken(widget)),
                 qPrintable(widget->objectName() + ": \"" + spoken(widget) + "\""));
    QCOMPARE(spoken(m_window->historyBackButton()), QStringLiteral("Previous page of this tab"));
    QCOMPARE(spoken(m_window->printButton()), QStringLiteral("Print"));
    QCOMPARE(spoken(m_window->searchBox()), QStringLiteral("Search"));

    // A tab is named by its page's whole title, not by the caption cut to fit it.
    m_window->tabs()->setCurrentIndex(1);
    QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
    m_window->openNode(m_window->findNodeByKey("SD"));
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
    QTRY_VERIFY(m_window->viewer(1)->title().startsWith("14 CFR 91."));
    QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(m_window->tabs()->tabBar());
    QVERIFY(bar && bar->childCount() >= ui::MainWindow::kTabCount);
    QTRY_COMPARE(bar->child(1)->text(QAccessible::Name), m_window->viewer(1)->title());
    QVERIFY(m_window->tabs()->tabText(1).endsWith("..."));
}

void TestMainWindow::hostilePagesCannotLeaveTheReader()
{
    // Content comes from update packages: a page may hold anything. None of it may run script,
    // reach a file or the network, or start navigations by itself.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    const QString spy = QStringLiteral("http://127.0.0.1:%1/").arg(listener.serverPort());
    QVERIFY(m_session->database().exec(
        QStringLiteral(
            "UPDATE [Section] SET Body = '<a id=js href=\"javascript:document.title=''pwned'';"
            "new Image().src=''%1js''//~X\">js</a> <a id=file href=\"file:///etc/passwd\">f</a> "
            "<a id=web href=\"%1web\">w</a> <img src=\"%1img\"> <img src=\"file:///etc/hostname\">"
            " <meta http-equiv=\"refresh\" content=\"0;url=file:///etc/passwd\">"
            "<script>document.title=''script''</script>' WHERE [Section] = '91.3'")
            .arg(spy)));
    QVERIFY(m_session->database().exec(
        "UPDATE [Section] SET Body = 'Again <meta http-equiv=\"refresh\" content=\"0;url=~SF\">"
        "<meta http-equiv=\"refresh\" content=\"0\">' WHERE [Section] = '91.151'"));
    OpenedUrls opened;
    QDesktopServices::setUrlHandler("http", &opened, "open");

    m_window->tabs()->setCurrentIndex(3);
    QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
    m_window->openNode(m_window->findNodeByKey("SD"));
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
    const QUrl page = m_window->viewer(3)->url();
    for (const char *id : {"js", "file", "web"})
        RunScript(m_window->viewer(3),
                  QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(id)));
    // The web link went to the system's browser; nothing else happened.
    QTRY_COMPARE_WITH_TIMEOUT(opened.urls.size(), 1, 10000);
    QCOMPARE(opened.urls.at(0), QUrl(spy + "web"));
    QCOMPARE(m_window->viewer(3)->url(), page);
    QVERIFY(m_window->viewer(3)->title() != "pwned" && m_window->viewer(3)->title() != "script");
    QVERIFY(!listener.hasPendingConnections());
    QCOMPARE(RunScript(m_window->viewer(3),
                       "Array.from(document.images).filter(i => !i.src.startsWith('kestrix:'))"
                       ".map(i => i.naturalWidth).join()")
                 .toString(),
             QStringLiteral("0,0"));
    QDesktopServices::unsetUrlHandler("http");

    // A page that refreshes itself, to its own link code or in place, is shown once: the
    // refresh is refused, and no page is made for it beside the page itself.
    shown.clear();
    QSignalSpy refused(m_window->tab(3)->page(), &ui::ReaderPage::navigationRefused);
    const int made = m_window->pageScheme()->pagesMade();
    m_window->openNode(m_window->findNodeByKey("SF"));
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!refused.isEmpty(), 15000);
    QCOMPARE(m_window->pageScheme()->pagesMade(), made + 1); // the page itself, once
    QCOMPARE(shown.size(), 1);
    QVERIFY(PageText(m_window->viewer(3)).contains("Again"));
    QVERIFY(m_ui.messages.isEmpty());
}

void TestMainWindow::nothingIsWrittenToShowPages()
{
    const auto listing = [this] {
        QStringList names;
        QDirIterator it(m_data.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            names << it.next();
        // Closing the window stores the reading font: the one file it writes.
        names.removeAll(m_data.path() + "/Settings.ini");
        names.sort();
        return names;
    };
    const QStringList before = listing();
    m_window->tabs()->setCurrentIndex(4);
    for (const char *key : {"FARTOP", "CB", "PD", "SE", "AIMTOP", "PCGTOP", "DEFTOP", "GOHOME"})
        clickNode(key);
    m_window->searchBox()->setText("pilot");
    m_window->search();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isBusy(), 15000);
    QCOMPARE(listing().join('\n'), before.join('\n'));
    m_window->close();
    QCOMPARE(listing().join('\n'), before.join('\n'));
    m_window.reset();
}

void TestMainWindow::missingDatabaseStopsStartUp()
{
    QTemporaryDir empty;
    RecordingInterface capture;
    Session session(empty.path());
    {
        TemporaryStore store;
        ui::MainWindow window(session, store, capture);
        QVERIFY(!window.load(nullptr));
        QVERIFY(!window.isVisible());
        // The window says why and shows nothing itself: the program's main shows the message
        // and ends normally.
        QVERIFY(window.startupError().contains("kestrix.dat"));
        QVERIFY(window.startupError().contains("could not be opened"));
    }
    QVERIFY(capture.messages.isEmpty());
    QVERIFY(!QFile::exists(empty.filePath("kestrix.dat"))); // nothing was created
}

void TestMainWindow::loaderErrorsAreReportedAfterLoading()
{
    SampleDataFolder data;
    QVERIFY(data.isValid());
    QVERIFY(data.exec("DROP TABLE AIM_TEXT"));
    RecordingInterface capture;
    Session session(data.path());
    OpenedUrls opened;
    QDesktopServices::setUrlHandler("file", &opened, "open");
    {
        TemporaryStore store;
        ui::MainWindow window(session, store, capture);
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
