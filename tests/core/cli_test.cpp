#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace kestrix;
using namespace kestrix::test;

namespace {

struct ProcessResult
{
    int exitCode;
    QString out;
    QString err;
};

ProcessResult run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QString sample(const QString &name)
{
    return QStringLiteral(KESTRIX_SOURCE_DIR "/data/sample/") + name;
}

} // namespace

// The bundled sample goes through the maker's packer and the program's import, end to end.
TEST(Cli, SamplePackageImportsAndShowsItsRows)
{
    QTemporaryDir dir;
    const QString db = dir.filePath("update.db");
    const QString zip = dir.filePath("update.zip");
    const ProcessResult pack =
        run(KESTRIX_PACK, {"--far", sample("far.txt"), "--aim", sample("aim.txt"), "--pcg",
                           sample("pcg.txt"), "--glossary", sample("glossary.json"), "--figures",
                           sample("figures.json"), "--out", db, "--zip", zip});
    ASSERT_EQ(pack.exitCode, 0) << pack.err.toStdString();

    const QString content = dir.filePath("kestrix.dat");
    const ProcessResult import =
        run(KESTRIX_CLI, {"import", zip, content, "--stamp", "03/15/2021 10:00:00"});
    ASSERT_EQ(import.exitCode, 0) << import.err.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("AIMIMAGES/fig2-1-1.png")));

    const ProcessResult stats = run(KESTRIX_CLI, {"stats", content});
    ASSERT_EQ(stats.exitCode, 0) << stats.err.toStdString();
    for (const char *line :
         {"Chapter               2", "Volume                2", "Section               6",
          "PCG                   7", "tblTerms              4", "Images                1",
          "Data version: 03/15/2021 10:00:00"})
        EXPECT_TRUE(stats.out.contains(line)) << line << "\n" << stats.out.toStdString();

    Database check;
    ASSERT_TRUE(check.open(content));
    EXPECT_EQ(QueryText(check, "SELECT VolumeNumber FROM Volume ORDER BY PID LIMIT 1"), "1,2");
    EXPECT_EQ(QueryText(check, "SELECT Definition FROM tblDefinitions WHERE Definition LIKE "
                               "'%GLOBALIMAGE%'"),
              "<p>A surface designed to obtain a useful reaction from the air through which it "
              "moves.</p>{{GLOBALIMAGE1}}");
    EXPECT_EQ(QueryText(check, "SELECT hex(substr(BinImage, 1, 4)) FROM Images WHERE ID = 1"),
              "89504E47");
}

TEST(Cli, ClearErrorsAndNonZeroStatus)
{
    QTemporaryDir dir;
    const QString content = dir.filePath("kestrix.dat");
    QFile junk(dir.filePath("junk.db"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(3000, 'j'));
    junk.close();
    QFile badZip(dir.filePath("bad.zip"));
    ASSERT_TRUE(badZip.open(QIODevice::WriteOnly));
    badZip.write("not a zip");
    badZip.close();
    const QString brokenUpdate = dir.filePath("broken.db");
    QFile far(sample("far.txt"));
    ASSERT_TRUE(far.open(QIODevice::ReadOnly));
    const QString brokenFar =
        QString::fromUtf8(far.readAll()).replace("<VOLUME>3</VOLUME>", QString());
    ASSERT_TRUE(WriteUpdateDatabase(brokenUpdate, brokenFar, QString(), QString()));

    const struct
    {
        QStringList args;
        const char *message;
    } cases[] = {
        {{"import", dir.filePath("missing.db"), content}, "does not exist"},
        {{"import", junk.fileName(), content}, "is not an update database"},
        {{"import", badZip.fileName(), content}, "archive"},
        {{"import", brokenUpdate, content}, "<VOLUME>"},
        {{"stats", dir.filePath("missing.dat")}, "does not exist"},
        {{"stats", junk.fileName()}, "cannot open"},
    };
    for (const auto &c : cases) {
        const ProcessResult r = run(KESTRIX_CLI, c.args);
        EXPECT_NE(r.exitCode, 0) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
    EXPECT_EQ(run(KESTRIX_CLI, {}).exitCode, 2);
}
