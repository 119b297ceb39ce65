#include "window_fixture.h"

#include "frm_parse.h"
#include "nav_tree_model.h"
#include "store/content_database.h"
#include "store/database.h"
#include "updates/aim_import.h"
#include "updates/far_import.h"
#include "updates/pcg_import.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QTreeView>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace kestrix::test {

namespace {
QByteArray pngPicture(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString sampleText(const QString &name)
{
    QFile file(QStringLiteral(KESTRIX_SOURCE_DIR "/data/sample/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
} // namespace

SampleDataFolder::SampleDataFolder()
{
    const QString path = m_dir.filePath(QStringLiteral("kestrix.dat"));
    if (!CreateDatabaseFile(path, ContentSchemaSql()))
        return;
    Database db;
    if (!db.open(path))
        return;
    m_valid = ImportFAR(sampleText(QStringLiteral("far.txt")), db) &&
              ImportAIM(sampleText(QStringLiteral("aim.txt")), db) &&
              ImportPCG(sampleText(QStringLiteral("pcg.txt")), db) &&
              db.exec(QStringLiteral(
                  "INSERT INTO tblDefSources (ID, Source) VALUES (1, 'Sample Glossary (2021)');"
                  "INSERT INTO tblTerms (ID, Term) VALUES (1, 'Aircraft'), (2, '3-Point Landing');"
                  "INSERT INTO tblDefinitions (ID, SourceID, Definition) VALUES "
                  "(1, 1, '<p>A machine for flight.</p>'), (2, 1, '<p>All wheels at once.</p>');"
                  "INSERT INTO tblTermsDefinitions (TermID, DefinitionID) VALUES (1, 1), (2, 2);"
                  "INSERT INTO tblTerms (ID, Term) VALUES (3, 'Airfoil');"
                  "INSERT INTO tblDefinitions (ID, SourceID, Definition) VALUES "
                  "(3, 1, '<p>A lifting surface.</p>{{GLOBALIMAGE1}}');"
                  "INSERT INTO tblTermsDefinitions (TermID, DefinitionID) VALUES (3, 3);"
                  "INSERT INTO tblImagesDefinitions (DefinitionID, ImageID, GlobalImageID) "
                  "VALUES (3, 1, 1);"));
    if (!m_valid)
        return;
    Statement picture(db, QStringLiteral("INSERT INTO Images (ID, ImageName, FileName, BinImage) "
                                         "VALUES (1, 'Airfoil', 'airfoil.png', ?)"));
    picture.bind(1, pngPicture(64, 32, Qt::darkBlue));
    m_valid = picture.exec();
    // The AIM figure the sample's paragraph 2-1-1 shows, as the import writes it.
    QDir(m_dir.path()).mkpath(QStringLiteral("AIMIMAGES"));
    QFile figure(m_dir.filePath(QStringLiteral("AIMIMAGES/fig2-1-1.png")));
    m_valid = m_valid && figure.open(QIODevice::WriteOnly) &&
              figure.write(pngPicture(120, 60, Qt::darkGreen)) > 0;
}

QVariant RunScript(QWebEngineView *view, const QString &script)
{
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 10000)
        QTest::qWait(10);
    return result;
}

QString PageText(QWebEngineView *view)
{
    return RunScript(view, QStringLiteral("document.body.innerText"))
        .toString()
        .replace(QChar(0xA0), QLatin1Char(' '));
}

QString SelectedKey(const ui::FrmParse &window)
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
