/*
 * Drives the main window's reader tabs through a live web view to check page links and citations.
 * A right click on a paragraph must offer and copy its citation, and pages with nothing to cite
 * must offer none. A middle click, a Ctrl+click or the context menu's entry must open a link in
 * the following tab while the reader stays on its own tab. Each check opens a key in a chosen tab
 * with openKey, then pointOf finds a screen point by running a script that yields a rectangle and
 * scaling its centre by the zoom factor. The test then either right-clicks there or calls
 * copyCitationAt directly. initTestCase builds one session and one window, and every test shares
 * them, so each test replaces the pages that earlier tests left in its tabs.
 */
#include "app/session.h"
#include "main_window.h"
#include "reader_tab.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QWebEngineView>

using namespace kestrix;
using namespace kestrix::test;

// Test object run by QTest::qExec: its private slots run as test functions in declaration order,
// and each _data slot supplies the rows for the test of the same name.
class TestPageLinks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void copyCitationCopiesTheParagraphUnderThePointer();
    void pagesWithoutACitationOfferNone();
    void linkOpensInTheNextTab_data();
    void linkOpensInTheNextTab();
    void contextMenuOpensALinkInTheNextTab();

private:
    // Turns a printed citation such as "§ 91.151" into a node key by looking it up in the
    // session's database with CitedKey.
    QString keyOf(const QString &citation) { return CitedKey(m_session->database(), citation); }
    void openKey(int tab, const QString &key);
    // Where the script's element or text is on screen, in the view's coordinates.
    QPoint pointOf(int tab, const QString &rectScript);
    // Right-clicks the point and returns the page's context menu.
    QMenu *openMenu(int tab, const QPoint &point);
    static QAction *actionNamed(QMenu *menu, const QString &text);

    SampleDataFolder m_data;
    RecordingInterface m_ui;
    TemporaryStore m_store;
    // The window is built from the session, store and interface, and it is declared after them, so
    // it is destroyed before any of them.
    std::unique_ptr<Session> m_session;
    std::unique_ptr<ui::MainWindow> m_window;
};

void TestPageLinks::initTestCase()
{
    // Stops the whole run if the sample data could not be prepared, since every test reads it.
    QVERIFY(m_data.isValid());
    m_session = std::make_unique<Session>(m_data.path());
    m_window = std::make_unique<ui::MainWindow>(*m_session, m_store, m_ui);
    QVERIFY(OpenWindow(*m_window));
    m_window->activateWindow();
    // Polls the event loop until the application reports this window as active, before any test
    // sends it mouse input.
    QTRY_COMPARE(QApplication::activeWindow(), m_window.get());
}

void TestPageLinks::openKey(int tab, const QString &key)
{
    // The tab is made current before OpenKey, and the URL check afterwards confirms that the page
    // landed in that tab's own viewer as kestrix:/node/<key>.
    m_window->tabs()->setCurrentIndex(tab);
    QVERIFY2(OpenKey(*m_window, key), qPrintable(key));
    QCOMPARE(m_window->viewer(tab)->url(), QUrl("kestrix:/node/" + key));
}

QPoint TestPageLinks::pointOf(int tab, const QString &rectScript)
{
    QWebEngineView *view = m_window->viewer(tab);
    // Wraps the given expression, which must yield a rectangle or a falsy value. It returns the
    // rectangle's centre as [x, y] in CSS pixels, or an empty list when there is no rectangle.
    const QVariantList centre =
        RunScript(view, QStringLiteral("(function(){var r = (%1); return r ? [r.left + r.width "
                                       "/ 2, r.top + r.height / 2] : [];})()")
                            .arg(rectScript))
            .toList();
    // When there is no rectangle, a null QPoint is returned, and callers check for it with isNull.
    if (centre.size() != 2)
        return {};
    // CSS pixels are scaled to widget pixels. At zoom 1.5, a centre of (100, 40) becomes (150,
    // 60).
    const double zoom = view->zoomFactor();
    return QPoint(qRound(centre[0].toDouble() * zoom), qRound(centre[1].toDouble() * zoom));
}

QMenu *TestPageLinks::openMenu(int tab, const QPoint &point)
{
    QWebEngineView *view = m_window->viewer(tab);
    // Mouse input goes to the view's focus proxy, the child widget that takes the page's events,
    // rather than to the view itself.
    QWidget *input = view->focusProxy();
    QTest::mouseMove(input, point);
    QTest::mouseClick(input, Qt::RightButton, {}, point);
    QMenu *menu = nullptr;
    // Polls for up to ten seconds until the view has a visible QMenu child named mnuPage, and
    // returns null if none ever shows.
    const bool shown = QTest::qWaitFor(
        [&] {
            menu = view->findChild<QMenu *>("mnuPage");
            return menu && menu->isVisible();
        },
        10000);
    return shown ? menu : nullptr;
}

QAction *TestPageLinks::actionNamed(QMenu *menu, const QString &text)
{
    // Matches the exact text, including any & accelerator mark, so "&Copy" and "Copy" are
    // different names. The first match wins, and null means there is none.
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

void TestPageLinks::copyCitationCopiesTheParagraphUnderThePointer()
{
    const int tab = 1;
    openKey(tab, keyOf("§ 91.151"));
    // The text of paragraph (a)(1), read through the menu as a reader would.
    const QString textAfter = "(function(){var a = document.querySelector('a[name=\"%1\"]');"
                              "if (!a || !a.nextSibling) return null; var r = "
                              "document.createRange(); r.selectNodeContents(a.nextSibling); "
                              "return r.getClientRects()[0];})()";
    const QPoint paragraph = pointOf(tab, textAfter.arg("p-a-1"));
    QVERIFY(!paragraph.isNull());
    // Cleared first, so the clipboard check further down can only pass if the menu action wrote
    // the citation.
    QGuiApplication::clipboard()->clear();
    QMenu *menu = openMenu(tab, paragraph);
    QVERIFY(menu);
    // On plain text the menu must keep a Copy entry, with or without its accelerator, and must not
    // offer to open a link.
    QVERIFY(actionNamed(menu, "&Copy") || actionNamed(menu, "Copy"));
    QVERIFY(!actionNamed(menu, "Open in next tab"));
    QAction *cite = actionNamed(menu, "Copy citation");
    QVERIFY(cite && cite->isEnabled());
    // The spy is made before the trigger so that a signal emitted later is still caught;
    // QTRY_COMPARE then waits for it.
    QSignalSpy copied(m_window->tab(tab), &ui::ReaderTab::citationCopied);
    cite->trigger();
    menu->close();
    QTRY_COMPARE(copied.count(), 1);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("14 CFR 91.151(a)(1)"));

    // Other points of the page, and an AIM paragraph.
    const struct
    {
        QString key;
        QString rect;
        QString citation;
    } cases[] = {
        {keyOf("§ 91.151"), textAfter.arg("p-a"), "14 CFR 91.151(a)"},
        {keyOf("§ 91.151"), textAfter.arg("p-a-2"), "14 CFR 91.151(a)(2)"},
        {keyOf("§ 91.151"), "document.querySelector('b').getBoundingClientRect()", "14 CFR 91.151"},
        {keyOf("AIM 1-1-2"), "document.querySelector('p').getBoundingClientRect()", "AIM 1-1-2"},
        // A whole part on one page: the section under the pointer.
        {"PD",
         "(function(){var t = [...document.querySelectorAll('td')].find(t => t.textContent == "
         "'Day VFR'); t.scrollIntoView(); return t.getBoundingClientRect();})()",
         "14 CFR 91.151"},
    };
    // Each case opens its key in the same tab, locates its point and calls copyCitationAt directly
    // instead of using the menu. The signal's first argument and the clipboard must both hold the
    // expected citation. The last case opens the node PD as it stands and scrolls to the "Day VFR"
    // cell.
    for (const auto &c : cases) {
        openKey(tab, c.key);
        const QPoint point = pointOf(tab, c.rect);
        QVERIFY2(!point.isNull(), qPrintable(c.rect));
        QSignalSpy again(m_window->tab(tab), &ui::ReaderTab::citationCopied);
        m_window->tab(tab)->copyCitationAt(point);
        QTRY_COMPARE(again.count(), 1);
        QCOMPARE(again.first().first().toString(), c.citation);
        QCOMPARE(QGuiApplication::clipboard()->text(), c.citation);
    }
    // In bookmark mode a section opens its whole part: the section under the pointer counts,
    // not the one that was opened.
    SetBookmarkMode(*m_window, true);
    // The bare OpenKey is used here because openKey would check that the URL ends in the opened
    // key.
    QVERIFY(OpenKey(*m_window, keyOf("§ 91.151")));
    // Switched back off right away, so the mode does not carry into the tests that follow.
    SetBookmarkMode(*m_window, false);
    // Scrolls 91.3's section into view and returns a two-pixel band across its vertical middle, so
    // the point falls inside that section's box. The section is found from the anchor named by
    // 91.3's key.
    const QPoint other = pointOf(
        tab, QStringLiteral("(function(){var s = document.getElementsByName('%1')[0]"
                            ".closest('.kx-section'); s.scrollIntoView(); var r = "
                            "s.getBoundingClientRect(); return {left: r.left, width: r.width, "
                            "top: r.top + r.height / 2 - 1, height: 2};})()")
                 .arg(keyOf("§ 91.3")));
    QVERIFY(!other.isNull());
    QSignalSpy inPart(m_window->tab(tab), &ui::ReaderTab::citationCopied);
    m_window->tab(tab)->copyCitationAt(other);
    QTRY_COMPARE(inPart.count(), 1);
    QCOMPARE(inPart.first().first().toString(), QStringLiteral("14 CFR 91.3"));
}

void TestPageLinks::pagesWithoutACitationOfferNone()
{
    // A list of volumes: nothing to cite, so a right click beside its links shows no menu and
    // copies nothing; on a link the menu offers the next tab, with no citation to copy.
    const int tab = 2;
    // FARTOP is already a node key, so it is passed as it is rather than through keyOf.
    openKey(tab, "FARTOP");
    QWidget *input = m_window->viewer(tab)->focusProxy();
    QSignalSpy copied(m_window->tab(tab), &ui::ReaderTab::citationCopied);
    // Right-clicks the empty space at (700, 500), beside the page's links. No menu may follow.
    QTest::mouseClick(input, Qt::RightButton, {}, QPoint(700, 500));
    // Set after the click and before copyCitationAt, so finding "kept" afterwards shows that the
    // empty citation overwrote nothing.
    QGuiApplication::clipboard()->setText("kept");
    m_window->tab(tab)->copyCitationAt(QPoint(700, 500));
    QTRY_COMPARE(copied.count(), 1);
    // The signal still fires once, carrying an empty string for "no citation".
    QCOMPARE(copied.first().first().toString(), QString());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    // No mnuPage child may exist at all, not even a hidden one.
    QVERIFY(!m_window->viewer(tab)->findChild<QMenu *>("mnuPage"));

    // Picks the first link whose href starts with ~, the form of every in-app link these tests
    // click.
    const QPoint link = pointOf(tab, "document.querySelector('a[href^=\"~\"]')"
                                     ".getBoundingClientRect()");
    QMenu *menu = openMenu(tab, link);
    QVERIFY(menu);
    QVERIFY(actionNamed(menu, "Open in next tab"));
    QAction *cite = actionNamed(menu, "Copy citation");
    // The citation entry is still listed, but it is disabled.
    QVERIFY(cite && !cite->isEnabled());
    menu->close();
}

void TestPageLinks::linkOpensInTheNextTab_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // Tab 1 opens the link in tab 2.
    QTest::newRow("middle click") << 1 << Qt::MiddleButton << Qt::KeyboardModifiers();
    // The row name treats tab 4 as the last tab, so the modulo below wraps next round to tab 0.
    QTest::newRow("ctrl+click, last tab to first")
        << 4 << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ControlModifier);
}

void TestPageLinks::linkOpensInTheNextTab()
{
    QFETCH(int, tab);
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    // The last index, kTabCount - 1, gives (kTabCount) % kTabCount = 0; every other tab gives tab
    // + 1.
    const int next = (tab + 1) % ui::MainWindow::kTabCount;
    // The next tab starts on FARTOP so that its change to PD can be observed. Its key is opened
    // first, which leaves the source tab current.
    openKey(next, "FARTOP");
    openKey(tab, "CB");
    const QPoint link =
        pointOf(tab, "document.querySelector('a[href=\"~GETPPPD\"]').getBoundingClientRect()");
    QVERIFY(!link.isNull());
    QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
    QWidget *input = m_window->viewer(tab)->focusProxy();
    QTest::mouseMove(input, link);
    QTest::mouseClick(input, button, modifiers, link);
    // Waits up to 15 seconds for the next tab's viewer to reach PD, the target of CB's ~GETPPPD
    // link.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->viewer(next)->url(), QUrl("kestrix:/node/PD"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isBusy(), 15000);
    // The reader stays where the link was; the tree keeps following that tab.
    QCOMPARE(m_window->activeTab(), tab);
    QCOMPARE(m_window->viewer(tab)->url(), QUrl("kestrix:/node/CB"));
    QCOMPARE(SelectedKey(*m_window), QStringLiteral("CB"));
    // The next tab's label follows the page it now shows.
    QCOMPARE(m_window->tabs()->tabText(next), QStringLiteral("91 General..."));
}

void TestPageLinks::contextMenuOpensALinkInTheNextTab()
{
    const int tab = 3;
    // Tab 4 follows tab 3 and starts on FARTOP, so its change to PD can be seen.
    openKey(4, "FARTOP");
    openKey(tab, "CB");
    const QPoint link =
        pointOf(tab, "document.querySelector('a[href=\"~GETPPPD\"]').getBoundingClientRect()");
    QMenu *menu = openMenu(tab, link);
    QVERIFY(menu);
    QAction *nextTab = actionNamed(menu, "Open in next tab");
    QVERIFY(nextTab);
    // The action is triggered and the menu is then closed, in the same order as in the citation
    // test.
    nextTab->trigger();
    menu->close();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->viewer(4)->url(), QUrl("kestrix:/node/PD"), 15000);
    // The reader stays on tab 3 with CB still open.
    QCOMPARE(m_window->activeTab(), tab);
    QCOMPARE(m_window->viewer(tab)->url(), QUrl("kestrix:/node/CB"));
}

int main(int argc, char *argv[])
{
    // Runs before the QApplication is constructed.
    PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
    TestPageLinks test;
    // qExec runs initTestCase, each test with all its data rows, and then the cleanup. It returns
    // non-zero when any test failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_page_links.moc"
