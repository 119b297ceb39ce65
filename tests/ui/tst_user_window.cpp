// The user's window: the options pane, the remembered geometry, printing and the keyboard.

#include "app/session.h"
#include "image_button.h"
#include "main_window.h"
#include "maintenance_window.h"
#include "options/reader_settings.h"
#include "options/settings_store.h"
#include "options_pane.h"
#include "page_printer.h"
#include "print_footer.h"
#include "updates/data_date.h"
#include "window_fixture.h"
#include "window_geometry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>

using namespace kestrix;
using namespace kestrix::test;

class TestUserWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void optionsStartFromTheSettingsFile();
    void fontsOfferedAreTheSystems();
    void highlightReRendersTheMarkedPage();
    void highlightOnTheResultsRunsTheSearchAgain();
    void fontChangeReplacesTheResultsWithTheSelectedPage();
    void bookmarkModeRendersTheSelectedNodeAgain();
    void definedTermsOptionTakesTheMarksAway();
    void printedPagesCarryTheFooter();
    void footersTakeAnyTitleAndRefuseWhatIsNoPdf_data();
    void footersTakeAnyTitleAndRefuseWhatIsNoPdf();
    void printButtonOpensThePrintDialog();
    void keyboardSwitchesTabsZoomsAndFindsTheSearchBox();
    void logoSitsLowerBesideLongTabCaptions();
    void geometryAndOptionsSurviveARestart();
    void storedSizesAreFittedToTheScreen();
    void firstStartNoticeIsPaintedWithProgress();
    void cleanupTestCase();

private:
    // Runs the action and waits until the window has shown the page it asked for.
    void waitForPage(const std::function<void()> &action);
    void searchFor(const QString &text);
    // Clicks a check box on its box (a click beside its text does nothing).
    static void clickBox(QCheckBox *box)
    {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    QWebEngineView *view() const { return m_window->viewer(m_window->activeTab()); }
    QString js(const QString &script) { return RunScript(view(), script).toString(); }
    QString setting(const char *section, const char *key) const
    {
        return ProfileFile(m_data.path() + "/Settings.ini").read(section, key, "(none)");
    }
    int yellowMarks()
    {
        return js("document.querySelectorAll('span[style*=yellow]').length").toInt();
    }
    int boldMarks(const QString &term)
    {
        return js("Array.from(document.querySelectorAll('b')).filter(b => "
                  "b.innerText.toLowerCase() === '" +
                  term + "').length")
            .toInt();
    }

    SampleDataFolder m_data;
    RecordingInterface m_ui;
    std::unique_ptr<Session> m_session;
    TemporaryStore m_store;
    std::unique_ptr<ui::MainWindow> m_window;
};

void TestUserWindow::initTestCase()
{
    QVERIFY(m_data.isValid());
    // A settings file of another program's making: other cases, a size, highlighting on.
    QVERIFY(WriteFile(m_data.path() + "/Settings.ini",
                      "[FONT]\r\nname=DejaVu Sans\r\nSIZE=3\r\n[options]\r\nHIGHLIGHT=yes\r\n"));
    // The data's date, told in the banner and on every printed page.
    QVERIFY(m_data.exec("DELETE FROM VERSION; INSERT INTO VERSION (Version) VALUES "
                        "('01/15/2021 00:00:00')"));
    m_session = std::make_unique<Session>(m_data.path());
    m_window = std::make_unique<ui::MainWindow>(*m_session, m_store, m_ui);
    QVERIFY(OpenWindow(*m_window));
}

void TestUserWindow::init()
{
    m_window->tabs()->setCurrentIndex(0);
    if (!m_window->optionsPane()->isVisible())
        m_window->optionsPane()->toggle();
    m_ui.messages.clear();
}

void TestUserWindow::cleanupTestCase()
{
    m_window.reset();
}

void TestUserWindow::waitForPage(const std::function<void()> &action)
{
    QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
    action();
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
    QVERIFY(shown.last().at(2).toBool());
    QVERIFY2(m_ui.messages.isEmpty(), qPrintable(m_ui.messages.value(0).text));
}

void TestUserWindow::searchFor(const QString &text)
{
    m_window->searchBox()->setText(text);
    waitForPage([this] { m_window->search(); });
    QVERIFY(view()->url().path().startsWith("/results/"));
}

void TestUserWindow::optionsStartFromTheSettingsFile()
{
    ui::OptionsPane *pane = m_window->optionsPane();
    QCOMPARE(pane->fontBox()->currentText(), QStringLiteral("DejaVu Sans"));
    // Sizes are named in points; the file's "3" is 15 pt.
    QCOMPARE(pane->sizeBox()->currentText(), QStringLiteral("15 pt"));
    QCOMPARE(pane->sizeBox()->currentData().toString(), QStringLiteral("3"));
    QStringList sizeNames;
    for (int i = 0; i < pane->sizeBox()->count(); ++i)
        sizeNames << pane->sizeBox()->itemText(i);
    QCOMPARE(sizeNames,
             (QStringList{"12 pt", "13.5 pt", "15 pt", "16.5 pt", "18 pt", "21 pt", "24 pt"}));
    // The preview line shows the chosen face at the size the pages give it.
    QCOMPARE(pane->previewLabel()->font().family(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(pane->previewLabel()->font().pixelSize(), 20);
    QVERIFY(pane->highlightBox()->isChecked());
    QVERIFY(!pane->bookmarkBox()->isChecked());
    QVERIFY(pane->monthlyBox()->isChecked()); // missing: on
    QCOMPARE(pane->sizeBox()->count(), 7);
    // The system's fonts are listed, DejaVu Sans (installed here) once.
    QVERIFY(pane->fontBox()->count() > 1);
    QCOMPARE(pane->fontBox()->findText("DejaVu Sans"), pane->fontBox()->currentIndex());

    // The options button shows the pane centred above the tabs; a second click hides it, and
    // so does Ok.
    pane->hide();
    QTest::mouseClick(m_window->optionsButton(), Qt::LeftButton);
    QVERIFY(pane->isVisible());
    const QPoint centre = pane->geometry().center();
    const QSize area = pane->parentWidget()->size();
    QVERIFY(qAbs(centre.x() - area.width() / 2) <= 2 && qAbs(centre.y() - area.height() / 2) <= 2);
    QTest::mouseClick(m_window->optionsButton(), Qt::LeftButton);
    QVERIFY(!pane->isVisible());
    m_window->optionsPane()->toggle();
    QTest::mouseClick(pane->okButton(), Qt::LeftButton);
    QVERIFY(!pane->isVisible());

    // The pages are written in the chosen font.
    waitForPage([this] { m_window->openNode(m_window->findNodeByKey("FARTOP")); });
    QVERIFY(js("document.documentElement.outerHTML")
                .contains("<font face=\"DejaVu Sans\" size=\"3\">"));
    // ... at the size the box names: 15 pt is 20 px.
    QCOMPARE(js("getComputedStyle(document.querySelector('font[size=\"3\"]')).fontSize"),
             QStringLiteral("20px"));
}

void TestUserWindow::fontsOfferedAreTheSystems()
{
    ui::OptionsPane *pane = m_window->optionsPane();
    const QStringList families = QFontDatabase::families();
    QCOMPARE(pane->fontBox()->count(), families.size());
    // A stored face the system lacks shows as the face the pages take instead, and says so;
    // a size that is none of the seven stays as stored.
    const QString missing = QStringLiteral("Kx Face Nobody Has");
    QVERIFY(!families.contains(missing));
    const QString shown = ui::OptionsPane::shownFamily(missing);
    QVERIFY(families.contains(shown));
    ReadingOptions options = m_window->readingOptions();
    const ReadingOptions before = options;
    options.fontName = missing;
    options.fontSize = QStringLiteral("9");
    pane->setOptions(options, true);
    QCOMPARE(pane->fontBox()->currentText(), shown);
    QVERIFY2(
        pane->fontBox()->toolTip().contains(missing + " is not installed: pages show " + shown),
        qPrintable(pane->fontBox()->toolTip()));
    QCOMPARE(pane->fontBox()->findText(missing), -1);
    QCOMPARE(pane->readingOptions().fontSize, QStringLiteral("9"));
    QCOMPARE(pane->previewLabel()->font().pixelSize(), 16); // an unknown size previews as 12 pt
    pane->setOptions(before, true);
    QCOMPARE(pane->fontBox()->currentText(), before.fontName);
    QVERIFY(pane->fontBox()->toolTip().isEmpty());
    QCOMPARE(pane->previewLabel()->font().pixelSize(), 20);
}

void TestUserWindow::highlightReRendersTheMarkedPage()
{
    searchFor("pilot");
    waitForPage([this] { js("document.querySelector(\"a[href*='Searchresult']\").click()"); });
    QCOMPARE(view()->url().query(), QStringLiteral("mark=pilot"));
    QVERIFY(yellowMarks() > 0); // highlighting is on

    // Clearing the box renders the page again, marked in bold only; ticking it brings yellow.
    QCheckBox *box = m_window->optionsPane()->highlightBox();
    waitForPage([box] { clickBox(box); });
    QCOMPARE(setting("Options", "Highlight"), QStringLiteral("No"));
    QCOMPARE(view()->url().query(), QStringLiteral("mark=pilot"));
    QCOMPARE(yellowMarks(), 0);
    QVERIFY(boldMarks("pilot") > 0);
    waitForPage([box] { clickBox(box); });
    QCOMPARE(setting("Options", "Highlight"), QStringLiteral("Yes"));
    QVERIFY(yellowMarks() > 0);

    // On a page that shows no marking the box only changes the setting.
    waitForPage([this] { m_window->openNode(m_window->findNodeByKey("FARTOP")); });
    QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
    clickBox(box);
    QCOMPARE(setting("Options", "Highlight"), QStringLiteral("No"));
    QVERIFY(!m_window->isBusy());
    QVERIFY(shown.isEmpty());
    clickBox(box);
}

void TestUserWindow::highlightOnTheResultsRunsTheSearchAgain()
{
    searchFor("flight");
    QVERIFY(yellowMarks() > 0);
    QCheckBox *box = m_window->optionsPane()->highlightBox();
    waitForPage([box] { clickBox(box); });
    QVERIFY(view()->url().path().startsWith("/results/"));
    QCOMPARE(yellowMarks(), 0);
    QVERIFY(boldMarks("flight") > 0);
    waitForPage([box] { clickBox(box); });
    QVERIFY(yellowMarks() > 0);
}

void TestUserWindow::fontChangeReplacesTheResultsWithTheSelectedPage()
{
    waitForPage([this] { m_window->openNode(m_window->findNodeByKey("FARTOP")); });
    searchFor("aircraft");
    QComboBox *size = m_window->optionsPane()->sizeBox();
    waitForPage([size] {
        size->setFocus();
        size->setCurrentIndex(size->findData("5"));
        emit size->activated(size->currentIndex());
    });
    QCOMPARE(setting("Font", "Size"), QStringLiteral("5"));
    QCOMPARE(setting("Font", "Name"), QStringLiteral("DejaVu Sans"));
    QCOMPARE(SelectedKey(*m_window), QStringLiteral("FARTOP"));
    QVERIFY(!view()->url().path().startsWith("/results/"));
    QVERIFY(js("document.documentElement.outerHTML").contains("size=\"5\""));
}

void TestUserWindow::bookmarkModeRendersTheSelectedNodeAgain()
{
    waitForPage([this] { m_window->openNode(m_window->findNodeByKey("FARTOP")); });
    QCheckBox *box = m_window->optionsPane()->bookmarkBox();
    waitForPage([box] { clickBox(box); });
    QCOMPARE(setting("Options", "Bookmark"), QStringLiteral("Yes"));
    QVERIFY(m_window->readingOptions().bookmarkMode);
    QCOMPARE(SelectedKey(*m_window), QStringLiteral("FARTOP"));

    // On the results page only the setting changes.
    searchFor("flight");
    QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
    clickBox(box);
    QCOMPARE(setting("Options", "Bookmark"), QStringLiteral("No"));
    QVERIFY(!m_window->isBusy() && shown.isEmpty());

    ui::OptionsPane *pane = m_window->optionsPane();
    clickBox(pane->monthlyBox());
    QCOMPARE(setting("Options", "MonthlyUpdateCheck"), QStringLiteral("No"));
    clickBox(pane->monthlyBox());
    QCOMPARE(setting("Options", "MonthlyUpdateCheck"), QStringLiteral("Yes"));
}

void TestUserWindow::definedTermsOptionTakesTheMarksAway()
{
    const QString key = CitedKey(m_session->database(), "§ 91.151");
    waitForPage([&] { m_window->openNode(m_window->findNodeByKey(key)); });
    const QString marks = "document.querySelectorAll('.kx-term').length";
    QVERIFY(js(marks).toInt() > 0);
    QCheckBox *box = m_window->optionsPane()->defineTermsBox();
    QVERIFY(box->isChecked());
    waitForPage([box] { clickBox(box); });
    QCOMPARE(setting("Options", "DefineTerms"), QStringLiteral("No"));
    QCOMPARE(js(marks).toInt(), 0);
    QVERIFY(js("document.body.innerText").contains("At night"));
    waitForPage([box] { clickBox(box); });
    QCOMPARE(setting("Options", "DefineTerms"), QStringLiteral("Yes"));
    QVERIFY(js(marks).toInt() > 0);
}

void TestUserWindow::printedPagesCarryTheFooter()
{
    waitForPage([this] { m_window->openNode(m_window->findNodeByKey("FARTOP")); });
    // Long enough for several printed pages.
    js("(function(){var p = document.body.innerHTML; var more = '';"
       "for (var i = 0; i < 12; ++i) more += p; document.body.insertAdjacentHTML('beforeend', "
       "more);"
       "return true;})()");
    const QString before = js("document.body.innerHTML");
    QTemporaryDir folder;
    const QString pdf = folder.filePath("page.pdf");
    QSignalSpy finished(m_window.get(), &ui::MainWindow::printFinished);
    m_window->printActivePageToPdf(pdf);
    QVERIFY(finished.wait(30000));
    QVERIFY(finished.first().at(0).toBool());
    // The page on screen is as it was.
    QTRY_COMPARE(js("document.body.innerHTML"), before);

    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY2(text.waitForFinished(30000), "pdftotext (poppler-utils) did not run");
    const QStringList pages =
        QString::fromUtf8(text.readAllStandardOutput()).split('\f', Qt::SkipEmptyParts);
    QVERIFY2(pages.size() > 2, qPrintable(QString::number(pages.size())));
    const QString date = ui::PrintFooterDate(QDate::currentDate());
    const QString dataDate = DataDateText(QStringLiteral("01/15/2021 00:00:00"));
    QVERIFY(dataDate.startsWith(QStringLiteral("Data of 15 ")));
    QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("lblDataDate"))->text(), dataDate);
    const QString title = js("document.title");
    QVERIFY2(title.startsWith(QStringLiteral("Federal Aviation Regulations")), qPrintable(title));
    const int count = static_cast<int>(pages.size());
    for (int i = 0; i < count; ++i) {
        const QString &page = pages[i];
        // The footer's lines close each sheet: title and number, then the dates and the site.
        const QStringList lines = page.trimmed().split('\n');
        QVERIFY2(lines.size() > 2, qPrintable(page));
        const QString first = lines[lines.size() - 2].simplified();
        const QString second = lines.last().simplified();
        QVERIFY2(first.startsWith(title) &&
                     first.endsWith(QStringLiteral("page %1 of %2").arg(i + 1).arg(count)),
                 qPrintable(first));
        QCOMPARE(second, dataDate + QStringLiteral(" \u00B7 printed ") + date +
                             QStringLiteral(" \u00B7 www.kestrix.aero - Kestrix"));
    }
    QVERIFY(pages.first().contains("Federal Aviation Administration"));
    QVERIFY2(
        pages[count / 2].contains(QStringLiteral("page %1 of %2").arg(count / 2 + 1).arg(count)),
        qPrintable(pages[count / 2]));

    // The breadcrumb band and its pictures are left off paper.
    QVERIFY(js("document.querySelectorAll('table.kx-crumbs img').length").toInt() > 0);
    QProcess images;
    images.start("pdfimages", {"-list", pdf});
    QVERIFY(images.waitForFinished(30000));
    const QStringList imageLines =
        QString::fromUtf8(images.readAllStandardOutput()).trimmed().split('\n');
    QCOMPARE(imageLines.size(), 2); // the list's two heading lines, and no picture
}

void TestUserWindow::footersTakeAnyTitleAndRefuseWhatIsNoPdf_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("heard"); // as pdftotext gives it back
    QTest::newRow("plain") << "14 CFR 91.103 Preflight action"
                           << "14 CFR 91.103 Preflight action";
    // The characters a PDF string escapes, and those outside ASCII.
    QTest::newRow("escaped") << "Part (b) \\ end) ("
                             << "Part (b) \\ end) (";
    QTest::newRow("Latin-1 and WinAnsi") << "\u00A7 91.103 \u2014 caf\u00E9 \u201Cquoted\u201D"
                                         << "\u00A7 91.103 \u2014 caf\u00E9 \u201Cquoted\u201D";
    QTest::newRow("outside WinAnsi") << "AIM \u4E2D 5-1-1"
                                     << "AIM ? 5-1-1";
    QTest::newRow("too long") << QString(300, QLatin1Char('x')) << QString(60, QLatin1Char('x'));
}

void TestUserWindow::footersTakeAnyTitleAndRefuseWhatIsNoPdf()
{
    QFETCH(QString, title);
    QFETCH(QString, heard);
    // A one-page PDF as the engine writes one.
    waitForPage([this] { m_window->openNode(m_window->findNodeByKey("FARTOP")); });
    QByteArray printed;
    view()->page()->printToPdf([&printed](const QByteArray &pdf) { printed = pdf; });
    QTRY_VERIFY_WITH_TIMEOUT(!printed.isEmpty(), 30000);
    const std::optional<QByteArray> stamped =
        ui::AddPrintFooters(printed, {title, QStringLiteral("Data of 15 Jan 2021"), {}}, 34, 34);
    QVERIFY(stamped);
    QTemporaryDir folder;
    QFile file(folder.filePath("page.pdf"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(*stamped) == stamped->size());
    file.close();
    QProcess text;
    text.start("pdftotext", {"-layout", file.fileName(), "-"});
    QVERIFY(text.waitForFinished(30000));
    const QString pages = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(pages.contains(heard), qPrintable(pages.right(400)));
    QVERIFY(pages.contains(QStringLiteral("page 1 of ")));
    // A long title is cut with an ellipsis before it reaches the page number.
    if (title.size() > 200) {
        QVERIFY(!pages.contains(QString(200, QLatin1Char('x'))));
        QVERIFY(pages.contains(QStringLiteral("x\u2026")));
    }

    // What is no PDF, or a PDF cut short, is refused, never half stamped.
    QVERIFY(!ui::AddPrintFooters(QByteArray(), {title, {}, {}}, 34, 34));
    QVERIFY(!ui::AddPrintFooters("%PDF-1.4\nnot a document", {title, {}, {}}, 34, 34));
}

void TestUserWindow::printButtonOpensThePrintDialog()
{
    // The button and Ctrl+P open the system's print dialog without waiting for it; cancelling
    // it prints nothing.
    QSignalSpy finished(m_window.get(), &ui::MainWindow::printFinished);
    const auto dialog = [this] { return m_window->findChild<QPrintDialog *>(); };
    QTest::mouseClick(m_window->printButton(), Qt::LeftButton);
    QTRY_VERIFY(dialog() && dialog()->isVisible());
    dialog()->reject();
    QTRY_VERIFY(!dialog());
    m_window->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), m_window.get());
    QTest::keyClick(m_window.get(), Qt::Key_P, Qt::ControlModifier);
    QTRY_VERIFY(dialog() && dialog()->isVisible());
    dialog()->reject();
    QTRY_VERIFY(!dialog());
    QVERIFY(finished.isEmpty());
}

void TestUserWindow::keyboardSwitchesTabsZoomsAndFindsTheSearchBox()
{
    m_window->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), m_window.get());
    m_window->treeView()->setFocus();
    QTest::keyClick(m_window.get(), Qt::Key_3, Qt::ControlModifier);
    QCOMPARE(m_window->activeTab(), 2);
    QTest::keyClick(m_window.get(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(m_window->activeTab(), 3);
    QTest::keyClick(m_window.get(), Qt::Key_L, Qt::ControlModifier);
    QVERIFY(m_window->searchBox()->hasFocus());

    // The banner shows the zoom while it is not 100%, and says when Ctrl+0 set it back.
    auto *zoomShown = m_window->findChild<QToolButton *>(QStringLiteral("cmdZoom"));
    QVERIFY(zoomShown && !zoomShown->isVisible());
    QTest::keyClick(m_window.get(), Qt::Key_Equal, Qt::ControlModifier);
    QCOMPARE(qRound(view()->zoomFactor() * 100), 110);
    QCOMPARE(GetAppSetting(m_store, SettingKeys::kZoom, "?"), QStringLiteral("110"));
    QVERIFY(zoomShown->isVisible());
    QCOMPARE(zoomShown->text(), QStringLiteral("Zoom 110%"));
    QCOMPARE(zoomShown->accessibleName(), QStringLiteral("Zoom 110%"));
    QTest::keyClick(m_window.get(), Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(m_window.get(), Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(zoomShown->text(), QStringLiteral("Zoom 90%"));
    // Another tab at the normal size shows none; back on this one it shows again.
    view()->setZoomFactor(1.0);
    m_window->tabs()->setCurrentIndex(4);
    QVERIFY(!zoomShown->isVisible());
    m_window->tabs()->setCurrentIndex(3);
    view()->setZoomFactor(0.9);
    m_window->tabs()->setCurrentIndex(4);
    m_window->tabs()->setCurrentIndex(3);
    QCOMPARE(zoomShown->text(), QStringLiteral("Zoom 90%"));
    QVERIFY(zoomShown->isVisible());
    // A click on it is Ctrl+0.
    QTest::mouseClick(zoomShown, Qt::LeftButton);
    QCOMPARE(view()->zoomFactor(), 1.0);
    QCOMPARE(zoomShown->text(), QStringLiteral("Zoom reset to 100%"));
    QVERIFY(zoomShown->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!zoomShown->isVisible(), 6000);
    QTest::keyClick(m_window.get(), Qt::Key_Equal, Qt::ControlModifier);
    // The zoom stays with the tab's next pages.
    waitForPage([this] { m_window->openNode(m_window->findNodeByKey("FARTOP")); });
    QCOMPARE(qRound(view()->zoomFactor() * 100), 110);
    QCOMPARE(js("String(Math.round(window.devicePixelRatio * 100))"), QStringLiteral("110"));
    QTest::keyClick(m_window.get(), Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(view()->zoomFactor(), 1.0);
    QCOMPARE(GetAppSetting(m_store, SettingKeys::kZoom, "?"), QStringLiteral("100"));
    QCOMPARE(zoomShown->text(), QStringLiteral("Zoom reset to 100%"));
    QTRY_VERIFY_WITH_TIMEOUT(!zoomShown->isVisible(), 6000);
    m_window->tabs()->setCurrentIndex(0);
}

void TestUserWindow::logoSitsLowerBesideLongTabCaptions()
{
    const auto logoGap = [this] {
        QWidget *logo = m_window->logo();
        return m_window->height() - logo->mapTo(m_window.get(), QPoint(0, logo->height())).y();
    };
    m_window->optionsPane()->hide();
    QTRY_COMPARE(logoGap(), 10);
    // Captions wide enough to reach under the logo: 5 pixels from the bottom instead.
    const QString term = QStringLiteral("aircraft operated under this part");
    for (int tab = 0; tab < ui::MainWindow::kTabCount; ++tab) {
        m_window->tabs()->setCurrentIndex(tab);
        searchFor(term);
    }
    QTRY_COMPARE(logoGap(), 5);
    // Short captions leave it 10 pixels from the bottom again.
    for (int tab = 0; tab < ui::MainWindow::kTabCount; ++tab) {
        m_window->tabs()->setCurrentIndex(tab);
        searchFor("fuel");
    }
    QTRY_COMPARE(logoGap(), 10);
    m_window->tabs()->setCurrentIndex(0);
}

void TestUserWindow::geometryAndOptionsSurviveARestart()
{
    TemporaryStore store;
    QSize shown;
    {
        RecordingInterface messages;
        Session session(m_data.path());
        ui::MainWindow window(session, store, messages);
        QVERIFY(OpenWindow(window));
        window.resize(1000, 700);
        QTRY_COMPARE(window.size(), QSize(1000, 700));
        // Narrower than 800 pixels is not allowed.
        window.resize(600, 700);
        QTRY_COMPARE(window.width(), 800);
        window.resize(1000, 700);
        QTRY_COMPARE(window.size(), QSize(1000, 700));
        shown = window.frameGeometry().size();
        window.splitter()->setSizes({320, 680});
        emit window.splitter()->splitterMoved(320, 1);
        // Chosen as the reader chooses it, and stored at once.
        QComboBox *size = window.optionsPane()->sizeBox();
        size->setCurrentIndex(size->findData("6"));
        emit size->activated(size->currentIndex());
        window.close();
    }
    // Twips: 15 to the pixel on a 96 dots-per-inch screen.
    const auto geometry = [&store] { return ReaderSettings(QString(), store).windowGeometry(); };
    const ReaderSettings::WindowGeometry stored = geometry();
    QCOMPARE(stored.state, 0);
    QCOMPARE(stored.width, shown.width() * 1440 / m_window->logicalDpiX());
    QCOMPARE(stored.height, shown.height() * 1440 / m_window->logicalDpiY());
    QCOMPARE(setting("Font", "Size"), QStringLiteral("6")); // written when the window closed

    RecordingInterface messages;
    Session session(m_data.path());
    ui::MainWindow window(session, store, messages);
    QVERIFY(OpenWindow(window));
    // The stored size, fitted to the screen (the offscreen screen is smaller than the window).
    const QSize frame = shown - QSize(1000, 700);
    const QSize fitted =
        (ui::FitWindowSize(shown, window.screen()->availableGeometry().size()) - frame)
            .expandedTo(window.minimumSize()) +
        frame;
    QTRY_COMPARE(window.frameGeometry().size(), fitted);
    QCOMPARE(window.splitter()->sizes().value(0), 320);
    QCOMPARE(window.optionsPane()->sizeBox()->currentData().toString(), QStringLiteral("6"));

    // Maximising stores the state alone; the normal size stays stored.
    window.showMaximized();
    QTRY_COMPARE(geometry().state, 2);
    QCOMPARE(geometry().width, stored.width);
    window.close();
}

void TestUserWindow::storedSizesAreFittedToTheScreen()
{
    const QSize screen(1280, 900);
    QCOMPARE(ui::FitWindowSize(QSize(100000, 133333), screen), screen);
    QCOMPARE(ui::FitWindowSize(QSize(1000, 700), screen), QSize(1000, 700));
    QCOMPARE(ui::FitWindowSize(QSize(-5, 10), screen), QSize(320, 240));
    QCOMPARE(ui::FitWindowSize(QSize(1000, 700), QSize(300, 200)), QSize(300, 200));
    // 1.5 million twips and more, as a hand-edited settings file may hold: the window opens
    // within the screen instead of failing at every start.
    QTemporaryDir dir;
    QSettings store(dir.filePath("store.ini"), QSettings::IniFormat);
    for (const char *width : {"1500000", "2147483647", "-2147483648"}) {
        SaveAppSetting(store, QLatin1String(SettingKeys::kFormWidth), QString::fromLatin1(width));
        SaveAppSetting(store, QLatin1String(SettingKeys::kFormHeight), QStringLiteral("1500000"));
        QWidget window;
        ui::RestoreWindowGeometry(ReaderSettings(QString(), store), window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect area = window.screen()->availableGeometry();
        QVERIFY2(window.width() <= area.width() && window.height() <= area.height(), width);
        QVERIFY(window.width() > 0 && window.height() > 0);
    }
}

void TestUserWindow::firstStartNoticeIsPaintedWithProgress()
{
    // An installation with a database large enough to take a while to copy.
    QTemporaryDir root;
    const QString installed = root.filePath("share/kestrix");
    QVERIFY(QDir().mkpath(installed + "/AIMIMAGES"));
    {
        QFile database(installed + "/kestrix.dat");
        QVERIFY(database.open(QIODevice::WriteOnly));
        const QByteArray piece(1024 * 1024, 'k');
        for (int i = 0; i < 48; ++i)
            QVERIFY(database.write(piece) == piece.size());
    }
    QVERIFY(WriteFile(installed + "/AIMIMAGES/fig1.png", "one"));

    ui::MaintenanceWindow notice;
    QList<int> values;
    int paintedWhileCopying = 0;
    bool textShown = false;
    connect(&notice, &ui::MaintenanceWindow::progressShown, &notice, [&](int value) {
        values << value;
        if (value <= 0 || value >= 1000 || textShown)
            return;
        // While the copy runs the notice is on screen and painted: its message is drawn, not
        // an empty rectangle.
        const QImage picture = notice.grab().toImage();
        const QColor corner = picture.pixelColor(2, 2);
        int differing = 0;
        for (int y = 0; y < picture.height(); y += 3) {
            for (int x = 0; x < picture.width(); x += 3)
                differing += picture.pixelColor(x, y) != corner ? 1 : 0;
        }
        textShown = notice.isVisible() && differing > 100;
    });
    // The window's own thread keeps running its events during the copy.
    QTimer beat;
    connect(&beat, &QTimer::timeout, &notice, [&] { paintedWhileCopying += notice.isVisible(); });
    beat.start(5);
    ui::DataRelocation relocation(notice);
    QSignalSpy finished(&relocation, &ui::DataRelocation::finished);
    relocation.start(installed, root.filePath("user"));
    QVERIFY(finished.wait(60000));
    beat.stop();
    const auto moved = finished.at(0).at(0).value<RelocationResult>();
    QVERIFY2(moved.error.isEmpty(), qPrintable(moved.error));
    QCOMPARE(moved.dataFolder, root.filePath("user") + "/Kestrix");
    QCOMPARE(QFileInfo(moved.dataFolder + "/kestrix.dat").size(), qint64(48 * 1024 * 1024));
    QVERIFY2(values.size() >= 3, qPrintable(QString::number(values.size())));
    QCOMPARE(values.first(), 0);
    QCOMPARE(values.last(), 1000);
    QVERIFY(std::is_sorted(values.begin(), values.end()));
    QVERIFY(textShown);
    QVERIFY(paintedWhileCopying > 0);
    QCOMPARE(notice.progressBar()->value(), 1000);
    // The installation is left as it was.
    QVERIFY(QFile::exists(installed + "/kestrix.dat"));
}

int main(int argc, char *argv[])
{
    PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
    TestUserWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_user_window.moc"
