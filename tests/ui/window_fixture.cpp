/*
 * Test helpers that drive a MainWindow and its web views as if they were synchronous. Each helper
 * starts asynchronous work, such as a script in a page or opening a page, then spins Qt's event
 * loop with QTest waits until a callback or a pageShown signal shows the work is done. OpenWindow
 * loads and shows the window before OpenKey, SelectedKey and the page helpers are used on it.
 * PrepareWebEngineEnvironment has to run before the application object exists.
 */
#include "window_fixture.h"

#include "main_window.h"
#include "nav_tree_model.h"
#include "page_scheme.h"
#include "search/citations.h"
#include "web_engine_setup.h"

#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace kestrix::test {

QVariant RunScript(QWebEngineView *view, const QString &script)
{
    QVariant result;
    bool done = false;
    // The callback runs from the event loop that qWaitFor spins below. If the page gives no answer
    // within 10 s, a warning is logged and an invalid QVariant is returned.
    view->page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&done] { return done; }, 10000))
        qWarning("The page did not answer the script: %s", qPrintable(script));
    return result;
}

QString PageText(QWebEngineView *view)
{
    // innerText gives the rendered text. Non-breaking spaces (U+00A0) become plain spaces so tests
    // can compare it with ordinary strings.
    return RunScript(view, QStringLiteral("document.body.innerText"))
        .toString()
        .replace(QChar(0xA0), QLatin1Char(' '));
}

bool OpenWindow(ui::MainWindow &window)
{
    // Each tab's first page ends with a signal; the wait moves on from those.
    QSignalSpy shown(&window, &ui::MainWindow::pageShown);
    if (!window.load(nullptr))
        return false;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    // Each pageShown signal lets the loop check isBusy again. The loop fails as soon as 15 s pass
    // with no new signal.
    while (window.isBusy()) {
        if (!shown.wait(15000))
            return false;
    }
    return true;
}

bool OpenKey(ui::MainWindow &window, const QString &key)
{
    NavNode *node = window.findNodeByKey(key);
    if (!node)
        return false;
    // The spy is attached before openNode, so a signal that openNode emits at once is still
    // recorded.
    QSignalSpy shown(&window, &ui::MainWindow::pageShown);
    window.openNode(node);
    // Success needs at least one pageShown signal and an idle window within 15 s. The last
    // signal's third argument (index 2) is then read as the load result.
    return QTest::qWaitFor([&] { return !shown.isEmpty() && !window.isBusy(); }, 15000) &&
           shown.last().at(2).toBool();
}

QString CitedKey(Database &db, const QString &citation)
{
    const QList<GotoTarget> targets = ResolveCitations(db, citation);
    // Only the first resolved target counts; a citation that resolves to nothing gives an empty
    // key.
    return targets.isEmpty() ? QString() : targets.first().key;
}

void SetBookmarkMode(ui::MainWindow &window, bool on)
{
    ReadingOptions options = window.readingOptions();
    options.bookmarkMode = on;
    window.applyReadingOptions(options);
}

void ClickLink(QWebEngineView *view, const QString &href)
{
    // A temporary anchor is appended and clicked, so the page follows it through its normal link
    // handling. Single quotes in href are backslash-escaped to fit the JavaScript string: a'b
    // becomes 'a\'b'.
    RunScript(view, QStringLiteral("(function(){var a=document.createElement('a');a.href=%1;"
                                   "document.body.appendChild(a);a.click();})()")
                        .arg(QStringLiteral("'%1'").arg(QString(href).replace('\'', "\\'"))));
}

QString SelectedKey(const ui::MainWindow &window)
{
    // Assumes the tree's model is a NavTreeModel; a null node from nodeAt yields an empty key.
    const auto *model = static_cast<const ui::NavTreeModel *>(window.treeView()->model());
    const NavNode *node = model->nodeAt(window.treeView()->currentIndex());
    return node ? node->key : QString();
}

void PrepareWebEngineEnvironment()
{
    // A platform already set in the environment wins; offscreen is only the fallback.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tests run the web engine as the reader runs it, its pages under the reader's scheme.
    ui::ConfigureWebEngine();
    ui::RegisterPageScheme();
}

} // namespace kestrix::test
