/*
 * Loads the AIM document, a tagged text of chapters, sections and paragraphs, into AIM_CONTENTS,
 * AIM_SECTIONS and AIM_TEXT, and writes the figures of a downloaded IMAGES table to a folder.
 * ImportAIM hands an AimImporter to RunImport. run() checks the document against kAimDocument and
 * the prepared inserts, empties the three tables, then walks the chapters and passes each section
 * to importSection. The id of each chapter and section row, read with lastInsertId() right after
 * its insert, becomes the parent key of the rows below it. Every error carries a step number that
 * tells where it arose.
 */
#include "aim_import.h"

#include "import_support.h"
#include "store/database.h"
#include "tagged_structure.h"
#include "util/file_utils.h"

#include <QDir>
#include <QFile>

#include <optional>

namespace kestrix {

namespace {

// The paragraph number that opens a paragraph title ("4-1-1" of "4-1-1. Air Route Traffic
// Control Centers"); empty when the title has none.
QString paragraphNumber(QStringView title)
{
    // Example: "4-1-1. Air Route Traffic Control Centers" gives "4-1-1". A title that starts with
    // a dot gives an empty text, and so does one with anything but digits and dashes before its
    // first dot, such as "Note 1. x".
    const qsizetype dot = title.indexOf(QLatin1Char('.'));
    if (dot <= 0)
        return QString();
    const QStringView number = title.left(dot);
    for (const QChar c : number) {
        if (!c.isDigit() && c != QLatin1Char('-'))
            return QString();
    }
    return number.toString();
}

// The AIM document: chapters of sections of paragraphs. Chapter names, section names within
// their chapter and paragraph numbers identify their element.
constexpr ChildRule kChapterChildren[] = {{.name = u"NAME", .required = true},
                                          {.name = u"SECTIONS", .group = 1, .required = true}};
constexpr ChildRule kSectionsChildren[] = {{.name = u"SECTION", .repeated = true}};
constexpr ChildRule kSectionChildren[] = {{.name = u"NAME", .required = true},
                                          {.name = u"SUBSECTION", .group = 1, .repeated = true}};
constexpr ChildRule kParagraphChildren[] = {{.name = u"TITLE", .required = true}};
constexpr QStringView kNameKey[] = {u"NAME"};
constexpr QStringView kTitleKey[] = {u"TITLE"};
constexpr ElementRule kAimElements[] = {
    {.name = u"CHAPTER", .children = kChapterChildren, .keyChildren = kNameKey},
    {.name = u"SECTIONS", .children = kSectionsChildren},
    {.name = u"SECTION",
     .children = kSectionChildren,
     .keyChildren = kNameKey,
     .keyPerParent = true},
    // The paragraph's HTML text follows its title.
    {.name = u"SUBSECTION",
     .children = kParagraphChildren,
     .textGroup = 1,
     .keyChildren = kTitleKey,
     .keyOf = paragraphNumber},
    {.name = u"NAME", .textGroup = 0},
    {.name = u"TITLE", .textGroup = 0},
};
constexpr DocumentRules kAimDocument{.top = u"CHAPTER", .elements = kAimElements};

class AimImporter
{
public:
    explicit AimImporter(Database &db)
        : m_db(db), m_addChapter(db, QStringLiteral("INSERT INTO AIM_CONTENTS (Title, Description, "
                                                    "ChapterNumber) VALUES (?, ?, ?)")),
          m_addSection(db, QStringLiteral("INSERT INTO AIM_SECTIONS (ContentsID, Description, "
                                          "SectionNumber) VALUES (?, ?, ?)")),
          m_addText(db, QStringLiteral("INSERT INTO AIM_TEXT (AIMSectionID, SubSectionID, "
                                       "Description, theText) VALUES (?, ?, ?, ?)"))
    {
    }

    // Returns no value on success, else the first error met; the walk stops there.
    std::optional<ImportError> run(const QString &document);

private:
    std::optional<ImportError> importSection(QStringView block, qint64 chapterKey, int number,
                                             const QString &where);

    Database &m_db;
    Statement m_addChapter;
    Statement m_addSection;
    Statement m_addText;
};

std::optional<ImportError> AimImporter::run(const QString &document)
{
    // The structure check and the statement checks come before the DELETEs, so a document or
    // statement that fails them leaves the tables as they were.
    if (auto error = CheckTaggedDocument(document, kAimDocument, 15))
        return error;
    for (const Statement *s : {&m_addChapter, &m_addSection, &m_addText}) {
        if (!s->isValid())
            return StatementError(*s, 20);
    }
    // Figure references name the file alone; the pages point them at the picture folder.
    const QString text = QString(document).remove(QStringLiteral("AIMIMAGES/"));
    for (const char *table : {"[AIM_CONTENTS]", "[AIM_SECTIONS]", "[AIM_TEXT]"}) {
        if (!m_db.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))))
            return DatabaseError(m_db, 30);
    }
    ElementIterator chapters(text, QStringLiteral("CHAPTER"));
    while (chapters.next()) {
        // After next(), count() is the chapter's number by position. It fills ChapterNumber and
        // the "Chapter n" title and names the block in error messages.
        const int number = chapters.count();
        const QString where = QStringLiteral("CHAPTER block %1").arg(number);
        const QStringView block = chapters.block();
        const auto name = TagValue(block, u"NAME");
        if (!name)
            return MissingTagError(QStringLiteral("NAME"), where, 50);
        m_addChapter.bind(1, QStringLiteral("Chapter %1").arg(number));
        m_addChapter.bind(2, name->toString());
        m_addChapter.bind(3, number);
        if (!m_addChapter.exec())
            return StatementError(m_addChapter, 60);
        // Read at once, before the section inserts change the connection's last insert id.
        const qint64 chapterKey = m_db.lastInsertId();

        const auto sections = TagValue(block, u"SECTIONS");
        if (!sections)
            return MissingTagError(QStringLiteral("SECTIONS"), where, 70);
        ElementIterator sectionIt(*sections, QStringLiteral("SECTION"));
        while (sectionIt.next()) {
            const QString sectionWhere =
                QStringLiteral("SECTION block %1 of %2").arg(sectionIt.count()).arg(where);
            if (auto error =
                    importSection(sectionIt.block(), chapterKey, sectionIt.count(), sectionWhere))
                return error;
        }
        // Checked once the section loop ends, so a broken SECTION block is reported against its
        // chapter.
        if (sectionIt.malformed())
            return MissingTagError(QStringLiteral("/SECTION"), where, 80);
    }
    if (chapters.malformed())
        return MissingTagError(QStringLiteral("/CHAPTER"),
                               QStringLiteral("CHAPTER block %1").arg(chapters.count() + 1), 40);
    return std::nullopt;
}

std::optional<ImportError> AimImporter::importSection(QStringView block, qint64 chapterKey,
                                                      int number, const QString &where)
{
    const auto name = TagValue(block, u"NAME");
    if (!name)
        return MissingTagError(QStringLiteral("NAME"), where, 90);
    // Each section row points at its chapter's row id and is numbered by its position within that
    // chapter.
    m_addSection.bind(1, chapterKey);
    m_addSection.bind(2, name->toString());
    m_addSection.bind(3, number);
    if (!m_addSection.exec())
        return StatementError(m_addSection, 100);
    const qint64 sectionKey = m_db.lastInsertId();

    static const QString titleClose = QStringLiteral("</TITLE>");
    ElementIterator paragraphs(block, QStringLiteral("SUBSECTION"));
    while (paragraphs.next()) {
        const QString paragraphWhere =
            QStringLiteral("SUBSECTION block %1 of %2").arg(paragraphs.count()).arg(where);
        const QStringView content = paragraphs.content();
        const auto title = TagValue(content, u"TITLE");
        if (!title)
            return MissingTagError(QStringLiteral("TITLE"), paragraphWhere, 110);
        // Example: the title "4-1-1. Air Route Traffic Control Centers" stores the Description
        // "Air Route Traffic Control Centers". A title without a dot is stored whole and
        // untrimmed.
        const qsizetype dot = title->indexOf(QLatin1Char('.'));
        const QStringView description = dot < 0 ? *title : TrimSpaces(title->mid(dot + 1));
        // The paragraph's HTML is everything after the first "</TITLE>" of its content, trimmed of
        // spaces.
        const qsizetype textStart = content.indexOf(titleClose) + titleClose.size();
        m_addText.bind(1, sectionKey);
        // SubSectionID is the paragraph's position within its section, not the number in its
        // title.
        m_addText.bind(2, paragraphs.count());
        m_addText.bind(3, description.toString());
        m_addText.bind(4, TrimSpaces(content.mid(textStart)).toString());
        if (!m_addText.exec())
            return StatementError(m_addText, 120);
    }
    if (paragraphs.malformed())
        return MissingTagError(QStringLiteral("/SUBSECTION"), where, 110);
    return std::nullopt;
}

bool isPlainFileName(const QString &name)
{
    // Refuses names that are empty, "." or "..", or that hold a slash, backslash or NUL, so each
    // file lands directly in the folder.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0));
}

} // namespace

bool ImportAIM(const QString &document, Database &db, Notices &notices)
{
    // An empty document returns true before RunImport, so no table is touched.
    if (document.isEmpty())
        return true;
    // RunImport gets the work as a lambda that builds the importer and runs it. The last argument
    // gives the names, icon and step its report uses.
    return RunImport(
        db, notices,
        [&] {
            AimImporter importer(db);
            return importer.run(document);
        },
        {QStringLiteral("ImportAIM"), QStringLiteral("KESTRIX"), NoticeIcon::Warning, 130});
}

int WriteAIMImages(Database &downloaded, const QString &folder)
{
    if (!downloaded.tableExists(QStringLiteral("IMAGES")))
        return 0;
    Statement rows(downloaded, QStringLiteral("SELECT * FROM IMAGES"));
    // Columns 6 and 7 (0-based) are read below, so a table with fewer than eight columns writes
    // nothing.
    if (!rows.isValid() || rows.columnCount() < 8)
        return 0;
    MakeDirPath(folder);
    int written = 0;
    while (rows.next()) {
        const QString name = rows.text(6);
        // Rows with a refused name are skipped silently and are not counted.
        if (!isPlainFileName(name))
            continue;
        // A fresh folder: the files need no atomic replacement, and the caller syncs the
        // folder once before it relies on them.
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            continue;
        const QByteArray picture = rows.blob(7);
        // A short write removes the file, so no truncated picture stays, and only complete files
        // are counted.
        if (file.write(picture) == picture.size())
            ++written;
        else
            file.remove();
    }
    return written;
}

} // namespace kestrix
