#include "app/session.h"
#include "main_window.h"
#include "nav_tree_view.h"
#include "nav_tree_model.h"
#include "options_pane.h"
#include "reader_tab.h"
#include "window_palette.h"
#include "window_fixture.h"

#include <QApplication>
#include <QColor>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QWebEngineView>

using namespace kestrix;
using namespace kestrix::test;

// How the reader looks: light and dark, and the tree beside the pages.
class TestLook : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void darkAppearanceColoursEveryTabAndTheWindow();
    void treeWidthFollowsItsLongestVisibleTitle();

private:
    // Opens the node's page in the active tab and waits for it.
    void openNode(const QString &key);
    // The computed colour of an element of a tab's page, as its lightness (0 to 255).
    int lightness(int tab, const QString &element, const QString &property);
    void chooseAppearance(Appearance appearance);
    // The lightness of the lightest pixel a widget shows.
    static int mostLightness(QWidget *widget);
    // A new window on the sample data and the test's store.
    void openWindow();

    SampleDataFolder m_data;
    RecordingInterface m_ui;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<TemporaryStore> m_store;
    std::unique_ptr<ui::MainWindow> m_window;
};

void TestLook::init()
{
    QVERIFY(m_data.isValid());
    m_store = std::make_unique<TemporaryStore>();
    openWindow();
}

void TestLook::openWindow()
{
    m_window.reset();
    m_session = std::make_unique<Session>(m_data.path());
    m_window = std::make_unique<ui::MainWindow>(*m_session, *m_store, m_ui);
    QVERIFY(OpenWindow(*m_window));
}

void TestLook::cleanup()
{
    m_window.reset();
    m_store.reset();
    m_session.reset();
}

void TestLook::openNode(const QString &key)
{
    QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
    m_window->openNode(m_window->findNodeByKey(key));
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
    QVERIFY(shown.last().at(2).toBool());
}

int TestLook::mostLightness(QWidget *widget)
{
    const QImage picture = widget->grab().toImage();
    int most = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            most = std::max(most, QColor(picture.pixel(x, y)).lightness());
    }
    return most;
}

int TestLook::lightness(int tab, const QString &element, const QString &property)
{
    const QString colour =
        RunScript(m_window->viewer(tab),
                  QStringLiteral("(function(){var e = %1; return e ? getComputedStyle(e)['%2'] "
                                 ": '';})()")
                      .arg(element, property))
            .toString();
    // "rgb(r, g, b)" as the engine gives it.
    const QStringList parts = QString(colour).remove(QRegularExpression("[^0-9,]")).split(',');
    if (parts.size() < 3)
        return -1;
    return QColor(parts[0].toInt(), parts[1].toInt(), parts[2].toInt()).lightness();
}

void TestLook::chooseAppearance(Appearance appearance)
{
    QComboBox *box = m_window->optionsPane()->appearanceBox();
    box->setCurrentIndex(static_cast<int>(appearance));
    emit box->activated(box->currentIndex());
}

void TestLook::darkAppearanceColoursEveryTabAndTheWindow()
{
    // The active tab shows a section with its table of contents around it, another tab the
    // home page.
    m_window->tabs()->setCurrentIndex(0);
    openNode("SD");
    const QString body = QStringLiteral("document.body");
    // A link in the text (the breadcrumb's links keep their band's colours).
    const QString link = QStringLiteral(
        "(function(){var a = document.createElement('a'); a.href = '#p-a'; a.textContent = 'a';"
        " document.body.appendChild(a); return a;})()");
    QVERIFY(lightness(0, body, "backgroundColor") > 200);
    QVERIFY(lightness(0, body, "color") < 60);

    chooseAppearance(Appearance::Dark);
    QCOMPARE(m_store->settings().value("OV_KTX/Settings/Appearance").toString(),
             QStringLiteral("Dark"));
    // Every tab is shown anew, dark, with light text and links.
    for (int tab : {0, 1}) {
        QTRY_VERIFY_WITH_TIMEOUT(lightness(tab, body, "backgroundColor") < 50, 15000);
        QVERIFY(lightness(tab, body, "color") > 200);
    }
    QVERIFY(lightness(0, link, "color") > 150);
    // The window is dark as well: tree, search box, options pane.
    const QList<QWidget *> widgets{m_window->treeView(), m_window->searchBox(),
                                   m_window->optionsPane()};
    for (QWidget *widget : widgets) {
        QVERIFY2(widget->palette().color(QPalette::Base).lightness() < 80,
                 qPrintable(widget->objectName()));
        QVERIFY2(widget->palette().color(QPalette::Text).lightness() > 180,
                 qPrintable(widget->objectName()));
    }
    // The maker's mark is pale on the dark ground.
    QVERIFY(mostLightness(m_window->logo()) > 200);
    // The options pane's own text stays readable on its ground.
    QVERIFY(m_window->optionsPane()->highlightBox()->palette().color(QPalette::WindowText)
                .lightness() > 180);
    // A page opened now is dark too; its search terms, marked in yellow, stay dark on light.
    openNode("SF");
    QVERIFY(lightness(0, body, "backgroundColor") < 50);
    ReadingOptions marking = m_window->readingOptions();
    marking.highlight = true;
    m_window->applyReadingOptions(marking);
    QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
    m_window->showAddress(QUrl("kestrix:/node/SD?mark=pilot"));
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
    const QString mark = QStringLiteral("document.querySelector('span[style*=\"yellow\"]')");
    QVERIFY(lightness(0, mark, "backgroundColor") > 150);
    QVERIFY(lightness(0, mark, "color") < 60);
    QVERIFY(lightness(0, body, "backgroundColor") < 50);

    chooseAppearance(Appearance::Light);
    for (int tab : {0, 1}) {
        QTRY_VERIFY_WITH_TIMEOUT(lightness(tab, body, "backgroundColor") > 200, 15000);
        QVERIFY(lightness(tab, body, "color") < 60);
    }
    QVERIFY(m_window->treeView()->palette().color(QPalette::Base).lightness() > 200);
    QVERIFY(m_window->optionsPane()->highlightBox()->palette().color(QPalette::WindowText)
                .lightness() < 80);
    QCOMPARE(m_store->settings().value("OV_KTX/Settings/Appearance").toString(),
             QStringLiteral("Light"));

    // The choice is kept for the next start.
    chooseAppearance(Appearance::Dark);
    QTRY_VERIFY_WITH_TIMEOUT(lightness(0, body, "backgroundColor") < 50, 15000);
    openWindow();
    QCOMPARE(m_window->optionsPane()->appearance(), Appearance::Dark);
    QVERIFY(m_window->readingOptions().dark);
    QVERIFY(lightness(0, body, "backgroundColor") < 50);

    // Following the system again: the system here is light.
    chooseAppearance(Appearance::System);
    QTRY_VERIFY_WITH_TIMEOUT(lightness(0, body, "backgroundColor") > 200, 15000);
    QVERIFY(!m_window->readingOptions().dark);
    // The system turns dark (its palette changes under the application), then light again:
    // the pages follow.
    QApplication::setPalette(ui::DarkPalette());
    QTRY_VERIFY_WITH_TIMEOUT(lightness(0, body, "backgroundColor") < 50, 15000);
    QVERIFY(m_window->optionsPane()->highlightBox()->palette().color(QPalette::WindowText)
                .lightness() > 180);
    QPalette system;
    system.setResolveMask(0);
    QApplication::setPalette(system);
    QTRY_VERIFY_WITH_TIMEOUT(lightness(0, body, "backgroundColor") > 200, 15000);
}

void TestLook::treeWidthFollowsItsLongestVisibleTitle()
{
    // A section whose title is far longer than the tree is wide.
    QVERIFY(m_data.exec("UPDATE [Section] SET Description = '" +
                        QString("A very long title of a section. ").repeated(8) +
                        "' WHERE [Section] = '91.3'"));
    openWindow();
    m_window->resize(1300, 700);
    QSplitter *splitter = m_window->splitter();
    QTreeView *tree = m_window->treeView();
    const auto treeWidth = [splitter] { return splitter->sizes().value(0); };
    // The short titles of the closed tree keep its first width.
    tree->collapseAll();
    QTRY_COMPARE(treeWidth(), int(ui::NavTreeView::kTreeWidth));

    // Opening the section expands its branch: the tree widens up to its share of the window.
    openNode("SD");
    // The pages keep room for the home page's menu and a text column: at 1280 px the tree
    // fits to 420 px, not to its 45%; a narrow window keeps the first width.
    QCOMPARE(ui::NavTreeView::treeWidthLimit(1280), 420);
    QCOMPARE(ui::NavTreeView::treeWidthLimit(1000), int(ui::NavTreeView::kTreeWidth));
    QCOMPARE(ui::NavTreeView::treeWidthLimit(1920), 864);
    const int limit = ui::NavTreeView::treeWidthLimit(splitter->width());
    QVERIFY2(limit > ui::NavTreeView::kTreeWidth + 40, qPrintable(QString::number(limit)));
    QTRY_COMPARE(treeWidth(), limit);
    // The selected row is shown whole, above the horizontal scroll bar.
    QTRY_VERIFY(tree->visualRect(tree->currentIndex()).top() >= 0 &&
                tree->visualRect(tree->currentIndex()).bottom() < tree->viewport()->height());
    tree->collapseAll();
    QTRY_COMPARE(treeWidth(), int(ui::NavTreeView::kTreeWidth));

    // A width the user drags the tree to stays, whatever is expanded.
    QSplitterHandle *handle = splitter->handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip + QPoint(50, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(50, 0));
    const int dragged = treeWidth();
    QVERIFY2(dragged > ui::NavTreeView::kTreeWidth && dragged < limit,
             qPrintable(QString::number(dragged)));
    QVERIFY(m_store->settings().value("OV_KTX/Settings/TreeWidth").toInt() > 0);
    // (The fit would come at once after the expansion, long before the page has loaded.)
    openNode("SD");
    QCOMPARE(treeWidth(), dragged);
}

int main(int argc, char *argv[])
{
    PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
    TestLook test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_look.moc"
