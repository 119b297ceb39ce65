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

Content contentOf(const QString &path)
{
    Content content;
    Database db;
    if (!db.open(path))
        return content;
    content.sections = QueryInt(db, "SELECT count(*) FROM [Section]");
    content.paragraphs = QueryInt(db, "SELECT count(*) FROM AIM_TEXT");
    content.terms = QueryInt(db, "SELECT count(*) FROM PCG");
    content.definitions = QueryInt(db, "SELECT count(*) FROM tblDefinitions");
    content.version = QueryInt(db, "SELECT count(*) FROM VERSION") > 0
                          ? QueryText(db, "SELECT Version FROM VERSION")
                          : QString();
    // What the next start does with pictures an interrupted import left staged.
    const QString images = QFileInfo(path).absolutePath() + "/AIMIMAGES";
    RecoverStagedPictures(db, images);
    content.pictures = QDir(images).entryList(QDir::Files).size();
    return content;
}

using ProcessStarter = std::function<std::unique_ptr<QProcess>(const QString &)>;

// Runs the process once whole on an empty content database, for the new content and its
// duration; then starts it again on fresh copies of the empty database, kills it at moments
// spread over that duration and checks that each copy holds the old or the new content whole.
void expectOldOrNewAfterKills(const ProcessStarter &start, const QString &version, int moments)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath("empty.dat");
    QProcess create;
    create.start(QStringLiteral(KESTRIX_CLI), {QStringLiteral("create"), empty});
    ASSERT_TRUE(create.waitForFinished(60000));
    ASSERT_EQ(create.exitCode(), 0);

    QDir().mkpath(dir.filePath("whole"));
    const QString whole = dir.filePath("whole/kestrix.dat");
    ASSERT_TRUE(QFile::copy(empty, whole));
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
        QDir().mkpath(folder);
        const QString content = folder + "/kestrix.dat";
        ASSERT_TRUE(QFile::copy(empty, content));
        std::unique_ptr<QProcess> process = start(content);
        ASSERT_TRUE(process->waitForStarted());
        const qint64 moment = duration * k / (moments + 1);
        QThread::msleep(static_cast<unsigned long>(moment));
        process->kill();
        process->waitForFinished(30000);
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
