/*
 * Builds, once per database connection, one UTF-8 byte buffer holding the searchable texts of the
 * FAR, AIM, PCG and glossary lists, with one record per row that finds its texts by offset and
 * size. CorpusListQuery gives each list's SQL, and the Listed*Hit functions turn its leading
 * columns into hits. read walks the lists in a fixed order through readList and appends each text
 * column with append. Of compares the database's data version and change count with the ones
 * stamped on the kept object, and rebuilds it under one kept name only when either has moved.
 */
#include "corpus_texts.h"

#include "store/database.h"

#include <QHash>

#include <limits>

namespace kestrix {

namespace {

// The name under which Of stores the texts on the Database and looks them up again; a connection
// holds one such object at a time.
const QString kKeptName = QStringLiteral("search.corpusTexts");

// Reads a list's records in their order, with their texts: keep makes a record of a row and
// keeps its texts, false when they pass the limit of the kept bytes.
template <typename Record, typename Keep>
bool readList(Database &db, ListedCorpus corpus, std::vector<Record> *records, const Keep &keep,
              QString *error)
{
    // The condition "1" lists every record of the list, and texts set to true adds the text column
    // after the hit's columns.
    Statement q(db, CorpusListQuery(corpus, QStringLiteral("1"), true));
    while (q.next()) {
        Record record;
        // A false from keep is reported as the byte limit being passed; the records already pushed
        // stay in the vector.
        if (!keep(q, &record)) {
            *error = QStringLiteral("The texts to search are larger than 4 GB.");
            return false;
        }
        records->push_back(std::move(record));
    }
    // next returning false means either the end of the rows or a failed step, so the statement's
    // state is checked to tell the two apart.
    if (!q.isValid() || q.hasError()) {
        *error = q.error();
        return false;
    }
    return true;
}

} // namespace

// The condition is spliced into the SQL as it stands. The two-argument arg fills %1 and %2 in one
// pass, so a % inside the condition is not expanded again. The optional text column always comes
// last, at index 3 for FAR, 7 for AIM, 2 for PCG and 5 for glossaries, which are the indexes read
// uses.
QString CorpusListQuery(ListedCorpus corpus, const QString &condition, bool texts)
{
    switch (corpus) {
    case ListedCorpus::Far:
        return QStringLiteral("SELECT PID, [Section], Description%1 FROM [Section] WHERE (%2) AND "
                              "Downloaded = true ORDER BY PID")
            .arg(texts ? QStringLiteral(", Body") : QString(), condition);
    case ListedCorpus::Aim:
        return QStringLiteral(
                   "SELECT AIM_CONTENTS.ChapterNumber, AIM_SECTIONS.SectionNumber, "
                   "AIM_SECTIONS.Description, AIM_TEXT.SubSectionID, AIM_TEXT.Description, "
                   "AIM_TEXT.AIMDATAID, AIM_CONTENTS.TITLE%1 FROM (AIM_CONTENTS "
                   "INNER JOIN AIM_SECTIONS ON AIM_CONTENTS.ContentsID = AIM_SECTIONS.ContentsID) "
                   "INNER JOIN AIM_TEXT ON AIM_SECTIONS.AIMSectionID = AIM_TEXT.AIMSectionID "
                   "WHERE %2 ORDER BY AIM_CONTENTS.ChapterNumber, AIM_SECTIONS.SectionNumber, "
                   "AIM_TEXT.SubSectionID, AIM_TEXT.AIMDATAID")
            .arg(texts ? QStringLiteral(", AIM_TEXT.theText") : QString(), condition);
    case ListedCorpus::Pcg:
        return QStringLiteral("SELECT PCGTermIDm, Term%1 FROM PCG WHERE %2 ORDER BY Letter, Term, "
                              "PCGTermIDm")
            .arg(texts ? QStringLiteral(", Definition") : QString(), condition);
    case ListedCorpus::Glossaries:
        return QStringLiteral("SELECT TermID, Term, DefinitionID, SourceID, Source%1 "
                              "FROM (tblDefSources INNER JOIN tblDefinitions ON "
                              "tblDefSources.ID = tblDefinitions.SourceID) INNER JOIN (tblTerms "
                              "INNER JOIN tblTermsDefinitions ON tblTerms.ID = "
                              "tblTermsDefinitions.TermID) ON tblDefinitions.ID = "
                              "tblTermsDefinitions.DefinitionID WHERE %2 ORDER BY Term, Source, "
                              "tblTermsDefinitions.ID")
            .arg(texts ? QStringLiteral(", Definition") : QString(), condition);
    }
    // Reached only for a value outside the enum, which gives an empty query.
    return {};
}

// Columns follow the FAR select; the fourth member stays empty because the body is kept as a span.
FarHit ListedFarHit(const Statement &row)
{
    return {row.integer(0), row.text(1), row.text(2), {}};
}

AimHit ListedAimHit(const Statement &row)
{
    // The empty sixth member is the paragraph text; columns 5 and 6 fill the members after it.
    return {row.integer(0), row.integer(1), row.text(2), row.integer(3), row.text(4), {},
            row.integer(5), row.text(6)};
}

PcgHit ListedPcgHit(const Statement &row)
{
    return {row.integer(0), row.text(1), {}};
}

GlossaryHit ListedGlossaryHit(const Statement &row)
{
    // Columns are TermID, Term, DefinitionID, SourceID and Source; the definition member stays
    // empty.
    return {row.integer(0), row.text(1), row.integer(2), row.integer(3), row.text(4), {}};
}

std::shared_ptr<const CorpusTexts> CorpusTexts::Of(Database &db, QString *error)
{
    const qint64 version = db.dataVersion();
    // A negative version means the version could not be read, so the database's last error is
    // passed on.
    if (version < 0) {
        *error = db.lastError();
        return nullptr;
    }
    auto kept = std::static_pointer_cast<const CorpusTexts>(db.kept(kKeptName));
    // A kept object is reused only while neither counter has moved; returning the same shared
    // pointer keeps it shared with earlier callers.
    if (kept && kept->m_dataVersion == version && kept->m_changes == db.totalChanges())
        return kept;
    // The stale texts go before the new ones are read: never both in memory.
    db.keep(kKeptName, nullptr);
    // Dropping the local reference too matters: otherwise this pointer would keep the stale buffer
    // alive while the new one is read.
    kept.reset();
    auto texts = std::make_shared<CorpusTexts>();
    // On failure nothing is kept under the name, so the next call tries to read again.
    if (!texts->read(db, error))
        return nullptr;
    texts->m_dataVersion = version;
    texts->m_changes = db.totalChanges();
    db.keep(kKeptName, texts);
    return texts;
}

QString CorpusTexts::text(Span span) const
{
    // The span must come from this object; the bytes are decoded into a new QString on each call.
    return QString::fromUtf8(m_bytes.data() + span.offset, span.size);
}

size_t CorpusTexts::memoryBytes() const
{
    // Titles are counted in QString units times sizeof(QChar). The buffer and the vectors are
    // counted by capacity, the room they hold, not by size.
    size_t titles = 0;
    for (const Far &far : m_far)
        titles += far.hit.section.size() + far.hit.description.size();
    for (const Aim &aim : m_aim)
        titles += aim.hit.sectionDescription.size() + aim.hit.subsectionDescription.size();
    for (const Pcg &pcg : m_pcg)
        titles += pcg.hit.term.size();
    for (const Glossary &glossary : m_glossaries)
        titles += glossary.hit.term.size() + glossary.hit.source.size();
    return m_bytes.capacity() + titles * sizeof(QChar) + m_far.capacity() * sizeof(Far) +
           m_aim.capacity() * sizeof(Aim) + m_pcg.capacity() * sizeof(Pcg) +
           m_glossaries.capacity() * sizeof(Glossary);
}

bool CorpusTexts::append(std::string_view utf8, Span *span)
{
    // The check comes before appending, so that both the offset and the size fit in quint32. For
    // example, a buffer of 4,294,967,000 bytes plus a text of 400 bytes sums to 4,294,967,400,
    // above 4,294,967,295, so append returns false and appends nothing.
    if (m_bytes.size() + utf8.size() > std::numeric_limits<quint32>::max())
        return false;
    // The offset is the buffer size before the append, which is where the new bytes start.
    span->offset = static_cast<quint32>(m_bytes.size());
    span->size = static_cast<quint32>(utf8.size());
    m_bytes.append(utf8);
    return true;
}

bool CorpusTexts::read(Database &db, QString *error)
{
    // A list's text column follows the columns of its hit.
    const bool listed = readList(
                            db, ListedCorpus::Far, &m_far,
                            [this](const Statement &row, Far *record) {
                                record->hit = ListedFarHit(row);
                                return append(row.utf8(3), &record->body);
                            },
                            error) &&
                        readList(
                            db, ListedCorpus::Aim, &m_aim,
                            [this](const Statement &row, Aim *record) {
                                record->hit = ListedAimHit(row);
                                // AIM keeps both the paragraph markup from column 7 and the
                                // subsection description from column 4 in the buffer.
                                return append(row.utf8(7), &record->text) &&
                                       append(row.utf8(4), &record->description);
                            },
                            error) &&
                        readList(
                            db, ListedCorpus::Pcg, &m_pcg,
                            [this](const Statement &row, Pcg *record) {
                                record->hit = ListedPcgHit(row);
                                // The PCG term is kept as bytes for matching, even though the hit
                                // also holds it as text.
                                return append(row.utf8(1), &record->term) &&
                                       append(row.utf8(2), &record->definition);
                            },
                            error);
    if (!listed)
        return false;
    // A term with several definitions, and a definition several terms share, are kept once.
    QHash<qint64, Span> terms;
    // Keyed by term id and by definition id, so the same id always maps to the span of its first
    // occurrence.
    QHash<qint64, Span> definitions;
    const auto keepOnce = [this](QHash<qint64, Span> &seen, qint64 key, std::string_view utf8,
                                 Span *span) {
        // A repeated id reuses the stored span. For example, a term with three definitions gives
        // three records that all point at one copy of the term's bytes.
        if (const auto found = seen.constFind(key); found != seen.constEnd()) {
            *span = *found;
            return true;
        }
        if (!append(utf8, span))
            return false;
        seen.insert(key, *span);
        return true;
    };
    if (!readList(
            db, ListedCorpus::Glossaries, &m_glossaries,
            [&](const Statement &row, Glossary *record) {
                record->hit = ListedGlossaryHit(row);
                return keepOnce(terms, record->hit.termId, row.utf8(1), &record->term) &&
                       keepOnce(definitions, record->hit.definitionId, row.utf8(5),
                                &record->definition);
            },
            error))
        return false;
    // The bytes grew by doubling: what they hold is kept, not the room they grew into.
    m_bytes.shrink_to_fit();
    return true;
}

} // namespace kestrix
