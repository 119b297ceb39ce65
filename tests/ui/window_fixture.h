#pragma once

#include "support/test_support.h"

#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

class QWebEngineView;

namespace kestrix::ui {
class MainWindow;
}

namespace kestrix::test {

// The per-user store of a test: an INI file in a folder of its own.
class TemporaryStore
{
public:
    TemporaryStore() : m_settings(m_folder.filePath("user.ini"), QSettings::IniFormat) {}
    operator QSettings &() { return m_settings; }
    QSettings &settings() { return m_settings; }

private:
    QTemporaryDir m_folder;
    QSettings m_settings;
};

// Runs a script in the view's page and waits for its result.
QVariant RunScript(QWebEngineView *view, const QString &script);

// The text of the view's page, non-breaking spaces read as plain ones.
QString PageText(QWebEngineView *view);

// Clicks a link to href in the view's page, as a reader would click one in the text.
void ClickLink(QWebEngineView *view, const QString &href);

// The key of the node selected in the window's tree, or empty.
QString SelectedKey(const ui::MainWindow &window);

// Loads the window, shows it and waits until every tab has shown its first page. False when it
// did not load or its pages did not come.
bool OpenWindow(ui::MainWindow &window);

// Opens the node of a tree key in the active tab and waits until the page has loaded. False
// when there is no such node or its page did not load.
bool OpenKey(ui::MainWindow &window, const QString &key);

// The tree key of the page a citation ("§ 91.103", "AIM 1-1-2") names first, or empty.
QString CitedKey(Database &db, const QString &citation);

// Switches the window's bookmark mode for the pages opened next.
void SetBookmarkMode(ui::MainWindow &window, bool on);

// Sets up the web engine as the reader does, on the offscreen platform unless another is set;
// before the application object is made.
void PrepareWebEngineEnvironment();

} // namespace kestrix::test
