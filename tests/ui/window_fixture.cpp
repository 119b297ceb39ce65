#include "window_fixture.h"

#include "main_window.h"
#include "nav_tree_model.h"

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
    QTest::qWaitFor([&done] { return done; }, 10000);
    return result;
}

QString PageText(QWebEngineView *view)
{
    return RunScript(view, QStringLiteral("document.body.innerText"))
        .toString()
        .replace(QChar(0xA0), QLatin1Char(' '));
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
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
}

} // namespace kestrix::test
