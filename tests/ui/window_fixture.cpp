#include "window_fixture.h"

#include "main_window.h"
#include "nav_tree_model.h"
#include "web_engine_setup.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace kestrix::test {

QVariant RunScript(QWebEngineView *view, const QString &script)
{
    QVariant result;
    bool done = false;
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
    return RunScript(view, QStringLiteral("document.body.innerText"))
        .toString()
        .replace(QChar(0xA0), QLatin1Char(' '));
}

bool OpenWindow(ui::MainWindow &window)
{
    if (!window.load(nullptr))
        return false;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    // Waits in short event-loop runs, as QTRY_VERIFY does: the engine's first loads do not
    // come through a bare event pass.
    QElapsedTimer waited;
    waited.start();
    while (window.isBusy() && waited.elapsed() < 15000)
        QTest::qWait(20);
    return !window.isBusy();
}

void SetBookmarkMode(ui::MainWindow &window, bool on)
{
    ReadingOptions options = window.readingOptions();
    options.bookmarkMode = on;
    window.applyReadingOptions(options);
}

QString SelectedKey(const ui::MainWindow &window)
{
    const auto *model = static_cast<const ui::NavTreeModel *>(window.treeView()->model());
    const NavNode *node = model->nodeAt(window.treeView()->currentIndex());
    return node ? node->key : QString();
}

void PrepareWebEngineEnvironment()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tests run the web engine as the reader runs it.
    ui::ConfigureWebEngine();
}

} // namespace kestrix::test
