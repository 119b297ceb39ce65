#include "store/database.h"
#include "support/test_support.h"
#include "updates/update_import.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

using namespace kestrix;
using namespace kestrix::test;

namespace {

const QString kPackage = QStringLiteral(KESTRIX_REAL_PACKAGE);
const QString kStamp = QStringLiteral("02/01/2021 00:00:00");

QProcess *startImport(const QString &content, QObject *parent)
{
    auto *process = new QProcess(parent);
    process->start(QStringLiteral(KESTRIX_CLI), {QStringLiteral("import"), kPackage, content,
                                                 QStringLiteral("--stamp"), kStamp});
    return process;
}

struct Content
{
    qint64 sections = 0;
    qint64 paragraphs = 0;
    qint64 terms = 0;
    qint64 definitions = 0;
    qint64 pictures = 0;
    QString version;
    bool operator==(const Content &) const = default;
};

// What the next start finds: the command-line tool's read-only stats (which recover what a
// kill left, as the reader's start does) must open the file, and nothing temporary is left.
void expectAStartRecovers(const QString &path, const QString &moment)
{
    QProcess stats;
    stats.start(QStringLiteral(KESTRIX_CLI), {QStringLiteral("stats"), path});
    ASSERT_TRUE(stats.waitForFinished(60000)) << moment.toStdString();
    EXPECT_EQ(stats.exitCode(), 0)
        << moment.toStdString() << ": " << stats.readAllStandardError().toStdString();
    const QDir folder = QFileInfo(path).absoluteDir();
    const QStringList leftovers =
        folder.entryList({"*-journal", "*-wal", "Temp_*", "AIMIMAGES.new", "*.zip*", "Update*"},
                         QDir::AllEntries | QDir::Hidden);
    EXPECT_TRUE(leftovers.isEmpty())
        << moment.toStdString() << ": " << leftovers.join(", ").toStdString();
}

Content contentOf(const QString &path)
{
    Content content;
    Database db;
    if (!db.open(path, Database::Mode::ReadOnly))
        return content;
    content.sections = QueryInt(db, "SELECT count(*) FROM [Section]");
    content.paragraphs = QueryInt(db, "SELECT count(*) FROM AIM_TEXT");
    content.terms = QueryInt(db, "SELECT count(*) FROM PCG");
    content.definitions = QueryInt(db, "SELECT count(*) FROM tblDefinitions");
    content.version = QueryInt(db, "SELECT count(*) FROM VERSION") > 0
                          ? QueryText(db, "SELECT Version FROM VERSION")
                          : QString();
    content.pictures =
        QDir(QFileInfo(path).absolutePath() + "/AIMIMAGES").entryList(QDir::Files).size();
    return content;
}

using ProcessStarter = std::function<std::unique_ptr<QProcess>(const QString &)>;

// Runs the process once whole on an empty content database, for the new content and its
// duration; then starts it again on fresh copies of the empty database, kills it at moments
// spread over that duration and checks that each copy holds the old or the new content whole.
// Copies the content file and its picture folder (when there is one) into folder.
bool copyContent(const QString &content, const QString &folder)
{
    QDir().mkpath(folder + "/AIMIMAGES");
    if (!QFile::copy(content, folder + "/kestrix.dat"))
        return false;
    const QDir images(QFileInfo(content).absolutePath() + "/AIMIMAGES");
    for (const QString &name : images.entryList(QDir::Files | QDir::Hidden)) {
        if (!QFile::copy(images.filePath(name), folder + "/AIMIMAGES/" + name))
            return false;
    }
    return true;
}

// The old content is an empty database, or (with from) a copy of that content and its figures.
void expectOldOrNewAfterKills(const ProcessStarter &start, const QString &version, int moments,
                              const QString &from = QString())
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("old"));
    const QString empty = dir.filePath("old/kestrix.dat");
    if (from.isEmpty()) {
        QProcess create;
        create.start(QStringLiteral(KESTRIX_CLI), {QStringLiteral("create"), empty});
        ASSERT_TRUE(create.waitForFinished(60000));
        ASSERT_EQ(create.exitCode(), 0);
    } else {
        ASSERT_TRUE(copyContent(from, dir.filePath("old")));
    }

    const QString whole = dir.filePath("whole/kestrix.dat");
    ASSERT_TRUE(copyContent(empty, dir.filePath("whole")));
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<QProcess> full = start(whole);
    ASSERT_TRUE(full->waitForFinished(120000));
    ASSERT_EQ(full->exitCode(), 0) << full->readAllStandardError().toStdString();
    const qint64 duration = timer.elapsed();
    const Content before = contentOf(empty);
    const Content after = contentOf(whole);
    ASSERT_GT(after.sections, 1000);
    ASSERT_GT(after.pictures, 0);
    ASSERT_EQ(after.version, version);

    int sawOld = 0;
    int sawNew = 0;
    for (int k = 1; k <= moments; ++k) {
        const QString folder = dir.filePath(QString("kill%1").arg(k));
        const QString content = folder + "/kestrix.dat";
        ASSERT_TRUE(copyContent(empty, folder));
        std::unique_ptr<QProcess> process = start(content);
        ASSERT_TRUE(process->waitForStarted());
        const qint64 moment = duration * k / (moments + 1);
        QThread::msleep(static_cast<unsigned long>(moment));
        process->kill();
        process->waitForFinished(30000);
        expectAStartRecovers(content, QString("killed at %1 ms").arg(moment));
        {
            Database db;
            ASSERT_TRUE(db.open(content)) << k;
            EXPECT_EQ(QueryText(db, "PRAGMA integrity_check"), "ok") << k;
        }
        const Content seen = contentOf(content);
        if (seen == before)
            ++sawOld;
        else if (seen == after)
            ++sawNew;
        else
            ADD_FAILURE() << "killed at " << moment << " ms: " << seen.sections << " sections, "
                          << seen.paragraphs << " paragraphs, " << seen.terms << " terms, "
                          << seen.definitions << " definitions, " << seen.pictures
                          << " pictures, version " << seen.version.toStdString();
    }
    EXPECT_EQ(sawOld + sawNew, moments);
}

} // namespace

TEST(ImportKill, AKilledImportLeavesTheOldOrTheNewContentWhole)
{
    if (!QFile::exists(kPackage))
        GTEST_SKIP() << "no real package at " << kPackage.toStdString();
    expectOldOrNewAfterKills(
        [](const QString &content) {
            return std::unique_ptr<QProcess>(startImport(content, nullptr));
        },
        kStamp, 10);
}

TEST(UpdateKill, AKilledUpdateLeavesTheOldOrTheNewContentWhole)
{
    if (!QFile::exists(kPackage) || !QFile::exists(kPackage + ".stamp"))
        GTEST_SKIP() << "no real package at " << kPackage.toStdString();
    // The folder of the real package is the server's folder of packages.
    UpdateServer server(QFileInfo(kPackage).absolutePath());
    ASSERT_TRUE(server.isRunning());
    const QString stamp = QString::fromUtf8(FileBytes(kPackage + ".stamp")).trimmed();
    // Killed during the download, the import and the compaction alike.
    expectOldOrNewAfterKills(
        [&server](const QString &content) {
            auto process = std::make_unique<QProcess>();
            process->start(QStringLiteral(KESTRIX_CLI),
                           {QStringLiteral("update"), content, QStringLiteral("--server"),
                            server.url().toString(), QStringLiteral("--yes"),
                            QStringLiteral("--trusted-key"), QStringLiteral(KESTRIX_PACKAGE_KEY)});
            return process;
        },
        stamp, 8);
}

// An import over content that holds the same figures: killed while the figures are moved in,
// the next start must still find every figure of whichever content the database holds.
TEST(ImportKill, AKilledImportOverOldContentKeepsEveryFigure)
{
    const QString content = QStringLiteral(KESTRIX_REAL_DATABASE);
    if (!QFile::exists(kPackage) || !QFile::exists(content))
        GTEST_SKIP() << "no real package at " << kPackage.toStdString();
    expectOldOrNewAfterKills(
        [](const QString &target) {
            return std::unique_ptr<QProcess>(startImport(target, nullptr));
        },
        kStamp, 12, content);
}
