#include "store/content_database.h"
#include "support/test_support.h"
#include "updates/archive.h"
#include "updates/http_request.h"
#include "updates/package_installer.h"
#include "updates/package_signature.h"
#include "updates/update_conversation.h"
#include "updates/update_schedule.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <algorithm>
#include <functional>

using namespace kestrix;
using namespace kestrix::test;

namespace {

const QString kStamp = QStringLiteral("03/15/2021 10:00:00");
const QString kFar = SmallFarDocument();
const QString kAim = SmallAimDocument();
const QString kPcg = SmallPcgDocument();
const QString kFigure =
    QStringLiteral("INSERT INTO IMAGES (FILENAME, DATA) VALUES ('fig-new.png', x'89504E47');");

const QString kConnectionText = QStringLiteral("Uh-oh.. I can't seem to be able to connect");
const QString kGeneralText = QStringLiteral(
    "There was an error while attempting to update Kestrix's data. Make sure you are connected");

class RecordingProgress : public UpdateProgress
{
public:
    void showProgressControls(bool visible) override { shown = visible; }
    void setCaption(const QString &text) override
    {
        captions << text;
        if (onCaption)
            onCaption(text);
    }
    void setProgress(int value) override { values << value; }
    bool cancelRequested() const override { return cancel; }
    bool shown = false;
    bool cancel = false;
    QStringList captions;
    QList<int> values;
    std::function<void(const QString &)> onCaption;
};

// What an update may change, seen from outside.
struct Content
{
    qint64 sections = 0;
    qint64 paragraphs = 0;
    qint64 terms = 0;
    qint64 definitions = 0;
    QString version;
    QStringList pictures;
    QStringList files;
    bool operator==(const Content &) const = default;
};

class UpdateConversationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(data.isValid());
        ASSERT_TRUE(db.open(contentPath()));
        ui.answer = MessageAnswer::Yes;
    }

    QString contentPath() const { return data.path() + "/kestrix.dat"; }

    Content content()
    {
        Content c;
        c.sections = QueryInt(db, "SELECT count(*) FROM [Section]");
        c.paragraphs = QueryInt(db, "SELECT count(*) FROM AIM_TEXT");
        c.terms = QueryInt(db, "SELECT count(*) FROM PCG");
        c.definitions = QueryInt(db, "SELECT count(*) FROM tblDefinitions");
        c.version = GetDataVersion(db);
        c.pictures = QDir(data.path() + "/AIMIMAGES").entryList(QDir::Files);
        c.files = QDir(data.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        return c;
    }

    bool writePackage()
    {
        return WriteUpdatePackage(packages.path(), "kestrix-2021", kStamp, kFar, kAim, kPcg,
                                  kFigure);
    }

    // Runs one conversation against the server to its end.
    UpdateResult run(const QUrl &service, int stallTimeout = 60000)
    {
        UpdateConversation conversation(
            UpdateTarget{db, contentPath(), data.path(), data.path() + "/AIMIMAGES"}, progress);
        // The window's part: record what is shown, answer what is asked.
        QObject::connect(&conversation, &UpdateConversation::noticeShown, &conversation,
                         [this](const Notice &notice) { ui.messages << notice; });
        QObject::connect(&conversation, &UpdateConversation::questionAsked, &conversation,
                         [this, &conversation](UpdateQuestion, const Notice &message) {
                             ui.messages << message;
                             conversation.answer(ui.answer == MessageAnswer::Yes ? UpdateAnswer::Yes
                                                 : ui.answer == MessageAnswer::No
                                                     ? UpdateAnswer::No
                                                     : UpdateAnswer::Cancel);
                         });
        QObject::connect(&conversation, &UpdateConversation::failed, &conversation,
                         [this](UpdateFailure failure) { failures << failure; });
        QObject::connect(&conversation, &UpdateConversation::downloadProgress, &conversation,
                         [this, &conversation](qint64 received, qint64 total) {
                             downloads << std::pair(received, total);
                             if (cancelOnDownload)
                                 conversation.cancel();
                         });
        conversation.setServiceUrl(service);
        conversation.setStallTimeout(stallTimeout);
        if (deadline > 0)
            conversation.setDownloadDeadline(deadline);
        conversation.setTrustedKeys({TestPublicKey()});
        conversation.setAsksForNewProgram(asksForNewProgram);
        if (cancelOn) {
            progress.onCaption = [&](const QString &caption) {
                if (cancelOn(caption))
                    conversation.cancel();
            };
        }
        QSignalSpy finished(&conversation, &UpdateConversation::finished);
        conversation.start();
        EXPECT_TRUE(finished.wait(30000));
        EXPECT_FALSE(conversation.isRunning());
        return finished.isEmpty() ? UpdateResult::Failed
                                  : finished.at(0).at(0).value<UpdateResult>();
    }

    SampleDataFolder data;
    Database db;
    QTemporaryDir packages;
    RecordingInterface ui;
    RecordingProgress progress;
    std::function<bool(const QString &)> cancelOn;
    bool cancelOnDownload = false;
    QList<UpdateFailure> failures;
    // Each step of the download: bytes received, bytes in all.
    QList<std::pair<qint64, qint64>> downloads;
    // The conversation's download deadline in milliseconds; 0 keeps its own.
    int deadline = 0;
    bool asksForNewProgram = true;
};

bool hasLine(const QStringList &log, const QString &prefix)
{
    for (const QString &line : log) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

} // namespace

TEST_F(UpdateConversationTest, NothingNewerIsUpToDate)
{
    UpdateServer server(packages.path());
    ASSERT_TRUE(server.isRunning());
    const Content before = content();
    EXPECT_EQ(run(server.url()), UpdateResult::UpToDate);
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_EQ(progress.captions.last(),
              "Good news!  Your Kestrix data is up to date!\r\nThere are no changs to the data "
              "available since your last update.");
    EXPECT_EQ(content(), before);
    // The data version travels percent-encoded and arrives as it is stored.
    EXPECT_TRUE(server.log().contains("check 01/01/2000 00:00:01"));
}

TEST_F(UpdateConversationTest, ANewerPackageIsImportedWhole)
{
    ASSERT_TRUE(writePackage());
    UpdateServer server(packages.path());
    ASSERT_TRUE(server.isRunning());
    const Content before = content();
    EXPECT_EQ(run(server.url()), UpdateResult::Updated);
    ASSERT_EQ(ui.messages.size(), 1) << ui.messages.last().text.toStdString();
    EXPECT_EQ(ui.messages[0].title, "Updates are available");
    // The question says what is offered before it is answered.
    EXPECT_TRUE(ui.messages[0].text.startsWith(
        "Updates to Kestrix are available.\r\nDo you want to download and install these updates "
        "now?\r\n\r\nNew data: "));
    EXPECT_TRUE(ui.messages[0].text.contains(" to download)\r\nYour data: "));
    const Content after = content();
    EXPECT_EQ(after.version, kStamp);
    EXPECT_EQ(after.sections, 1);
    EXPECT_EQ(after.paragraphs, 1);
    EXPECT_EQ(after.terms, 1);
    EXPECT_TRUE(after.pictures.contains("fig-new.png"));
    // Nothing downloaded or unpacked is left beside the content.
    EXPECT_EQ(after.files, before.files);
    EXPECT_TRUE(progress.captions.contains("Importing data ..."));
    // The download's progress arrives as numbers, rising to the whole archive.
    ASSERT_FALSE(downloads.isEmpty());
    const QStringList archives = QDir(packages.path()).entryList({"*.zip"});
    ASSERT_EQ(archives.size(), 1);
    const qint64 archiveSize = QFileInfo(packages.filePath(archives[0])).size();
    EXPECT_EQ(downloads.last(), std::pair(archiveSize, archiveSize));
    for (qsizetype i = 1; i < downloads.size(); ++i)
        EXPECT_LE(downloads[i - 1].first, downloads[i].first);
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_FALSE(progress.shown);
    Database reopened;
    ASSERT_TRUE(reopened.open(contentPath()));
    EXPECT_EQ(QueryText(reopened, "PRAGMA integrity_check"), "ok");
    const QStringList log = server.log();
    EXPECT_TRUE(hasLine(log, "download kx"));
    EXPECT_TRUE(hasLine(log, "release kx"));

    // The next check finds nothing newer than the stamp just stored.
    progress.captions.clear();
    EXPECT_EQ(run(server.url()), UpdateResult::UpToDate);
}

TEST_F(UpdateConversationTest, NoToTheQuestionReleasesTheArchiveAndChangesNothing)
{
    ASSERT_TRUE(writePackage());
    UpdateServer server(packages.path());
    ASSERT_TRUE(server.isRunning());
    const Content before = content();
    ui.answer = MessageAnswer::No;
    EXPECT_EQ(run(server.url()), UpdateResult::Declined);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].title, "Updates are available");
    EXPECT_TRUE(ui.messages[0].text.startsWith("Updates to Kestrix are available.\r\nDo you want "
                                               "to download and install these updates now?"));
    EXPECT_EQ(content(), before);
    const QStringList log = server.log();
    EXPECT_TRUE(hasLine(log, "release kx"));
    EXPECT_FALSE(hasLine(log, "download"));
    EXPECT_TRUE(RecordsCheckTime(UpdateResult::Declined));
}

struct Misbehaviour
{
    const char *fault;
    const char *message;   // the start of the message shown
    bool offered;          // whether an archive was prepared (and so must be released)
    UpdateFailure failure; // what the failed signal says
};

class MisbehavingServerTest : public UpdateConversationTest,
                              public ::testing::WithParamInterface<Misbehaviour>
{
};

TEST_P(MisbehavingServerTest, ShowsTheMessageAndChangesNothing)
{
    const Misbehaviour m = GetParam();
    ASSERT_TRUE(writePackage());
    UpdateServer server(packages.path(), {"--fault", m.fault});
    ASSERT_TRUE(server.isRunning());
    const Content before = content();
    EXPECT_EQ(run(server.url(), 1500), UpdateResult::Failed);
    ASSERT_EQ(ui.messages.size(), m.offered ? 2 : 1);
    EXPECT_EQ(ui.messages.last().title, "An error occured while updating...");
    EXPECT_TRUE(ui.messages.last().text.startsWith(m.message))
        << ui.messages.last().text.toStdString();
    EXPECT_EQ(content(), before);
    const QStringList log = server.log();
    EXPECT_EQ(hasLine(log, "release kx"), m.offered);
    // Without a usable offer nothing is downloaded.
    EXPECT_EQ(hasLine(log, "download"), m.offered);
    EXPECT_EQ(failures, QList<UpdateFailure>{m.failure});
    EXPECT_FALSE(RecordsCheckTime(UpdateResult::Failed));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MisbehavingServerTest,
    ::testing::Values(
        Misbehaviour{"shorter", "Uh-oh..", true, UpdateFailure::UnusableAnswer},
        Misbehaviour{"longer", "Uh-oh..", true, UpdateFailure::UnusableAnswer},
        Misbehaviour{"http500", "Uh-oh..", true, UpdateFailure::UnusableAnswer},
        Misbehaviour{"error-page", "Uh-oh..", false, UpdateFailure::UnusableAnswer},
        Misbehaviour{"two-lines", "Uh-oh..", false, UpdateFailure::UnusableAnswer},
        Misbehaviour{"bad-name", "Uh-oh..", false, UpdateFailure::UnusableAnswer},
        Misbehaviour{"truncated", "There was an error", true, UpdateFailure::NoConnection},
        Misbehaviour{"stall", "There was an error", true, UpdateFailure::NoConnection},
        Misbehaviour{"reset", "There was an error", false, UpdateFailure::NoConnection}),
    [](const auto &info) {
        QString name = info.param.fault;
        return name.remove('-').toStdString();
    });

// Packages the reader must not trust, each refused with its reason before anything is
// imported, the content file byte for byte as it was.
struct Untrusted
{
    const char *name;
    std::function<bool(const QString &folder)> write; // writes the package into folder
    const char *serverFault;                          // or nullptr
    const char *contentVersion;                       // stored before the check, or nullptr
    const char *reason;                               // part of the message shown
    bool downloaded;
};

class UntrustedPackageTest : public UpdateConversationTest,
                             public ::testing::WithParamInterface<Untrusted>
{
};

TEST_P(UntrustedPackageTest, IsRefusedAndTheContentFileStaysAsItWas)
{
    const Untrusted u = GetParam();
    ASSERT_TRUE(u.write(packages.path()));
    if (u.contentVersion) {
        ASSERT_TRUE(SaveDataVersion(db, u.contentVersion));
    }
    QStringList options;
    if (u.serverFault)
        options << "--fault" << u.serverFault;
    UpdateServer server(packages.path(), options);
    ASSERT_TRUE(server.isRunning());
    const QByteArray file = FileBytes(contentPath());
    const Content before = content();
    EXPECT_EQ(run(server.url()), UpdateResult::Failed);
    ASSERT_FALSE(ui.messages.isEmpty());
    EXPECT_EQ(ui.messages.last().title, "An error occured while updating...");
    // A refusal is no fault of the connection, and says so.
    EXPECT_TRUE(ui.messages.last().text.startsWith("The update was refused"))
        << ui.messages.last().text.toStdString();
    EXPECT_FALSE(ui.messages.last().text.contains("Internet"));
    EXPECT_TRUE(ui.messages.last().text.contains(u.reason))
        << ui.messages.last().text.toStdString();
    EXPECT_EQ(content(), before);
    EXPECT_EQ(FileBytes(contentPath()), file);
    EXPECT_EQ(hasLine(server.log(), "download"), u.downloaded);
    EXPECT_TRUE(hasLine(server.log(), "release kx"));
    EXPECT_EQ(failures, QList<UpdateFailure>{UpdateFailure::Refused});
}

bool writeSigned(const QString &folder, const QString &stamp, Signing signing)
{
    return WriteUpdatePackage(folder, "kestrix-2021", stamp, kFar, kAim, kPcg, kFigure, signing);
}

// One byte of the signed database changed, and the archive rebuilt with the old signature.
bool writeAltered(const QString &folder)
{
    QTemporaryDir work;
    const QString database = work.filePath("kestrix-2021.db");
    if (!WriteUpdateDatabase(database, kFar, kAim, kPcg, kFigure))
        return false;
    const QByteArray signature = SignUpdateDatabase(TestKeyPrefix() + ".key", database, kStamp);
    QByteArray bytes = FileBytes(database);
    const qsizetype at = bytes.indexOf("First.");
    if (signature.isEmpty() || at < 0)
        return false;
    bytes[at] = 'B';
    const QString zip = folder + "/kestrix-2021.zip";
    return WriteFile(database, bytes) &&
           CreateUpdateArchive(zip, "kestrix-2021.db", database, signature) &&
           WriteFile(zip + ".stamp", kStamp.toUtf8());
}

INSTANTIATE_TEST_SUITE_P(
    Packages, UntrustedPackageTest,
    ::testing::Values(
        Untrusted{"altered", writeAltered, nullptr, nullptr, "the package was altered", true},
        Untrusted{"unsigned",
                  [](const QString &f) { return writeSigned(f, kStamp, Signing::Unsigned); },
                  nullptr, nullptr, "the package is not signed", true},
        Untrusted{"foreignkey",
                  [](const QString &f) { return writeSigned(f, kStamp, Signing::ForeignKey); },
                  nullptr, nullptr, "a key this program does not trust", true},
        // A service that offers its package to every client: older than the content.
        Untrusted{"older",
                  [](const QString &f) { return writeSigned(f, kStamp, Signing::TestKey); },
                  "any-client", "06/01/2021 00:00:00", "is not later than the data version", false},
        Untrusted{"sameversion",
                  [](const QString &f) { return writeSigned(f, kStamp, Signing::TestKey); },
                  "any-client", "03/15/2021 10:00:00", "is not later than the data version", false},
        // A stamp that would freeze the content: no later update is ever offered.
        Untrusted{"future",
                  [](const QString &f) {
                      return writeSigned(f, "12/31/9999 00:00:00", Signing::TestKey);
                  },
                  nullptr, nullptr, "lies in the future", false},
        // Refusals of the archive itself keep their reason.
        Untrusted{"notazip",
                  [](const QString &f) {
                      return WriteFile(f + "/kestrix-2021.zip", QByteArray(4096, 'x')) &&
                             WriteFile(f + "/kestrix-2021.zip.stamp", kStamp.toUtf8());
                  },
                  nullptr, nullptr,
                  "the downloaded package was refused: The archive cannot be opened", true},
        // A package announced far larger than any: refused before the download.
        Untrusted{"huge", [](const QString &f) { return writeSigned(f, kStamp, Signing::TestKey); },
                  "huge", nullptr, "it announced 3221225472 bytes, and a package is at most",
                  false},
        // The service names another stamp than the one signed.
        Untrusted{"restamped",
                  [](const QString &f) {
                      return writeSigned(f, kStamp, Signing::TestKey) &&
                             WriteFile(f + "/kestrix-2021.zip.stamp", "04/01/2021 00:00:00");
                  },
                  nullptr, nullptr, "it was signed for the data version", true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UpdateConversationTest, ATrickleOfBytesEndsAsABrokenConnection)
{
    ASSERT_TRUE(writePackage());
    // One byte every 200 ms would keep the download going for ever.
    UpdateServer server(packages.path(), {"--fault", "trickle"});
    ASSERT_TRUE(server.isRunning());
    const Content before = content();
    EXPECT_EQ(run(server.url(), 1500), UpdateResult::Failed);
    ASSERT_FALSE(ui.messages.isEmpty());
    EXPECT_TRUE(ui.messages.last().text.startsWith(kGeneralText));
    EXPECT_TRUE(ui.messages.last().text.contains("bytes in 1.5 seconds"))
        << ui.messages.last().text.toStdString();
    EXPECT_EQ(failures, QList<UpdateFailure>{UpdateFailure::NoConnection});
    EXPECT_EQ(content(), before);
    EXPECT_FALSE(QFile::exists(data.path() + "/Updates.zip.part"));
}

// A service that would take for ever: the download is given up at the deadline, however
// steadily its bytes come (here five a second, with a stall check that waits a minute).
TEST_F(UpdateConversationTest, ASlowDownloadIsGivenUpAtTheDeadline)
{
    ASSERT_TRUE(writePackage());
    UpdateServer server(packages.path(), {"--fault", "trickle"});
    ASSERT_TRUE(server.isRunning());
    const Content before = content();
    deadline = 1500;
    EXPECT_EQ(run(server.url()), UpdateResult::Failed);
    ASSERT_FALSE(ui.messages.isEmpty());
    EXPECT_TRUE(ui.messages.last().text.startsWith(kGeneralText));
    EXPECT_TRUE(ui.messages.last().text.contains("did not end within 1.5 seconds"))
        << ui.messages.last().text.toStdString();
    EXPECT_EQ(content(), before);
    EXPECT_FALSE(QFile::exists(data.path() + "/Updates.zip.part"));
}

TEST(UpdateProtocol, OfferedStamps)
{
    const QDateTime now(QDate(2024, 3, 31), QTime(14, 25, 0));
    const QString current = "03/01/2024 00:00:00";
    EXPECT_FALSE(CheckOfferedStamp("03/02/2024 00:00:00", current, now));
    EXPECT_FALSE(CheckOfferedStamp("04/01/2024 23:59:59", current, now)); // tomorrow
    EXPECT_TRUE(CheckOfferedStamp("04/02/2024 00:00:00", current, now));  // the day after
    EXPECT_TRUE(CheckOfferedStamp("12/31/9999", current, now));
    EXPECT_TRUE(CheckOfferedStamp("03/01/2024 00:00:00", current, now)); // the same
    EXPECT_TRUE(CheckOfferedStamp("01/01/2018", current, now));          // a rollback
    EXPECT_TRUE(CheckOfferedStamp("not a date", current, now));
    EXPECT_FALSE(CheckOfferedStamp("01/01/2018", DefaultDataVersion(), now));
}

TEST_F(UpdateConversationTest, AServerThatIsNotRunningChangesNothing)
{
    QUrl closed;
    {
        UpdateServer server(packages.path());
        ASSERT_TRUE(server.isRunning());
        closed = server.url();
    }
    const Content before = content();
    EXPECT_EQ(run(closed), UpdateResult::Failed);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].text.startsWith(kGeneralText));
    EXPECT_EQ(failures, QList<UpdateFailure>{UpdateFailure::NoConnection});
    EXPECT_EQ(content(), before);
}

TEST_F(UpdateConversationTest, ADownloadThatCannotBeWrittenIsAFailure)
{
    ASSERT_TRUE(writePackage());
    UpdateServer server(packages.path());
    ASSERT_TRUE(server.isRunning());
    // Something of the user's own stands where the partial download would go.
    ASSERT_TRUE(QDir().mkpath(data.path() + "/Updates.zip.part"));
    const Content before = content();
    EXPECT_EQ(run(server.url()), UpdateResult::Failed);
    ASSERT_EQ(ui.messages.size(), 2);
    EXPECT_TRUE(ui.messages[1].text.startsWith(kGeneralText)) << ui.messages[1].text.toStdString();
    EXPECT_EQ(failures, QList<UpdateFailure>{UpdateFailure::General});
    EXPECT_EQ(content(), before);
    EXPECT_TRUE(hasLine(server.log(), "release kx"));
}

TEST_F(UpdateConversationTest, CancelDuringTheDownloadStopsItAtOnce)
{
    ASSERT_TRUE(writePackage());
    // The download sends a little and then waits a minute: only Cancel ends it in time.
    UpdateServer server(packages.path(), {"--fault", "stall"});
    ASSERT_TRUE(server.isRunning());
    const Content before = content();
    cancelOnDownload = true;
    EXPECT_EQ(run(server.url()), UpdateResult::Cancelled);
    EXPECT_FALSE(downloads.isEmpty());
    EXPECT_TRUE(ui.messages.size() == 1) << "only the question";
    EXPECT_EQ(content(), before);
    EXPECT_TRUE(hasLine(server.log(), "release kx"));
    EXPECT_TRUE(RecordsCheckTime(UpdateResult::Cancelled));
}

TEST_F(UpdateConversationTest, CancelDuringTheImportChangesNothing)
{
    ASSERT_TRUE(writePackage());
    UpdateServer server(packages.path());
    ASSERT_TRUE(server.isRunning());
    const Content before = content();
    // Only the first "Importing" caption, shown before the import starts, is clicked.
    bool clicked = false;
    cancelOn = [&clicked](const QString &caption) {
        if (clicked || caption != "Importing data ...")
            return false;
        return clicked = true;
    };
    EXPECT_EQ(run(server.url()), UpdateResult::Cancelled);
    EXPECT_EQ(content(), before);
}

struct VersionCase
{
    const char *announced;
    bool asked;
};

class ProgramVersionTest : public UpdateConversationTest,
                           public ::testing::WithParamInterface<VersionCase>
{
};

TEST_P(ProgramVersionTest, AsksOnlyAboutAnotherVersion)
{
    UpdateServer server(packages.path(), {"--program-version", GetParam().announced});
    ASSERT_TRUE(server.isRunning());
    ui.answer = MessageAnswer::Cancel;
    const UpdateResult result = run(server.url());
    if (GetParam().asked) {
        EXPECT_EQ(result, UpdateResult::Declined);
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_EQ(ui.messages[0].title, "New program version");
        EXPECT_TRUE(ui.messages[0].text.contains(
            QString("latest version (%1) of the software").arg(GetParam().announced)));
    } else {
        EXPECT_EQ(result, UpdateResult::UpToDate);
        EXPECT_TRUE(ui.messages.isEmpty());
    }
}

TEST_F(UpdateConversationTest, YesToTheNewVersionLeavesWithoutEndingTheProgram)
{
    ASSERT_TRUE(writePackage());
    UpdateServer server(packages.path(), {"--program-version", "7.40"});
    ASSERT_TRUE(server.isRunning());
    const Content before = content();
    ui.answer = MessageAnswer::Yes;
    // The conversation reports the choice; leaving is its caller's business.
    EXPECT_EQ(run(server.url()), UpdateResult::LeaveForNewVersion);
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages[0].title, "New program version");
    EXPECT_EQ(content(), before);
    EXPECT_FALSE(hasLine(server.log(), "check"));
}

INSTANTIATE_TEST_SUITE_P(Versions, ProgramVersionTest,
                         ::testing::Values(VersionCase{"7.37", false}, VersionCase{"7.40", true},
                                           VersionCase{"7.36", false}));

// A distribution's build: the service is not asked for a program version, however new the one
// it would announce, and the data check goes on as usual.
TEST_F(UpdateConversationTest, WithoutProgramUpgradesNoProgramVersionIsAskedFor)
{
    UpdateServer server(packages.path(), {"--program-version", "7.40"});
    ASSERT_TRUE(server.isRunning());
    asksForNewProgram = false;
    EXPECT_EQ(run(server.url()), UpdateResult::UpToDate);
    EXPECT_TRUE(ui.messages.isEmpty());
    const QStringList log = server.log();
    EXPECT_FALSE(hasLine(log, "version")) << log.join("\n").toStdString();
    EXPECT_TRUE(hasLine(log, "check"));
    // The same service is asked, and offers the program, when the build offers upgrades.
    asksForNewProgram = true;
    ui.answer = MessageAnswer::Cancel;
    EXPECT_EQ(run(server.url()), UpdateResult::Declined);
    EXPECT_TRUE(hasLine(server.log(), "version " + ProgramVersion()));
}

TEST(UpdateProtocol, TheOfferSaysItsSizeAndBothDates)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(OfferDetails(7410555, "01/15/2021 00:00:00", "01/01/2019 12:00:00", english),
              "New data: Friday, January 15, 2021 (7.4 MB to download)\r\n"
              "Your data: Tuesday, January 1, 2019");
    EXPECT_EQ(OfferDetails(412000, "01/15/2021 00:00:00", "", english),
              "New data: Friday, January 15, 2021 (412.0 kB to download)\r\nYour data: none yet");
    // Another locale writes both its own way.
    const QString german =
        OfferDetails(7410555, "01/15/2021 00:00:00", "xx", QLocale(QLocale::German));
    EXPECT_TRUE(german.contains("15. Januar 2021")) << german.toStdString();
    EXPECT_TRUE(german.contains("7,4 MB")) << german.toStdString();
    EXPECT_TRUE(german.endsWith("Your data: unknown"));
}

TEST(UpdateProtocol, LeftoversOfACrashedUpdateAreRemoved)
{
    QTemporaryDir dir;
    for (const char *name :
         {"Updates.zip", "Updates.zip.part", "Updates.unpacked/kx.db", "kestrix.dat"})
        ASSERT_TRUE(WriteFile(dir.filePath(name), "x"));
    RemoveUpdateLeftovers(dir.path());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"kestrix.dat"});
}

TEST(UpdateSchedule, MonthlyRule)
{
    const QDateTime now(QDate(2024, 3, 31), QTime(14, 25, 0));
    struct Case
    {
        const char *stored;
        bool ticked;
        bool due;
    } cases[] = {
        {"20240229T142500", true, false}, // one calendar month ago to the second
        {"20240229T142459", true, true},  // one second earlier
        {"20080101T000000", true, true},  // the value when none is stored
        {"2024022T142459", true, true},   // wrong length: the earliest date
        {"20240331", true, false},        // a date alone
        {"20230101", true, true},         {"20200101T000000", false, false}, // the box cleared
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsUpdateCheckDue(c.stored, c.ticked, now), c.due) << c.stored;
    EXPECT_EQ(FormatLastUpdateCheck(QDateTime(QDate(2024, 1, 31), QTime(14, 25, 0))),
              "20240131T142500");
}

TEST(UpdateSchedule, RestartKeepsTheArgumentsAndAddsTheMarkOnce)
{
    EXPECT_EQ(RestartArguments({"/usr/bin/kestrix", "--data-folder", "/d"}),
              (QStringList{"--data-folder", "/d", "RESTARTED"}));
    EXPECT_EQ(RestartArguments({"/usr/bin/kestrix", "RESTARTED"}), (QStringList{"RESTARTED"}));
}

TEST(UpdateProtocol, ProgressCaptions)
{
    EXPECT_EQ(ProgressCaption(12636, 28160), "45%     12.34 / 27.50 Kb");
    EXPECT_EQ(ProgressCaption(10240, 10240), "100%     10.00 / 10.00 Kb");
    EXPECT_EQ(ProgressCaption(100, 10239), "1%     100 / 10239 bytes");
    EXPECT_EQ(ProgressCaption(5242880, 10485760), "50%     5.00 / 10.00 Mb");
    // Without a total only what arrived is shown.
    EXPECT_EQ(ProgressCaption(12636, 0), "12.34 Kb");
    // 1 / 8 = 12.5 % rounds to the even 12.
    EXPECT_EQ(ProgressCaption(1, 8), "12%     1 / 8 bytes");
}

TEST(UpdateProtocol, AnswersAndNames)
{
    EXPECT_TRUE(IsValidResponse("nodata"));
    EXPECT_FALSE(IsValidResponse(""));
    for (const char *page :
         {"<html><title>Error</title>", "could not find file x", "Service Unavailable",
          "The page cannot be found", "Internal Server Error"})
        EXPECT_FALSE(IsValidResponse(page)) << page;
    EXPECT_TRUE(IsPlainFileName("kx1234.zip"));
    for (const char *bad : {"", "../kestrix.dat", "a/b.zip", "..", "a\\b.zip", "c:x.zip", "x..zip"})
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
    EXPECT_EQ(DataCheckRequest(QUrl("http://127.0.0.1:8/"), "01/01/2000 00:00:01").toEncoded(),
              "http://127.0.0.1:8/getupdates.asp?gid=1&gcode=UPD&definitions=1&lu=01%2F01%2F2000%"
              "2000%3A00%3A01");
    EXPECT_EQ(ReleaseRequest(QUrl("http://h/"), "a b&c.zip").toEncoded(),
              "http://h/getupdates.asp?del=a%20b%26c.zip");
}

TEST(UpdateProtocol, DataCheckAnswersAreReadIntoOffers)
{
    using Kind = DataCheckAnswer::Kind;
    const struct
    {
        const char *body;
        Kind kind;
        const char *fileName; // of the offer, or part of the reason
        qint64 size;
    } cases[] = {
        {"nodata", Kind::UpToDate, "", 0},
        {"NotReady", Kind::UpToDate, "", 0},
        {"", Kind::Unusable, "empty or an error page", 0},
        {"<html><title>ERROR</title></html>", Kind::Unusable, "empty or an error page", 0},
        {"kx1.zip\r\n03/15/2021 10:00:00", Kind::Unusable, "has 2 lines, not 3", 0},
        {"../kestrix.dat\r\n03/15/2021 10:00:00\r\n100", Kind::Unusable,
         "\"../kestrix.dat\", which is not a plain file name", 0},
        {"kx1.zip\r\n 03/15/2021 10:00:00 \r\n7410555", Kind::Offered, "kx1.zip", 7410555},
        // A size that is no number, or beyond 4 GiB, is no size at all.
        {"kx1.zip\r\n03/15/2021 10:00:00\r\nmany", Kind::Offered, "kx1.zip", 0},
        {"kx1.zip\r\n03/15/2021 10:00:00\r\n4294967296", Kind::Offered, "kx1.zip", 0},
    };
    for (const auto &c : cases) {
        const DataCheckAnswer answer = ParseDataCheckAnswer(c.body);
        EXPECT_EQ(answer.kind, c.kind) << c.body;
        if (c.kind == Kind::Offered) {
            EXPECT_EQ(answer.offer.fileName, c.fileName) << c.body;
            EXPECT_EQ(answer.offer.stamp, "03/15/2021 10:00:00") << c.body;
            EXPECT_EQ(answer.offer.size, c.size) << c.body;
        } else {
            EXPECT_TRUE(answer.reason.contains(c.fileName)) << c.body;
        }
    }
}

TEST(UpdateProtocol, OffersAndProgramVersions)
{
    const QDateTime now(QDate(2024, 3, 31), QTime(14, 25, 0));
    EXPECT_FALSE(RefuseOffer({"kx.zip", "03/15/2024 00:00:00", 10}, "03/01/2024", now));
    EXPECT_EQ(RefuseOffer({"kx.zip", "03/15/2024 00:00:00", 0}, "03/01/2024", now),
              "the service offered a package that was refused: it announced no size");
    // The size cap: the largest package is accepted, one byte more is refused.
    EXPECT_FALSE(
        RefuseOffer({"kx.zip", "03/15/2024 00:00:00", kMaxPackageBytes}, "03/01/2024", now));
    EXPECT_EQ(
        RefuseOffer({"kx.zip", "03/15/2024 00:00:00", kMaxPackageBytes + 1}, "03/01/2024", now),
        "the service offered a package that was refused: it announced 67108865 bytes, and "
        "a package is at most 67108864 bytes");
    const std::optional<QString> older =
        RefuseOffer({"kx.zip", "01/15/2024 00:00:00", 10}, "03/01/2024", now);
    ASSERT_TRUE(older);
    EXPECT_TRUE(older->contains("is not later than the data version")) << older->toStdString();

    const struct
    {
        const char *answer;
        const char *announced; // nullptr: none
    } versions[] = {
        {"x;7.40;y", "7.40"},
        {"x; 7.40 ;y", "7.40"},
        {"x;7.37;y", nullptr},
        {"x;7.40", nullptr},
        {"nodata", nullptr},
        {"Internal Server Error;7.40;y", nullptr},
        // Compared as versions: only a later one is announced.
        {"x;7.36;y", nullptr},
        {"x;7.4;y", nullptr},
        {"x;7.37.0;y", nullptr},
        {"x;6.99;y", nullptr},
        {"x;7.37.1;y", "7.37.1"},
        {"x;8;y", "8"},
        {"x;10.0;y", "10.0"},
        // Not a version number: says nothing.
        {"x;7.40beta;y", nullptr},
        {"x;latest;y", nullptr},
        {"x;;y", nullptr},
        {"x;7.4000000000000000000000000000000;y", nullptr},
    };
    for (const auto &v : versions) {
        const std::optional<QString> announced = AnnouncedProgramVersion(v.answer, "7.37");
        EXPECT_EQ(announced.has_value(), v.announced != nullptr) << v.answer;
        if (announced && v.announced) {
            EXPECT_EQ(*announced, v.announced);
        }
    }
    EXPECT_EQ(DownloadPercent(1, 8), 12); // 12.5 to the even 12, as the caption writes it
    EXPECT_EQ(DownloadPercent(3, 8), 38); // 37.5 to the even 38
    EXPECT_EQ(DownloadPercent(8, 8), 100);
    EXPECT_EQ(DownloadPercent(5, 0), -1);
}

TEST(UpdateTexts, EachFailureHasItsMessageAndKeepsItsReason)
{
    EXPECT_FALSE(UpdateErrorNotice(UpdateFailure::None));
    // A refusal is no fault of the connection: its message says it was refused, and why.
    const QString refusalText =
        QStringLiteral("The update was refused, so your data was not changed.");
    const struct
    {
        UpdateFailure failure;
        const QString &text;
        const char *reasonLead; // the words before the reason
    } cases[] = {{UpdateFailure::General, kGeneralText, "What went wrong: "},
                 {UpdateFailure::NoConnection, kGeneralText, "What went wrong: "},
                 {UpdateFailure::UnusableAnswer, kConnectionText, "What went wrong: "},
                 {UpdateFailure::Refused, refusalText, "Why it was refused: "}};
    for (const auto &c : cases) {
        const std::optional<Notice> notice = UpdateErrorNotice(c.failure, "the reason");
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->title, "An error occured while updating...");
        EXPECT_EQ(notice->icon, NoticeIcon::Warning);
        EXPECT_TRUE(notice->text.startsWith(c.text)) << notice->text.toStdString();
        EXPECT_TRUE(notice->text.endsWith(QStringLiteral("\r\n\r\n") + c.reasonLead + "the reason"))
            << notice->text.toStdString();
        EXPECT_FALSE(UpdateErrorNotice(c.failure)->text.contains(c.reasonLead));
    }
    EXPECT_FALSE(
        UpdateErrorNotice(UpdateFailure::Refused, "the reason")->text.contains("Internet"));
}

namespace {

// An installer run to its end against a content database of the sample data folder.
class PackageInstallerTest : public ::testing::Test
{
public:
    void SetUp() override { ASSERT_TRUE(data.isValid()); }

    InstallRequest request(const QString &package)
    {
        InstallRequest r;
        r.package = package;
        r.unpackFolder = data.path() + "/Updates.unpacked";
        r.contentPath = data.path() + "/kestrix.dat";
        r.aimImagesFolder = data.path() + "/AIMIMAGES";
        r.stamp = kStamp;
        r.trustedKeys = {TestPublicKey()};
        return r;
    }

    QString package(Signing signing = Signing::TestKey)
    {
        EXPECT_TRUE(WriteUpdatePackage(packages.path(), "kestrix-2021", kStamp, kFar, kAim, kPcg,
                                       kFigure, signing));
        return packages.filePath("kestrix-2021.zip");
    }

    InstallResult install(const InstallRequest &r, bool cancelAtOnce = false)
    {
        PackageInstaller installer;
        QSignalSpy finished(&installer, &PackageInstaller::finished);
        QObject::connect(&installer, &PackageInstaller::progressChanged, &installer,
                         [this](int percent) { percents << percent; });
        installer.start(r);
        EXPECT_TRUE(installer.isRunning());
        if (cancelAtOnce)
            installer.cancel();
        EXPECT_TRUE(finished.wait(30000));
        EXPECT_FALSE(installer.isRunning());
        return finished.isEmpty() ? InstallResult() : finished.at(0).at(0).value<InstallResult>();
    }

    QString dataVersion()
    {
        Database db;
        return db.open(data.path() + "/kestrix.dat") ? GetDataVersion(db) : QString();
    }

    SampleDataFolder data;
    QTemporaryDir packages;
    QList<int> percents;
};

} // namespace

TEST_F(PackageInstallerTest, ASignedPackageIsImportedWithItsProgressAsNumbers)
{
    const InstallResult result = install(request(package()));
    EXPECT_EQ(result.outcome, ImportOutcome::Imported);
    EXPECT_EQ(result.step, InstallStep::Import);
    EXPECT_EQ(result.failure, UpdateFailure::None);
    EXPECT_EQ(result.stamp, kStamp);
    EXPECT_EQ(dataVersion(), kStamp);
    EXPECT_TRUE(QFile::exists(data.path() + "/AIMIMAGES/fig-new.png"));
    EXPECT_FALSE(QFile::exists(data.path() + "/Updates.unpacked"));
    ASSERT_FALSE(percents.isEmpty());
    EXPECT_EQ(percents.first(), 0);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_LE(percents.last(), 100);
    EXPECT_GT(percents.last(), 50);
}

TEST_F(PackageInstallerTest, WithoutAStampTheSignedOneIsRecorded)
{
    InstallRequest r = request(package());
    r.stamp.clear();
    const InstallResult result = install(r);
    EXPECT_EQ(result.outcome, ImportOutcome::Imported);
    EXPECT_EQ(result.stamp, kStamp);
    EXPECT_EQ(dataVersion(), kStamp);
}

TEST_F(PackageInstallerTest, ACancelLeavesTheContentFileAsItWas)
{
    const QByteArray before = FileBytes(data.path() + "/kestrix.dat");
    const InstallResult result = install(request(package()), true);
    EXPECT_EQ(result.outcome, ImportOutcome::Cancelled);
    EXPECT_EQ(FileBytes(data.path() + "/kestrix.dat"), before);
    EXPECT_FALSE(QFile::exists(data.path() + "/AIMIMAGES/fig-new.png"));
    EXPECT_FALSE(QFile::exists(data.path() + "/Updates.unpacked"));
}

TEST_F(PackageInstallerTest, RefusedPackagesChangeNothingAndSayWhere)
{
    const struct
    {
        const char *name;
        std::function<InstallRequest(PackageInstallerTest &)> make;
        InstallStep step;
        const char *reason;
    } cases[] = {
        {"unsigned",
         [](PackageInstallerTest &t) { return t.request(t.package(Signing::Unsigned)); },
         InstallStep::Verify, "the package is not signed"},
        {"foreign key",
         [](PackageInstallerTest &t) { return t.request(t.package(Signing::ForeignKey)); },
         InstallStep::Verify, "a key this program does not trust"},
        {"another stamp",
         [](PackageInstallerTest &t) {
             InstallRequest r = t.request(t.package());
             r.stamp = "04/01/2021 00:00:00";
             return r;
         },
         InstallStep::Verify, "it was signed for the data version"},
        {"not a zip",
         [](PackageInstallerTest &t) {
             const QString junk = t.packages.filePath("junk.zip");
             EXPECT_TRUE(WriteFile(junk, QByteArray(4096, 'x')));
             return t.request(junk);
         },
         InstallStep::Unpack, "The archive cannot be opened"},
        // Taken unsigned, as the command line takes a file the user chose: still read first.
        {"no documents",
         [](PackageInstallerTest &t) {
             const QString database = t.packages.filePath("empty.db");
             EXPECT_TRUE(
                 CreateDatabaseFile(database, "CREATE TABLE IMAGES (FILENAME TEXT, DATA BLOB);"));
             InstallRequest r = t.request(database);
             r.requireSignature = false;
             return r;
         },
         InstallStep::Probe, "it has no BINARYDATA table"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = FileBytes(data.path() + "/kestrix.dat");
        const InstallResult result = install(c.make(*this));
        EXPECT_EQ(result.outcome, ImportOutcome::Failed);
        EXPECT_EQ(result.step, c.step);
        EXPECT_EQ(result.failure, UpdateFailure::Refused);
        EXPECT_TRUE(result.reason.contains(c.reason)) << result.reason.toStdString();
        EXPECT_EQ(FileBytes(data.path() + "/kestrix.dat"), before);
        EXPECT_FALSE(QFile::exists(data.path() + "/Updates.unpacked"));
    }
}
