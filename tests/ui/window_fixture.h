#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QVariant>

class QWebEngineView;

namespace kestrix::ui {
class FrmParse;
}

namespace kestrix::test {

// A data folder with a content database made from the bundled sample documents by the
// program's own importers, plus a small glossary.
class SampleDataFolder
{
public:
    SampleDataFolder();
    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

// Runs a script in the view's page and waits for its result.
QVariant RunScript(QWebEngineView *view, const QString &script);

// The text of the view's page, non-breaking spaces read as plain ones.
QString PageText(QWebEngineView *view);

// The key of the node selected in the window's tree, or empty.
QString SelectedKey(const ui::FrmParse &window);

// Sets the environment Qt WebEngine needs on a test machine (no sandbox as root, no GPU).
void PrepareWebEngineEnvironment();

} // namespace kestrix::test
