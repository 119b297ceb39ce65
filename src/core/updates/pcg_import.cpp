/*
 * Replaces the PCG table with the entries of a tagged glossary document and then links entries to
 * the terms they point to. ImportPCG hands RunImport a step that builds a PcgImporter. Its
 * storeEntries checks the document against kPcgDocument, reads every <TERM> block through
 * readEntry and rejects a repeated term and definition. Only then does it empty PCG, insert the
 * rows numbered from 1 and keep each row's "see" targets in m_seeLists. resolveSeeReferences must
 * come after it, because findTerm searches the rows just inserted; it writes the row numbers it
 * finds into the SEEID columns and empties the list.
 */
#include "pcg_import.h"

#include "import_support.h"
#include "store/database.h"
#include "tagged_structure.h"
#include "util/text_utils.h"

#include <QHash>

#include <optional>
#include <vector>

namespace kestrix {

namespace {

// The number of SEEID columns: the UPDATE built in resolveSeeReferences names SEEID1 to SEEID11
// and binds the row number as parameter 12.
constexpr int kSeeColumns = 11;
// The number of ReferToEtc columns; refer-to targets past the third are not stored.
constexpr int kReferToColumns = 3;

// The glossary document: entries of a content (the term, a hyphen, the definition, then
// further paragraphs) and lists of references and notes.
constexpr ChildRule kTermChildren[] = {{.name = u"CONTENT", .required = true},
                                       {.name = u"REFERERLIST", .group = 1},
                                       {.name = u"NOTES", .group = 1}};
constexpr ChildRule kContentChildren[] = {{.name = u"EXTENDEDLIST", .group = 1}};
constexpr ChildRule kListChildren[] = {{.name = u"ITEM", .repeated = true}};
// The rules CheckTaggedDocument applies to the whole document in storeEntries, before any block is
// read.
constexpr ElementRule kPcgElements[] = {
    {.name = u"TERM", .children = kTermChildren},
    // The content's text ends where its extended list begins.
    {.name = u"CONTENT", .children = kContentChildren, .textGroup = 0},
    {.name = u"EXTENDEDLIST", .children = kListChildren},
    {.name = u"REFERERLIST", .children = kListChildren},
    {.name = u"NOTES", .children = kListChildren},
    {.name = u"ITEM", .textGroup = 0},
};
constexpr DocumentRules kPcgDocument{.top = u"TERM", .elements = kPcgElements};

// The see targets of one stored row, kept between storeEntries and resolveSeeReferences; number
// equals the row's PCGTermIDm.
struct SeeList
{
    qint64 number = 0;
    QStringList targets;
};

// One entry as it will be inserted: definition is HTML paragraphs, referTo holds at most
// kReferToColumns targets, and see holds targets still to be turned into row numbers.
struct Entry
{
    QString letter;
    QString term;
    QString definition;
    bool icao = false;
    bool referToAim = false;
    QStringList referTo;
    QStringList see;
};

// Only the letters a to z count, so an accented lower-case letter does not end a term in
// TermLength.
bool isAsciiLower(QChar c)
{
    return c.unicode() >= u'a' && c.unicode() <= u'z';
}

// Reads one <TERM> block into an entry; nothing when the entry is to be skipped.
std::optional<Entry> readEntry(QStringView block, int index, ImportError *error)
{
    static const QString contentOpen = QStringLiteral("<CONTENT>");
    const qsizetype contentStart = block.indexOf(contentOpen);
    // The content ends at its closing tag, or earlier where an extended list nested in it
    // begins.
    qsizetype contentEnd = block.indexOf(u"</CONTENT>");
    const qsizetype extended = block.indexOf(u"<EXTENDEDLIST>");
    if (extended >= 0 && (contentEnd < 0 || extended < contentEnd))
        contentEnd = extended;
    // A missing <CONTENT>, or an end found before the opening tag is complete (contentEnd stays -1
    // when neither end tag is present), is an error rather than a skipped entry, and the message
    // gives the block number.
    if (contentStart < 0 || contentEnd < contentStart + contentOpen.size()) {
        *error = MissingTagError(QStringLiteral("CONTENT"),
                                 QStringLiteral("TERM block %1").arg(index), 40);
        return std::nullopt;
    }
    const qsizetype from = contentStart + contentOpen.size();
    const QString content = TrimBlanks(block.mid(from, contentEnd - from).toString());

    // Example: the content "AIR-TO-GROUND- Used in ..." gives length 13, so the term is
    // "AIR-TO-GROUND" and the definition is "- Used in ...", whose leading hyphen is dropped next.
    const int length = TermLength(content);
    QString term = TrimBlanks(content.left(length));
    QString definition = TrimBlanks(content.mid(length));
    if (definition.startsWith(QLatin1Char('-')))
        definition = TrimBlanks(definition.mid(1));
    if (term.endsWith(QLatin1Char('-')))
        term = TrimBlanks(term.left(term.size() - 1));
    // The italic tags are removed from both parts before the letter, the [ICAO] test and the
    // duplicate key are taken from them.
    for (const QString &marker : {QStringLiteral("<i>"), QStringLiteral("</i>")}) {
        term = ReplaceNoCase(term, marker, QString());
        definition = ReplaceNoCase(definition, marker, QString());
    }

    Entry entry;
    entry.letter = term.left(1).toUpper();
    // A term starting with the digit 3 is filed under T. Any other start that is not A to Z, or an
    // empty term, skips the entry without an error.
    if (entry.letter == QLatin1String("3"))
        entry.letter = QStringLiteral("T");
    if (entry.letter.isEmpty() || entry.letter.at(0) < QLatin1Char('A') ||
        entry.letter.at(0) > QLatin1Char('Z'))
        return std::nullopt;
    entry.term = term;
    entry.icao = term.toUpper().contains(QLatin1String("[ICAO]"));

    // Example: the definition "A" with extended items "B" and "" gives "<p>A</p><p>B</p>" once the
    // empty paragraph is removed.
    QString html = QStringLiteral("<p>") + definition + QStringLiteral("</p>");
    for (const QString &item : ListItems(block, QStringLiteral("EXTENDEDLIST")))
        html += QStringLiteral("<p>") + item + QStringLiteral("</p>");
    entry.definition = html.remove(QStringLiteral("<p></p>"));

    // An item containing "refer to " in any case yields the text after those nine characters, up
    // to the next ")" or the item's end. The target "AIM." sets the flag instead of taking a
    // column. Other non-empty items become see targets.
    for (const QString &item : ListItems(block, QStringLiteral("REFERERLIST"))) {
        const qsizetype refer = item.toLower().indexOf(QLatin1String("refer to "));
        if (refer >= 0) {
            const qsizetype start = refer + 9;
            qsizetype end = item.indexOf(QLatin1Char(')'), start);
            if (end < 0)
                end = item.size();
            const QString target = TrimBlanks(item.mid(start, end - start));
            if (target.toLower() == QLatin1String("aim.")) {
                entry.referToAim = true;
            } else if (entry.referTo.size() < kReferToColumns) {
                entry.referTo << target;
            } else {
                // Once three targets are held, a further refer-to item ends the loop, so the items
                // after it in the list are not read.
                break;
            }
        } else if (!item.isEmpty()) {
            entry.see << SeeTarget(item);
        }
    }
    return entry;
}

class PcgImporter
{
public:
    // The insert is prepared once. storeEntries checks that it is valid before deleting anything
    // and binds all nine parameters for every row.
    explicit PcgImporter(Database &db)
        : m_db(db), m_add(db, QStringLiteral("INSERT INTO PCG (PCGTermIDm, Letter, Term, "
                                             "Definition, IsICAO, ReferToAIM, ReferToEtc1, "
                                             "ReferToEtc2, ReferToEtc3) "
                                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"))
    {
    }

    std::optional<ImportError> storeEntries(const QString &document);
    std::optional<ImportError> resolveSeeReferences();

private:
    std::optional<qint64> findTerm(const QString &target);

    Database &m_db;
    Statement m_add;
    // Filled by storeEntries in row order and emptied by resolveSeeReferences.
    std::vector<SeeList> m_seeLists;
};

std::optional<ImportError> PcgImporter::storeEntries(const QString &document)
{
    // Structural errors end the import before any block is read or the table is touched.
    if (auto error = CheckTaggedDocument(document, kPcgDocument, 15))
        return error;
    // Every entry is read and compared before the table is touched. A term may have several
    // entries with different definitions; the same term with the same definition twice is a
    // duplicate.
    std::vector<Entry> entries;
    // Maps term, unit separator and definition to the number of the block that first had them, so
    // that a repeat in, say, blocks 4 and 9 reports both numbers.
    QHash<QString, int> blocks;
    ElementIterator terms(document, QStringLiteral("TERM"));
    while (terms.next()) {
        ImportError error;
        std::optional<Entry> entry = readEntry(terms.block(), terms.count(), &error);
        // A nonzero number means readEntry failed; an empty result without one means the entry is
        // skipped.
        if (error.number != 0)
            return error;
        if (!entry)
            continue;
        const QString key = entry->term + QChar(0x1f) + entry->definition;
        const auto found = blocks.constFind(key);
        if (found != blocks.constEnd())
            return ImportError{5,
                               QStringLiteral("Invalid procedure call or argument: <TERM> %1 "
                                              "appears twice with the same definition, in TERM "
                                              "block %2 and in TERM block %3")
                                   .arg(entry->term)
                                   .arg(*found)
                                   .arg(terms.count()),
                               35};
        blocks.insert(key, terms.count());
        entries.push_back(std::move(*entry));
    }
    // An unclosed last block stops the iterator, and it is reported as the block after the last
    // one counted.
    if (terms.malformed())
        return MissingTagError(QStringLiteral("/TERM"),
                               QStringLiteral("TERM block %1").arg(terms.count() + 1), 30);

    if (!m_add.isValid())
        return StatementError(m_add, 20);
    // The table is emptied only after the whole document has been read and checked, so a document
    // error leaves the existing rows in place.
    if (!m_db.exec(QStringLiteral("DELETE FROM PCG")))
        return DatabaseError(m_db, 20);
    // Rows are numbered 1, 2, ... in document order, and skipped entries take no number, so
    // sequence after the increment is the id just inserted.
    qint64 sequence = 0;
    for (const Entry &entry : entries) {
        m_add.bind(1, sequence + 1);
        m_add.bind(2, entry.letter);
        m_add.bind(3, entry.term);
        m_add.bind(4, entry.definition);
        m_add.bind(5, entry.icao ? 1 : 0);
        m_add.bind(6, entry.referToAim ? 1 : 0);
        // Unused ReferToEtc columns are bound to NULL, so no value from the previous row stays
        // bound.
        for (int i = 0; i < kReferToColumns; ++i) {
            if (i < entry.referTo.size())
                m_add.bind(7 + i, entry.referTo.at(i));
            else
                m_add.bindNull(7 + i);
        }
        if (!m_add.exec())
            return StatementError(m_add, 80);
        ++sequence;
        m_seeLists.push_back({sequence, entry.see});
    }
    return std::nullopt;
}

// Finds the row a see target names, taking the lowest PCGTermIDm, in three tries: the exact term,
// then any term beginning with the target, then, for a target containing "[ICAO]", any ICAO term
// beginning with the text before the marker. Example: "HOLDING POINT [ICAO]" with no exact or
// prefix match tries "HOLDING POINT%" among the [ICAO] terms.
std::optional<qint64> PcgImporter::findTerm(const QString &target)
{
    // Backslashes are doubled first, so the escapes added for % and _ are not doubled again; the
    // queries declare backslash as the LIKE escape.
    auto escapeLike = [](QString text) {
        text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        text.replace(QLatin1Char('%'), QLatin1String("\\%"));
        text.replace(QLatin1Char('_'), QLatin1String("\\_"));
        return text;
    };
    static const QString exact =
        QStringLiteral("SELECT PCGTermIDm FROM PCG WHERE Term = ? ORDER BY PCGTermIDm LIMIT 1");
    static const QString prefix = QStringLiteral("SELECT PCGTermIDm FROM PCG WHERE Term LIKE ? "
                                                 "ESCAPE '\\' ORDER BY PCGTermIDm LIMIT 1");
    static const QString icao =
        QStringLiteral("SELECT PCGTermIDm FROM PCG WHERE Term LIKE ? ESCAPE '\\' "
                       "AND instr(UCase(Term), '[ICAO]') > 0 ORDER BY PCGTermIDm LIMIT 1");
    {
        Statement q(m_db, exact);
        q.bind(1, target);
        if (q.next())
            return q.integer(0);
    }
    {
        Statement q(m_db, prefix);
        q.bind(1, escapeLike(target) + QLatin1Char('%'));
        if (q.next())
            return q.integer(0);
    }
    const qsizetype marker = target.indexOf(QLatin1String("[ICAO]"));
    if (marker >= 0) {
        Statement q(m_db, icao);
        q.bind(1, escapeLike(TrimBlanks(target.left(marker))) + QLatin1Char('%'));
        if (q.next())
            return q.integer(0);
    }
    return std::nullopt;
}

std::optional<ImportError> PcgImporter::resolveSeeReferences()
{
    // Builds "UPDATE PCG SET SEEID1 = ?1, ..., SEEID11 = ?11 WHERE PCGTermIDm = ?". In SQLite the
    // unnumbered parameter takes the number 12, which is where the row number is bound.
    QString sql = QStringLiteral("UPDATE PCG SET ");
    for (int k = 1; k <= kSeeColumns; ++k)
        sql += QStringLiteral("SEEID%1 = ?%2").arg(k).arg(k < kSeeColumns ? ", " : "");
    sql += QStringLiteral(" WHERE PCGTermIDm = ?");
    Statement update(m_db, sql);
    if (!update.isValid())
        return StatementError(update, 100);
    // Every column is bound on each pass, to a found id or to NULL, so nothing carries over from
    // the previous row, and a target that is not found leaves its column NULL.
    for (const SeeList &entry : m_seeLists) {
        bool any = false;
        // References past the eleventh have no column and are left out.
        for (int k = 0; k < kSeeColumns; ++k) {
            std::optional<qint64> id;
            if (k < entry.targets.size())
                id = findTerm(entry.targets.at(k));
            if (id) {
                update.bind(k + 1, *id);
                any = true;
            } else {
                update.bindNull(k + 1);
            }
        }
        // A row none of whose targets is found is not updated at all.
        if (any) {
            update.bind(kSeeColumns + 1, entry.number);
            if (!update.exec())
                return StatementError(update, 110);
        }
    }
    // Cleared, so a second call finds nothing to do.
    m_seeLists.clear();
    return std::nullopt;
}

} // namespace

// The scan starts at the first hyphen. The last hyphen at or before the character ahead of the
// first lower-case letter ends the term, so hyphens inside the term are kept. Without a lower-case
// letter, the content's last hyphen is used. The result is never -1, because the first hyphen
// always lies within the searched range.
int TermLength(const QString &content)
{
    const qsizetype hyphen = content.indexOf(QLatin1Char('-'));
    if (hyphen < 0)
        return static_cast<int>(content.size());
    qsizetype limit = content.size() - 1;
    for (qsizetype i = hyphen; i < content.size(); ++i) {
        if (isAsciiLower(content.at(i))) {
            limit = i - 1;
            break;
        }
    }
    return static_cast<int>(content.lastIndexOf(QLatin1Char('-'), limit));
}

// Example: "Hold (See ICAO term holding point.)" gives "ICAO TERM HOLDING POINT." and then
// "HOLDING POINT [ICAO]". The target runs to the last ")", or to the item's end when that bracket
// lies before the target.
QString SeeTarget(const QString &item)
{
    const qsizetype see = item.toLower().indexOf(QLatin1String("(see "));
    if (see < 0)
        return item;
    const qsizetype start = see + 5;
    qsizetype end = item.lastIndexOf(QLatin1Char(')'));
    if (end < start)
        end = item.size();
    QString target = TrimBlanks(item.mid(start, end - start)).toUpper();
    if (target.endsWith(QLatin1Char('.')))
        target.chop(1);
    const qsizetype icao = target.indexOf(QLatin1String("ICAO TERM "));
    if (icao >= 0)
        target = TrimBlanks(target.mid(icao + 10)) + QStringLiteral(" [ICAO]");
    return target;
}

// A missing open or close tag of the list gives no items. Only items opening before the list's
// closing tag are taken, and an item without "</ITEM>" ends the scan; 6 and 7 are the lengths of
// the two item tags.
QStringList ListItems(QStringView entry, const QString &list)
{
    QStringList items;
    const QString open = QLatin1Char('<') + list + QLatin1Char('>');
    const qsizetype start = entry.indexOf(open);
    if (start < 0)
        return items;
    const qsizetype end =
        entry.indexOf(QString(QStringLiteral("</") + list + QLatin1Char('>')), start + open.size());
    if (end < 0)
        return items;
    qsizetype pos = start + open.size();
    while (true) {
        const qsizetype itemStart = entry.indexOf(u"<ITEM>", pos);
        if (itemStart < 0 || itemStart > end)
            break;
        const qsizetype valueStart = itemStart + 6;
        const qsizetype itemEnd = entry.indexOf(u"</ITEM>", valueStart);
        if (itemEnd < 0)
            break;
        items << TrimBlanks(entry.mid(valueStart, itemEnd - valueStart).toString());
        pos = itemEnd + 7;
    }
    return items;
}

// An empty document returns true before RunImport runs. See references are resolved only when
// storing succeeded, because they look up the stored rows.
bool ImportPCG(const QString &document, Database &db, Notices &notices)
{
    if (document.isEmpty())
        return true;
    return RunImport(db, notices,
                     [&] {
                         PcgImporter importer(db);
                         std::optional<ImportError> error = importer.storeEntries(document);
                         return error ? error : importer.resolveSeeReferences();
                     },
                     {QStringLiteral("ImportPCG"), QStringLiteral("An error was occured"),
                      NoticeIcon::Error, 120});
}

} // namespace kestrix
