#include "far_import.h"

#include "import_support.h"
#include "store/database.h"
#include "tagged_structure.h"

#include <algorithm>
#include <optional>

namespace kestrix {

namespace {

// The FAR document: chapters of parts of sections. A chapter is identified by its volume and
// number, a part by its number and title (the source prints parts 374 and 374a both as 374,
// with the same sections), a section by its number within its part.
constexpr ChildRule kChapterChildren[] = {{.name = u"VOLUME", .required = true},
                                          {.name = u"NUMBER", .required = true},
                                          {.name = u"TITLE", .required = true},
                                          {.name = u"PARTS", .group = 1, .required = true}};
constexpr ChildRule kPartsChildren[] = {{.name = u"PART", .repeated = true}};
constexpr ChildRule kPartChildren[] = {{.name = u"NUMBER", .required = true},
                                       {.name = u"TITLE", .required = true},
                                       {.name = u"SECTION", .group = 1, .repeated = true}};
constexpr ChildRule kSectionChildren[] = {{.name = u"NUMBER", .required = true},
                                          {.name = u"TITLE", .required = true},
                                          {.name = u"BODY", .group = 1, .required = true}};
// A section's amendment citation and dates end its body, after its text. Importers that do not
// know them keep them as lines of the text.
constexpr ChildRule kBodyChildren[] = {{.name = u"AMENDMENT", .group = 1},
                                       {.name = u"AMENDEDON", .group = 1}};
constexpr QStringView kChapterKey[] = {u"VOLUME", u"NUMBER"};
constexpr QStringView kPartKey[] = {u"NUMBER", u"TITLE"};
constexpr QStringView kSectionKey[] = {u"NUMBER"};
constexpr ElementRule kFarElements[] = {
    {.name = u"CHAPTER", .children = kChapterChildren, .keyChildren = kChapterKey},
    {.name = u"PARTS", .children = kPartsChildren},
    {.name = u"PART", .children = kPartChildren, .keyChildren = kPartKey},
    {.name = u"SECTION",
     .children = kSectionChildren,
     .keyChildren = kSectionKey,
     .keyPerParent = true},
    {.name = u"VOLUME", .textGroup = 0},
    {.name = u"NUMBER", .textGroup = 0},
    {.name = u"TITLE", .textGroup = 0},
    {.name = u"BODY", .children = kBodyChildren, .textGroup = 0},
    {.name = u"AMENDMENT", .textGroup = 0},
    {.name = u"AMENDEDON", .textGroup = 0},
};
constexpr DocumentRules kFarDocument{.top = u"CHAPTER", .elements = kFarElements};

// A section's body as the document gives it: the text, and the amendment citation and dates
// that may end it.
struct SectionBody
{
    QString text;
    QString citation;
    QString amendedOn;
};

SectionBody splitBody(QStringView body)
{
    qsizetype end = body.size();
    for (const QStringView tag : {QStringView(u"<AMENDMENT>"), QStringView(u"<AMENDEDON>")}) {
        if (const qsizetype at = body.indexOf(tag); at >= 0)
            end = std::min(end, at);
    }
    if (end == body.size())
        return {body.toString(), {}, {}};
    QStringView text = body.left(end);
    while (!text.isEmpty() && (text.back() == QLatin1Char('\r') ||
                               text.back() == QLatin1Char('\n') || text.back() == QLatin1Char(' ')))
        text.chop(1);
    const auto value = [body](QStringView tag) {
        const auto v = TagValue(body, tag);
        return v ? v->toString() : QString();
    };
    return {text.toString(), value(u"AMENDMENT"), value(u"AMENDEDON")};
}

class FarImporter
{
public:
    explicit FarImporter(Database &db)
        : m_db(db), m_addVolume(db, QStringLiteral("INSERT INTO Volume (VolumeNumber) VALUES (?)")),
          m_extendVolume(db, QStringLiteral("UPDATE Volume SET VolumeNumber = VolumeNumber || "
                                            "',' || ? WHERE PID = ?")),
          m_findChapter(db, QStringLiteral("SELECT PID FROM [Chapter] WHERE ChapterName = ? "
                                           "ORDER BY PID LIMIT 1")),
          m_addChapter(db, QStringLiteral("INSERT INTO [Chapter] (VolumeID, ChapterName, "
                                          "ChapterDescription) VALUES (?, ?, ?)")),
          m_addPart(db, QStringLiteral("INSERT INTO [Part] (ChapterID, Part, Description, "
                                       "Downloaded, PartURL) VALUES (?, ?, ?, 1, 'none')")),
          m_addSection(db, QStringLiteral("INSERT INTO [Section] (PartID, [Section], Description, "
                                          "Downloaded, SectionURL, Body) "
                                          "VALUES (?, ?, ?, 1, 'none', ?)"))
    {
    }

    std::optional<ImportError> run(const QString &document);

private:
    std::optional<ImportError> prepared() const;
    std::optional<ImportError> importChapter(QStringView block, int index);
    std::optional<ImportError> importPart(QStringView block, qint64 chapterKey,
                                          const QString &where);

    Database &m_db;
    Statement m_addVolume;
    Statement m_extendVolume;
    Statement m_findChapter;
    Statement m_addChapter;
    Statement m_addPart;
    Statement m_addSection;
    // Prepared when the content has a table of amendments.
    std::optional<Statement> m_addAmendment;

    qint64 m_currentVolume = 0;
    QString m_previousChapterName;
    QString m_previousVolumeText;
};

std::optional<ImportError> FarImporter::prepared() const
{
    for (const Statement *s : {&m_addVolume, &m_extendVolume, &m_findChapter, &m_addChapter,
                               &m_addPart, &m_addSection}) {
        if (!s->isValid())
            return StatementError(*s, 20);
    }
    return std::nullopt;
}

std::optional<ImportError> FarImporter::run(const QString &document)
{
    if (auto error = CheckTaggedDocument(document, kFarDocument, 15))
        return error;
    if (auto error = prepared())
        return error;
    // The table of amendments is made when a document first has them, so that content from
    // documents without them stays as it was.
    if ((document.contains(u"<AMENDMENT>") || document.contains(u"<AMENDEDON>")) &&
        !m_db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (SectionID INTEGER PRIMARY KEY, "
                                  "Citation TEXT, AmendedOn TEXT)")
                       .arg(SectionAmendmentTable())))
        return DatabaseError(m_db, 20);
    QStringList tables{QStringLiteral("[SECTION]"), QStringLiteral("[VOLUME]"),
                       QStringLiteral("[CHAPTER]"), QStringLiteral("[PART]")};
    if (m_db.tableExists(SectionAmendmentTable())) {
        tables << SectionAmendmentTable();
        m_addAmendment.emplace(m_db, QStringLiteral("INSERT INTO %1 (SectionID, Citation, "
                                                    "AmendedOn) VALUES (?, ?, ?)")
                                         .arg(SectionAmendmentTable()));
        if (!m_addAmendment->isValid())
            return StatementError(*m_addAmendment, 20);
    }
    for (const QString &table : tables) {
        if (!m_db.exec(QStringLiteral("DELETE FROM %1").arg(table)))
            return DatabaseError(m_db, 20);
    }
    ElementIterator chapters(document, QStringLiteral("CHAPTER"));
    while (chapters.next()) {
        if (auto error = importChapter(chapters.block(), chapters.count()))
            return error;
    }
    if (chapters.malformed())
        return MissingTagError(QStringLiteral("/CHAPTER"),
                               QStringLiteral("CHAPTER block %1").arg(chapters.count() + 1), 40);
    return std::nullopt;
}

std::optional<ImportError> FarImporter::importChapter(QStringView block, int index)
{
    const QString where = QStringLiteral("CHAPTER block %1").arg(index);
    const auto title = TagValue(block, u"TITLE");
    if (!title)
        return MissingTagError(QStringLiteral("TITLE"), where, 50);
    const auto number = TagValue(block, u"NUMBER");
    if (!number)
        return MissingTagError(QStringLiteral("NUMBER"), where, 60);
    const auto volume = TagValue(block, u"VOLUME");
    if (!volume)
        return MissingTagError(QStringLiteral("VOLUME"), where, 70);
    const QString numberText = number->toString();
    const QString volumeText = volume->toString();

    // A block with the chapter number of the block before continues that chapter in a
    // further volume: the volume row gets the new designation appended.
    if (numberText != m_previousChapterName || m_currentVolume == 0) {
        if (volumeText != m_previousVolumeText) {
            m_addVolume.bind(1, volumeText);
            if (!m_addVolume.exec())
                return StatementError(m_addVolume, 80);
            m_currentVolume = m_db.lastInsertId();
        }
    } else {
        m_extendVolume.bind(1, volumeText);
        m_extendVolume.bind(2, m_currentVolume);
        if (!m_extendVolume.exec())
            return StatementError(m_extendVolume, 90);
    }

    qint64 chapterKey = 0;
    m_findChapter.bind(1, numberText);
    if (m_findChapter.next()) {
        chapterKey = m_findChapter.integer(0);
    } else if (m_findChapter.hasError()) {
        return StatementError(m_findChapter, 100);
    } else {
        m_addChapter.bind(1, m_currentVolume);
        m_addChapter.bind(2, numberText);
        m_addChapter.bind(3, title->toString());
        if (!m_addChapter.exec())
            return StatementError(m_addChapter, 110);
        chapterKey = m_db.lastInsertId();
        m_previousChapterName = numberText;
        m_previousVolumeText = volumeText;
    }
    m_findChapter.reset();

    const auto parts = TagValue(block, u"PARTS");
    if (!parts)
        return MissingTagError(QStringLiteral("PARTS"), where, 120);
    ElementIterator partIt(*parts, QStringLiteral("PART"));
    while (partIt.next()) {
        const QString partWhere =
            QStringLiteral("PART block %1 of %2").arg(partIt.count()).arg(where);
        if (auto error = importPart(partIt.block(), chapterKey, partWhere))
            return error;
    }
    if (partIt.malformed())
        return MissingTagError(QStringLiteral("/PART"), where, 130);
    return std::nullopt;
}

std::optional<ImportError> FarImporter::importPart(QStringView block, qint64 chapterKey,
                                                   const QString &where)
{
    const auto title = TagValue(block, u"TITLE");
    if (!title)
        return MissingTagError(QStringLiteral("TITLE"), where, 140);
    const auto number = TagValue(block, u"NUMBER");
    if (!number)
        return MissingTagError(QStringLiteral("NUMBER"), where, 150);
    m_addPart.bind(1, chapterKey);
    m_addPart.bind(2, number->toString());
    m_addPart.bind(3, title->toString());
    if (!m_addPart.exec())
        return StatementError(m_addPart, 160);
    const qint64 partKey = m_db.lastInsertId();

    ElementIterator sections(block, QStringLiteral("SECTION"));
    while (sections.next()) {
        const QStringView section = sections.block();
        const QString sectionWhere =
            QStringLiteral("SECTION block %1 of %2").arg(sections.count()).arg(where);
        const auto sectionTitle = TagValue(section, u"TITLE");
        if (!sectionTitle)
            return MissingTagError(QStringLiteral("TITLE"), sectionWhere, 170);
        const auto sectionNumber = TagValue(section, u"NUMBER");
        if (!sectionNumber)
            return MissingTagError(QStringLiteral("NUMBER"), sectionWhere, 180);
        const auto body = TagValue(section, u"BODY");
        if (!body)
            return MissingTagError(QStringLiteral("BODY"), sectionWhere, 190);
        const SectionBody parts = splitBody(*body);
        m_addSection.bind(1, partKey);
        m_addSection.bind(2, sectionNumber->toString());
        m_addSection.bind(3, sectionTitle->toString());
        m_addSection.bind(4, parts.text);
        if (!m_addSection.exec())
            return StatementError(m_addSection, 200);
        if (m_addAmendment && (!parts.citation.isEmpty() || !parts.amendedOn.isEmpty())) {
            m_addAmendment->bind(1, m_db.lastInsertId());
            m_addAmendment->bind(2, parts.citation);
            m_addAmendment->bind(3, parts.amendedOn);
            if (!m_addAmendment->exec())
                return StatementError(*m_addAmendment, 200);
        }
    }
    if (sections.malformed())
        return MissingTagError(QStringLiteral("/SECTION"), where, 170);
    return std::nullopt;
}

} // namespace

QString SectionAmendmentTable()
{
    return QStringLiteral("SectionAmendment");
}

std::optional<SectionAmendment> ReadSectionAmendment(Database &db, qint64 sectionPid)
{
    if (!db.tableExists(SectionAmendmentTable()))
        return std::nullopt;
    Statement q(db, QStringLiteral("SELECT Citation, AmendedOn FROM %1 WHERE SectionID = ?")
                        .arg(SectionAmendmentTable()));
    q.bind(1, sectionPid);
    if (!q.next())
        return std::nullopt;
    SectionAmendment amendment;
    amendment.citation = q.text(0);
    amendment.amendedOn = q.text(1).split(QStringLiteral(", "), Qt::SkipEmptyParts);
    return amendment;
}

bool ImportFAR(const QString &document, Database &db, Notices &notices)
{
    if (document.isEmpty())
        return true;
    return RunImport(
        db, notices,
        [&] {
            FarImporter importer(db);
            return importer.run(document);
        },
        {QStringLiteral("ImportFAR"), QStringLiteral("KESTRIX"), NoticeIcon::Warning, 210});
}

} // namespace kestrix
