#include "store/content_database.h"
#include "support/test_support.h"
#include "updates/glossary_tables.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

#include <csignal>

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

// Runs a program with its standard output going to fullStdout (such as /dev/full) when given.
ProcessResult run(const QString &program, const QStringList &args, const QString &fullStdout)
{
    if (fullStdout.isEmpty())
        return run(program, args);
    QProcess process;
    process.setStandardOutputFile(fullStdout);
    process.start(program, args);
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString(),
            QString::fromUtf8(process.readAllStandardError())};
}

QString sample(const QString &name)
{
    return QStringLiteral(KESTRIX_SOURCE_DIR "/data/sample/") + name;
}

// Packs the bundled sample with the maker's packer and imports it with the CLI into
// dir/kestrix.dat; the empty string when either step failed (failures are reported).
QString importSample(const QTemporaryDir &dir)
{
    const QString db = dir.filePath("update.db");
    const QString zip = dir.filePath("update.zip");
    const ProcessResult pack =
        run(KESTRIX_PACK, {"--far", sample("far.txt"), "--aim", sample("aim.txt"), "--pcg",
                           sample("pcg.txt"), "--glossary", sample("glossary.json"), "--figures",
                           sample("figures.json"), "--out", db, "--zip", zip});
    EXPECT_EQ(pack.exitCode, 0) << pack.err.toStdString();
    const QString content = dir.filePath("kestrix.dat");
    const ProcessResult import =
        run(KESTRIX_CLI, {"import", zip, content, "--stamp", "03/15/2021 10:00:00"});
    EXPECT_EQ(import.exitCode, 0) << import.err.toStdString();
    return pack.exitCode == 0 && import.exitCode == 0 ? content : QString();
}

} // namespace

// The bundled sample goes through the maker's packer and the program's import, end to end.
TEST(Cli, SamplePackageImportsAndShowsItsRows)
{
    QTemporaryDir dir;
    const QString content = importSample(dir);
    ASSERT_FALSE(content.isEmpty());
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

    // A database, but not a content database.
    const QString foreign = dir.filePath("foreign.db");
    {
        Database other;
        ASSERT_TRUE(other.open(foreign, Database::Mode::Create));
        ASSERT_TRUE(other.exec("CREATE TABLE Notes (Body TEXT)"));
    }
    // A content database without its PCG.
    const QString noPcg = dir.filePath("nopcg.dat");
    ASSERT_TRUE(CreateDatabaseFile(noPcg, ContentSchemaSql()));
    {
        Database damaged;
        ASSERT_TRUE(damaged.open(noPcg));
        ASSERT_TRUE(damaged.exec("DROP TABLE PCG"));
    }

    // A good update, for the targets that are no content database.
    const QString goodUpdate = dir.filePath("good.db");
    ASSERT_TRUE(WriteUpdateDatabase(goodUpdate, QString(), QString(),
                                    "<TERM><CONTENT>ALPHA- First.</CONTENT></TERM>"));
    const QByteArray junkBytes = QByteArray(3000, 'j');
    const QByteArray foreignBytes = [&foreign] {
        QFile file(foreign);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    const struct
    {
        QStringList args;
        int exitCode;
        const char *message;
    } cases[] = {
        {{"import", dir.filePath("missing.db"), content}, 1, "does not exist"},
        {{"import", goodUpdate, foreign}, 1, "is not a content database: it is a database without"},
        {{"import", goodUpdate, junk.fileName()},
         1,
         "is not a content database: it is not a database"},
        {{"import", junk.fileName(), content}, 1, "is not an update database"},
        {{"import", badZip.fileName(), content}, 1, "archive"},
        {{"import", brokenUpdate, content}, 1, "<VOLUME>"},
        {{"stats", dir.filePath("missing.dat")}, 1, "does not exist"},
        {{"stats", junk.fileName()}, 1, "cannot open"},
        {{"search", dir.filePath("missing.dat"), "pilot"}, 1, "does not exist"},
        {{"search", junk.fileName(), "pilot"}, 1, "cannot open"},
        {{"search", foreign, "pilot"}, 1, "is not a content database"},
        {{"search", noPcg, "pilot"}, 1, "it has no PCG table"},
        // A query of blanks and double quotes leaves no term: refused before any file is read.
        {{"search", dir.filePath("missing.dat"), "\" \"\"  "}, 2, "nothing to search for"},
        {{"search", noPcg, "\"\"", "--json"}, 2, "nothing to search for"},
        {{"search", noPcg}, 2, "kestrix-cli search CONTENT TEXT [--json]"},
        {{}, 2, "kestrix-cli search CONTENT TEXT [--json]"},
    };
    for (const auto &c : cases) {
        const ProcessResult r = run(KESTRIX_CLI, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
    // Targets that are no content database were not touched.
    for (const auto &[path, bytes] :
         {std::pair{foreign, foreignBytes}, {junk.fileName(), junkBytes}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes) << path.toStdString();
    }
}

// Each program refuses what it cannot do with a message naming the problem and a non-zero
// status (2 for a mistake of the command line), writes nothing it was asked to write, fails
// when its standard output cannot be written, and prints no CR.
TEST(CommandLines, FailLoudly)
{
    QTemporaryDir dir;
    const QString content = importSample(dir);
    ASSERT_FALSE(content.isEmpty());
    // A source folder with the converter's folders but none of their texts.
    const QString bareSource = dir.filePath("bare");
    for (const char *folder : {"FAR", "AIM", "Pilot Controller Glossary"})
        ASSERT_TRUE(QDir().mkpath(bareSource + "/" + folder));
    const QString empty = dir.filePath("empty.db");
    {
        QFile file(empty);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString foreign = dir.filePath("foreign.db");
    {
        Database other;
        ASSERT_TRUE(other.open(foreign, Database::Mode::Create));
        ASSERT_TRUE(other.exec("CREATE TABLE Notes (Body TEXT)"));
    }
    const QString out = dir.filePath("out");
    const QString packed = dir.filePath("packed.db");
    const QString missingFolder = dir.filePath("missing");

    const struct
    {
        const char *program;
        QStringList args;
        int exitCode;
        const char *message;
        QString stdoutFile = {};
    } cases[] = {
        {KESTRIX_CONVERT, {"/nonexistent", out}, 1, "\"/nonexistent/FAR\" does not exist"},
        {KESTRIX_CONVERT, {bareSource, out}, 1, "holds no FAR parts; nothing was written"},
        {KESTRIX_CONVERT,
         {"--ecfr", dir.filePath("missing.xml"), out},
         1,
         "missing.xml cannot be read"},
        {KESTRIX_CONVERT,
         {"--ecfr", sample("far.txt"), out},
         1,
         "is not that of an eCFR title or part (ECFR, DLPSTEXTCLASS or DIV1 to DIV5); nothing "
         "was written"},
        {KESTRIX_CONVERT,
         {"--ecfr", "--ecfr-date", "12/01/2026", sample("far.txt"), out},
         1,
         "--ecfr-date \"12/01/2026\" is not a date such as 2026-12-01"},
        {KESTRIX_CONVERT, {"--ecfr", out}, 2, "--ecfr needs XML files and OUT_DIR"},
        {KESTRIX_CONVERT,
         {"--ecfr-date", "2026-12-01", bareSource, out},
         2,
         "--ecfr-versions and --ecfr-date go with --ecfr"},
        {KESTRIX_PACK,
         {"--far", sample("figures.json"), "--out", packed},
         1,
         "is not a tagged document of the FAR: it does not begin with <CHAPTER><VOLUME>"},
        {KESTRIX_PACK,
         {"--far", sample("aim.txt"), "--out", packed},
         1,
         "is not a tagged document of the FAR"},
        {KESTRIX_PACK,
         {"--pcg", content, "--out", packed},
         1,
         "is not a tagged document: it is not UTF-8 text"},
        {KESTRIX_PACK,
         {"--figures", sample("glossary.json"), "--out", packed},
         1,
         "is not a list of figures"},
        {KESTRIX_PACK,
         {"--glossary", sample("figures.json"), "--out", packed},
         1,
         "is not a glossary"},
        {KESTRIX_PACK,
         {"--far", sample("far.txt"), "--out", missingFolder + "/update.db"},
         1,
         "cannot create \""},
        // The reference server's numbers are checked: a port past 65535 would be cut to another.
        {KESTRIX_UPDATE_SERVER,
         {"--packages", dir.path(), "--port", "99999"},
         2,
         "--port takes a port from 1 to 65535, not \"99999\""},
        {KESTRIX_UPDATE_SERVER,
         {"--packages", dir.path(), "--pace", "slow"},
         2,
         "--pace takes milliseconds from 0 to 60000, not \"slow\""},
        {KESTRIX_CLI, {"stats", empty}, 1, "is not a content database: it is an empty file"},
        {KESTRIX_CLI, {"cited-by", content, "nope"}, 2, "\"nope\" is no FAR section number"},
        {KESTRIX_CLI,
         {"changes", content, "--diff", "91.3", "--history", "91.3"},
         2,
         "--diff and --history cannot be given together"},
        {KESTRIX_CLI, {"cited-by", foreign, "91.205"}, 1, "is not a content database"},
        {KESTRIX_CLI, {"stats", foreign}, 1, "is not a content database: it is a database without"},
        {KESTRIX_CLI,
         {"update", content, "--server", "notaurl"},
         2,
         "\"notaurl\" is not an http or https address with a host"},
        {KESTRIX_CLI,
         {"update", content, "--server", "ftp://127.0.0.1/"},
         2,
         "\"ftp://127.0.0.1/\" is not an http or https address"},
        {KESTRIX_CLI,
         {"update", content, "--server", "http:///updates/"},
         2,
         "\"http:///updates/\" is not an http or https address"},
        {KESTRIX_READER, {"--data-folder", missingFolder}, 2, "is not an existing folder"},
        // The reader opens citations and kestrix: addresses of pages; another argument is
        // refused before any window or data folder.
        {KESTRIX_READER, {"hello"}, 2, "unknown argument \"hello\""},
        {KESTRIX_READER, {"14 CFR 91.103", "restarted"}, 2, "unknown argument \"restarted\""},
        {KESTRIX_READER,
         {"kestrix:/picture/aim/fig1.png"},
         2,
         "\"kestrix:/picture/aim/fig1.png\" is not the address of a page"},
        {KESTRIX_READER, {"kestrix:hello"}, 2, "\"kestrix:hello\" does not name a citation"},
        {KESTRIX_READER, {"--open", ""}, 2, "--open takes the tree key of a page"},
        // Standard output that cannot be written.
        {KESTRIX_CLI, {"stats", content}, 1, "cannot write to standard output", "/dev/full"},
        {KESTRIX_CLI, {"--help"}, 1, "cannot write to standard output", "/dev/full"},
        {KESTRIX_PACK, {"--version"}, 1, "cannot write to standard output", "/dev/full"},
        // The message text of a failed check has "\r\n" line ends; printed, they are "\n".
        // Nothing listens on port 1.
        {KESTRIX_CLI,
         {"update", content, "--server", "http://127.0.0.1:1/"},
         1,
         "try again.\n\nWhat went wrong: "},
    };
    for (const auto &c : cases) {
        const QString what = QFileInfo(c.program).fileName() + " " + c.args.join(' ');
        const ProcessResult r = run(c.program, c.args, c.stdoutFile);
        EXPECT_EQ(r.exitCode, c.exitCode) << what.toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << what.toStdString() << "\n" << r.err.toStdString();
        EXPECT_FALSE(r.err.contains('\r')) << what.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << what.toStdString() << "\n" << r.out.toStdString();
        // Nothing was written where the refused command would have written.
        for (const QString &path : {out, packed, packed + ".part", missingFolder})
            EXPECT_FALSE(QFileInfo::exists(path))
                << what.toStdString() << ": " << path.toStdString();
    }
}

namespace {

// A content database imported from the bundled sample once for all search cases.
class CliSearch : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<QTemporaryDir>();
        s_content = importSample(*s_dir);
    }
    static void TearDownTestSuite() { s_dir.reset(); }
    void SetUp() override { ASSERT_FALSE(s_content.isEmpty()) << "the sample did not import"; }

    static QJsonObject searchJson(const QString &typed)
    {
        const ProcessResult r = run(KESTRIX_CLI, {"search", s_content, typed, "--json"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError)
            << error.errorString().toStdString() << "\n"
            << r.out.toStdString();
        return doc.object();
    }

    // The tree key of the FAR section numbered number in the sample database.
    static QString sectionKey(const QString &number)
    {
        Database db;
        if (!db.open(s_content, Database::Mode::ReadOnly))
            return QString();
        Statement q(db, "SELECT PID FROM [Section] WHERE [Section] = ?");
        q.bind(1, number);
        return q.next() ? QStringLiteral("S") + EncodeKeyNumber(q.integer(0)) : QString();
    }

    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline QString s_content;
};

QStringList citations(const QJsonArray &hits)
{
    QStringList list;
    for (const QJsonValue &hit : hits)
        list << hit["citation"].toString() + " | " + hit["title"].toString();
    return list;
}

} // namespace

// Counts and citations per corpus, read from the sample documents by hand, in both outputs.
TEST_F(CliSearch, ListsTheHitsOfEachCorpus)
{
    const struct
    {
        const char *typed;
        const char *term;
        int far, aim, pcg, glossaries;
        QStringList gotoTargets;
        QStringList someHits; // "citation | title" of hits in any corpus
    } cases[] = {
        {"pilot",
         "pilot",
         2,
         2,
         2,
         0,
         {},
         {"§ 91.3 | Responsibility and authority of the pilot in command.",
          "§ 91.103 | Preflight action.", "AIM 1-1-2 | Nondirectional Radio Beacon (NDB)",
          "AIM 1-2-1 | General", "PCG | ABBREVIATED IFR FLIGHT PLANS", "PCG | 3D GUIDANCE"}},
        {"AIRCRAFT",
         "AIRCRAFT",
         2,
         1,
         5,
         3,
         {"Sample Aviation Glossary (sample data) | Aircraft",
          "Sample Regulations Glossary (14 CFR 1.1) | Aircraft"},
         {"§ 1.1 | General definitions.", "AIM 2-1-1 | Air Route Traffic Control Centers",
          "PCG | AERODROME [ICAO]", "Sample Regulations Glossary (14 CFR 1.1) | Airport"}},
        {"  \"pilot   in command\" ",
         "pilot in command",
         2,
         0,
         0,
         0,
         {},
         {"§ 91.3 | Responsibility and authority of the pilot in command."}},
        {"91.103",
         "91.103",
         1,
         0,
         0,
         0,
         {"§ 91.103 | Preflight action."},
         {"§ 91.103 | Preflight action."}},
        {"14 CFR 91.103(b)",
         "14 CFR 91.103(b)",
         0,
         0,
         0,
         0,
         {"§ 91.103(b) | Preflight action."},
         {}},
        {"AIM 1-2-1", "AIM 1-2-1", 0, 0, 0, 0, {"AIM 1-2-1 | General"}, {}},
        {"vfr-on-top", "vfr-on-top", 0, 0, 1, 0, {"PCG | VFR-ON-TOP"}, {"PCG | VFR-ON-TOP"}},
        {"qqzxqq", "qqzxqq", 0, 0, 0, 0, {}, {}},
        // LIKE's wildcards are ordinary characters of the term.
        {"%", "%", 0, 0, 0, 0, {}, {}},
        {"_", "_", 0, 0, 0, 0, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const QJsonObject json = searchJson(c.typed);
        EXPECT_EQ(json["query"].toString(), c.typed);
        EXPECT_EQ(json["term"].toString(), c.term);
        EXPECT_EQ(json["far"].toArray().size(), c.far);
        EXPECT_EQ(json["aim"].toArray().size(), c.aim);
        EXPECT_EQ(json["pcg"].toArray().size(), c.pcg);
        EXPECT_EQ(json["glossaries"].toArray().size(), c.glossaries);
        EXPECT_EQ(citations(json["goto"].toArray()), c.gotoTargets);
        QStringList all;
        for (const char *corpus : {"far", "aim", "pcg", "glossaries"})
            all << citations(json[corpus].toArray());
        for (const QString &hit : c.someHits)
            EXPECT_TRUE(all.contains(hit)) << hit.toStdString() << "\n"
                                           << all.join('\n').toStdString();

        const ProcessResult text = run(KESTRIX_CLI, {"search", s_content, c.typed});
        ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
        auto count = [](int n) { return QString::number(n) + (n == 1 ? " hit" : " hits"); };
        for (const QString &line : {"FAR: " + count(c.far), "AIM: " + count(c.aim),
                                    "PCG: " + count(c.pcg), "Glossaries: " + count(c.glossaries)})
            EXPECT_TRUE(text.out.contains(line)) << line.toStdString();
        EXPECT_EQ(text.out.contains("\nGo to\n"), !c.gotoTargets.isEmpty());
        for (const QString &hit : c.someHits)
            EXPECT_TRUE(text.out.contains(QString(hit).replace(" | ", "  ")))
                << hit.toStdString() << "\n"
                << text.out.toStdString();
    }
}

// Every hit object carries its tree key and a one-line plain-text excerpt of at most 150
// characters; the go-to target of a section number opens that section.
TEST_F(CliSearch, JsonHitsCarryKeysAndPlainExcerpts)
{
    const QJsonObject json = searchJson("a");
    for (const char *key : {"query", "term", "goto", "best", "far", "aim", "pcg", "glossaries"})
        EXPECT_TRUE(json.contains(key)) << key;
    int hits = 0;
    for (const char *corpus : {"far", "aim", "pcg", "glossaries"}) {
        for (const QJsonValue &hit : json[corpus].toArray()) {
            ++hits;
            const QString excerpt = hit["excerpt"].toString();
            EXPECT_FALSE(hit["key"].toString().isEmpty()) << corpus;
            EXPECT_FALSE(hit["citation"].toString().isEmpty()) << corpus;
            EXPECT_FALSE(hit["title"].toString().isEmpty()) << corpus;
            EXPECT_FALSE(excerpt.isEmpty()) << corpus;
            EXPECT_LE(excerpt.size(), 150) << excerpt.toStdString();
            EXPECT_FALSE(excerpt.contains('<') || excerpt.contains('\n') ||
                         excerpt.contains('\r') || excerpt.contains("  "))
                << excerpt.toStdString();
            // The words around the term, on every hit whose text holds it.
            ASSERT_TRUE(hit.toObject().contains("context")) << corpus;
            const QString context = hit["context"].toString();
            EXPECT_TRUE(context.contains('a', Qt::CaseInsensitive) ||
                        (corpus == std::string("aim") && context.isEmpty()))
                << corpus << ": " << context.toStdString();
        }
    }
    // Every FAR section, AIM paragraph, PCG entry and glossary definition of the sample has an "a".
    EXPECT_EQ(hits, 6 + 5 + 7 + 5);
    // 91.151's body starts with labelled paragraphs and ends in a table.
    QJsonObject fuel;
    for (const QJsonValue &hit : json["far"].toArray()) {
        if (hit["citation"].toString() == "§ 91.151")
            fuel = hit.toObject();
    }
    EXPECT_EQ(fuel["excerpt"].toString(),
              "(a) No person may begin a flight in an airplane under VFR conditions unless there "
              "is enough fuel to fly to the first point of intended landing an.....");
    EXPECT_EQ(fuel["key"].toString(), sectionKey("91.151"));

    // All the words in any order, whatever the exact phrase finds.
    const QJsonObject vfrFuel = searchJson("fuel VFR");
    QStringList far;
    for (const QJsonValue &hit : vfrFuel["far"].toArray())
        far << hit["citation"].toString();
    EXPECT_TRUE(far.contains("§ 91.151")) << far.join(", ").toStdString();
    QStringList best;
    for (const QJsonValue &hit : vfrFuel["best"].toArray())
        best << hit["citation"].toString();
    EXPECT_EQ(best.value(0), "§ 91.151") << best.join(", ").toStdString();
    EXPECT_FALSE(vfrFuel["best"].toArray().at(0)["excerpt"].toString().contains(QChar(1)));

    ASSERT_FALSE(sectionKey("91.103").isEmpty());
    const QJsonObject cited = searchJson("§ 91.103");
    ASSERT_EQ(cited["goto"].toArray().size(), 1);
    EXPECT_EQ(cited["goto"][0]["key"].toString(), sectionKey("91.103"));
    const QJsonObject number = searchJson("91.103");
    ASSERT_EQ(number["far"].toArray().size(), 1);
    EXPECT_EQ(number["far"][0]["key"].toString(), sectionKey("91.103"));
}

TEST(CliUpdate, RunsTheUpdateAgainstTheServerAndSaysHowItEnded)
{
    QTemporaryDir dir;
    const QString content = dir.filePath("kestrix.dat");
    ASSERT_EQ(run(KESTRIX_CLI, {"create", content}).exitCode, 0);
    QTemporaryDir packages;
    const QString stamp = "03/15/2021 10:00:00";
    ASSERT_TRUE(WriteUpdatePackage(packages.path(), "kestrix", stamp, SmallFarDocument(),
                                   SmallAimDocument(), SmallPcgDocument()));
    UpdateServer server(packages.path());
    ASSERT_TRUE(server.isRunning());
    const QString url = server.url().toString();
    const QString key = TestKeyPrefix() + ".pub";

    // The test key is not one of the program's own: without --trusted-key the package is
    // refused, and the content file stays byte for byte as it was.
    const QByteArray before = FileBytes(content);
    const ProcessResult untrusted = run(KESTRIX_CLI, {"update", content, "--server", url, "--yes"});
    EXPECT_EQ(untrusted.exitCode, 1);
    EXPECT_TRUE(untrusted.err.contains("it is signed with a key this program does not trust"))
        << untrusted.err.toStdString();
    EXPECT_EQ(FileBytes(content), before);

    // Without --yes the offered update is declined: nothing changes.
    const ProcessResult declined =
        run(KESTRIX_CLI, {"update", content, "--server", url, "--trusted-key", key});
    EXPECT_NE(declined.exitCode, 0);
    EXPECT_TRUE(declined.err.contains("Updates are available")) << declined.err.toStdString();
    {
        Database db;
        ASSERT_TRUE(db.open(content));
        EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM VERSION"), 0);
    }

    const ProcessResult updated =
        run(KESTRIX_CLI, {"update", content, "--server", url, "--yes", "--trusted-key", key});
    EXPECT_EQ(updated.exitCode, 0) << updated.err.toStdString();
    EXPECT_EQ(updated.out.trimmed(), "updated to " + stamp);
    EXPECT_TRUE(updated.err.contains("100%     ")) << updated.err.toStdString();

    const ProcessResult current =
        run(KESTRIX_CLI, {"update", content, "--server", url, "--yes", "--trusted-key", key});
    EXPECT_EQ(current.exitCode, 0) << current.err.toStdString();
    EXPECT_EQ(current.out.trimmed(), "up to date");
    // What the update brought into the empty content, as the reader's page says it.
    const ProcessResult changes = run(KESTRIX_CLI, {"changes", content});
    EXPECT_EQ(changes.exitCode, 0) << changes.err.toStdString();
    const QStringList lines = changes.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << changes.out.toStdString();
    EXPECT_EQ(lines[0], "Data version: " + stamp);
    EXPECT_EQ(lines[1], "First data set: 1 FAR section, 1 AIM paragraph, 1 PCG term, 0 glossary "
                        "terms");

    // Nothing but the content and its pictures is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"AIMIMAGES", "kestrix.dat"}));
}

TEST(CliChanges, EachUpdateFromTheServerIsKeptInTheHistory)
{
    QTemporaryDir dir;
    const QString content = dir.filePath("kestrix.dat");
    ASSERT_EQ(run(KESTRIX_CLI, {"create", content}).exitCode, 0);
    QTemporaryDir packages;
    UpdateServer server(packages.path());
    ASSERT_TRUE(server.isRunning());
    const QString key = TestKeyPrefix() + ".pub";
    // Three data sets, each fetched from the server as the reader's update does: § 91.103 changes
    // twice, § 91.999 goes with the first update.
    const struct
    {
        const char *name;
        const char *stamp;
        QStringList sections;
    } sets[] = {
        {"a",
         "01/15/2021 00:00:00",
         {"91.103|Preflight action.|Each pilot shall become familiar with the weather.",
          "91.999|Old rule.|No person may fly a kite."}},
        {"b",
         "02/15/2021 00:00:00",
         {"91.103|Preflight action.|Each pilot shall become familiar with the runway."}},
        {"c",
         "03/15/2021 00:00:00",
         {"91.103|Preflight action.|Each pilot in command shall become familiar with the "
          "runway."}},
    };
    for (const auto &set : sets) {
        ASSERT_TRUE(WriteUpdatePackage(packages.path(), set.name, set.stamp,
                                       FarDocument(set.sections), SmallAimDocument(),
                                       SmallPcgDocument()));
        const ProcessResult updated =
            run(KESTRIX_CLI, {"update", content, "--server", server.url().toString(), "--yes",
                              "--trusted-key", key});
        ASSERT_EQ(updated.exitCode, 0) << updated.err.toStdString();
        ASSERT_EQ(updated.out.trimmed(), QString("updated to ") + set.stamp);
    }

    const ProcessResult history = run(KESTRIX_CLI, {"changes", content, "--history", "91.103"});
    EXPECT_EQ(history.exitCode, 0) << history.err.toStdString();
    EXPECT_EQ(history.out, QString::fromUtf8("§ 91.103 Preflight action.\n"
                                             "\n"
                                             "Changed by the update of 15 Feb 2021\n"
                                             "Preflight action. Each pilot {+in command+} shall "
                                             "become familiar with the [-weather.-] {+runway.+}\n"
                                             "\n"
                                             "Changed by the update of 15 Mar 2021\n"
                                             "Preflight action. Each pilot {+in command+} shall "
                                             "become familiar with the runway.\n"));

    const ProcessResult removed = run(KESTRIX_CLI, {"changes", content, "--history", "§ 91.999"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err.toStdString();
    EXPECT_EQ(removed.out, QString::fromUtf8("§ 91.999 Old rule.\n"
                                             "\n"
                                             "Removed by the update of 15 Feb 2021\n"
                                             "[-Old rule. No person may fly a kite.-]\n"));
    // The search finds the removed section through its history, as the results page does.
    const ProcessResult search = run(KESTRIX_CLI, {"search", content, "91.999"});
    EXPECT_EQ(search.exitCode, 0) << search.err.toStdString();
    const QRegularExpressionMatch line =
        QRegularExpression(QString::fromUtf8("\n§ 91.999  Old rule.  Removed by the update of "
                                             "15 Feb 2021  \\[(UPDHIST\\d+)\\]\n"))
            .match(search.out);
    ASSERT_TRUE(line.hasMatch()) << search.out.toStdString();
    const ProcessResult json = run(KESTRIX_CLI, {"search", content, "§ 91.999", "--json"});
    const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(object["removed"]["key"].toString(), line.captured(1)) << json.out.toStdString();
    const ProcessResult page = run(KESTRIX_CLI, {"page", content, line.captured(1)});
    EXPECT_EQ(page.exitCode, 0) << page.err.toStdString();
    EXPECT_TRUE(page.out.contains("kite.</del>")) << page.out.toStdString();

    for (const char *unknown : {"91.3", "91.998", "AIM 9-9-9"}) {
        const ProcessResult none = run(KESTRIX_CLI, {"changes", content, "--history", unknown});
        EXPECT_EQ(none.exitCode, 1) << unknown;
        EXPECT_TRUE(none.err.contains(QString("no update changed or removed \"%1\"").arg(unknown)))
            << none.err.toStdString();
        EXPECT_TRUE(none.out.isEmpty());
    }
}

// A new content database made by the command line, and a folder with one package of the small
// documents, signed with the test key.
struct NewContentAndPackage
{
    NewContentAndPackage()
    {
        EXPECT_EQ(run(KESTRIX_CLI, {"create", content}).exitCode, 0);
        EXPECT_TRUE(WriteUpdatePackage(packages.path(), "kestrix", "03/15/2021 10:00:00",
                                       SmallFarDocument(), SmallAimDocument(), SmallPcgDocument()));
    }
    QTemporaryDir dir;
    QTemporaryDir packages;
    const QString content = dir.filePath("kestrix.dat");
};

TEST(CliUpdate, ABrokenServerGivesTheMessageAndANonZeroStatus)
{
    NewContentAndPackage fixture;
    if (::testing::Test::HasFailure())
        return;
    const QTemporaryDir &packages = fixture.packages;
    const QString &content = fixture.content;
    UpdateServer server(packages.path(), {"--fault", "two-lines"});
    ASSERT_TRUE(server.isRunning());
    const ProcessResult broken =
        run(KESTRIX_CLI, {"update", content, "--server", server.url().toString(), "--yes"});
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_TRUE(broken.out.isEmpty());
    EXPECT_TRUE(broken.err.contains("Uh-oh.. I can't seem to be able to connect to the server"))
        << broken.err.toStdString();
    // The real reason follows the message.
    EXPECT_TRUE(broken.err.contains("What went wrong: the service's answer to the check has 2 "
                                    "lines, not 3"))
        << broken.err.toStdString();
}

// A certificate for 127.0.0.1 made with the openssl command; false when it could not be made.
bool makeTestCertificate(const QString &certificate, const QString &key)
{
    const ProcessResult made =
        run("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", key, "-out", certificate, "-days", "2", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    return made.exitCode == 0;
}

TEST(CliUpdate, UpdatesOverHttpsWithTheTestAuthority)
{
    NewContentAndPackage fixture;
    if (::testing::Test::HasFailure())
        return;
    const QTemporaryDir &dir = fixture.dir;
    const QTemporaryDir &packages = fixture.packages;
    const QString &content = fixture.content;
    const QString certificate = dir.filePath("tls.pem");
    const QString tlsKey = dir.filePath("tls.key");
    ASSERT_TRUE(makeTestCertificate(certificate, tlsKey));
    UpdateServer server(packages.path(), {"--tls-cert", certificate, "--tls-key", tlsKey});
    ASSERT_TRUE(server.isRunning());
    EXPECT_EQ(server.url().scheme(), "https");
    const QStringList update = {"update",
                                content,
                                "--server",
                                server.url().toString(),
                                "--yes",
                                "--trusted-key",
                                TestKeyPrefix() + ".pub"};

    // The test certificate is trusted only when named.
    const QByteArray before = FileBytes(content);
    const ProcessResult refused = run(KESTRIX_CLI, update);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("There was an error while attempting to update"))
        << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("SSL")) << refused.err.toStdString();
    EXPECT_EQ(FileBytes(content), before);

    const ProcessResult updated = run(KESTRIX_CLI, update + QStringList{"--ca", certificate});
    EXPECT_EQ(updated.exitCode, 0) << updated.err.toStdString();
    EXPECT_EQ(updated.out.trimmed(), "updated to 03/15/2021 10:00:00");
}

TEST(CliUpdate, SigtermDuringTheDownloadLeavesNoPartialFile)
{
    NewContentAndPackage fixture;
    if (::testing::Test::HasFailure())
        return;
    const QTemporaryDir &dir = fixture.dir;
    const QTemporaryDir &packages = fixture.packages;
    const QString &content = fixture.content;
    // The download sends 1 KiB and then nothing for a minute.
    UpdateServer server(packages.path(), {"--fault", "stall"});
    ASSERT_TRUE(server.isRunning());
    const QByteArray before = FileBytes(content);
    for (const bool interrupt : {false, true}) {
        QProcess cli;
        cli.start(KESTRIX_CLI, {"update", content, "--server", server.url().toString(), "--yes",
                                "--trusted-key", TestKeyPrefix() + ".pub"});
        cli.setReadChannel(QProcess::StandardError);
        QByteArray err;
        while (!err.contains("%     ") && cli.waitForReadyRead(20000))
            err += cli.readAllStandardError();
        ASSERT_TRUE(err.contains("%     ")) << err.toStdString();
        ASSERT_TRUE(QFile::exists(dir.filePath("Updates.zip.part")));
        if (interrupt)
            ::kill(pid_t(cli.processId()), SIGINT);
        else
            cli.terminate();
        ASSERT_TRUE(cli.waitForFinished(20000));
        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(cli.exitCode(), 128 + (interrupt ? SIGINT : SIGTERM));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{"kestrix.dat"});
        EXPECT_EQ(FileBytes(content), before);
    }
}

TEST(CliImport, TrustedKeyChecksTheSignatureOfALocalPackage)
{
    QTemporaryDir dir;
    QTemporaryDir packages;
    const QString stamp = "03/15/2021 10:00:00";
    ASSERT_TRUE(WriteUpdatePackage(packages.path(), "signed", stamp, SmallFarDocument(),
                                   SmallAimDocument(), SmallPcgDocument()));
    ASSERT_TRUE(WriteUpdatePackage(packages.path(), "foreign", stamp, SmallFarDocument(),
                                   SmallAimDocument(), SmallPcgDocument(), QString(),
                                   Signing::ForeignKey));
    ASSERT_TRUE(WriteUpdatePackage(packages.path(), "unsigned", stamp, SmallFarDocument(),
                                   SmallAimDocument(), SmallPcgDocument(), QString(),
                                   Signing::Unsigned));
    const QString key = TestKeyPrefix() + ".pub";
    const QString content = dir.filePath("kestrix.dat");
    ASSERT_EQ(run(KESTRIX_CLI, {"create", content}).exitCode, 0);
    const QByteArray before = FileBytes(content);
    struct Case
    {
        const char *package;
        const char *reason;
    } refused[] = {{"foreign.zip", "a key this program does not trust"},
                   {"unsigned.zip", "the package is not signed"}};
    for (const Case &c : refused) {
        const ProcessResult r = run(
            KESTRIX_CLI, {"import", packages.filePath(c.package), content, "--trusted-key", key});
        EXPECT_EQ(r.exitCode, 1) << c.package;
        EXPECT_TRUE(r.err.contains(c.reason)) << r.err.toStdString();
        EXPECT_EQ(FileBytes(content), before) << c.package;
    }
    // A signed stamp that is not the one asked for is refused too.
    const ProcessResult restamped =
        run(KESTRIX_CLI, {"import", packages.filePath("signed.zip"), content, "--trusted-key", key,
                          "--stamp", "04/01/2021 00:00:00"});
    EXPECT_EQ(restamped.exitCode, 1);
    EXPECT_EQ(FileBytes(content), before);
    // Signed by the named key: imported with the signed data version.
    const ProcessResult imported = run(
        KESTRIX_CLI, {"import", packages.filePath("signed.zip"), content, "--trusted-key", key});
    EXPECT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    EXPECT_TRUE(imported.out.contains("data version " + stamp)) << imported.out.toStdString();
    // Signed, but older than the content, as old, or dated years ahead (which would make every
    // later update look older): refused, the content as it was.
    ASSERT_TRUE(WriteUpdatePackage(packages.path(), "older", "02/01/2021 00:00:00",
                                   SmallFarDocument(), SmallAimDocument(), SmallPcgDocument()));
    ASSERT_TRUE(WriteUpdatePackage(packages.path(), "future", "12/31/9999 00:00:00",
                                   SmallFarDocument(), SmallAimDocument(), SmallPcgDocument()));
    const QByteArray importedBytes = FileBytes(content);
    const Case stale[] = {{"older.zip", "is not later than the data version"},
                          {"signed.zip", "is not later than the data version"},
                          {"future.zip", "lies in the future"}};
    for (const Case &c : stale) {
        const ProcessResult r = run(
            KESTRIX_CLI, {"import", packages.filePath(c.package), content, "--trusted-key", key});
        EXPECT_EQ(r.exitCode, 1) << c.package;
        EXPECT_TRUE(r.err.contains(c.reason)) << c.package << ": " << r.err.toStdString();
        EXPECT_EQ(FileBytes(content), importedBytes) << c.package;
    }
    const ProcessResult fresh = run(KESTRIX_CLI, {"import", packages.filePath("future.zip"),
                                                  dir.filePath("fresh.dat"), "--trusted-key", key});
    EXPECT_EQ(fresh.exitCode, 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("fresh.dat")));
    // Without a key named, a package the user chose is imported unsigned.
    EXPECT_EQ(run(KESTRIX_CLI, {"import", packages.filePath("unsigned.zip"),
                                dir.filePath("other.dat"), "--stamp", "05/01/2021"})
                  .exitCode,
              0);
}

TEST(CliCreate, RefusesAFileThatIsNotAContentDatabase)
{
    QTemporaryDir dir;
    const QString other = dir.filePath("other.sqlite");
    {
        Database db;
        ASSERT_TRUE(db.open(other, Database::Mode::Create));
        ASSERT_TRUE(db.exec("CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine');"));
    }
    const QString text = dir.filePath("notes.txt");
    ASSERT_TRUE(WriteFile(text, "my own notes, not a database at all"));
    for (const QString &path : {other, text}) {
        const QByteArray before = FileBytes(path);
        const ProcessResult r = run(KESTRIX_CLI, {"create", path});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("is not a content database")) << r.err.toStdString();
        EXPECT_EQ(FileBytes(path), before);
    }
    // A content database, or an empty file, is completed as before.
    const QString empty = dir.filePath("empty.dat");
    ASSERT_TRUE(WriteFile(empty, QByteArray()));
    EXPECT_EQ(run(KESTRIX_CLI, {"create", empty}).exitCode, 0);
    EXPECT_EQ(run(KESTRIX_CLI, {"create", empty}).exitCode, 0);
}

TEST(CliPage, PrintsThePageTheReaderShows)
{
    SampleDataFolder data;
    ASSERT_TRUE(data.isValid());
    const QString content = data.path() + "/kestrix.dat";
    const QByteArray before = FileBytes(content);

    // A tree key and citations in the forms the search box takes.
    const ProcessResult key = run(KESTRIX_CLI, {"page", content, "FARTOP"});
    EXPECT_EQ(key.exitCode, 0) << key.err.toStdString();
    EXPECT_TRUE(key.out.startsWith("<HTML>"));
    EXPECT_TRUE(key.out.contains("<A HREF=\"~CB\">Volume I"));
    const ProcessResult section = run(KESTRIX_CLI, {"page", content, "91.103", "--text"});
    EXPECT_EQ(section.exitCode, 0) << section.err.toStdString();
    EXPECT_FALSE(section.out.contains('<'));
    EXPECT_TRUE(section.out.contains("91.103 Preflight action.")) << section.out.toStdString();
    EXPECT_TRUE(section.out.contains("become familiar with all available information"));
    const ProcessResult aim = run(KESTRIX_CLI, {"page", content, "AIM 2-1-2", "--text"});
    EXPECT_EQ(aim.exitCode, 0) << aim.err.toStdString();
    EXPECT_TRUE(aim.out.contains("Towers are established")) << aim.out.left(400).toStdString();

    // An unknown target and a file that is no content database: a message and status 1.
    const ProcessResult unknown = run(KESTRIX_CLI, {"page", content, "NOSUCH 99.99"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(unknown.err.contains("no page for \"NOSUCH 99.99\""));
    EXPECT_TRUE(unknown.out.isEmpty());
    const ProcessResult notContent = run(KESTRIX_CLI, {"page", sample("far.txt"), "FARTOP"});
    EXPECT_EQ(notContent.exitCode, 1);
    EXPECT_FALSE(notContent.err.isEmpty());
    EXPECT_EQ(run(KESTRIX_CLI, {"page", content}).exitCode, 2);
    // Reading a page changes nothing in the database, and writes no file beside it.
    EXPECT_EQ(FileBytes(content), before);
    EXPECT_TRUE(QDir(data.path()).entryList({"*.html"}, QDir::Files).isEmpty());
}

TEST(CliChanges, ShowsAChangedSectionWordByWordAndAFirstDataSetInOneLine)
{
    QTemporaryDir dir;
    const QString content = importSample(dir);
    ASSERT_FALSE(content.isEmpty());
    // The first import into an empty database: one line, not every item as new.
    const ProcessResult first = run(KESTRIX_CLI, {"changes", content});
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains(QRegularExpression("First data set: \\d+ FAR sections, \\d+ "
                                                      "AIM paragraphs, \\d+ PCG terms")))
        << first.out.toStdString();
    EXPECT_FALSE(first.out.contains("\tnew\t") || first.out.contains("  new"));

    // A second package in which one section reads differently.
    QFile original(sample("far.txt"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QString far = QString::fromUtf8(original.readAll());
    const QString old = "is directly responsible for, and is the final authority";
    ASSERT_TRUE(far.contains(old));
    far.replace(old, "is responsible for, and is the sole and final authority");
    const QString changedFar = dir.filePath("far-changed.txt");
    ASSERT_TRUE(WriteFile(changedFar, far.toUtf8()));
    const QString zip = dir.filePath("update2.zip");
    const ProcessResult pack = run(
        KESTRIX_PACK, {"--far", changedFar, "--aim", sample("aim.txt"), "--pcg", sample("pcg.txt"),
                       "--glossary", sample("glossary.json"), "--figures", sample("figures.json"),
                       "--out", dir.filePath("update2.db"), "--zip", zip});
    ASSERT_EQ(pack.exitCode, 0) << pack.err.toStdString();
    const ProcessResult import =
        run(KESTRIX_CLI, {"import", zip, content, "--stamp", "04/15/2021 10:00:00"});
    ASSERT_EQ(import.exitCode, 0) << import.err.toStdString();

    const ProcessResult list = run(KESTRIX_CLI, {"changes", content});
    EXPECT_TRUE(list.out.contains(QString::fromUtf8("changed\t§ 91.3\t")))
        << list.out.toStdString();
    const ProcessResult diff = run(KESTRIX_CLI, {"changes", content, "--diff", "91.3"});
    EXPECT_EQ(diff.exitCode, 0) << diff.err.toStdString();
    EXPECT_TRUE(diff.out.contains("is [-directly-] responsible for, and is the {+sole and+} final "
                                  "authority"))
        << diff.out.toStdString();
    // The reader's page of the changes links the changed section to its page word by word.
    const ProcessResult page = run(KESTRIX_CLI, {"page", content, "UPDCHANGES"});
    const QRegularExpressionMatch link =
        QRegularExpression("HREF=\"~(UPDDIFF\\d+)\">changed</A>").match(page.out);
    ASSERT_TRUE(link.hasMatch()) << page.out.toStdString();
    const ProcessResult words = run(KESTRIX_CLI, {"page", content, link.captured(1)});
    EXPECT_EQ(words.exitCode, 0) << words.err.toStdString();
    EXPECT_TRUE(words.out.contains("<del class='kx-removed'>directly</del>"));
    EXPECT_TRUE(words.out.contains("<ins class='kx-added'>sole and</ins>"));
    // An item that did not change says so.
    const ProcessResult same = run(KESTRIX_CLI, {"changes", content, "--diff", "91.103"});
    EXPECT_EQ(same.exitCode, 1);
    EXPECT_TRUE(same.err.contains("did not change")) << same.err.toStdString();
}
