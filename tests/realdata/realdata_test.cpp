/*
 * Checks the content database built from the public sources against those sources and against
 * counts made independently: numbers of parts, sections, AIM paragraphs and glossary entries,
 * known items, appendices, SFARs and tables, citations, searches and served pages. The helpers
 * read the markdown files under the shared data folder, and printedElements walks the '### '
 * headings of the part files to list what each part prints besides its sections. Every RealData
 * test opens the real database read-only in SetUp and is skipped when the shared data folder is
 * absent. Several tests print counts to standard output or record them as properties.
 */
#include "app/session.h"
#include "navigation/nav_tree.h"
#include "navigation/paragraph_labels.h"
#include "navigation/tree_builder.h"
#include "options/reading_options.h"
#include "pages/page_service.h"
#include "search/best_matches.h"
#include "search/citations.h"
#include "search/corpus_search.h"
#include "search/relevance.h"
#include "search/search_index.h"
#include "search/search_text.h"
#include "store/content_database.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <optional>
#include <vector>

using namespace kestrix;
using namespace kestrix::test;

namespace {

QString sourceFolder(const QString &name)
{
    // The folder name is appended to the shared data root given by the build.
    return QStringLiteral(KESTRIX_SHARED_DATA "/") + name;
}

QStringList markdownFiles(const QString &folder, const QString &pattern = "*.md")
{
    // Collects matching files below folder, subfolders included, and sorts them so counts and file
    // order do not depend on the order the file system lists them in.
    QStringList files;
    QDirIterator it(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

QString readAll(const QString &path)
{
    // The open result is not checked: a file that cannot be opened yields an empty string.
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// The part number of a part file ("# Part 91. General …"), empty for other files.
QString partOfFile(const QString &text)
{
    // Anchored at the start of the whole text, so only a file that begins with a part heading has
    // a part; the number may end in one letter, e.g. '# Part 91. General' gives '91'.
    static const QRegularExpression heading("^# Part (\\d+[A-Za-z]?)\\.");
    return heading.match(text).captured(1);
}

// What a part prints besides its "§" sections, counted from the headings of its file: the
// appendices, SFARs and tables, each named once even where a heading is printed twice (bare,
// then with its title). A bare "Appendix" that only groups the appendices names none.
struct PrintedElements
{
    // Per part: the names as the headings give them up to the title ("Appendix D to Part 43",
    // "Special Federal Aviation Regulation No. 73").
    QMap<QString, QSet<QString>> appendices;
    // SFAR names per part, as printed in the headings.
    QMap<QString, QSet<QString>> sfars;
    QMap<QString, QSet<QString>> tables;
    // Each '### §' heading of a part file is counted, with no removal of repeats.
    int sectionHeadings = 0;

    // Sums the set sizes over the parts, so a name printed in two parts counts once for each part.
    static int total(const QMap<QString, QSet<QString>> &byPart)
    {
        int n = 0;
        for (const QSet<QString> &names : byPart)
            n += static_cast<int>(names.size());
        return n;
    }
};

PrintedElements printedElements(const QStringList &files)
{
    PrintedElements printed;
    // A name ends at an em dash or at the escaped bracket of ' \[Reserved'; section(…, 0, 0) keeps
    // the text before the first such mark.
    static const QRegularExpression nameEnd(QString::fromUtf8("—| \\\\\\[Reserved"));
    for (const QString &file : files) {
        const QString text = readAll(file);
        const QString part = partOfFile(text);
        // Files that do not begin with a part heading add nothing.
        if (part.isEmpty())
            continue;
        for (const QString &line : text.split('\n')) {
            // Section headings are counted before the '### ' test; they start with '§', so they
            // never become element names.
            if (line.startsWith(QString::fromUtf8("### §")))
                ++printed.sectionHeadings;
            if (!line.startsWith("### "))
                continue;
            // mid(4) drops '### '; e.g. '### Appendix D to Part 43—Scope' gives 'Appendix D to
            // Part 43'. The sets keep a name seen twice in a part once.
            const QString name = line.mid(4).section(nameEnd, 0, 0).trimmed();
            if (name.startsWith("Appendix") && name != "Appendix")
                printed.appendices[part].insert(name);
            else if (name.startsWith("Special Federal Aviation Regulation No. "))
                printed.sfars[part].insert(name);
            else if (name.startsWith("Table ") && name.contains(" to Part "))
                printed.tables[part].insert(name);
        }
    }
    return printed;
}

class RealData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QDir(QStringLiteral(KESTRIX_SHARED_DATA)).exists())
            GTEST_SKIP() << "the public data is not present";
        // The failure message tells how to build the missing database and gives the database
        // error.
        ASSERT_TRUE(db.open(QStringLiteral(KESTRIX_REAL_DATABASE), Database::Mode::ReadOnly))
            << "build it with scripts/build-data: " << db.lastError().toStdString();
    }
    Database db;
};

} // namespace

TEST_F(RealData, CountsMatchTheSources)
{
    int partFiles = 0;
    QStringList partPaths;
    for (const QString &file : markdownFiles(sourceFolder("FAR"))) {
        const QString name = QFileInfo(file).fileName();
        // Only names that start with four digits and a space count as part files, and names
        // starting with '0000' are left out.
        if (!QRegularExpression("^\\d{4} ").match(name).hasMatch() || name.startsWith("0000"))
            continue;
        ++partFiles;
        partPaths << file;
    }
    const PrintedElements printed = printedElements(partPaths);
    // Every downloaded section row is expected to be one of these: a '§' heading, or an appendix,
    // SFAR or table named once per part.
    const int sectionHeadings =
        printed.sectionHeadings + PrintedElements::total(printed.appendices) +
        PrintedElements::total(printed.sfars) + PrintedElements::total(printed.tables);
    int aimParagraphs = 0;
    // An AIM paragraph is counted by each match of its '^n-n-n**' marker in the chapter files.
    static const QRegularExpression anchor("\\^\\d+-\\d+-\\d+\\*\\*");
    for (const QString &file : markdownFiles(sourceFolder("AIM")))
        aimParagraphs += static_cast<int>(readAll(file).count(anchor));
    // A glossary entry is a block of its letter's file; "OR" blocks only join two entries.
    int pcgEntries = 0;
    for (const QString &file : markdownFiles(sourceFolder("Pilot Controller Glossary"), "?.md")) {
        const QStringList lines = readAll(file).split('\n');
        // Each letter file gives its '<div>' lines minus one and minus each 'OR' line; e.g. 12
        // '<div>' lines and 2 'OR' lines give 9 entries.
        pcgEntries +=
            static_cast<int>(lines.count("<div>")) - 1 - static_cast<int>(lines.count("OR"));
    }

    // The source folder holds 162 part files, and the database one Part row for each.
    EXPECT_EQ(partFiles, 162);
    EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM Part"), partFiles);
    EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM [Section] WHERE Downloaded = true"),
              sectionHeadings);
    EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM AIM_TEXT"), aimParagraphs);
    EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM PCG"), pcgEntries);
    EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM AIM_CONTENTS"), 10);
    // Chapter I is printed in volumes 1 to 3 and stays one chapter.
    EXPECT_EQ(QueryText(db, "SELECT VolumeNumber FROM Volume ORDER BY PID LIMIT 1"), "1,2,3");
    // The chapter names joined in PID order, which is the order they were stored in.
    EXPECT_EQ(QueryText(db, "SELECT group_concat(ChapterName, ',') FROM (SELECT ChapterName "
                            "FROM Chapter ORDER BY PID)"),
              "I,II,III,VI");
    std::cout << "parts " << partFiles << ", sections and other elements " << sectionHeadings
              << ", AIM paragraphs " << aimParagraphs << ", PCG entries " << pcgEntries
              << std::endl;
}

TEST_F(RealData, KnownItemsComeOutRight)
{
    Statement section(db, "SELECT Description, Body FROM [Section] WHERE [Section] = '91.103'");
    ASSERT_TRUE(section.next());
    EXPECT_EQ(section.text(0), "Preflight action.");
    const QStringList lines = section.text(1).split("\r\n");
    // The body splits into CR LF lines that HasParagraphLabels accepts; (a) and (b) each start
    // exactly one line.
    EXPECT_TRUE(HasParagraphLabels(lines));
    EXPECT_TRUE(lines.filter(QRegularExpression("^\\(a\\) For a flight under IFR")).size() == 1)
        << section.text(1).left(400).toStdString();
    EXPECT_TRUE(lines.filter(QRegularExpression("^\\(b\\) ")).size() == 1);

    EXPECT_EQ(QueryText(db, "SELECT t.Description FROM AIM_TEXT t JOIN AIM_SECTIONS s ON "
                            "s.AIMSectionID = t.AIMSectionID JOIN AIM_CONTENTS c ON "
                            "c.ContentsID = s.ContentsID WHERE c.ChapterNumber = 4 AND "
                            "s.SectionNumber = 1 AND t.SubSectionID = 20"),
              "Transponder and ADS-B Out Operation");

    // LEFT JOIN keeps the row even where SEEID1 names no term, with a null third column.
    Statement pcg(db, "SELECT p.Letter, p.ReferToAIM, see.Term FROM PCG p LEFT JOIN PCG see ON "
                      "see.PCGTermIDm = p.SEEID1 WHERE p.Term = 'ABBREVIATED IFR FLIGHT PLANS'");
    ASSERT_TRUE(pcg.next());
    EXPECT_EQ(pcg.text(0), "A");
    EXPECT_EQ(pcg.integer(1), 1);
    EXPECT_EQ(pcg.text(2), "VFR-ON-TOP");
    // Every term marked ICAO has '[ICAO]' in its name: the count with the name filter equals the
    // count without it.
    EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM PCG WHERE IsICAO = 1 AND Term LIKE '%[ICAO]%'"),
              QueryInt(db, "SELECT count(*) FROM PCG WHERE IsICAO = 1"));
}

TEST_F(RealData, MostSeeReferencesResolveToAStoredTerm)
{
    const QString document = readAll(QStringLiteral(KESTRIX_REAL_SOURCE "/pcg.txt"));
    ASSERT_FALSE(document.isEmpty());
    static const QRegularExpression seeItem("<ITEM>\\s*\\(see ",
                                            QRegularExpression::CaseInsensitiveOption);
    // Counts the '(see' items of the glossary source, in any letter case; resolved sums the
    // nonzero ids of the eleven SEE columns, so a term with several resolved ids counts each one.
    const qsizetype references = document.count(seeItem);
    qint64 resolved = 0;
    for (int k = 1; k <= 11; ++k)
        resolved += QueryInt(db, QString("SELECT count(*) FROM PCG WHERE SEEID%1 > 0").arg(k));
    // No references gives a share of 0, not a division by zero; the printout rounds to one
    // decimal, e.g. 900 of 950 prints 94.7.
    const double share = references ? double(resolved) / double(references) : 0;
    std::cout << resolved << " of " << references << " See references resolve ("
              << qRound(share * 1000) / 10.0 << " %)" << std::endl;
    EXPECT_GT(references, 800);
    EXPECT_GT(share, 0.9);
}

TEST_F(RealData, GlossariesShareTermsAndCarryPictures)
{
    EXPECT_GT(QueryInt(db, "SELECT count(*) FROM tblDefSources"), 20);
    // More than 10 terms take definitions from more than one source.
    EXPECT_GT(QueryInt(db, "SELECT count(*) FROM (SELECT td.TermID FROM tblTermsDefinitions td "
                           "JOIN tblDefinitions d ON d.ID = td.DefinitionID GROUP BY td.TermID "
                           "HAVING count(DISTINCT d.SourceID) > 1)"),
              10);
    // As many definitions hold a GLOBALIMAGE placeholder as there are image link rows.
    EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM tblDefinitions WHERE Definition LIKE "
                           "'%{{GLOBALIMAGE%'"),
              QueryInt(db, "SELECT count(*) FROM tblImagesDefinitions"));
    EXPECT_GT(QueryInt(db, "SELECT count(*) FROM Images WHERE length(BinImage) > 100"), 0);
}

// A section number typed in the search box opens that section and heads its FAR hits.
TEST_F(RealData, SearchingASectionNumberListsItFirstAndAsGoto)
{
    SearchError error;
    // The typed number is normalised before the search; the goto target must carry the key
    // FarHitKey gives the first hit, so both open the same page.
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

// The FAR hits of a term are the downloaded sections whose body contains each of its words in
// any letter case (a number as a whole number), or whose number is the term, in the order of
// the database; counted here section by section, apart from the search's query.
TEST_F(RealData, FarHitsAreTheSectionsThatContainTheTerm)
{
    struct Section
    {
        QString number;
        QString body;
    };
    std::vector<Section> sections;
    {
        // Bodies are read once, in PID order, the order the search results are expected to follow.
        Statement all(db, "SELECT [Section], Body FROM [Section] WHERE Downloaded = true "
                          "ORDER BY PID");
        while (all.next())
            sections.push_back({all.text(0), all.text(1)});
        ASSERT_FALSE(all.hasError()) << all.error().toStdString();
    }
    ASSERT_GT(sections.size(), 5000u);

    for (const QString term :
         {"transponder", "pilot in command", "Class B", "91.103", "fuel reserve VFR"}) {
        SCOPED_TRACE(term.toStdString());
        std::vector<QRegularExpression> words;
        for (const QString &word : SearchWords(term)) {
            // A word that starts or ends with a digit gets a digit lookbehind or lookahead, so
            // '91.103' does not match inside '191.1034'; other words may still match inside longer
            // words.
            words.emplace_back(QString(word.front().isDigit() ? "(?<!\\d)" : "") +
                                   QRegularExpression::escape(word) +
                                   (word.back().isDigit() ? "(?!\\d)" : ""),
                               QRegularExpression::CaseInsensitiveOption);
        }
        QStringList expected;
        for (const Section &section : sections) {
            const bool holdsAll =
                std::all_of(words.begin(), words.end(), [&section](const QRegularExpression &w) {
                    return w.match(section.body).hasMatch();
                });
            // A section counts when every word occurs in its body, or when its number equals the
            // whole term.
            if (holdsAll || section.number == term)
                expected << section.number;
        }
        SearchError error;
        const std::optional<SearchResults> results = SearchCorpora(db, term, &error);
        ASSERT_TRUE(results) << error.description.toStdString();
        QStringList found;
        for (const FarHit &hit : results->far)
            found << hit.section;
        EXPECT_GT(expected.size(), 0);
        // The found sections must equal the counted ones in number and in order.
        EXPECT_EQ(found.size(), expected.size());
        EXPECT_EQ(found, expected);
        std::cout << '"' << term.toStdString() << "\": " << found.size() << " FAR hits"
                  << std::endl;
    }
}

// The places that cite § 91.205, as a reader would find them by hand.
TEST_F(RealData, CitationsOfASectionAreKeptByTheImport)
{
    // Each place carries a citing text that may include a paragraph, e.g. '§ 91.157(b)(4)(ii)'.
    const auto citing = CitingRecords(db, "91.205");
    ASSERT_TRUE(citing);
    QStringList places;
    for (const SectionCitation &place : *citing)
        places << place.citing;
    for (const char *expected : {"§ 91.157(b)(4)(ii)", "§ 91.193", "§ 91.213(d)(2)(iii)",
                                 "§ 91.507", "Appendix A to Part 91"})
        EXPECT_TRUE(places.contains(expected))
            << expected << ": " << places.join(", ").toStdString();
}

// The records that cite a section, counted here from the text itself: every other section,
// appendix and AIM paragraph whose text holds the section's number as a number of its own.
TEST_F(RealData, CitingRecordsMatchACountMadeFromTheText)
{
    for (const char *raw : {"91.205", "91.103", "91.3", "61.57", "91.155", "91.213", "135.21",
                            "121.133", "43.13", "91.409"}) {
        const QString number = raw;
        SCOPED_TRACE(raw);
        // The number must not follow a digit or a dot nor be followed by a digit, so '91.3'
        // matches '§ 91.3(a)' but not '191.3' or '91.35'.
        const QRegularExpression mention("(?<![\\d.])" + QRegularExpression::escape(number) +
                                         "(?![\\d])");
        QSet<QString> fromText;
        Statement far(db, "SELECT [Section], Body FROM [Section] WHERE Downloaded = true AND "
                          "Body LIKE ?");
        // LIKE narrows the rows to bodies holding the digits anywhere; the regular expression
        // decides each row.
        far.bind(1, "%" + number + "%");
        while (far.next()) {
            // A section citing itself is left out; appendices are named bare and sections with a
            // '§ ' prefix, the forms CitingRecords gives.
            if (far.text(0) != number && mention.match(far.text(1)).hasMatch())
                fromText.insert(far.text(0).startsWith("Appendix") ? far.text(0)
                                                                   : "§ " + far.text(0));
        }
        Statement aim(db, "SELECT c.ChapterNumber, s.SectionNumber, t.SubSectionID, t.theText "
                          "FROM AIM_TEXT t JOIN AIM_SECTIONS s ON s.AIMSectionID = "
                          "t.AIMSectionID JOIN AIM_CONTENTS c ON c.ContentsID = s.ContentsID "
                          "WHERE t.theText LIKE ?");
        aim.bind(1, "%" + number + "%");
        while (aim.next()) {
            // AIM paragraphs are named 'AIM chapter-section-subsection', e.g. 'AIM 4-1-20'.
            if (mention.match(aim.text(3)).hasMatch())
                fromText.insert(QString("AIM %1-%2-%3")
                                    .arg(aim.integer(0))
                                    .arg(aim.integer(1))
                                    .arg(aim.integer(2)));
        }
        const auto citing = CitingRecords(db, number);
        ASSERT_TRUE(citing);
        QSet<QString> kept;
        for (const SectionCitation &place : *citing)
            kept.insert(place.citing.section(QLatin1Char('('), 0, 0));
        EXPECT_GT(kept.size(), 0);
        // Only the sizes are compared; the message lists the names found on one side only, both
        // ways.
        EXPECT_EQ(kept.size(), fromText.size())
            << "kept but not in the text: "
            << QStringList((kept - fromText).values()).join(", ").toStdString()
            << "; in the text but not kept: "
            << QStringList((fromText - kept).values()).join(", ").toStdString();
    }
}

// Every appendix, SFAR and table a part file prints is an element of that part, once, in the
// order of the file, with a body unless it is reserved.
TEST_F(RealData, AppendicesSfarsAndTablesAreElementsOfTheirParts)
{
    const PrintedElements printed = printedElements(markdownFiles(sourceFolder("FAR")));
    // Elements matching a LIKE pattern, per part; fewer distinct names than rows means a name is
    // stored twice in one part.
    const auto stored = [this](const QString &like) {
        QMap<QString, QSet<QString>> byPart;
        Statement q(db, "SELECT Part.Part, [Section].[Section] FROM [Section] INNER JOIN Part ON "
                        "Part.PID = [Section].PartID WHERE [Section].[Section] LIKE ?");
        q.bind(1, like);
        int rows = 0;
        while (q.next()) {
            byPart[q.text(0)].insert(q.text(1));
            ++rows;
        }
        EXPECT_EQ(rows, PrintedElements::total(byPart))
            << "twice in one part: " << like.toStdString();
        return byPart;
    };
    const QMap<QString, QSet<QString>> appendices = stored("Appendix%");
    const QMap<QString, QSet<QString>> sfars = stored("SFAR No. %");
    const QMap<QString, QSet<QString>> tables = stored("Table % to Part %");
    // Counts per part are compared, not names, since stored SFAR names differ from the printed
    // ones.
    const auto sizes = [](const QMap<QString, QSet<QString>> &byPart) {
        QMap<QString, qsizetype> counts;
        for (auto it = byPart.begin(); it != byPart.end(); ++it)
            counts[it.key()] = it.value().size();
        return counts;
    };
    EXPECT_EQ(sizes(appendices), sizes(printed.appendices));
    EXPECT_EQ(sizes(sfars), sizes(printed.sfars));
    EXPECT_EQ(sizes(tables), sizes(printed.tables));
    // Named as printed: "Special Federal Aviation Regulation No. 73" is stored as "SFAR No. 73";
    // an appendix printed with its part keeps its name.
    for (auto it = printed.sfars.begin(); it != printed.sfars.end(); ++it) {
        for (const QString &name : it.value()) {
            // section('No. ', 1) keeps the text after the first 'No. ', which is then prefixed
            // with the stored form.
            const QString number = "SFAR No. " + name.section("No. ", 1);
            EXPECT_TRUE(sfars.value(it.key()).contains(number))
                << number.toStdString() << " in Part " << it.key().toStdString();
        }
    }
    for (auto it = printed.appendices.begin(); it != printed.appendices.end(); ++it) {
        for (const QString &name : it.value()) {
            // Only appendix names with ' to ' and no '[' are checked by name; the others are
            // checked by count alone.
            if (name.contains(" to ") && !name.contains('[')) {
                EXPECT_TRUE(appendices.value(it.key()).contains(name))
                    << name.toStdString() << " in Part " << it.key().toStdString();
            }
        }
    }
    const int appendixCount = PrintedElements::total(printed.appendices);
    const int sfarCount = PrintedElements::total(printed.sfars);
    // Lower bounds that the real sources are expected to clear.
    EXPECT_GT(appendixCount, 150);
    EXPECT_GT(sfarCount, 30);

    // A body unless reserved. Appendix A to Part 404 is printed with nothing but links to the
    // amendment that adds it.
    Statement empty(db, "SELECT [Section] FROM [Section] WHERE ([Section] LIKE 'Appendix%' OR "
                        "[Section] LIKE 'SFAR %' OR [Section] LIKE 'Table %') AND "
                        "Description <> '[Reserved]' AND (Body IS NULL OR Body = '')");
    QStringList withoutBody;
    while (empty.next())
        withoutBody << empty.text(0);
    // Exactly one element that is not reserved has an empty or null body.
    EXPECT_EQ(withoutBody, QStringList{"Appendix A to Part 404"});
    const qint64 reserved = QueryInt(db, "SELECT count(*) FROM [Section] WHERE [Section] LIKE "
                                         "'Appendix%' AND Description = '[Reserved]'");
    // No reserved appendix has a non-empty body.
    EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM [Section] WHERE [Section] LIKE 'Appendix%' AND "
                           "Description = '[Reserved]' AND Body <> ''"),
              0);
    std::cout << appendixCount << " appendices (" << reserved << " reserved), " << sfarCount
              << " SFARs, " << PrintedElements::total(printed.tables) << " tables" << std::endl;

    // Wiki links of the sources are plain text everywhere; the "]]" left are the sources' own
    // brackets (a formula, a doubled bracket after a docket number), never the end of a link.
    EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM [Section] WHERE Body LIKE '%[[%' OR "
                           "Description LIKE '%[[%' OR [Section] LIKE '%[[%' OR Body LIKE "
                           "'%.md|%' OR Body LIKE '%.md#%' OR Description LIKE '%]]%'"),
              0);
    Statement closing(db, "SELECT Body FROM [Section] WHERE Body LIKE '%]]%'");
    // A ']]' after a '|' and text without bars or brackets is the end of a piped wiki link; none
    // may remain in a body.
    static const QRegularExpression linkEnd("\\|[^|\\[\\]]*\\]\\]");
    while (closing.next())
        EXPECT_FALSE(closing.text(0).contains(linkEnd)) << closing.text(0).left(300).toStdString();
}

TEST_F(RealData, KnownAppendicesSfarsAndTablesComeOutRight)
{
    // Appendix D to Part 43 holds its lettered items (a) to (j), after the part's sections.
    Statement d(
        db, "SELECT [Section].PID, Body, [Section].Description FROM [Section] INNER JOIN Part ON "
            "Part.PID = [Section].PartID WHERE Part.Part = '43' AND [Section] = "
            "'Appendix D to Part 43'");
    ASSERT_TRUE(d.next()) << d.error().toStdString();
    EXPECT_TRUE(d.text(2).startsWith("Scope and Detail of Items"));
    const QStringList lines = d.text(1).split("\r\n");
    EXPECT_TRUE(HasParagraphLabels(lines));
    // Each letter from a to j must start exactly one line with its label.
    for (const char letter : QByteArray("abcdefghij")) {
        const QString label = QStringLiteral("(%1) Each person performing").arg(QChar(letter));
        EXPECT_EQ(lines.filter(QRegularExpression("^" + QRegularExpression::escape(label))).size(),
                  1)
            << label.toStdString();
    }
    // Its PID is above the largest PID of the part's numbered sections (GLOB '[0-9]*'), so it
    // comes after them in PID order.
    EXPECT_GT(d.integer(0), QueryInt(db, "SELECT max(s.PID) FROM [Section] s JOIN Part p ON "
                                         "p.PID = s.PartID WHERE p.Part = '43' AND s.[Section] "
                                         "GLOB '[0-9]*'"));

    // SFAR No. 73 stands in Part 61 only, before the part's first section.
    EXPECT_EQ(QueryText(db, "SELECT group_concat(p.Part) FROM [Section] s JOIN Part p ON p.PID = "
                            "s.PartID WHERE s.[Section] = 'SFAR No. 73'"),
              "61");
    // A smaller PID than 61.1, so it comes before that section in PID order.
    EXPECT_LT(QueryInt(db, "SELECT PID FROM [Section] WHERE [Section] = 'SFAR No. 73'"),
              QueryInt(db, "SELECT PID FROM [Section] WHERE [Section] = '61.1'"));
    EXPECT_TRUE(QueryText(db, "SELECT Body FROM [Section] WHERE [Section] = 'SFAR No. 73'")
                    .contains("Robinson model R-22 or R-44"));

    // The first-aid kit list of Part 121 is its Appendix A, with its tables.
    EXPECT_TRUE(QueryText(db, "SELECT Body FROM [Section] WHERE [Section] = "
                              "'Appendix A to Part 121'")
                    .contains("<table"));

    // Part 117's tables are elements of their own; the last section keeps its own text only.
    for (const char *table : {"Table A to Part 117", "Table B to Part 117", "Table C to Part 117"})
        EXPECT_TRUE(
            QueryText(db, QString("SELECT Body FROM [Section] WHERE [Section] = '%1'").arg(table))
                .startsWith("<table"))
            << table;
    // 117.29 holds none of the tables that are stored as elements of their own.
    EXPECT_FALSE(
        QueryText(db, "SELECT Body FROM [Section] WHERE [Section] = '117.29'").contains("<table"));
    // The credential form of Part 240 is set forth in §240.1(c) and stays there.
    EXPECT_TRUE(QueryText(db, "SELECT Body FROM [Section] WHERE [Section] = '240.1'")
                    .contains("IS APPOINTED"));
    EXPECT_FALSE(QueryText(db, "SELECT Body FROM [Section] WHERE [Section] = '240.2'")
                     .contains("APPOINTED"));
}

// Appendices and SFARs are reached by their citations and found by their text.
TEST_F(RealData, AppendicesAndSfarsAreCitedAndFound)
{
    const QString appendixKey =
        "S" + EncodeKeyNumber(QueryInt(db, "SELECT PID FROM [Section] WHERE [Section] = "
                                           "'Appendix D to Part 43'"));
    // Each typed form, whatever its wording or letter case, resolves to one target with the
    // appendix's node key.
    for (const char *typed : {"Appendix D to Part 43", "Part 43 Appendix D", "43 App D",
                              "App. D to Part 43", "appendix d to part 43"}) {
        const QList<GotoTarget> targets = ResolveCitations(db, typed);
        ASSERT_EQ(targets.size(), 1) << typed;
        EXPECT_EQ(targets[0].key, appendixKey) << typed;
    }
    for (const char *typed : {"SFAR 73", "SFAR No. 73"}) {
        const QList<GotoTarget> targets = ResolveCitations(db, typed);
        ASSERT_EQ(targets.size(), 1) << typed;
        // Both forms give one target whose citation names the part it stands in.
        EXPECT_EQ(targets[0].citation, "SFAR No. 73 (Part 61)");
        EXPECT_TRUE(targets[0].title.startsWith("Robinson R-22/R-44"));
    }
    // SFARs that parts codify as sections are found by the number in their titles.
    QStringList codified;
    for (const GotoTarget &target : ResolveCitations(db, "SFAR 111"))
        codified << target.citation;
    // SFAR 111 resolves to these four sections, in this order.
    EXPECT_EQ(codified,
              (QStringList{QString::fromUtf8("§ 21.700"), QString::fromUtf8("§ 25.1801"),
                           QString::fromUtf8("§ 121.1500"), QString::fromUtf8("§ 129.201")}));
    // A reserved appendix inside a range goes to the range.
    const QList<GotoTarget> reserved = ResolveCitations(db, "Appendix J to Part 121");
    ASSERT_EQ(reserved.size(), 1);
    // The target is the range element that holds the reserved appendix.
    EXPECT_EQ(reserved[0].citation, "Appendixes I-J to Part 121");

    SearchError error;
    // A phrase of the appendix's text, parentheses included, must find it among the FAR hits.
    const std::optional<SearchResults> results =
        SearchCorpora(db,
                      "shall inspect (where applicable) the following components of the "
                      "cabin and cockpit group",
                      &error);
    ASSERT_TRUE(results) << error.description.toStdString();
    QStringList found;
    for (const FarHit &hit : results->far)
        found << hit.section;
    EXPECT_TRUE(found.contains("Appendix D to Part 43")) << found.join(", ").toStdString();
}

// An appendix is a node of its part's tree; in bookmark mode it opens the part page at its
// anchor. Every kind of page, and a search, is made without writing a file.
TEST_F(RealData, BookmarkModeOpensThePartAtAnAppendix)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Works on a copy in a temporary folder, so the listing at the end shows whether rendering
    // wrote any file.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRIX_REAL_DATABASE), dir.filePath("kestrix.dat")));
    Session session(dir.path());
    ASSERT_TRUE(session.openContentDatabase());
    NavTree tree;
    ASSERT_EQ(BuildNavigationTree(session.database(), tree), QString());

    const QString key =
        "S" + EncodeKeyNumber(QueryInt(db, "SELECT PID FROM [Section] WHERE [Section] = "
                                           "'Appendix D to Part 43'"));
    NavNode *node = tree.findNodeByKey(key);
    ASSERT_TRUE(node);
    ASSERT_TRUE(node->parent());
    // The node hangs under its part's node.
    EXPECT_TRUE(node->parent()->caption.startsWith("43 Maintenance"));
    EXPECT_TRUE(node->caption.startsWith("Appendix D to Part 43: Scope and Detail"));

    PageService pages(session.database(), tree, session.aimImagesFolder());
    ReadingOptions options;
    options.bookmarkMode = true;
    const PageOutcome outcome =
        pages.render(PageAddress{PageAddress::Kind::Node, node->key}, options);
    ASSERT_TRUE(outcome.ok()) << outcome.error.toStdString();
    // In bookmark mode the rendered address is NodeAddress(key, {}, key), and the page puts a
    // named anchor with the node's key before the heading.
    EXPECT_EQ(outcome.page.address, NodeAddress(key, {}, key));
    const QString page = QString::fromUtf8(outcome.page.html);
    EXPECT_TRUE(page.contains("<A Name='" + key +
                              "'></A><Center role=heading aria-level=2><B>Appendix D to Part "
                              "43&nbsp;&nbsp;Scope and Detail"))
        << page.left(500).toStdString();

    // The first node of every page kind, marked, and a search: all in memory.
    options.bookmarkMode = false;
    QSet<PageKind> shown;
    // Depth-first walk over every node with an explicit stack; only the first node met of each
    // page kind is rendered, with 'the' as the third address field.
    std::vector<const NavNode *> pending;
    for (const auto &root : tree.roots())
        pending.push_back(root.get());
    while (!pending.empty()) {
        const NavNode *n = pending.back();
        pending.pop_back();
        for (const auto &child : n->children())
            pending.push_back(child.get());
        const PageKind kind = ClassifyKey(n->key).kind;
        if (shown.contains(kind))
            continue;
        shown.insert(kind);
        const PageOutcome each =
            pages.render(PageAddress{PageAddress::Kind::Node, n->key, "the"}, options);
        // Only a Failed status counts as an error; other statuses pass.
        EXPECT_NE(each.status, PageOutcome::Status::Failed)
            << n->key.toStdString() << " " << each.error.toStdString();
    }
    // The walk reaches at least 16 distinct page kinds.
    EXPECT_GE(shown.size(), 16u);
    EXPECT_TRUE(
        pages.render(PageAddress{PageAddress::Kind::Results, {}, {}, "pilot", 0}, options).ok());
    session.closeContentDatabase();
    // After closing, the folder holds only the copied database: rendering and search left no file
    // behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"kestrix.dat"});
}

// What a pilot types finds what is meant: all the words in any order, ranked; citations with
// the prefixes people write open one page; no excerpt glues two words of its record.
TEST_F(RealData, SearchFindsWhatPeopleMean)
{
    QString error;
    // The ten best matches for 'VFR fuel' must include § 91.151.
    const auto best = SearchBestMatches(db, "VFR fuel", 10, &error);
    ASSERT_TRUE(best) << error.toStdString();
    QStringList citations;
    for (const BestHit &hit : *best)
        citations << hit.citation;
    EXPECT_TRUE(citations.contains(QString::fromUtf8("§ 91.151")))
        << citations.join(", ").toStdString();

    const struct
    {
        const char *typed;
        const char *citation;
    } cited[] = {
        {"FAR 91.103", "§ 91.103"},
        {"CFR 91.175", "§ 91.175"},
        {"FAR Part 135", "Part 135"},
        {"AIM ¶ 4-1-20", "AIM 4-1-20"},
        {"14 CFR Part 43 App. D", "Appendix D to Part 43"},
        {"91.175 (c)(1)", "§ 91.175(c)(1)"},
    };
    for (const auto &c : cited) {
        const QString typed = QString::fromUtf8(c.typed);
        // DirectCitation is given the parsed citation and its resolved targets and must return one
        // target with the expected citation.
        const std::optional<GotoTarget> target =
            DirectCitation(ParseCitation(typed), ResolveCitations(db, typed));
        ASSERT_TRUE(target) << c.typed;
        EXPECT_EQ(target->citation, QString::fromUtf8(c.citation)) << c.typed;
    }
    // A bare section number resolves to a target, yet gives no direct citation.
    EXPECT_FALSE(DirectCitation(ParseCitation("91.103"), ResolveCitations(db, "91.103")));

    // The AIM text stores line breaks and list items as tags between words.
    SearchError searchError;
    const std::optional<SearchResults> runway = SearchCorpora(db, "runway status", &searchError);
    ASSERT_TRUE(runway) << searchError.description.toStdString();
    ASSERT_FALSE(runway->aim.empty());
    // SearchAim turns the AIM hits into text; the words on either side of a tag must not be
    // joined, as 'providesrunway' would show.
    const QString aim = SearchAim(runway->aim, "runway status", ReadingOptions());
    EXPECT_FALSE(aim.contains("providesrunway"));
    EXPECT_FALSE(aim.contains("surfacevehicle"));
}

// The trigram indexes give exactly the records reading every record gives, for common and rare
// terms, terms with apostrophes, LIKE's own characters, digits and letters beyond ASCII
// (which the index folds more widely than LIKE).
// The best matches' excerpts on the real texts, long appendices among them, are those FTS5's
// snippet() makes.
TEST_F(RealData, BestMatchExcerptsAreThoseOfTheFullTextSnippet)
{
    QString error;
    // RegisterRanking adds excerpt_best to the connection; each row compares it with snippet() on
    // the same column, markers, ellipsis and length.
    ASSERT_TRUE(RegisterRanking(db, &error)) << error.toStdString();
    for (const char *query : {"pilot", "flight OR duty OR period OR limits",
                              "\"pilot in command\" "
                              "OR night OR fuel",
                              "transponder OR altitude", "simulator OR motion"}) {
        Statement both(db, "SELECT rowid, excerpt_best(BestMatchesIndex, 4, char(1), char(2), "
                           "'…', 24), snippet(BestMatchesIndex, 4, char(1), char(2), '…', 24) "
                           "FROM BestMatchesIndex WHERE BestMatchesIndex MATCH ? LIMIT 400");
        both.bind(1, QString::fromUtf8(query));
        int rows = 0;
        while (both.next()) {
            ++rows;
            EXPECT_EQ(both.text(1), both.text(2)) << query << " in row " << both.integer(0);
        }
        // A valid statement with no error after the loop shows the query ran to the end; each
        // query must give more than 50 rows.
        EXPECT_TRUE(both.isValid() && !both.hasError()) << both.error().toStdString();
        EXPECT_GT(rows, 50) << query;
    }
}

TEST_F(RealData, IndexedQueriesGiveTheRecordsOfTheScan)
{
    // Flattens the results into the keys of the four corpora, with '|' between them, so the
    // comparison also sees which corpus each hit belongs to.
    const auto keys = [](const SearchResults &results) {
        QStringList list;
        for (const FarHit &hit : results.far)
            list << FarHitKey(hit);
        list << "|";
        for (const AimHit &hit : results.aim)
            list << AimHitKey(hit);
        list << "|";
        for (const PcgHit &hit : results.pcg)
            list << PcgHitKey(hit);
        list << "|";
        for (const GlossaryHit &hit : results.glossaries)
            list << GlossaryHitKey(hit) + "/" + QString::number(hit.definitionId);
        return list;
    };
    // Terms include LIKE wildcards, apostrophes in two letter cases, curly quotes, digits,
    // non-ASCII letters and symbols, markup, a backslash, a term with no hits and terms of several
    // words.
    const char *terms[] = {"the",
                           "pilot",
                           "transponder",
                           "Class B airspace",
                           "qqzxqq",
                           "pilot's",
                           "PILOT'S",
                           "o'clock",
                           "50%",
                           "%",
                           "100_",
                           "_",
                           "a",
                           "of",
                           "91.103",
                           "1200",
                           "121.",
                           "°F",
                           "50 °f",
                           "‘A’-weighted",
                           "‘a’-WEIGHTED",
                           "±",
                           "É",
                           "—",
                           "Regulation No. 77—",
                           "<br>",
                           "&nbsp;",
                           "\\",
                           "pilot in command",
                           "fuel VFR night",
                           "91.103 pilot"};
    ASSERT_TRUE(HasStoredCorpusIndexes(db)); // made by the import
    for (const char *raw : terms) {
        const QString term = QString::fromUtf8(raw);
        SCOPED_TRACE(raw);
        SearchError error;
        // The three lookups must give the same keys in the same order, and Kept the same texts as
        // Scan.
        const auto indexed = SearchCorpora(db, term, &error, CorpusLookup::Indexed);
        ASSERT_TRUE(indexed) << error.description.toStdString();
        const auto scanned = SearchCorpora(db, term, &error, CorpusLookup::Scan);
        ASSERT_TRUE(scanned) << error.description.toStdString();
        const auto kept = SearchCorpora(db, term, &error, CorpusLookup::Kept);
        ASSERT_TRUE(kept) << error.description.toStdString();
        const QStringList indexedKeys = keys(*indexed);
        EXPECT_EQ(indexedKeys.size(), keys(*scanned).size());
        EXPECT_EQ(indexedKeys, keys(*scanned));
        EXPECT_EQ(keys(*kept), keys(*scanned));
        // The kept texts are the stored ones, byte for byte.
        const auto texts = [](const SearchResults &results) {
            QStringList list;
            for (const FarHit &hit : results.far)
                list << hit.body;
            for (const AimHit &hit : results.aim)
                list << hit.text;
            for (const PcgHit &hit : results.pcg)
                list << hit.definition;
            for (const GlossaryHit &hit : results.glossaries)
                list << hit.definition;
            return list;
        };
        EXPECT_TRUE(texts(*kept) == texts(*scanned));
        // Subtracting 3 removes the three separators from the hit count.
        std::cout << '"' << raw << "\": " << indexedKeys.size() - 3 << " hits"
                  << (IndexAnswers(term) ? ", indexed" : ", scanned") << std::endl;
    }
}

TEST_F(RealData, SectionCitationsInServedPagesAreLinks)
{
    NavTree tree;
    ASSERT_EQ(BuildNavigationTree(db, tree), QString());
    // Pages are rendered straight from the read-only database, with an empty picture folder.
    PageService pages(db, tree, QString());
    QSet<QString> existing;
    // Numbers of every downloaded section, to tell citations of existing sections from others.
    Statement all(db, "SELECT [Section] FROM [Section] WHERE Downloaded = true");
    while (all.next())
        existing.insert(all.text(0));

    // Every 7th section of the parts a pilot and a mechanic read most.
    Statement sample(db, "SELECT [Section].PID FROM [Section] INNER JOIN Part ON Part.PID = "
                         "[Section].PartID WHERE Part.Part IN ('1', '43', '61', '91', '121', "
                         "'135') AND [Section].Downloaded = true ORDER BY [Section].PID");
    QStringList keys;
    for (int i = 0; sample.next(); ++i) {
        // Every seventh row of the PID-ordered sample, starting with the first.
        if (i % 7 == 0)
            keys << "S" + EncodeKeyNumber(sample.integer(0));
    }
    ASSERT_GT(keys.size(), 100);

    // "§ 91.103" as the text shows it, linked or not: the link wraps the sign and the number.
    static const QRegularExpression mention(
        R"((<a href="~S[A-Z]+(?:#[^"]*)?">)?§§?\s*(\d{1,3}[A-Z]?\.\d++[a-z]?))");
    int mentions = 0;
    int linked = 0;
    QStringList unlinked;
    for (const QString &key : keys) {
        PageAddress address;
        address.kind = PageAddress::Kind::Node;
        address.key = key;
        const PageOutcome outcome = pages.render(address, ReadingOptions());
        ASSERT_TRUE(outcome.ok()) << key.toStdString() << outcome.error.toStdString();
        const QString page = QString::fromUtf8(outcome.page.html);
        auto it = mention.globalMatch(page);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // Only numbers of existing downloaded sections count as mentions.
            if (!existing.contains(m.captured(2)))
                continue;
            ++mentions;
            if (m.hasCaptured(1))
                ++linked;
            else if (unlinked.size() < 10)
                unlinked << page.mid(m.capturedStart() - 40, 100);
        }
    }
    RecordProperty("sections", static_cast<int>(keys.size()));
    RecordProperty("mentions", mentions);
    RecordProperty("linked", linked);
    ASSERT_GT(mentions, 200);
    // At least 95 percent must be linked, compared in integers: e.g. 190 of 200 passes, since
    // 19000 equals 19000.
    EXPECT_GE(linked * 100, mentions * 95)
        << linked << " of " << mentions << "; e.g. " << unlinked.join(" | ").toStdString();
}
