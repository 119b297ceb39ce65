#pragma once

#include "support/test_support.h"

#include <QString>
#include <QVariant>

class QWebEngineView;

namespace kestrix::ui {
class MainWindow;
}

namespace kestrix::test {

// Runs a script in the view's page and waits for its result.
QVariant RunScript(QWebEngineView *view, const QString &script);

// The text of the view's page, non-breaking spaces read as plain ones.
QString PageText(QWebEngineView *view);

// The key of the node selected in the window's tree, or empty.
QString SelectedKey(const ui::MainWindow &window);

// Sets the environment Qt WebEngine needs on a test machine (no sandbox as root, no GPU).
void PrepareWebEngineEnvironment();

} // namespace kestrix::test
