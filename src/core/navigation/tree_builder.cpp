#include "tree_builder.h"

#include "nav_tree.h"
#include "store/content_database.h"
#include "store/database.h"
#include "util/text_utils.h"
#include "util/error_message.h"

namespace kestrix {

namespace {

// A failure that ends the building.
struct BuildError
{
    int number;
    QString description;
};

class TreeBuilder
{
public:
    TreeBuilder(Database &db, NavTree &tree, const std::function<void(int)> &setPercent,
                const TreeBuildLog &log)
        : m_log(log), m_db(db), m_tree(tree), m_setPercent(setPercent)
    {
    }

    bool build();
    const BuildError &error() const { return m_error; }

private:
    void percent(int value)
    {
        if (m_setPercent)
            m_setPercent(value);
    }
    NavNode *add(NavNode *parent, const QString &key, const QString &caption,
                 const QString &tag = QString());
    bool fail(const Statement &statement);
    void logFailure(const QString &prefix, const QString &description);

    void loadParts(NavNode *chapter, qint64 chapterId);
    void loadSections(NavNode *part, qint64 partId);
    void loadAimChapters(NavNode *root);
    void loadAimSections(NavNode *chapter, qint64 contentsId, qint64 chapterNumber);
    void loadAimSubsections(NavNode *section, qint64 chapterNumber, qint64 sectionNumber,
                            qint64 sectionId);
    void loadPcg(NavNode *root);
    bool loadGlossaries(NavNode *root);

    const TreeBuildLog &m_log;
    Database &m_db;
    NavTree &m_tree;
    const std::function<void(int)> &m_setPercent;
    int m_progress = 20;
    BuildError m_error{0, {}};
    std::unique_ptr<Statement> m_parts;
    std::unique_ptr<Statement> m_sections;
    std::unique_ptr<Statement> m_aimSections;
    std::unique_ptr<Statement> m_aimSubsections;
};

NavNode *TreeBuilder::add(NavNode *parent, const QString &key, const QString &caption,
                          const QString &tag)
{
    NavNode *node = m_tree.addNode(parent, key, caption, tag);
    if (!node)
        m_error = {35, QStringLiteral("Key is not unique in collection: %1").arg(key)};
    return node;
}

bool TreeBuilder::fail(const Statement &statement)
{
    m_error = {statement.errorCode(), statement.error()};
    return false;
}

void TreeBuilder::logFailure(const QString &prefix, const QString &description)
{
    if (m_log)
        m_log(prefix + description);
}

bool TreeBuilder::build()
{
    NavNode *welcome =
        add(nullptr, QStringLiteral("GOHOME"), QStringLiteral("Welcome / Help / About"));
    if (!welcome || !add(welcome, QLatin1String(kUpdateChangesKey), UpdateChangesCaption()))
        return false;
    NavNode *farRoot = add(nullptr, QStringLiteral("FARTOP"),
                           QStringLiteral("Federal Aviation Regulations (FAR)"));
    if (!farRoot)
        return false;

    m_parts = std::make_unique<Statement>(
        m_db, QStringLiteral("SELECT PID, Part, Description FROM Part WHERE ChapterID = ? "
                             "ORDER BY PID"));
    m_sections = std::make_unique<Statement>(
        m_db, QStringLiteral("SELECT PID, [Section], Description FROM [Section] WHERE "
                             "Downloaded = true AND PartID = ? ORDER BY PID"));
    m_aimSections = std::make_unique<Statement>(
        m_db, QStringLiteral("SELECT AIMSectionID, SectionNumber, Description FROM "
                             "[AIM_SECTIONS] WHERE ContentsID = ? ORDER BY SectionNumber"));
    m_aimSubsections = std::make_unique<Statement>(
        m_db, QStringLiteral("SELECT AIMDataID, SubSectionID, Description FROM [AIM_TEXT] "
                             "WHERE AIMSectionID = ? ORDER BY SubSectionID"));
    {
        Statement chapters(m_db, QStringLiteral("SELECT PID, ChapterName, ChapterDescription "
                                                "FROM Chapter ORDER BY PID"));
        if (!chapters.isValid())
            return fail(chapters);
        while (chapters.next()) {
            const QString name = chapters.text(1);
            const QString description = chapters.text(2);
            NavNode *chapter =
                add(farRoot, QLatin1Char('C') + EncodeKeyNumber(chapters.integer(0)),
                    CleanText(name + QLatin1Char(' ') + TruncateText(description, 50), false),
                    CleanText(name + QLatin1Char(' ') + description, false));
            if (!chapter)
                return false;
            loadParts(chapter, chapters.integer(0));
            percent(++m_progress);
        }
        if (chapters.hasError())
            return fail(chapters);
    }

    NavNode *aimRoot = add(nullptr, QStringLiteral("AIMTOP"),
                           QStringLiteral("Aeronautical Information Manual (AIM)"));
    if (!aimRoot)
        return false;
    loadAimChapters(aimRoot);
    percent(85);

    NavNode *pcgRoot =
        add(nullptr, QStringLiteral("PCGTOP"), QStringLiteral("Pilot / Controller Glossary (PCG)"));
    if (!pcgRoot)
        return false;
    loadPcg(pcgRoot);
    percent(90);

    NavNode *glossaryRoot =
        add(nullptr, QStringLiteral("DEFTOP"), QStringLiteral("Aviation Glossaries"));
    if (!glossaryRoot || !loadGlossaries(glossaryRoot))
        return false;
    percent(95);
    return true;
}

void TreeBuilder::loadParts(NavNode *chapter, qint64 chapterId)
{
    Statement &parts = *m_parts;
    if (!parts.isValid()) {
        logFailure(QStringLiteral("Error loadPart: "), parts.error());
        return;
    }
    parts.reset();
    parts.bind(1, chapterId);
    int k = 0;
    while (parts.next()) {
        k = (k + 1) % 4;
        if (k == 0)
            percent(++m_progress);
        const QString number = parts.text(1);
        const QString description = parts.text(2);
        NavNode *part = m_tree.addNode(
            chapter, QLatin1Char('P') + EncodeKeyNumber(parts.integer(0)),
            CleanText(number + QLatin1Char(' ') + TruncateText(description, 80), false),
            CleanText(number + QLatin1Char(' ') + description, false));
        if (!part) {
            logFailure(QStringLiteral("Error loadPart: "),
                       QStringLiteral("duplicate part key for part %1").arg(number));
            continue;
        }
        loadSections(part, parts.integer(0));
    }
    if (parts.hasError())
        logFailure(QStringLiteral("Error loadPart: "), parts.error());
}

void TreeBuilder::loadSections(NavNode *part, qint64 partId)
{
    Statement &sections = *m_sections;
    if (!sections.isValid()) {
        logFailure(QStringLiteral("Error loadSection: "), sections.error());
        return;
    }
    sections.reset();
    sections.bind(1, partId);
    while (sections.next()) {
        const QString number = sections.text(1);
        const QString description = sections.text(2);
        m_tree.addNode(
            part, QLatin1Char('S') + EncodeKeyNumber(sections.integer(0)),
            CleanText(number + QStringLiteral(": ") + TruncateText(description, 70), false),
            CleanText(number + QStringLiteral(": ") + description, false));
    }
    if (sections.hasError())
        logFailure(QStringLiteral("Error loadSection: "), sections.error());
}

void TreeBuilder::loadAimChapters(NavNode *root)
{
    Statement chapters(m_db, QStringLiteral("SELECT ContentsID, ChapterNumber, Title, Description "
                                            "FROM AIM_CONTENTS ORDER BY ChapterNumber"));
    if (!chapters.isValid()) {
        logFailure(QStringLiteral("Error loadAIMContent: "), chapters.error());
        return;
    }
    while (chapters.next()) {
        percent(++m_progress);
        const QString title = chapters.text(2);
        const QString description = chapters.text(3);
        NavNode *chapter = m_tree.addNode(
            root, QStringLiteral("AIMCON") + EncodeKeyNumber(chapters.integer(0)),
            CleanText(title + QLatin1Char(' ') + TruncateText(description, 40), false),
            CleanText(title + QLatin1Char(' ') + description, false));
        if (chapter)
            loadAimSections(chapter, chapters.integer(0), chapters.integer(1));
    }
    if (chapters.hasError())
        logFailure(QStringLiteral("Error loadAIMContent: "), chapters.error());
}

void TreeBuilder::loadAimSections(NavNode *chapter, qint64 contentsId, qint64 chapterNumber)
{
    Statement &sections = *m_aimSections;
    if (!sections.isValid()) {
        logFailure(QStringLiteral("Error loadSection: "), sections.error());
        return;
    }
    sections.reset();
    sections.bind(1, contentsId);
    while (sections.next()) {
        const qint64 sectionId = sections.integer(0);
        const qint64 number = sections.integer(1);
        const QString description = sections.text(2);
        const QString prefix =
            chapterNumber < 1 ? QString() : QStringLiteral("%1-%2 ").arg(chapterNumber).arg(number);
        NavNode *section = m_tree.addNode(
            chapter, QStringLiteral("AIMSEC") + EncodeKeyNumber(sectionId),
            CleanText(prefix + TruncateText(description, 70), false), prefix + description);
        if (section)
            loadAimSubsections(section, chapterNumber, number, sectionId);
    }
    if (sections.hasError())
        logFailure(QStringLiteral("Error loadSection: "), sections.error());
}

void TreeBuilder::loadAimSubsections(NavNode *section, qint64 chapterNumber, qint64 sectionNumber,
                                     qint64 sectionId)
{
    Statement &paragraphs = *m_aimSubsections;
    if (!paragraphs.isValid()) {
        logFailure(QStringLiteral("Error loadAIMSUBSection: "), paragraphs.error());
        return;
    }
    paragraphs.reset();
    paragraphs.bind(1, sectionId);
    while (paragraphs.next()) {
        const QString description = paragraphs.text(2);
        const QString prefix = chapterNumber < 1 ? QString()
                                                 : QStringLiteral("%1-%2-%3 ")
                                                       .arg(chapterNumber)
                                                       .arg(sectionNumber)
                                                       .arg(paragraphs.integer(1));
        m_tree.addNode(section, QStringLiteral("AIMSSC") + QString::number(paragraphs.integer(0)),
                       CleanText(prefix + TruncateText(description, 70), false),
                       prefix + description);
    }
    if (paragraphs.hasError())
        logFailure(QStringLiteral("Error loadAIMSUBSection: "), paragraphs.error());
}

void TreeBuilder::loadPcg(NavNode *root)
{
    Statement terms(m_db, QStringLiteral("SELECT PCGTermIDm, Letter, Term FROM PCG "
                                         "ORDER BY Letter, Term"));
    if (!terms.isValid()) {
        logFailure(QStringLiteral("Error Loading PCG Letters: "), terms.error());
        return;
    }
    QString lastLetter;
    bool first = true;
    NavNode *letterNode = nullptr;
    while (terms.next()) {
        const QString letter = terms.text(1);
        if (first || letter != lastLetter) {
            first = false;
            lastLetter = letter;
            const QString key = QStringLiteral("PCGLET") + letter;
            // Letters that differ only in case sort together; a letter met again reuses its node.
            letterNode = m_tree.findNodeByKey(key);
            if (!letterNode)
                letterNode = m_tree.addNode(root, key, letter);
        }
        m_tree.addNode(letterNode, QStringLiteral("PCGITE") + QString::number(terms.integer(0)),
                       CleanText(terms.text(2), false));
    }
    if (terms.hasError())
        logFailure(QStringLiteral("Error Loading PCG Letters: "), terms.error());
}

bool TreeBuilder::loadGlossaries(NavNode *root)
{
    Statement rows(m_db, GlossaryTermsQuery());
    if (!rows.isValid())
        return fail(rows);
    QString lastGroup;
    qint64 lastSource = 0;
    NavNode *sourceNode = nullptr;
    NavNode *groupNode = nullptr;
    while (rows.next()) {
        const qint64 termId = rows.integer(0);
        const QString term = rows.text(1);
        const qint64 sourceId = rows.integer(2);
        const QString source = rows.text(3);
        const QString group = GlossaryLetterGroup(term);
        if (group != lastGroup || sourceId != lastSource) {
            if (sourceId != lastSource) {
                sourceNode = add(root, QStringLiteral("DEFSOURCE") + QString::number(sourceId),
                                 GlossarySourceLabel(source), source);
                if (!sourceNode)
                    return false;
            }
            // A group met again under the same source (the store's ordering can place a term
            // between lettered groups) reuses its node instead of ending the building.
            const QString groupKey = QStringLiteral("DEFLET%1-%2").arg(sourceId).arg(group);
            groupNode = m_tree.findNodeByKey(groupKey);
            if (!groupNode && !(groupNode = add(sourceNode, groupKey, group)))
                return false;
        }
        m_tree.addNode(groupNode, QStringLiteral("DEFITE%1-%2").arg(sourceId).arg(termId),
                       CleanText(term, false));
        lastGroup = group;
        lastSource = sourceId;
    }
    if (rows.hasError())
        return fail(rows);
    return true;
}

} // namespace

QString GlossaryLetterGroup(const QString &term)
{
    const QChar first = term.isEmpty() ? QChar() : term.at(0).toUpper();
    if (first >= QLatin1Char('A') && first <= QLatin1Char('Z'))
        return QString(first);
    return QStringLiteral("Other");
}

QString GlossarySourceLabel(const QString &source)
{
    const qsizetype paren = source.lastIndexOf(QLatin1Char('('));
    return paren < 0 ? source : source.left(paren);
}

QString GlossaryTermsQuery()
{
    return QStringLiteral(
        "SELECT ID, Term, SourceID, Source FROM (SELECT DISTINCT tblTerms.ID, tblTerms.Term, "
        "SourceID, Source FROM (tblDefSources INNER JOIN tblDefinitions ON "
        "tblDefSources.ID = tblDefinitions.SourceID) INNER JOIN (tblTerms INNER JOIN "
        "tblTermsDefinitions ON tblTerms.ID = tblTermsDefinitions.TermID) ON "
        "tblDefinitions.ID = tblTermsDefinitions.DefinitionID) AS q ORDER BY Source, "
        "iif([LEFT](Term, 1) COLLATE NOCASE BETWEEN 'A' AND 'Z', [LEFT](Term, 1), 'ZZZ') "
        "COLLATE NOCASE, Term");
}

QString UpdateChangesCaption()
{
    return QStringLiteral("What changed in the last update");
}

QString BuildNavigationTree(Database &db, NavTree &tree,
                            const std::function<void(int)> &setPercent, const TreeBuildLog &log)
{
    TreeBuilder builder(db, tree, setPercent, log);
    if (builder.build())
        return {};
    const BuildError &error = builder.error();
    return FormatErrorMessage(error.number, error.description, 0, QStringLiteral("Sub"),
                              QStringLiteral("loadChapter"), QStringLiteral("Form"),
                              QStringLiteral("frmParse"));
}

} // namespace kestrix
