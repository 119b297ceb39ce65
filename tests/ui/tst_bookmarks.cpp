#include "app/session.h"
#include "main_window.h"
#include "nav_tree_model.h"
#include "search/bookmark_list.h"
#include "store/content_database.h"
#include "store/database.h"
#include "updates/far_import.h"
#include "window_fixture.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QWebEngineView>

using namespace kestrix;
using namespace kestrix::test;

class TestBookmarks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void bookmarkSurvivesAnUpdateThatRenumbersItsSection();

private:
    void startWindow();
    QString keyOf(const QString &citation) { return CitedKey(m_session->database(), citation); }
    void openKey(const QString &key);
    QStringList bookmarkCaptions() const;
    ui::NavTreeModel *model() const
    {
        return static_cast<ui::NavTreeModel *>(m_window->treeView()->model());
    }

    SampleDataFolder m_data;
    RecordingInterface m_ui;
    TemporaryStore m_store;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<ui::MainWindow> m_window;
};

void TestBookmarks::initTestCase()
{
    QVERIFY(m_data.isValid());
}

void TestBookmarks::cleanup()
{
    m_window.reset();
    m_session.reset();
}

void TestBookmarks::startWindow()
{
    m_window.reset();
    m_session = std::make_unique<Session>(m_data.path());
    m_window = std::make_unique<ui::MainWindow>(*m_session, m_store, m_ui);
    QVERIFY(OpenWindow(*m_window));
    m_window->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), m_window.get());
}

void TestBookmarks::openKey(const QString &key)
{
    QVERIFY2(OpenKey(*m_window, key), qPrintable(key));
    QCOMPARE(m_window->activeAddress(), QUrl("kestrix:/node/" + key));
}

QStringList TestBookmarks::bookmarkCaptions() const
{
    QStringList captions;
    const QModelIndex branch = model()->bookmarksIndex();
    for (int row = 0; row < model()->rowCount(branch); ++row)
        captions << model()->index(row, 0, branch).data().toString();
    return captions;
}

void TestBookmarks::bookmarkSurvivesAnUpdateThatRenumbersItsSection()
{
    // A reserved range: no citation is written as its number, yet it is a page of its own.
    QVERIFY(m_data.exec("INSERT INTO [Section] (PartID, [Section], Description, Body, "
                        "Downloaded) SELECT PartID, '91.884-91.899', '[Reserved]', '', 1 FROM "
                        "[Section] WHERE [Section] = '91.103'"));
    startWindow();
    // The branch heads the tree; the core's tree keeps its own roots.
    QCOMPARE(model()->index(0, 0).data().toString(), QStringLiteral("Bookmarks"));
    QCOMPARE(m_window->tree().root(0)->key, QStringLiteral("GOHOME"));
    QVERIFY(bookmarkCaptions().isEmpty());
    // The home page has no citation to keep.
    QVERIFY(!m_window->bookmarkAction()->isEnabled());

    const QString preflight = keyOf(QStringLiteral("§ 91.103"));
    openKey(preflight);
    QCOMPARE(m_window->bookmarkButton()->text(), QStringLiteral("\u2606"));
    QTest::keyClick(m_window.get(), Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(bookmarkCaptions(), QStringList{"§ 91.103 Preflight action."});
    QCOMPARE(m_window->bookmarkButton()->text(), QStringLiteral("\u2605"));
    // Ctrl+D again takes the star off; once more puts it back.
    QTest::keyClick(m_window.get(), Qt::Key_D, Qt::ControlModifier);
    QVERIFY(bookmarkCaptions().isEmpty());
    QTest::keyClick(m_window.get(), Qt::Key_D, Qt::ControlModifier);
    // It is found again by its number as stored, so it can be starred like any section.
    openKey("S" +
            EncodeKeyNumber(QueryInt(m_session->database(), "SELECT MAX(PID) FROM [Section]")));
    QVERIFY(m_window->bookmarkAction()->isEnabled());
    QCOMPARE(bookmarkCaptions().size(), 1);
    openKey(keyOf(QStringLiteral("§ 91.151")));
    QTest::mouseClick(m_window->bookmarkButton(), Qt::LeftButton);
    QCOMPARE(bookmarkCaptions(), (QStringList{"§ 91.103 Preflight action.",
                                              "§ 91.151 Fuel requirements for flight in VFR "
                                              "conditions."}));
    m_window.reset();
    m_session.reset();

    // An update puts a new section before 91.103, so every row after it moves, and drops
    // 91.151.
    QString far = SampleText("far.txt");
    QVERIFY(!far.isEmpty());
    far.insert(far.indexOf("<SECTION><NUMBER>91.3<"),
               "<SECTION><NUMBER>91.1</NUMBER><TITLE>Applicability.</TITLE><BODY>(a) New."
               "</BODY></SECTION>");
    const qsizetype dropped = far.indexOf("<SECTION><NUMBER>91.151<");
    QVERIFY(dropped > 0);
    far.remove(dropped, far.indexOf("</SECTION>", dropped) + 10 - dropped);
    {
        Database db;
        QVERIFY(db.open(m_data.path() + "/kestrix.dat"));
        RecordingInterface notices;
        QVERIFY(ImportFAR(far, db, notices));
    }

    startWindow();
    const QString moved = keyOf(QStringLiteral("§ 91.103"));
    QVERIFY(!moved.isEmpty());
    QVERIFY2(moved != preflight, qPrintable(moved));
    QCOMPARE(bookmarkCaptions(),
             (QStringList{"§ 91.103 Preflight action.", "§ 91.151 (removed by an update)"}));
    const QModelIndex branch = model()->bookmarksIndex();
    QVERIFY(!model()->index(0, 0, branch).data(Qt::ForegroundRole).isValid());
    QVERIFY(model()->index(1, 0, branch).data(Qt::ForegroundRole).isValid());

    // A click on the bookmark opens the section at its new key.
    QTreeView *tree = m_window->treeView();
    const QRect row = tree->visualRect(model()->index(0, 0, branch));
    QVERIFY(!row.isEmpty());
    QSignalSpy shown(m_window.get(), &ui::MainWindow::pageShown);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, row.center());
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && !m_window->isBusy(), 15000);
    QCOMPARE(m_window->activeAddress(), QUrl("kestrix:/node/" + moved));
    QVERIFY(PageText(m_window->viewer(m_window->activeTab())).contains("Preflight action."));
    QCOMPARE(SelectedKey(*m_window), moved);
    QCOMPARE(m_window->bookmarkButton()->text(), QStringLiteral("\u2605"));

    // The removed one leads nowhere, and a bookmark row is no page to render again when an
    // option changes on the home page.
    m_window->tabs()->setCurrentIndex(1);
    const QRect removedRow = tree->visualRect(model()->index(1, 0, branch));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, removedRow.center());
    QCOMPARE(SelectedKey(*m_window), QStringLiteral("BOOKMARK1"));
    m_window->refreshActivePage(false);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isBusy(), 15000);
    QCOMPARE(m_window->activeAddress(), QUrl("kestrix:/home"));
    QVERIFY2(m_ui.messages.isEmpty(), qPrintable(m_ui.messages.value(0).text));
    m_window->tabs()->setCurrentIndex(0);

    // The removed one is taken out with Delete in the tree, and stays out.
    tree->setFocus();
    tree->setCurrentIndex(model()->index(1, 0, branch));
    QTest::keyClick(tree, Qt::Key_Delete);
    QCOMPARE(bookmarkCaptions(), QStringList{"§ 91.103 Preflight action."});
    QCOMPARE(BookmarkList(m_store.settings()).size(), 1);
    // Delete on a page's row removes nothing.
    openKey(moved);
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Delete);
    QCOMPARE(bookmarkCaptions().size(), 1);
    // The star on the page takes the bookmark off, and puts it back.
    QTest::mouseClick(m_window->bookmarkButton(), Qt::LeftButton);
    QVERIFY(bookmarkCaptions().isEmpty());
    QCOMPARE(BookmarkList(m_store.settings()).size(), 0);
    QTest::mouseClick(m_window->bookmarkButton(), Qt::LeftButton);
    QCOMPARE(bookmarkCaptions().size(), 1);

    // The row's context menu removes it too; a page's row has no such menu.
    const auto rowMenu = [tree](const QModelIndex &index) {
        const QPoint point = tree->visualRect(index).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, point,
                                tree->viewport()->mapToGlobal(point));
        QApplication::sendEvent(tree->viewport(), &event);
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    };
    tree->scrollTo(model()->indexOf(m_window->findNodeByKey(moved)));
    QVERIFY(!rowMenu(model()->indexOf(m_window->findNodeByKey(moved))));
    tree->scrollTo(model()->index(0, 0, branch));
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = rowMenu(model()->index(0, 0, branch))));
    QCOMPARE(menu->actions().value(0), m_window->removeBookmarkAction());
    menu->actions().value(0)->trigger();
    menu->close();
    QVERIFY(bookmarkCaptions().isEmpty());
    QCOMPARE(BookmarkList(m_store.settings()).size(), 0);
}

int main(int argc, char *argv[])
{
    PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
    TestBookmarks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bookmarks.moc"
