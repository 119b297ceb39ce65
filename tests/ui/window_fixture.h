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

// Sets up the web engine as the reader does, on the offscreen platform unless another is set.
void PrepareWebEngineEnvironment();

} // namespace kestrix::test
