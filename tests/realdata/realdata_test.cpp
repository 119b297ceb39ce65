#include "navigation/paragraph_labels.h"
#include "search/citations.h"
#include "search/corpus_search.h"
#include "search/search_text.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <optional>
#include <vector>

using namespace kestrix;
using namespace kestrix::test;

namespace {

QString sourceFolder(const QString &name)
{
    return QStringLiteral(KESTRIX_SHARED_DATA "/") + name;
}

QStringList markdownFiles(const QString &folder, const QString &pattern = "*.md")
{
    QStringList files;
    QDirIterator it(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

QString readAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

class RealData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QDir(QStringLiteral(KESTRIX_SHARED_DATA)).exists())
            GTEST_SKIP() << "the public data is not present";
        ASSERT_TRUE(db.open(QStringLiteral(KESTRIX_REAL_DATABASE), Database::Mode::ReadOnly))
            << "build it with scripts/build-data: " << db.lastError().toStdString();
    }
    Database db;
};

} // namespace

TEST_F(RealData, CountsMatchTheSources)
{
    int partFiles = 0;
    int sectionHeadings = 0;
    for (const QString &file : markdownFiles(sourceFolder("FAR"))) {
        const QString name = QFileInfo(file).fileName();
        if (!QRegularExpression("^\\d{4} ").match(name).hasMatch() || name.startsWith("0000"))
            continue;
        ++partFiles;
        for (const QString &line : readAll(file).split('\n'))
            sectionHeadings += line.startsWith(QString::fromUtf8("### §")) ? 1 : 0;
    }
    int aimParagraphs = 0;
    static const QRegularExpression anchor("\\^\\d+-\\d+-\\d+\\*\\*");
    for (const QString &file : markdownFiles(sourceFolder("AIM")))
        aimParagraphs += static_cast<int>(readAll(file).count(anchor));
    // A glossary entry is a block of its letter's file; "OR" blocks only join two entries.
    int pcgEntries = 0;
    for (const QString &file : markdownFiles(sourceFolder("Pilot Controller Glossary"), "?.md")) {
        const QStringList lines = readAll(file).split('\n');
        pcgEntries +=
            static_cast<int>(lines.count("<div>")) - 1 - static_cast<int>(lines.count("OR"));
    }

    EXPECT_EQ(partFiles, 162);
    EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM Part"), partFiles);
    EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM [Section] WHERE Downloaded = true"),
              sectionHeadings);
    EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM AIM_TEXT"), aimParagraphs);
    EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM PCG"), pcgEntries);
    EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM AIM_CONTENTS"), 10);
    // Chapter I is printed in volumes 1 to 3 and stays one chapter.
    EXPECT_EQ(QueryText(db, "SELECT VolumeNumber FROM Volume ORDER BY PID LIMIT 1"), "1,2,3");
    EXPECT_EQ(QueryText(db, "SELECT group_concat(ChapterName, ',') FROM (SELECT ChapterName "
                            "FROM Chapter ORDER BY PID)"),
              "I,II,III,VI");
    std::cout << "parts " << partFiles << ", sections " << sectionHeadings << ", AIM paragraphs "
              << aimParagraphs << ", PCG entries " << pcgEntries << std::endl;
}

TEST_F(RealData, KnownItemsComeOutRight)
{
    Statement section(db, "SELECT Description, Body FROM [Section] WHERE [Section] = '91.103'");
    ASSERT_TRUE(section.next());
    EXPECT_EQ(section.text(0), "Preflight action.");
    const QStringList lines = section.text(1).split("\r\n");
    EXPECT_TRUE(HasParagraphLabels(lines));
    EXPECT_TRUE(lines.filter(QRegularExpression("^\\(a\\) For a flight under IFR")).size() == 1)
        << section.text(1).left(400).toStdString();
    EXPECT_TRUE(lines.filter(QRegularExpression("^\\(b\\) ")).size() == 1);

    EXPECT_EQ(QueryText(db, "SELECT t.Description FROM AIM_TEXT t JOIN AIM_SECTIONS s ON "
                            "s.AIMSectionID = t.AIMSectionID JOIN AIM_CONTENTS c ON "
                            "c.ContentsID = s.ContentsID WHERE c.ChapterNumber = 4 AND "
                            "s.SectionNumber = 1 AND t.SubSectionID = 20"),
              "Transponder and ADS-B Out Operation");

    Statement pcg(db, "SELECT p.Letter, p.ReferToAIM, see.Term FROM PCG p LEFT JOIN PCG see ON "
                      "see.PCGTermIDm = p.SEEID1 WHERE p.Term = 'ABBREVIATED IFR FLIGHT PLANS'");
    ASSERT_TRUE(pcg.next());
    EXPECT_EQ(pcg.text(0), "A");
    EXPECT_EQ(pcg.integer(1), 1);
    EXPECT_EQ(pcg.text(2), "VFR-ON-TOP");
    EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM PCG WHERE IsICAO = 1 AND Term LIKE '%[ICAO]%'"),
              QueryInt(db, "SELECT count(*) FROM PCG WHERE IsICAO = 1"));
}

TEST_F(RealData, MostSeeReferencesResolveToAStoredTerm)
{
    const QString document = readAll(QStringLiteral(KESTRIX_REAL_SOURCE "/pcg.txt"));
    ASSERT_FALSE(document.isEmpty());
    static const QRegularExpression seeItem("<ITEM>\\s*\\(see ",
                                            QRegularExpression::CaseInsensitiveOption);
    const qsizetype references = document.count(seeItem);
    qint64 resolved = 0;
    for (int k = 1; k <= 11; ++k)
        resolved += QueryInt(db, QString("SELECT count(*) FROM PCG WHERE SEEID%1 > 0").arg(k));
    const double share = references ? double(resolved) / double(references) : 0;
    std::cout << resolved << " of " << references << " See references resolve ("
              << qRound(share * 1000) / 10.0 << " %)" << std::endl;
    EXPECT_GT(references, 800);
    EXPECT_GT(share, 0.9);
}

TEST_F(RealData, GlossariesShareTermsAndCarryPictures)
{
    EXPECT_GT(QueryInt(db, "SELECT count(*) FROM tblDefSources"), 20);
    EXPECT_GT(QueryInt(db, "SELECT count(*) FROM (SELECT td.TermID FROM tblTermsDefinitions td "
                           "JOIN tblDefinitions d ON d.ID = td.DefinitionID GROUP BY td.TermID "
                           "HAVING count(DISTINCT d.SourceID) > 1)"),
              10);
    EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM tblDefinitions WHERE Definition LIKE "
                           "'%{{GLOBALIMAGE%'"),
              QueryInt(db, "SELECT count(*) FROM tblImagesDefinitions"));
    EXPECT_GT(QueryInt(db, "SELECT count(*) FROM Images WHERE length(BinImage) > 100"), 0);
}

// A section number typed in the search box opens that section and heads its FAR hits.
TEST_F(RealData, SearchingASectionNumberListsItFirstAndAsGoto)
{
    SearchError error;
    const std::optional<SearchResults> results =
        SearchCorpora(db, NormaliseSearchTerm("91.103"), &error);
    ASSERT_TRUE(results) << error.description.toStdString();
    ASSERT_FALSE(results->far.empty());
    EXPECT_EQ(results->far.front().section, "91.103");
    EXPECT_EQ(results->far.front().description, "Preflight action.");

    const QList<GotoTarget> targets = ResolveCitations(db, "91.103");
    ASSERT_EQ(targets.size(), 1);
    EXPECT_EQ(targets[0].key, FarHitKey(results->far.front()));
    EXPECT_EQ(targets[0].citation, QString::fromUtf8("§ 91.103"));
    EXPECT_EQ(targets[0].title, "Preflight action.");
}

// The FAR hits of a term are the downloaded sections whose body contains it in any letter
// case, or whose number is the term, in the order of the database; counted here section by
// section, apart from the search's query.
TEST_F(RealData, FarHitsAreTheSectionsThatContainTheTerm)
{
    struct Section
    {
        QString number;
        QString body;
    };
    std::vector<Section> sections;
    {
        Statement all(db, "SELECT [Section], Body FROM [Section] WHERE Downloaded = true "
                          "ORDER BY PID");
        while (all.next())
            sections.push_back({all.text(0), all.text(1)});
        ASSERT_FALSE(all.hasError()) << all.error().toStdString();
    }
    ASSERT_GT(sections.size(), 5000u);

    for (const QString term : {"transponder", "pilot in command", "Class B", "91.103"}) {
        SCOPED_TRACE(term.toStdString());
        QStringList expected;
        for (const Section &section : sections) {
            if (section.body.contains(term, Qt::CaseInsensitive) || section.number == term)
                expected << section.number;
        }
        SearchError error;
        const std::optional<SearchResults> results = SearchCorpora(db, term, &error);
        ASSERT_TRUE(results) << error.description.toStdString();
        QStringList found;
        for (const FarHit &hit : results->far)
            found << hit.section;
        EXPECT_GT(expected.size(), 0);
        EXPECT_EQ(found.size(), expected.size());
        EXPECT_EQ(found, expected);
        std::cout << '"' << term.toStdString() << "\": " << found.size() << " FAR hits"
                  << std::endl;
    }
}
