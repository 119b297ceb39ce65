// What a distribution's build (cmake -DKESTRIX_DISTRIBUTION=ON) changes, seen from outside: at
// the first start the monthly update check is off, so the reader contacts nobody, and an update
// the user asks for does not ask the update service for a newer program. The maker's build does
// both. KESTRIX_EXPECT_DISTRIBUTION (1 or 0) says which build this is meant to be, so a build
// whose option did not reach the core fails here; KESTRIX_TEST_UPDATE_SERVER names the reference
// update server to ask.
#include "options/reader_settings.h"
#include "store/content_database.h"
#include "store/database.h"
#include "updates/glossary_tables.h"
#include "updates/update_conversation.h"
#include "updates/update_schedule.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>

using namespace kestrix;

namespace {

bool ExpectsDistribution()
{
    return qEnvironmentVariable("KESTRIX_EXPECT_DISTRIBUTION") == QLatin1String("1");
}

class NoProgress : public UpdateProgress
{
public:
    void showProgressControls(bool) override {}
    void setCaption(const QString &) override {}
    void setProgress(int) override {}
    bool cancelRequested() const override { return false; }
};

// The reference update server on 127.0.0.1, announcing a program far newer than this one.
class NewerProgramServer
{
public:
    explicit NewerProgramServer(const QString &packages)
    {
        m_process.start(qEnvironmentVariable("KESTRIX_TEST_UPDATE_SERVER"),
                        {"--packages", packages, "--program-version", "99.0"});
        if (!m_process.waitForStarted(10000))
            return;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
        }
        if (m_process.canReadLine())
            m_url = QUrl(QString::fromUtf8(m_process.readLine()).trimmed());
    }
    ~NewerProgramServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }
    QUrl url() const { return m_url; }
    // The lines logged so far; each is written before its answer is sent.
    QStringList log()
    {
        while (m_process.waitForReadyRead(50)) {
        }
        QStringList lines;
        for (const QByteArray &line : m_process.readAllStandardOutput().split('\n')) {
            if (!line.trimmed().isEmpty())
                lines << QString::fromUtf8(line).trimmed();
        }
        return lines;
    }

private:
    QProcess m_process;
    QUrl m_url;
};

} // namespace

TEST(DistributionBuild, TheExpectationIsStated)
{
    const QString expected = qEnvironmentVariable("KESTRIX_EXPECT_DISTRIBUTION");
    ASSERT_TRUE(expected == "1" || expected == "0")
        << "KESTRIX_EXPECT_DISTRIBUTION must be 1 or 0, not \"" << expected.toStdString() << '"';
}

TEST(DistributionBuild, TheFirstStartChecksForUpdatesOnlyInTheMakersBuild)
{
    // A new user: a data folder without Settings.ini, an empty per-user store.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QSettings store(folder.filePath("Kestrix.conf"), QSettings::IniFormat);
    ReaderSettings settings(folder.filePath("Settings.ini"), store);
    const bool monthly = !ExpectsDistribution();
    EXPECT_EQ(settings.monthlyUpdateCheck(), monthly);
    EXPECT_EQ(IsUpdateCheckDue(ReadLastUpdateCheck(store), settings.monthlyUpdateCheck(),
                               QDateTime::currentDateTime()),
              monthly);
    // Reading the settings wrote nothing: the user's first choice is still to be made.
    EXPECT_FALSE(QFile::exists(folder.filePath("Settings.ini")));
}

TEST(DistributionBuild, OnlyTheMakersBuildAsksForANewerProgram)
{
    QTemporaryDir data;
    QTemporaryDir packages;
    ASSERT_TRUE(data.isValid() && packages.isValid());
    const QString content = data.filePath("kestrix.dat");
    ASSERT_TRUE(CreateDatabaseFile(content, ContentSchemaSql()));
    Database db;
    ASSERT_TRUE(db.open(content));
    NewerProgramServer server(packages.path());
    ASSERT_TRUE(server.url().isValid())
        << "no update server at "
        << qEnvironmentVariable("KESTRIX_TEST_UPDATE_SERVER").toStdString();

    NoProgress progress;
    UpdateConversation conversation(
        UpdateTarget{db, content, data.path(), data.filePath("AIMIMAGES")}, progress);
    conversation.setServiceUrl(server.url());
    QList<UpdateQuestion> questions;
    // The offer of the newer program is declined, so the data check follows in either build.
    QObject::connect(&conversation, &UpdateConversation::questionAsked, &conversation,
                     [&](UpdateQuestion question, const Notice &) {
                         questions << question;
                         conversation.answer(UpdateAnswer::No);
                     });
    QSignalSpy finished(&conversation, &UpdateConversation::finished);
    conversation.start();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(finished.at(0).at(0).value<UpdateResult>(), UpdateResult::UpToDate);

    const QStringList log = server.log();
    const bool askedForProgram = std::any_of(
        log.begin(), log.end(), [](const QString &line) { return line.startsWith("version "); });
    const bool checkedData = std::any_of(
        log.begin(), log.end(), [](const QString &line) { return line.startsWith("check "); });
    EXPECT_TRUE(checkedData) << log.join('\n').toStdString();
    EXPECT_EQ(askedForProgram, !ExpectsDistribution()) << log.join('\n').toStdString();
    EXPECT_EQ(questions.contains(UpdateQuestion::NewProgramVersion), !ExpectsDistribution());
}
