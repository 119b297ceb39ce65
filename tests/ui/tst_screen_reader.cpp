// Reads the window as a screen reader does: through the accessibility interfaces Qt gives
// assistive technologies, walked in-process from the window down into the web page.

#include "app/edition.h"
#include "app/session.h"
#include "banner.h"
#include "image_button.h"
#include "main_window.h"
#include "nav_tree_view.h"
#include "options_pane.h"
#include "reader_tabs.h"
#include "update_scheduler.h"
#include "update_window.h"
#include "web_engine_setup.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QTabBar>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>
#include <QWebEngineView>

using namespace kestrix;
using namespace kestrix::test;

namespace {

// One node of the accessible tree as a screen reader hears it.
struct Spoken
{
    QAccessible::Role role;
    QString name;
    QString value;
    int depth;
    bool invisible;
};

QString roleName(QAccessible::Role role)
{
    const char *name = QMetaEnum::fromType<QAccessible::Role>().valueToKey(role);
    return name ? QString::fromLatin1(name) : QStringLiteral("Role%1").arg(int(role));
}

// Every node under the interface, depth first, in the order the reader hears them.
void walk(QAccessibleInterface *node, int depth, QList<Spoken> &out, int limit = 20000)
{
    if (!node || !node->isValid() || out.size() >= limit)
        return;
    out.append({node->role(), node->text(QAccessible::Name).simplified(),
                node->text(QAccessible::Value).simplified().left(80), depth,
                bool(node->state().invisible)});
    for (int i = 0; i < node->childCount(); ++i)
        walk(node->child(i), depth + 1, out, limit);
}

QList<Spoken> spokenTree(QObject *root)
{
    QList<Spoken> nodes;
    walk(QAccessible::queryAccessibleInterface(root), 0, nodes);
    return nodes;
}

bool hears(const QList<Spoken> &nodes, QAccessible::Role role, const QString &text)
{
    return std::any_of(nodes.cbegin(), nodes.cend(), [&](const Spoken &node) {
        return (role == QAccessible::NoRole || node.role == role) && node.name.contains(text);
    });
}

// The pixels of the focus ring's amber inside the rectangle of the picture.
int amberPixels(const QImage &picture, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            count += c.red() > 220 && c.green() > 170 && c.green() < 220 && c.blue() < 110;
        }
    }
    return count;
}

QString focusName()
{
    QWidget *focus = QApplication::focusWidget();
    QAccessibleInterface *spoken = focus ? QAccessible::queryAccessibleInterface(focus) : nullptr;
    return spoken ? spoken->text(QAccessible::Name) : QString();
}

} // namespace

class TestScreenReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pageTextAndLinksAreRead();
    void treeRowAndTabAreNamed();
    void tabMovesThroughTheBannerAsItReads();
    void noticeLinksAreReachedWithTab();
    void hiddenWindowsAreNotRead();

private:
    SampleDataFolder m_data;
    RecordingInterface m_ui;
    TemporaryStore m_store;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<ui::MainWindow> m_window;
    QString m_key;
};

void TestScreenReader::initTestCase()
{
    QVERIFY(m_data.isValid());
    // 91.103 as the regulation has it, its paragraphs on lines of their own as the import
    // stores them, with a citation of 91.155 (there to be linked).
    QVERIFY(m_data.exec(
        "UPDATE [Section] SET Body = 'Each pilot in command shall, before beginning a flight, "
        "become familiar with all available information concerning that flight. This "
        "information must include—\r\n"
        "(a) For a flight under IFR or a flight not in the vicinity of an airport, weather "
        "reports and forecasts, fuel requirements, alternatives available if the planned "
        "flight cannot be completed, and any known traffic delays of which the pilot in "
        "command has been advised by ATC;\r\n"
        "(b) For any flight, runway lengths at airports of intended use, and the following "
        "takeoff and landing distance information:\r\n"
        "(1) For civil aircraft for which an approved Airplane or Rotorcraft Flight Manual "
        "containing takeoff and landing distance data is required, the takeoff and landing "
        "distance data contained therein; and\r\n"
        "(2) For civil aircraft other than those specified in paragraph (b)(1) of this "
        "section, other reliable information appropriate to the aircraft.\r\n"
        "(c) For a flight under VFR, the basic VFR weather minimums of § 91.155.' "
        "WHERE [Section] = '91.103'"));
    QVERIFY(m_data.exec(
        "INSERT INTO [Section] (PartID, [Section], Description, Body, Downloaded) SELECT "
        "PartID, '91.155', 'Basic VFR weather minimums.', 'No person may operate an aircraft "
        "under VFR when the flight visibility is less than the minimums.', 1 FROM [Section] "
        "WHERE [Section] = '91.103'"));
    m_session = std::make_unique<Session>(m_data.path());
    m_window = std::make_unique<ui::MainWindow>(*m_session, m_store, m_ui);
    QVERIFY(OpenWindow(*m_window));
    m_window->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), m_window.get());
    m_key = CitedKey(m_session->database(), QStringLiteral("§ 91.103"));
    QVERIFY(!m_key.isEmpty());
    SetBookmarkMode(*m_window, false);
    QVERIFY(OpenKey(*m_window, m_key));
}

void TestScreenReader::pageTextAndLinksAreRead()
{
    // The page's words come through the web view's accessible document, as they come to a
    // screen reader: its title, the text of (b)(1), the link to 91.155.
    QList<Spoken> nodes;
    QTRY_VERIFY_WITH_TIMEOUT(
        (nodes = spokenTree(m_window.get()),
         hears(nodes, QAccessible::NoRole, QStringLiteral("(1) For civil aircraft for which"))),
        15000);
    QVERIFY(hears(nodes, QAccessible::NoRole,
                  QStringLiteral("the takeoff and landing distance data contained therein")));
    QVERIFY(hears(nodes, QAccessible::Link, QStringLiteral("91.155")));
    // The section's heading is a heading, as a screen reader jumps from one to the next.
    QVERIFY(hears(nodes, QAccessible::Heading, QStringLiteral("91.103")));
    QVERIFY(
        hears(nodes, QAccessible::WebDocument, QStringLiteral("14 CFR 91.103 Preflight action")));
    // The dump of the window on 91.103, roles and names, beside the test program.
    QFile dump(QCoreApplication::applicationDirPath() + "/accessible-tree-91.103.txt");
    QVERIFY(dump.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    for (const Spoken &node : nodes) {
        if (node.invisible)
            continue;
        QString line = QString(node.depth * 2, QLatin1Char(' ')) + roleName(node.role);
        if (!node.name.isEmpty())
            line += QStringLiteral(" \"%1\"").arg(node.name.left(100));
        if (!node.value.isEmpty())
            line += QStringLiteral(" = \"%1\"").arg(node.value);
        dump.write(line.toUtf8() + '\n');
    }
    // (b)(1) is heard after (b) and before (2), as the page has them.
    const auto at = [&nodes](const QString &text) {
        for (qsizetype i = 0; i < nodes.size(); ++i) {
            if (nodes[i].name.contains(text))
                return i;
        }
        return qsizetype(-1);
    };
    const qsizetype b = at(QStringLiteral("(b) For any flight"));
    const qsizetype b1 = at(QStringLiteral("(1) For civil aircraft"));
    const qsizetype b2 = at(QStringLiteral("(2) For civil aircraft other"));
    QVERIFY(b >= 0 && b < b1 && b1 < b2);
}

void TestScreenReader::treeRowAndTabAreNamed()
{
    const QList<Spoken> nodes = spokenTree(m_window.get());
    QVERIFY(hears(nodes, QAccessible::Tree, QStringLiteral("Contents")));
    // The tree's row of the page and the tab on show carry their full names.
    const QString row = m_window->treeView()->currentIndex().data().toString();
    QVERIFY2(row.contains(QStringLiteral("91.103")), qPrintable(row));
    QVERIFY(std::any_of(nodes.cbegin(), nodes.cend(), [&row](const Spoken &node) {
        return (node.role == QAccessible::TreeItem || node.role == QAccessible::Cell) &&
               node.name == row;
    }));
    QVERIFY(hears(nodes, QAccessible::PageTab, QStringLiteral("14 CFR 91.103 Preflight action")));
    // A row whose caption is cut to fit the tree is read in full; tabs on the home page are
    // named for it; the edition is read with its year.
    const QString chapter = QStringLiteral(
        "I Federal Aviation Administration, Department of Transportation (sample data)");
    QVERIFY(std::any_of(nodes.cbegin(), nodes.cend(), [&chapter](const Spoken &node) {
        return node.role == QAccessible::TreeItem && node.name == chapter;
    }));
    QVERIFY(!hears(nodes, QAccessible::TreeItem, QStringLiteral(".....")));
    // A row shown whole is read as shown.
    QVERIFY(std::any_of(nodes.cbegin(), nodes.cend(), [](const Spoken &node) {
        return node.role == QAccessible::TreeItem && node.name == QLatin1String("Bookmarks");
    }));
    for (const Spoken &node : nodes) {
        if (node.role == QAccessible::PageTab)
            QVERIFY2(!node.name.isEmpty(), "a tab without a name");
    }
    QVERIFY(hears(nodes, QAccessible::PageTab, QStringLiteral("Home page")));
    QVERIFY(hears(nodes, QAccessible::StaticText, QStringLiteral("Edition ") + GetYear()));
}

void TestScreenReader::tabMovesThroughTheBannerAsItReads()
{
    // From the print button Tab goes along the banner's top row, then its buttons, then to the
    // tree; every stop has a name, and the focus ring is drawn on each. Pictures of the banner
    // at each stop, light and dark, go beside the test program.
    ui::Banner *banner = m_window->findChild<ui::Banner *>();
    QVERIFY(banner);
    for (const QString &look : {QStringLiteral("light"), QStringLiteral("dark")}) {
        emit m_window->optionsPane()->appearanceChosen(
            look == QLatin1String("dark") ? Appearance::Dark : Appearance::Light);
        m_window->optionsPane()->hide();
        banner->printButton()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(banner->printButton()->hasFocus());
        QStringList heard{focusName()};
        QList<QWidget *> stops{QApplication::focusWidget()};
        for (int step = 0; step < 12 && QApplication::focusWidget() != m_window->treeView();
             ++step) {
            const QImage picture = banner->grab().toImage();
            picture.save(QCoreApplication::applicationDirPath() +
                         QStringLiteral("/focus-%1-%2.png").arg(look).arg(step));
            // The ring is drawn around the button with the focus, and around no other.
            for (QWidget *button : banner->findChildren<QAbstractButton *>()) {
                if (!button->isVisible())
                    continue;
                const QRect area = button->geometry().adjusted(-2, -2, 2, 2) & picture.rect();
                const int amber = amberPixels(picture, area);
                QVERIFY2(
                    button->hasFocus() ? amber > 40 : amber == 0,
                    qPrintable(
                        QStringLiteral("%1 %2: %3").arg(look, button->objectName()).arg(amber)));
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            heard << focusName();
            stops << QApplication::focusWidget();
        }
        QCOMPARE(heard.first(), QStringLiteral("Print"));
        QCOMPARE(heard.value(1), QStringLiteral("Options"));
        QCOMPARE(heard.value(2), QStringLiteral("Home"));
        QCOMPARE(heard.last(), QStringLiteral("Contents"));
        QVERIFY2(!heard.contains(QString()), qPrintable(heard.join(" | ")));
        // Each enabled button of the banner is a stop, in the order it stands.
        QList<QWidget *> expected{banner->printButton(), banner->optionsButton(),
                                  banner->homeButton()};
        for (QWidget *button : {static_cast<QWidget *>(banner->backButton()),
                                static_cast<QWidget *>(banner->forwardButton()),
                                static_cast<QWidget *>(banner->bookmarkButton())}) {
            if (button->isEnabled())
                expected << button;
        }
        expected << m_window->treeView();
        QCOMPARE(stops, expected);
        // The tree with the focus is framed in the highlight colour; without it, not.
        QWidget *rows = m_window->treeView()->viewport();
        const QColor highlight = m_window->treeView()->palette().color(QPalette::Highlight);
        const auto edge = [rows] {
            const QImage picture = rows->grab().toImage();
            return picture.pixelColor(1, picture.height() - 2);
        };
        QCOMPARE(edge(), highlight);
        m_window->searchBox()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(m_window->searchBox()->hasFocus());
        QVERIFY(edge() != highlight);
    }
    emit m_window->optionsPane()->appearanceChosen(Appearance::System);
}

void TestScreenReader::noticeLinksAreReachedWithTab()
{
    // The notice line's links are stops of their own after the search, and Enter follows one.
    auto *notice = m_window->findChild<QLabel *>(QStringLiteral("lblUpdateCheck"));
    QVERIFY(notice);
    notice->setText(QStringLiteral("Could not check for updates. <a href=\"try\">Try now</a> · "
                                   "<a href=\"close\">Close</a>"));
    notice->show();
    QVERIFY(notice->focusPolicy() & Qt::TabFocus);
    m_window->searchBox()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(m_window->searchBox()->hasFocus());
    for (int step = 0; step < 4 && !notice->hasFocus(); ++step)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(notice->hasFocus());
    // Tab goes from link to link inside the line: "Try now", then "Close".
    QStringList stops{notice->selectedText()};
    for (int step = 0; step < 3 && notice->selectedText() != QLatin1String("Close"); ++step) {
        QTest::keyClick(notice, Qt::Key_Tab);
        stops << notice->selectedText();
    }
    QVERIFY2(stops.contains(QStringLiteral("Try now")), qPrintable(stops.join(" | ")));
    QCOMPARE(notice->selectedText(), QStringLiteral("Close"));
    QSignalSpy followed(notice, &QLabel::linkActivated);
    QTest::keyClick(notice, Qt::Key_Return);
    QCOMPARE(followed.size(), 1);
    QCOMPARE(followed.first().first().toString(), QStringLiteral("close"));
    QTRY_VERIFY(!notice->isVisible());
}

void TestScreenReader::hiddenWindowsAreNotRead()
{
    // The application's windows as a screen reader lists them. (The web engine's own
    // offscreen windows, one behind each page, are listed too; they are not the reader's.)
    const auto windows = [] {
        QAccessibleInterface *application = QAccessible::queryAccessibleInterface(qApp);
        QStringList names;
        for (int i = 0; application && i < application->childCount(); ++i) {
            QAccessibleInterface *window = application->child(i);
            if (window && qobject_cast<QWidget *>(window->object()))
                names << window->text(QAccessible::Name) +
                             (window->state().invisible ? " (hidden)" : "");
        }
        return names;
    };
    QCOMPARE(windows(), QStringList{m_window->windowTitle()});
    // A check for updates that cannot reach the service: the update window comes and goes,
    // and is not left behind hidden among the windows.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    m_window->updates()->setServiceUrl(
        QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)));
    m_ui.messages.clear();
    m_window->updates()->checkNow();
    QVERIFY(m_window->updates()->window());
    QTRY_COMPARE_WITH_TIMEOUT(m_ui.messages.size(), 1, 30000);
    QTRY_VERIFY(!m_window->updates()->window()->isVisible());
    QTRY_COMPARE(windows(), QStringList{m_window->windowTitle()});
}

int main(int argc, char *argv[])
{
    // As a screen reader's presence turns it on: Qt's accessibility, and with it the pages'.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    PrepareWebEngineEnvironment();
    kestrix::ui::ExposePagesToAssistiveTechnology();
    QApplication app(argc, argv);
    QAccessible::setActive(true);
    TestScreenReader test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screen_reader.moc"
