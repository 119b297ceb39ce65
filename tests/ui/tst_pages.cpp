/*
 * Checks, through the main window and a live web view, that each kind of page in the navigation
 * tree shows its expected text. It also checks that links open the right node, scroll within the
 * page or go to the system browser. Further tests cover pictures loading, hover and focus
 * revealing menus and definitions, Back restoring the reading place, find-in-page counting
 * matches, and section text being unable to run script. openKey opens a node and waits for
 * pageShown with the window no longer busy, and waitForLinkDispatch does the same after a script
 * clicks a link. UrlCatcher is the https handler for QDesktopServices from initTestCase until
 * cleanupTestCase. Tests share one window, and two of them change the sample database with SQL
 * before opening pages.
 */
#include "app/session.h"
#include "find_bar.h"
#include "main_window.h"
#include "nav_tree_model.h"
#include "reader_tab.h"
#include "reader_tabs.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QWebEngineView>

#include <cstdlib>

using namespace kestrix;
using namespace kestrix::test;

// Receives the addresses handed to the system's browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public slots:
    // The slot's name matches the "open" passed to setUrlHandler. QDesktopServices calls it with
    // each https URL instead of launching a browser.
    void open(const QUrl &url) { urls << url; }

public:
    // Every URL received, in arrival order; tests clear the list before using it.
    QList<QUrl> urls;
};

// Test object run by QTest::qExec: private slots are tests run in order, each _data slot feeds
// rows to its test, and cleanupTestCase runs last.
class TestPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyTabStartsOnTheHomePage();
    void pageKindsFromTheTree_data();
    void pageKindsFromTheTree();
    void pcgSeeLinkOpensTheRelatedTerm();
    void linksOpenEachPageKind_data();
    void linksOpenEachPageKind();
    void picturesLoad_data();
    void picturesLoad();
    void menuOpensOnHoverAndItsEntriesOpenPages();
    void indexLinksScrollInsideThePage();
    void partContentsLinksScrollToTheirSection();
    void backReturnsToThePlaceRead();
    void aDefinedTermShowsItsDefinitionOnHoverAndFocus();
    void outsideLinksGoToTheSystemBrowser();
    void noContextMenu();
    void findInPageMarksAWord();
    void contentScriptNeverRuns();
    void cleanupTestCase();

private:
    void openKey(const QString &key);
    void waitForLinkDispatch(const QString &script);
    QString selectedKey() const;
    QString text();
    QWebEngineView *view() const { return m_window->viewer(m_window->activeTab()); }

    SampleDataFolder m_data;
    RecordingInterface m_ui;
    UrlCatcher m_catcher;
    std::unique_ptr<Session> m_session;
    TemporaryStore m_store;
    // Declared after the session and store it is built from, so it is destroyed before them even
    // when cleanupTestCase has not reset it.
    std::unique_ptr<ui::MainWindow> m_window;
};

void TestPages::initTestCase()
{
    QVERIFY(m_data.isValid());
    // Registered before the window exists, so an https link opened at any point in the run reaches
    // m_catcher's open slot and no real browser starts.
    QDesktopServices::setUrlHandler("https", &m_catcher, "open");
    m_session = std::make_unique<Session>(m_data.path());
    m_window = std::make_unique<ui::MainWindow>(*m_session, m_store, m_ui);
    QVERIFY(OpenWindow(*m_window));
    // If building the window recorded any message, the check fails and shows the first message's
    // text.
    QVERIFY2(m_ui.messages.isEmpty(), qPrintable(m_ui.messages.value(0).text));
}

void TestPages::cleanupTestCase()
{
    // Dropped before the test object goes away, so QDesktopServices keeps no pointer to m_catcher;
    // the window is then destroyed inside the run.
    QDesktopServices::unsetUrlHandler("https");
    m_window.reset();
}

void TestPages::openKey(const QString &key)
{
    // An unknown key gives a null node, and the check fails naming the key. A failing check here
    // returns only from openKey: QTest records the failure, but the calling test goes on.
    NavNode *node = m_window->findNodeByKey(key);
    QVERIFY2(node, qPrintable(key));
    QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
    m_window->openNode(node);
    // Waits up to 15 seconds for a pageShown signal with the window idle. The third argument of
    // the last signal must be true, the flag waitForLinkDispatch reports as a finished load.
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
    QVERIFY2(shown.last().at(2).toBool(), qPrintable(key));
    QVERIFY2(m_ui.messages.isEmpty(), qPrintable(m_ui.messages.value(0).text));
}

void TestPages::waitForLinkDispatch(const QString &script)
{
    QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
    RunScript(view(), script);
    // Waits for at least one page with the window idle. Every pageShown caught, not only the last,
    // must carry a true third argument.
    QTRY_VERIFY_WITH_TIMEOUT(shown.count() >= 1 && !m_window->isBusy(), 15000);
    for (const QList<QVariant> &page : shown)
        QVERIFY2(page.at(2).toBool(), "a page did not finish loading");
}

QString TestPages::selectedKey() const
{
    return SelectedKey(*m_window);
}

QString TestPages::text()
{
    return PageText(view());
}

void TestPages::everyTabStartsOnTheHomePage()
{
    for (int i = 0; i < ui::MainWindow::kTabCount; ++i) {
        // Every tab starts on kestrix:/home rather than on a node URL.
        QCOMPARE(m_window->viewer(i)->url(), QUrl("kestrix:/home"));
        QVERIFY(RunScript(m_window->viewer(i), "document.body.innerText")
                    .toString()
                    .contains("Welcome to Kestrix!"));
    }
    QCOMPARE(m_window->activeTab(), 0);
    // The welcome node shows the home page itself.
    openKey("GOHOME");
    QCOMPARE(view()->url(), QUrl("kestrix:/node/GOHOME"));
    // The first tab's label now follows the opened node.
    QCOMPARE(m_window->tabs()->tabText(0), QStringLiteral("Welcome / Help..."));
}

void TestPages::pageKindsFromTheTree_data()
{
    // Each row names a tree node key and the snippets its page text must contain.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("AIM chapters") << "AIMTOP"
                                  << QStringList{"Chapter 1 - Air Navigation (sample data)",
                                                 "Chapter 2 - Air Traffic Control"};
    QTest::newRow("AIM chapter") << "AIMCONB"
                                 << QStringList{"Section 1 - 1 - Navigation Aids",
                                                "1-1-2 - Nondirectional Radio Beacon (NDB)",
                                                "1-2-1 - General"};
    QTest::newRow("AIM section") << "AIMSECD"
                                 << QStringList{"2-1-1 - Air Route Traffic Control Centers",
                                                "2-1-2 - Control Towers"};
    QTest::newRow("AIM paragraph") << "AIMSSC4" << QStringList{"Centers are established"};
    QTest::newRow("PCG letters") << "PCGTOP" << QStringList{"A Terms", "T Terms", "V Terms"};
    QTest::newRow("PCG letter") << "PCGLETA"
                                << QStringList{"AERODROME [ICAO] -",
                                               "wholly or in part for the arrival",
                                               "b. Issuance of clearances and instructions.",
                                               "Refer to 14 CFR Part 91."};
    QTest::newRow("PCG term") << "PCGITE1"
                              << QStringList{"ABBREVIATED IFR FLIGHT PLANS -",
                                             "An authorization by ATC requiring pilots",
                                             "See VFR-ON-TOP",
                                             "Refer to the AIM (Aeronautical Information Manual)"};
    QTest::newRow("glossaries") << "DEFTOP" << QStringList{"Sample Glossary (2021)"};
    QTest::newRow("glossary letters") << "DEFSOURCE1" << QStringList{"A Terms", "Other Terms"};
    QTest::newRow("glossary letter") << "DEFLET1-A" << QStringList{"Aircraft", "Airfoil"};
    QTest::newRow("glossary other") << "DEFLET1-Other" << QStringList{"3-Point Landing"};
    QTest::newRow("glossary term")
        << "DEFITE1-1" << QStringList{"A machine for flight.", "Source: Sample Glossary (2021)"};
}

void TestPages::pageKindsFromTheTree()
{
    QFETCH(QString, key);
    QFETCH(QStringList, expected);
    openKey(key);
    // The tree's selection follows the node that was opened.
    QCOMPARE(selectedKey(), key);
    const QString page = text();
    // The failure message shows the missing snippet and the page's first 1500 characters, with
    // newlines turned into " | " so the message stays on one line.
    for (const QString &part : expected)
        QVERIFY2(page.contains(part),
                 qPrintable(part + "\n---\n" + page.left(1500).replace("\n", " | ")));
}

void TestPages::pcgSeeLinkOpensTheRelatedTerm()
{
    openKey("PCGITE1");
    // Clicks the link in the page's own DOM, so the page's link handling, not the tree, opens
    // PCGITE6.
    waitForLinkDispatch("document.querySelector('a[href=\"~PCGITE6\"]').click()");
    QCOMPARE(selectedKey(), QStringLiteral("PCGITE6"));
    QVERIFY(text().contains("ATC authorization for an IFR aircraft"));
    // And a breadcrumb link leads to the letter.
    waitForLinkDispatch("document.querySelector('a[href=\"~PCGLETV\"]').click()");
    QCOMPARE(selectedKey(), QStringLiteral("PCGLETV"));
}

void TestPages::linksOpenEachPageKind_data()
{
    // from is the page opened first, link is the exact href clicked on it, and opened is the key
    // the tree must select afterwards.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("opened");
    QTest::newRow("FAR chapter") << "FARTOP"
                                 << "~CB"
                                 << "CB";
    QTest::newRow("FAR part") << "CB"
                              << "~GETPPPD"
                              << "PD";
    QTest::newRow("AIM chapter") << "AIMTOP"
                                 << "~AIMCONC"
                                 << "AIMCONC";
    QTest::newRow("AIM section (breadcrumb)") << "AIMSSC4"
                                              << "~AIMSECD"
                                              << "AIMSECD";
    QTest::newRow("PCG letter") << "PCGTOP"
                                << "~PCGLETV"
                                << "PCGLETV";
    QTest::newRow("PCG term") << "PCGITE6"
                              << "~PCGITE1"
                              << "PCGITE1";
    QTest::newRow("glossary source") << "DEFTOP"
                                     << "~DEFSOURCE1"
                                     << "DEFSOURCE1";
    QTest::newRow("glossary letter") << "DEFSOURCE1"
                                     << "~DEFLET1-Other"
                                     << "DEFLET1-Other";
    QTest::newRow("glossary term") << "DEFLET1-A"
                                   << "~DEFITE1-3"
                                   << "DEFITE1-3";
    QTest::newRow("home (breadcrumb icon)") << "DEFITE1-3"
                                            << "~GOHOME"
                                            << "GOHOME";
}

void TestPages::linksOpenEachPageKind()
{
    QFETCH(QString, from);
    QFETCH(QString, link);
    QFETCH(QString, opened);
    openKey(from);
    // The selector matches the href exactly. If no such link exists, nothing is clicked and the
    // wait fails after 15 seconds.
    waitForLinkDispatch(
        QStringLiteral("document.querySelector('a[href=\"%1\"]').click()").arg(link));
    QCOMPARE(selectedKey(), opened);
    // No message was recorded while following the link.
    QVERIFY(m_ui.messages.isEmpty());
}

void TestPages::picturesLoad_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("AIM figure") << "AIMSSC4";
    QTest::newRow("glossary picture") << "DEFITE1-3";
}

void TestPages::picturesLoad()
{
    QFETCH(QString, key);
    openKey(key);
    // Every picture of the page's content (after the breadcrumb band) has loaded.
    const QString widths = RunScript(view(), "Array.from(document.images).filter(i => "
                                             "!i.closest('table')).map(i => i.complete ? "
                                             "i.naturalWidth : -1).join(',')")
                               .toString();
    // An empty string means that no image passed the filter.
    QVERIFY2(!widths.isEmpty(), "the page shows no picture");
    // A picture that failed to load is complete with naturalWidth 0, so the > 0 test catches
    // broken and unfinished pictures alike.
    for (const QString &width : widths.split(','))
        QVERIFY2(width.toInt() > 0, qPrintable(widths));
}

void TestPages::menuOpensOnHoverAndItsEntriesOpenPages()
{
    openKey("GOHOME");
    // The submenu is the ul beside the PCGTOP entry in #cssmenu, and its computed display tells
    // whether it is open.
    const QString display =
        "getComputedStyle(document.querySelector('#cssmenu a[href=\"~PCGTOP\"]')"
        ".parentElement.querySelector('ul')).display";
    QCOMPARE(RunScript(view(), display).toString(), QStringLiteral("none"));
    const QVariantList box = RunScript(view(), "(function(){var r = document.querySelector("
                                               "'#cssmenu a[href=\"~PCGTOP\"]')"
                                               ".getBoundingClientRect(); return [r.left + "
                                               "r.width / 2, r.top + r.height / 2];})()")
                                 .toList();
    QCOMPARE(box.size(), 2);
    // Mouse events go to the focus proxy when the view has one, otherwise to the view.
    QWidget *surface = view()->focusProxy() ? view()->focusProxy() : view();
    const QPoint point(qRound(box[0].toDouble()), qRound(box[1].toDouble()));
    // Coming in from 5 px to the left lets the page see the pointer move onto the entry.
    QTest::mouseMove(surface, point - QPoint(5, 0));
    QTest::mouseMove(surface, point);
    // Allows up to 5 seconds for the hover to open the submenu.
    QTRY_COMPARE_WITH_TIMEOUT(RunScript(view(), display).toString(), QStringLiteral("block"), 5000);

    // The PCGLETT entry lies inside the submenu that was just opened.
    waitForLinkDispatch("document.querySelector('#cssmenu a[href=\"~PCGLETT\"]').click()");
    QCOMPARE(selectedKey(), QStringLiteral("PCGLETT"));
    QVERIFY(text().contains("3D GUIDANCE"));
    // Reopened because the previous click left the home page.
    openKey("GOHOME");
    // Clicks the first menu link whose href starts with ~DEFSOURCE, and expects it to lead to
    // DEFSOURCE1.
    waitForLinkDispatch("document.querySelector('#cssmenu a[href^=\"~DEFSOURCE\"]').click()");
    QCOMPARE(selectedKey(), QStringLiteral("DEFSOURCE1"));
}

void TestPages::indexLinksScrollInsideThePage()
{
    openKey("GOHOME");
    // Three numbers: #maindiv's scroll offset, #topdiv's top in the viewport and the window's own
    // scroll. All three are 0 at rest.
    const QString state = "[document.getElementById('maindiv').scrollTop, "
                          "document.getElementById('topdiv').getBoundingClientRect().top, "
                          "window.scrollY].join(',')";
    QCOMPARE(RunScript(view(), state).toString(), QStringLiteral("0,0,0"));
    // A same-page anchor, clicked without openKey, since no new node is expected.
    RunScript(view(), "document.querySelector('a[href=\"#INSTRUCTIONS\"]').click()");
    // #maindiv is the box that scrolls, so its scrollTop must grow.
    QTRY_VERIFY(RunScript(view(), "document.getElementById('maindiv').scrollTop").toInt() > 0);
    const QStringList after = RunScript(view(), state).toString().split(',');
    QCOMPARE(after.value(1), QStringLiteral("0")); // the menu stays at the top
    QCOMPARE(after.value(2), QStringLiteral("0")); // the page itself never scrolls
    // Only the fragment may change; the node stays GOHOME.
    QCOMPARE(view()->url().adjusted(QUrl::RemoveFragment), QUrl("kestrix:/node/GOHOME"));
}

void TestPages::partContentsLinksScrollToTheirSection()
{
    openKey("PD");
    QCOMPARE(RunScript(view(), "window.scrollY").toInt(), 0);
    // Clicks the last link in .kx-contents, the one furthest down the page, and returns its href.
    const QString target =
        RunScript(view(), "(function () { var a = document.querySelectorAll('.kx-contents a'); "
                          "var last = a[a.length - 1]; last.click(); "
                          "return last.getAttribute('href'); })()")
            .toString();
    // Contents links point at #S anchors. The text after # is the anchor's name attribute, used in
    // the check below.
    QVERIFY2(target.startsWith("#S"), qPrintable(target));
    // The page scrolls the section into view (the last one as far as the page goes); it stays
    // the same page.
    QTRY_VERIFY(RunScript(view(), "window.scrollY").toInt() > 0);
    // True once the anchor's top lies inside the viewport, from 0 up to innerHeight.
    const QString visible =
        QString("(function () { var top = document.getElementsByName('%1')[0]"
                ".getBoundingClientRect().top; return top >= 0 && top < window.innerHeight; })()")
            .arg(target.mid(1));
    QTRY_VERIFY(RunScript(view(), visible).toBool());
    QCOMPARE(view()->url().adjusted(QUrl::RemoveFragment).path(), QStringLiteral("/node/PD"));
    QCOMPARE(selectedKey(), QStringLiteral("PD"));
}

void TestPages::backReturnsToThePlaceRead()
{
    // A long part: forty short sections more, each far shorter than the engine's estimate for
    // a block not yet laid out.
    QVERIFY(m_data.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
        "INSERT INTO [Section] (PartID, [Section], Description, Body, Downloaded) SELECT "
        "(SELECT PartID FROM [Section] WHERE [Section] = '91.103'), '91.9' || (10 + i), "
        "'Added ' || i || '.', 'Text of added section ' || i || '.', 1 FROM n"));
    openKey("PD");
    // The fortieth added text is present, so the page holds all the added sections.
    QVERIFY(RunScript(view(), "document.body.textContent.indexOf('Text of added section 40.') >= 0")
                .toBool());
    // Read on from the thirtieth of them, a little below its heading.
    const QString name = RunScript(view(), "(function () { var e = Array.from(document."
                                           "querySelectorAll('.kx-section')).filter(function (s) {"
                                           " return s.textContent.indexOf('Added 30.') >= 0; })[0]"
                                           ".querySelector('a[name]'); e.scrollIntoView(); "
                                           "window.scrollBy(0, 5); return e.getAttribute('name'); "
                                           "})()")
                             .toString();
    QVERIFY(!name.isEmpty());
    // Script that reads the anchor's viewport top, rounded to whole pixels. It is read both before
    // leaving the page and after coming back.
    const QString top =
        QString("Math.round(document.getElementsByName('%1')[0].getBoundingClientRect().top)")
            .arg(name);
    const int before = RunScript(view(), top).toInt();
    // Once scrolling rests the tab notes the place.
    QSignalSpy noted(m_window->tabs()->current(), &ui::ReaderTab::placeNoted);
    QTRY_VERIFY_WITH_TIMEOUT(!noted.isEmpty(), 5000);
    // SE is a different node, opened so that Back has somewhere to return from.
    openKey("SE");
    m_window->historyBackButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(view()->url().adjusted(QUrl::RemoveFragment).path(),
                              QStringLiteral("/node/PD"), 15000);
    // Measuring waits until the page has stopped loading.
    QTRY_VERIFY_WITH_TIMEOUT(!view()->page()->isLoading(), 15000);
    // The same section stands where it stood, not somewhere down the page.
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(RunScript(view(), top).toInt() - before) <= 2, 5000);
    // Removes the forty added sections by their description, so later tests see the part
    // unchanged.
    QVERIFY(m_data.exec("DELETE FROM [Section] WHERE Description LIKE 'Added %'"));
}

void TestPages::aDefinedTermShowsItsDefinitionOnHoverAndFocus()
{
    // The section cited as § 91.151, whose first .kx-term is "night".
    openKey(CitedKey(m_session->database(), "§ 91.151"));
    const QString term = "document.querySelector('.kx-term')";
    // The definition box inside the term; its computed display tells whether it is shown.
    const QString display = "getComputedStyle(" + term + ".querySelector('.kx-def')).display";
    QCOMPARE(RunScript(view(), term + ".firstChild.textContent").toString(),
             QStringLiteral("night"));
    QCOMPARE(RunScript(view(), display).toString(), QStringLiteral("none"));
    // The keyboard's focus shows it, as does the pointer.
    RunScript(view(), term + ".focus()");
    QTRY_COMPARE(RunScript(view(), display).toString(), QStringLiteral("block"));
    QVERIFY(RunScript(view(), term + ".querySelector('.kx-def').textContent")
                .toString()
                .startsWith("Night means the time between the end of evening civil twilight"));
    // When KESTRIX_TEST_SHOTS names a folder, the window is saved there as defined-term.png. When
    // it is unset or empty, nothing is saved.
    if (const QString shots = qEnvironmentVariable("KESTRIX_TEST_SHOTS"); !shots.isEmpty())
        m_window->grab().save(shots + "/defined-term.png");
    // Losing focus hides the definition again before the pointer is tried.
    RunScript(view(), term + ".blur()");
    QTRY_COMPARE(RunScript(view(), display).toString(), QStringLiteral("none"));
    const QVariantList box = RunScript(view(), "(function(){var r = " + term +
                                                   ".getBoundingClientRect(); return [r.left + "
                                                   "r.width / 2, r.top + r.height / 2];})()")
                                 .toList();
    QCOMPARE(box.size(), 2);
    QWidget *surface = view()->focusProxy() ? view()->focusProxy() : view();
    // Scaled by the zoom factor to turn CSS pixels into widget pixels.
    const QPoint point(qRound(box[0].toDouble() * view()->zoomFactor()),
                       qRound(box[1].toDouble() * view()->zoomFactor()));
    // Coming in from 40 px above lets the page see the pointer enter the term.
    QTest::mouseMove(surface, point - QPoint(0, 40));
    QTest::mouseMove(surface, point);
    QTRY_COMPARE_WITH_TIMEOUT(RunScript(view(), display).toString(), QStringLiteral("block"), 5000);
    // Its link opens the defining section.
    waitForLinkDispatch(term + ".querySelector('.kx-def a').click()");
    // The defining section is the node cited as § 1.1.
    QCOMPARE(selectedKey(), CitedKey(m_session->database(), "§ 1.1"));
}

void TestPages::outsideLinksGoToTheSystemBrowser()
{
    openKey("GOHOME");
    // Cleared so that the size check counts only this click.
    m_catcher.urls.clear();
    // Clicks the home page's first link with target _blank.
    RunScript(view(), "document.querySelector('a[target=\"_blank\"]').click()");
    // Exactly one URL reaches m_catcher, and its scheme must be https.
    QTRY_COMPARE(m_catcher.urls.size(), 1);
    QCOMPARE(m_catcher.urls[0].scheme(), QStringLiteral("https"));
    // The view itself stays on the home node.
    QCOMPARE(view()->url(), QUrl("kestrix:/node/GOHOME"));
}

void TestPages::noContextMenu()
{
    // The pages keep their own menu off. The reader's menu shows only where it has something
    // to offer: not on the home page's text, but on a cited page.
    const struct
    {
        const char *key;
        bool readerMenu;
    } cases[] = {{"GOHOME", false}, {"PCGITE1", true}};
    for (const auto &c : cases) {
        openKey(c.key);
        // Qt's built-in web context menu is switched off on the view in both cases.
        QCOMPARE(view()->contextMenuPolicy(), Qt::NoContextMenu);
        QWidget *surface = view()->focusProxy() ? view()->focusProxy() : view();
        // Installs a page listener that counts the contextmenu events reaching the document,
        // starting from 0 for each case.
        RunScript(view(), "window.contextMenus = 0; document.addEventListener('contextmenu', "
                          "() => ++window.contextMenus)");
        // Right-clicks at the fixed point (200, 200) of the view's input widget.
        QTest::mouseClick(surface, Qt::RightButton, {}, QPoint(200, 200));
        // The page has seen the click.
        QTRY_COMPARE(RunScript(view(), "window.contextMenus").toInt(), 1);
        if (c.readerMenu) {
            // On PCGITE1 the reader's own menu pops up. It is closed so that the next case starts
            // with no popup.
            QTRY_VERIFY(QApplication::activePopupWidget());
            QCOMPARE(QApplication::activePopupWidget()->objectName(), QStringLiteral("mnuPage"));
            QApplication::activePopupWidget()->close();
        } else {
            // The reader asks the page what is under the click before it decides; once the
            // page has answered a later script, the answer has come.
            RunScript(view(), "0");
            QVERIFY(!QApplication::activePopupWidget());
        }
        // A synthetic cancelable contextmenu event must come back with defaultPrevented set. The
        // counting listener does not cancel it, so some other handler in the page does.
        QVERIFY(RunScript(view(), "(function(){var e = new MouseEvent('contextmenu', "
                                  "{cancelable: true, bubbles: true}); "
                                  "document.body.dispatchEvent(e); return e.defaultPrevented;})()")
                    .toBool());
    }
}

void TestPages::findInPageMarksAWord()
{
    openKey("PCGLETA");
    // Ctrl+F is sent to the window, and the find bar of the active tab must appear with its input
    // focused.
    QTest::keyClick(m_window.get(), Qt::Key_F, Qt::ControlModifier);
    ui::FindBar *bar = m_window->findBar(m_window->activeTab());
    QTRY_VERIFY(bar->isVisible());
    QTRY_VERIFY(bar->input()->hasFocus());
    QTest::keyClicks(bar->input(), "aircraft");
    QTest::keyClick(bar->input(), Qt::Key_Return);
    // Waits for the status to take the form "n of total".
    QTRY_VERIFY_WITH_TIMEOUT(bar->status().endsWith(" of 4") || bar->status().contains(" of "),
                             5000);
    // The total is the number after " of ", so "2 of 7" gives 7.
    const int total = bar->status().section(" of ", 1).toInt();
    QVERIFY2(total >= 2, qPrintable(bar->status()));
    // After typing and one Return, the status must settle on the second match.
    QTRY_COMPARE(bar->status(), QStringLiteral("2 of %1").arg(total));
    // Shift+Return steps back to the first match.
    QTest::keyClick(bar->input(), Qt::Key_Return, Qt::ShiftModifier);
    QTRY_COMPARE(bar->status(), QStringLiteral("1 of %1").arg(total));
    QTest::keyClick(bar->input(), Qt::Key_Escape);
    // Escape hides the bar straight away; this check does not wait.
    QVERIFY(!bar->isVisible());
}

void TestPages::contentScriptNeverRuns()
{
    // A hostile section text: an inline script, an event handler, a script link and a read of
    // a local file.
    QVERIFY(m_data.exec(
        "UPDATE [Section] SET Body = '<script>document.title = \"ran script\";</script>"
        "<img src=\"nowhere.png\" onerror=\"document.title = ''ran handler''\">"
        "<a id=\"bad\" href=\"javascript:document.title = ''ran link''\">link</a>"
        "<script>var x = new XMLHttpRequest(); x.open(\"GET\", \"file:///etc/passwd\", false);"
        " x.send(); document.body.innerText = x.responseText;</script>Text stays.' "
        "WHERE [Section] = '91.103'"));
    // Bookmark mode is turned off before SE is opened. SE's page is 91.103, as the title checked
    // below shows.
    SetBookmarkMode(*m_window, false);
    openKey("SE");
    QVERIFY(text().contains("Text stays."));
    // The page keeps its own title: no script of the text ran.
    const QString title = QStringLiteral("14 CFR 91.103 Preflight action");
    QCOMPARE(RunScript(view(), "document.title").toString(), title);
    // Clicking the javascript: link must leave the title as it was.
    RunScript(view(), "document.getElementById('bad').click()");
    QCOMPARE(RunScript(view(), "document.title").toString(), title);
    // Even a script that does run in the page cannot read other files.
    QCOMPARE(RunScript(view(), "(function () { try { var x = new XMLHttpRequest(); "
                               "x.open('GET', 'file:///etc/passwd', false); x.send(); "
                               "return 'read ' + x.responseText.length; } catch (e) { "
                               "return 'refused'; } })()")
                 .toString(),
             QStringLiteral("refused"));
    // The program's own handlers still run: the breadcrumb's home icon rolls over.
    QVERIFY(RunScript(view(), "(function () { var i = document.querySelector(\"a[href='~GOHOME'] "
                              "img\"); i.dispatchEvent(new MouseEvent('mouseover')); "
                              "return i.src; })()")
                .toString()
                .endsWith("nav_home_rolled.bmp"));
}

int main(int argc, char *argv[])
{
    // Runs before the QApplication is constructed.
    PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
    TestPages test;
    // Returns non-zero when any test failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pages.moc"
