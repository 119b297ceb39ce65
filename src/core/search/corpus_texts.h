#pragma once

#include "corpus_search.h"

#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix {

class Database;
class Statement;

// The four lists per corpus.
enum class ListedCorpus
{
    Far,
    Aim,
    Pcg,
    Glossaries
};

// The query that lists a corpus's records where the condition holds, in the order the results
// page shows them (ties broken by key, so that every way of listing agrees). Its first columns
// make the hit (ListedHit); with texts, the searched text follows them: the FAR body, the AIM
// paragraph's markup, the PCG or glossary definition. FAR sections not downloaded are left out.
QString CorpusListQuery(ListedCorpus corpus, const QString &condition, bool texts);
// The hit of a row of CorpusListQuery, without its text.
FarHit ListedFarHit(const Statement &row);
AimHit ListedAimHit(const Statement &row);
PcgHit ListedPcgHit(const Statement &row);
GlossaryHit ListedGlossaryHit(const Statement &row);

// The columns the lists per corpus look in, read once for a connection and kept in memory as
// SQLite holds them (UTF-8), each record with the hit it makes, in the order the lists show
// them. A search tests the kept bytes of its candidates instead of reading each record from
// the file again: on the full content that is most of a common word's time.
class CorpusTexts
{
public:
    // Where one column's text is in the kept bytes.
    struct Span
    {
        quint32 offset = 0;
        quint32 size = 0;
    };

    struct Far
    {
        FarHit hit; // without its body
        Span body;
    };
    struct Aim
    {
        AimHit hit; // without its text
        Span text;
        Span description;
    };
    struct Pcg
    {
        PcgHit hit; // without its definition
        Span term;
        Span definition;
    };
    struct Glossary
    {
        GlossaryHit hit; // without its definition
        Span term;
        Span definition;
    };

    // The connection's kept texts, read now when there are none yet or the content changed
    // since they were read (on this connection or another). Null when the records cannot be
    // read; error says why.
    static std::shared_ptr<const CorpusTexts> Of(Database &db, QString *error);

    const std::vector<Far> &far() const { return m_far; }
    const std::vector<Aim> &aim() const { return m_aim; }
    const std::vector<Pcg> &pcg() const { return m_pcg; }
    const std::vector<Glossary> &glossaries() const { return m_glossaries; }

    std::string_view bytes(Span span) const { return {m_bytes.data() + span.offset, span.size}; }
    QString text(Span span) const;
    // What the kept texts take in memory, in bytes.
    size_t memoryBytes() const;

private:
    bool read(Database &db, QString *error);
    // Keeps the UTF-8 bytes once and says where they are; false beyond 4 GB.
    bool append(std::string_view utf8, Span *span);

    std::string m_bytes;
    std::vector<Far> m_far;
    std::vector<Aim> m_aim;
    std::vector<Pcg> m_pcg;
    std::vector<Glossary> m_glossaries;
    // The content they were read from: PRAGMA data_version and the connection's own changes.
    qint64 m_dataVersion = -1;
    qint64 m_changes = -1;
};

} // namespace kestrix
