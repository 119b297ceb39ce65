#include "far_import.h"

#include "import_support.h"
#include "store/database.h"
#include "tagged_structure.h"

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
    {.name = u"BODY", .textGroup = 0},
};
constexpr DocumentRules kFarDocument{.top = u"CHAPTER", .elements = kFarElements};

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
    for (const char *table : {"[SECTION]", "[VOLUME]", "[CHAPTER]", "[PART]"}) {
        if (!m_db.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))))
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
        m_addSection.bind(1, partKey);
        m_addSection.bind(2, sectionNumber->toString());
        m_addSection.bind(3, sectionTitle->toString());
        m_addSection.bind(4, body->toString());
        if (!m_addSection.exec())
            return StatementError(m_addSection, 200);
    }
    if (sections.malformed())
        return MissingTagError(QStringLiteral("/SECTION"), where, 170);
    return std::nullopt;
}

} // namespace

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
