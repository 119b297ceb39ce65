#pragma once

#include <QString>

#include <atomic>
#include <optional>
#include <vector>

namespace kestrix {

class Database;
struct ReadingOptions;

struct FarHit
{
    qint64 pid = 0;
    QString section;
    QString description;
    QString body;
};

struct AimHit
{
    qint64 chapterNumber = 0;
    qint64 sectionNumber = 0;
    QString sectionDescription;
    qint64 subsectionNumber = 0;
    QString subsectionDescription;
    QString text;
    qint64 aimDataId = 0;
    QString chapterTitle;
};

struct PcgHit
{
    qint64 termId = 0;
    QString term;
    QString definition;
};

struct GlossaryHit
{
    qint64 termId = 0;
    QString term;
    qint64 definitionId = 0;
    qint64 sourceId = 0;
    QString source;
    QString definition;
};

// The records of the four corpora that contain the term (plain substring, any letter case;
// "'", "%" and "_" are ordinary characters; a term that starts or ends with a digit as a whole
// number, so that "91.103" does not find "91.1035"), in the order the reader lists them.
struct SearchResults
{
    std::vector<FarHit> far;
    std::vector<AimHit> aim;
    std::vector<PcgHit> pcg;
    std::vector<GlossaryHit> glossaries;
};

// Every hit of a list with its text.
inline constexpr size_t kAllHitTexts = static_cast<size_t>(-1);

struct SearchError
{
    int number = 0;
    QString description;
};

// How the corpus queries find the records that contain the term. All three give the same
// records in the same order.
// - Indexed: the connection's kept texts (CorpusTexts), tested only where the trigram indexes
//   name a candidate, when every word is long enough for them (those the import stored with
//   the content, or else the connection's own, built on first use);
// - Kept: the kept texts, every record tested;
// - Scan: every record read from the file and tested by SQL.
enum class CorpusLookup
{
    Indexed,
    Kept,
    Scan
};

// Whether the trigram indexes answer for the term: three characters or more.
bool IndexAnswers(const QString &term);

// Runs the four corpus queries, FAR, AIM, PCG, glossaries. The FAR query also finds the
// section whose number is the term. Nothing when a query fails; error says why.
// The reader looks up through the stored indexes when the content has them and tests every
// kept text otherwise: the connection's own indexes take seconds to build.
// cancel, when given, is looked at between the queries: once it is true nothing is returned
// and error says "cancelled".
// Only the first withTexts hits of each list carry their text (FarHit::body, AimHit::text and
// the definitions); the others have their numbers and titles alone.
std::optional<SearchResults> SearchCorpora(Database &db, const QString &term, SearchError *error,
                                           CorpusLookup lookup = CorpusLookup::Scan,
                                           const std::atomic<bool> *cancel = nullptr,
                                           size_t withTexts = kAllHitTexts);

// The hit lists of the results page; each hit links to its page with the search marker and
// has the term marked.
QString SearchFar(const std::vector<FarHit> &hits, const QString &term, bool yellow);
QString SearchAim(const std::vector<AimHit> &hits, const QString &term,
                  const ReadingOptions &options);
QString SearchPcg(const std::vector<PcgHit> &hits, const QString &term, bool yellow);
QString SearchGlossaries(const std::vector<GlossaryHit> &hits, const QString &term, bool yellow);

// The tree key of a hit's page.
QString FarHitKey(const FarHit &hit);
QString AimHitKey(const AimHit &hit);
QString PcgHitKey(const PcgHit &hit);
QString GlossaryHitKey(const GlossaryHit &hit);

// What the results list shows before an AIM hit's numbers: "4-" for chapters 1 to 12, the
// chapter's title and a blank otherwise.
QString AimHitPrefix(const AimHit &hit);

} // namespace kestrix
