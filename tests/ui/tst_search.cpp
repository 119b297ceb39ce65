#include "app/session.h"
#include "main_window.h"
#include "reader_tab.h"
#include "search/corpus_search.h"
#include "store/database.h"
#include "window_fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

using namespace kestrix;
using namespace kestrix::test;

class TestSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void enterSearchesAllFourCorpora();
    void hitsOpenTheirPagesMarked_data();
    void hitsOpenTheirPagesMarked();
    void bestMatchesComeFirstAndOpenTheirPages();
    void citationGoesStraightToTheSection();
    void citedParagraphOpensAtItsPlace();
    void tabsKeepTheirOwnResults();
    void typedMarkupStaysText();
    void emptyQueriesSearchNothing();
    void newerSearchWinsWhileTheWindowAnswers();
    void typeAheadOpensTheChosenPage();
    void pageOpenedMeanwhileWinsOverTheResults();
    void cleanupTestCase();

private:
    // Types the text into the search box and presses Enter; waits for the results.
    void searchFor(const QString &text);
    // Clicks the page's first link matching the selector and waits for the page it opens.
    void clickAndWait(const QString &selector);
    QWebEngineView *view() const { return m_window->viewer(m_window->activeTab()); }
    QString js(const QString &script) { return RunScript(view(), script).toString(); }

    SampleDataFolder m_data;
    RecordingInterface m_ui;
    std::unique_ptr<Session> m_session;
    TemporaryStore m_store;
    std::unique_ptr<ui::MainWindow> m_window;
};

void TestSearch::initTestCase()
{
    QVERIFY(m_data.isValid());
    m_session = std::make_unique<Session>(m_data.path());
    m_window = std::make_unique<ui::MainWindow>(*m_session, m_store, m_ui);
    QVERIFY(OpenWindow(*m_window));
}

void TestSearch::cleanupTestCase()
{
    m_window.reset();
}

void TestSearch::searchFor(const QString &text)
{
    QLineEdit *box = m_window->searchBox();
    QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(box->isEnabled()); // a newer search may be typed while this one runs
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
    QVERIFY(shown.last().at(2).toBool());
    QVERIFY(box->isEnabled() && m_window->searchButton()->isEnabled());
    QVERIFY2(m_ui.messages.isEmpty(), qPrintable(m_ui.messages.value(0).text));
}

void TestSearch::clickAndWait(const QString &selector)
{
    QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
    QCOMPARE(js(QStringLiteral("(function(){var a = document.querySelector(\"%1\");"
                               "if (!a) return 'none'; a.click(); return 'clicked';})()")
                    .arg(selector)),
             QStringLiteral("clicked"));
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
    QVERIFY(shown.last().at(2).toBool());
}

void TestSearch::enterSearchesAllFourCorpora()
{
    m_window->tabs()->setCurrentIndex(0);
    searchFor("flight");
    QCOMPARE(view()->url().path(), QStringLiteral("/results/0"));
    QCOMPARE(m_window->tabs()->tabText(0), QStringLiteral("\"flight\""));
    QCOMPARE(view()->url(), QUrl("kestrix:/results/0?q=flight"));

    // Four bars in order, each with the query and the number of hits the corpora hold.
    SearchError error;
    const auto expected = SearchCorpora(m_session->database(), "flight", &error);
    QVERIFY(expected);
    const QStringList bars =
        js("Array.from(document.querySelectorAll('table[bgcolor=\"#3366cc\"]'))"
           ".map(t => t.innerText.replace(/\\s+/g, ' ').trim()).join('|')")
            .split('|');
    QCOMPARE(bars.size(), 4);
    const QStringList corpora{"the Federal Aviation Regulations", "AIM",
                              "the Pilot/Controller Glossary", "the Aviation Glossaries"};
    const std::size_t counts[] = {expected->far.size(), expected->aim.size(), expected->pcg.size(),
                                  expected->glossaries.size()};
    for (int i = 0; i < 4; ++i) {
        QVERIFY2(bars[i].startsWith("Searched " + corpora[i] + " for flight."),
                 qPrintable(bars[i]));
        QVERIFY2(bars[i].endsWith(QString("Results %1").arg(counts[i])), qPrintable(bars[i]));
        QVERIFY(counts[i] > 0);
    }
    // The term is marked in the hit lists, in its own letters.
    QVERIFY(js("document.querySelectorAll('b').length").toInt() > 4);
    QVERIFY(js("Array.from(document.querySelectorAll('b')).some(b => b.innerText === 'Flight')"
               " || Array.from(document.querySelectorAll('b')).some(b => b.innerText === "
               "'flight')") == "true");
}

void TestSearch::hitsOpenTheirPagesMarked_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("expectedKeyPrefix");
    QTest::newRow("FAR") << "a[href*='Searchresult']"
                         << "S";
    QTest::newRow("AIM") << "a[href*='AIMSSC']"
                         << "AIMSSC";
    QTest::newRow("PCG") << "a[href*='PCGITE']"
                         << "PCGITE";
    QTest::newRow("glossary") << "a[href*='DEFITE']"
                              << "DEFITE";
}

void TestSearch::hitsOpenTheirPagesMarked()
{
    QFETCH(QString, selector);
    QFETCH(QString, expectedKeyPrefix);
    m_window->tabs()->setCurrentIndex(0);
    searchFor("flight");
    clickAndWait(selector);
    QVERIFY(SelectedKey(*m_window).startsWith(expectedKeyPrefix));
    // The page is marked after its breadcrumb, and its address says so.
    QCOMPARE(view()->url().query(), QStringLiteral("mark=flight"));
    const int marks = js("Array.from(document.querySelectorAll('b')).filter(b => "
                         "b.innerText.toLowerCase() === 'flight').length")
                          .toInt();
    QVERIFY(marks > 0);
    QCOMPARE(js("Array.from(document.querySelectorAll('.breadcrumb b')).length").toInt(), 0);
    QTRY_VERIFY(m_window->backButton(0)->isVisible());

    // Back brings the results again; so does Home.
    QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
    QTest::mouseClick(m_window->backButton(0), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
    QCOMPARE(view()->url().path(), QStringLiteral("/results/0"));
    QVERIFY(!m_window->backButton(0)->isVisible());
    QCOMPARE(m_window->tabs()->tabText(0), QStringLiteral("\"flight\""));

    // The same page opened from the tree afterwards is not marked.
    shown.clear();
    m_window->openNode(m_window->findNodeByKey(SelectedKey(*m_window)));
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
    QVERIFY(view()->url().query().isEmpty());
    QCOMPARE(js("Array.from(document.querySelectorAll('b')).filter(b => "
                "b.innerText.toLowerCase() === 'flight').length")
                 .toInt(),
             0);
    shown.clear();
    m_window->goHome();
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
    QCOMPARE(view()->url().path(), QStringLiteral("/results/0"));
}

void TestSearch::bestMatchesComeFirstAndOpenTheirPages()
{
    // The exact phrase is in no record; all its words are, in the title of 91.151.
    m_window->tabs()->setCurrentIndex(0);
    searchFor("fuel VFR");
    QCOMPARE(js("document.querySelector('table').innerText.trim()"), QStringLiteral("Best matches"));
    QCOMPARE(js("document.querySelectorAll('table[bgcolor=\"#3366cc\"]').length"),
             QStringLiteral("4"));
    QVERIFY(js("document.body.innerText").contains("Results 0"));
    QVERIFY(js("document.querySelector('a').innerText").startsWith(QString::fromUtf8("§ 91.151")));
    clickAndWait("a");
    QCOMPARE(view()->url().path(), QStringLiteral("/node/") + SelectedKey(*m_window));
    QVERIFY(PageText(view()).contains("91.151"));
    QTRY_VERIFY(m_window->backButton(0)->isVisible());
}

void TestSearch::citationGoesStraightToTheSection()
{
    // A bare number may be text as well: the results, with the section to go to first.
    m_window->tabs()->setCurrentIndex(0);
    searchFor("91.103");
    QCOMPARE(view()->url().path(), QStringLiteral("/results/0"));
    QVERIFY(js("document.body.innerText").startsWith("Go to"));
    clickAndWait("a[href*='~S']");
    QVERIFY(PageText(view()).contains("91.103  Preflight action"));
    QCOMPARE(view()->url().path(), QStringLiteral("/node/SE"));
}

void TestSearch::citedParagraphOpensAtItsPlace()
{
    QVERIFY(m_data.exec("UPDATE [Section] SET Body = '(a) General.' || char(13, 10) || "
                        "'(b) Each pilot:' || char(13, 10) || '(1) Weather.' || char(13, 10) || "
                        "'(2) Fuel.' WHERE [Section] = '91.103'"));
    // Written as a citation, with a prefix and a paragraph written apart, the query opens
    // the section at the paragraph; Back gives the results, with the section to go to first.
    const QStringList forms{"14 CFR 91.103(b)(2)", "FAR 91.103 (b) (2)", "§§ 91.103(b)(2)"};
    for (const QString &typed : forms) {
        m_window->tabs()->setCurrentIndex(0);
        searchFor(typed);
        QCOMPARE(view()->url().path(), QStringLiteral("/node/SE"));
        QCOMPARE(view()->url().fragment(), QStringLiteral("p-b-2"));
        QCOMPARE(js("document.getElementsByName('p-b-2').length").toInt(), 1);
        QCOMPARE(js("location.hash"), QStringLiteral("#p-b-2"));
        // The cited paragraph as a whole is the page's target, marked for a moment.
        QCOMPARE(js("(function(){var t = document.querySelector(':target');"
                    "return t ? t.tagName + ' ' + t.id : 'none';})()"),
                 QStringLiteral("P p-b-2"));
        QCOMPARE(js("getComputedStyle(document.querySelector(':target')).animationName"),
                 QStringLiteral("kx-cited"));
        QVERIFY(js("document.querySelector(':target').innerText").startsWith("(2) Fuel."));
        QCOMPARE(SelectedKey(*m_window), QStringLiteral("SE"));
        QTRY_VERIFY(m_window->backButton(0)->isVisible());

        QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
        QTest::mouseClick(m_window->backButton(0), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
        QCOMPARE(view()->url().path(), QStringLiteral("/results/0"));
        QCOMPARE(view()->url().query(QUrl::FullyDecoded), "q=" + typed);
        QVERIFY(js("document.body.innerText").startsWith("Go to"));
    }
    // Rendering the results again after an option changed keeps them on show.
    {
        QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
        m_window->refreshActivePage(true);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
        QCOMPARE(view()->url().path(), QStringLiteral("/results/0"));
    }
    // A citation with a prefix but no paragraph opens its page too.
    searchFor("FAR Part 91");
    QCOMPARE(view()->url().path(), QStringLiteral("/node/") + SelectedKey(*m_window));
    QVERIFY(SelectedKey(*m_window).startsWith("P"));
}

void TestSearch::tabsKeepTheirOwnResults()
{
    m_window->tabs()->setCurrentIndex(1);
    searchFor("traffic");
    m_window->tabs()->setCurrentIndex(2);
    searchFor("pilot");
    QCOMPARE(m_window->tabs()->tabText(1), QStringLiteral("\"traffic\""));
    QCOMPARE(m_window->tabs()->tabText(2), QStringLiteral("\"pilot\""));
    QVERIFY(RunScript(m_window->viewer(1), "document.body.innerText")
                .toString()
                .contains("Searched AIM for traffic."));
    QVERIFY(RunScript(m_window->viewer(2), "document.body.innerText")
                .toString()
                .contains("Searched AIM for pilot."));
    // Home in the first tab brings back that tab's results, not the last search's.
    m_window->tabs()->setCurrentIndex(1);
    m_window->openNode(m_window->findNodeByKey("FARTOP"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isBusy(), 15000);
    m_window->goHome();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isBusy() && view()->url().path() == "/results/1",
                             15000);
    QCOMPARE(m_window->tabs()->tabText(1), QStringLiteral("\"traffic\""));
}

void TestSearch::typedMarkupStaysText()
{
    m_window->tabs()->setCurrentIndex(3);
    RunScript(view(), "window.ranTypedScript = false");
    searchFor("<script>window.ranTypedScript = true</script><b>x");
    QVERIFY(js("document.body.innerText")
                .contains("Searched AIM for <script>window.ranTypedScript = true</script><b>x."));
    QCOMPARE(js("String(window.ranTypedScript)"), QStringLiteral("undefined"));
    QCOMPARE(js("document.querySelectorAll('script').length").toInt(), 0);
}

void TestSearch::emptyQueriesSearchNothing()
{
    m_window->tabs()->setCurrentIndex(4);
    const QUrl before = view()->url();
    for (const QString &text : {QString("   "), QString("\" \"  \"")}) {
        m_window->searchBox()->setText(text);
        m_window->search();
        QVERIFY(m_window->searchBox()->isEnabled());
        QVERIFY(!m_window->isBusy());
        QCOMPARE(view()->url(), before);
        QCOMPARE(m_window->tabs()->tabText(4), QString());
    }
}

void TestSearch::newerSearchWinsWhileTheWindowAnswers()
{
    m_window->tabs()->setCurrentIndex(0);
    QLineEdit *box = m_window->searchBox();
    // Another connection keeps the content database locked, so the search waits on its own
    // thread for as long as the test wants.
    Database lock;
    QVERIFY(lock.open(m_session->database().path()));
    QVERIFY(lock.exec("BEGIN EXCLUSIVE"));
    int ticksWhileSearching = 0;
    QTimer ticker;
    ticker.setInterval(10);
    connect(&ticker, &QTimer::timeout, &ticker, [&] {
        if (m_window->isSearching())
            ++ticksWhileSearching;
    });
    ticker.start();
    QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "flight");
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(m_window->isSearching());
    // A long search says so in its tab, and the window's timers keep firing.
    QTRY_COMPARE(m_window->tabs()->tabText(0), QString::fromUtf8("Searching…"));
    QTRY_VERIFY(ticksWhileSearching >= 3);
    QVERIFY(box->isEnabled());

    // A newer search typed meanwhile replaces it; the older one's page never comes.
    box->selectAll();
    QTest::keyClicks(box, "pilot");
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(m_window->isSearching());
    QVERIFY(lock.exec("ROLLBACK"));
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(view()->url(), QUrl("kestrix:/results/0?q=pilot"));
    QCOMPARE(m_window->tabs()->tabText(0), QStringLiteral("\"pilot\""));
    QVERIFY(js("document.body.innerText").contains("Searched AIM for pilot."));
    QVERIFY(!js("document.body.innerText").contains("Searched AIM for flight."));
    QVERIFY(m_ui.messages.isEmpty());
}

void TestSearch::typeAheadOpensTheChosenPage()
{
    m_window->tabs()->setCurrentIndex(0);
    QLineEdit *box = m_window->searchBox();
    box->setFocus();
    box->clear();
    QTest::keyClicks(box, "91.10");
    QAbstractItemView *popup = m_window->completionPopup();
    QVERIFY(popup);
    QTRY_VERIFY(popup->isVisible());
    const QModelIndex first = popup->model()->index(0, 0);
    QCOMPARE(first.data().toString(), QString::fromUtf8("§ 91.103 Preflight action."));
    QVERIFY(!popup->currentIndex().isValid());

    // Chosen with the arrow key and Enter, the completion opens its page, not a search.
    QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
    QTest::keyClick(popup, Qt::Key_Down);
    QCOMPARE(popup->currentIndex().row(), 0);
    QTest::keyClick(popup, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(view()->url().path(), QStringLiteral("/node/SE"));
    QCOMPARE(SelectedKey(*m_window), QStringLiteral("SE"));
    QVERIFY(PageText(view()).contains("91.103  Preflight action"));
    QVERIFY(!popup->isVisible());

    // Enter with the list open but nothing chosen searches the typed text.
    shown.clear();
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "preflight");
    QTRY_VERIFY(popup->isVisible());
    QVERIFY(popup->model()->rowCount() > 0 && popup->model()->rowCount() <= 10);
    QTest::keyClick(popup, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
    QCOMPARE(view()->url(), QUrl("kestrix:/results/0?q=preflight"));
    QVERIFY(!popup->isVisible());

    // Text that nothing starts with or contains offers no list.
    box->selectAll();
    QTest::keyClicks(box, "qqzx");
    QTRY_VERIFY(!popup->isVisible());
}

void TestSearch::pageOpenedMeanwhileWinsOverTheResults()
{
    m_window->tabs()->setCurrentIndex(1);
    {
        QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
        m_window->openNode(m_window->findNodeByKey("AIMTOP"));
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
    }
    const QString caption = m_window->tabs()->tabText(1);
    QVERIFY(!caption.isEmpty() && !caption.startsWith('"'));
    Database lock;
    QVERIFY(lock.open(m_session->database().path()));
    QVERIFY(lock.exec("BEGIN EXCLUSIVE"));
    m_window->searchBox()->setText("pilot");
    m_window->search();
    QTRY_COMPARE(m_window->tabs()->tabText(1), QString::fromUtf8("Searching…"));
    // A newer search with nothing to search for leaves the older one running; a cancelled
    // one gives the tab its caption back.
    m_window->searchBox()->setText("   ");
    m_window->search();
    QVERIFY(m_window->isSearching());
    m_window->tabs()->setCurrentIndex(2);
    m_window->searchBox()->setText("flight");
    m_window->search();
    QCOMPARE(m_window->tabs()->tabText(1), caption);
    m_window->tabs()->setCurrentIndex(1);
    m_window->searchBox()->setText("pilot");
    m_window->search();
    QTRY_COMPARE(m_window->tabs()->tabText(1), QString::fromUtf8("Searching…"));
    // The reader opens a page in the same tab before the results came (they are made, but
    // this turn of the event loop has not yet let them in): the page stays.
    QVERIFY(lock.exec("ROLLBACK"));
    QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
    m_window->openNode(m_window->findNodeByKey("FARTOP"));
    QVERIFY(!m_window->isSearching());
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
    QCOMPARE(view()->url().path(), QStringLiteral("/node/FARTOP"));
    QVERIFY(m_window->tabs()->tabText(1) != QString::fromUtf8("Searching…"));
    QVERIFY(m_ui.messages.isEmpty());
}

int main(int argc, char *argv[])
{
    PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
    TestSearch test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_search.moc"
