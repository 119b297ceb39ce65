#include "corpus_search.h"

#include "corpus_texts.h"

#include "navigation/paragraph_labels.h"
#include "options/reading_options.h"
#include "search_index.h"
#include "search_text.h"
#include "store/content_database.h"
#include "store/database.h"
#include "util/text_utils.h"

#include <QMultiHash>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>

namespace kestrix {

namespace {

// A second line under a hit's excerpt with the words around the first occurrence in the
// record's text of the first search word the excerpt does not show, the words marked; nothing
// when the excerpt shows them all or the text does not hold the word (a hit by its number or
// title).
QString contextLine(const QString &excerpt, const QString &markup, const QString &term, bool yellow)
{
    if (term.isEmpty())
        return {};
    for (const QString &word : SearchWords(term)) {
        if (excerpt.contains(word, Qt::CaseInsensitive))
            continue;
        const QString context = HitContext(markup, word);
        if (context.isEmpty())
            return {};
        return QStringLiteral("<BR><I>") + HighlightWords(context, term, yellow) +
               QStringLiteral("</I>");
    }
    return {};
}

// The trigram index query that names the records holding word: each of its three-character
// runs as a token of its own, so that the index answers from its lists alone (a LIKE on the
// index would read every candidate's text, and HOLDS then reads it again).
QString trigramQuery(const QString &word)
{
    const QList<uint> points = word.toUcs4();
    QStringList tokens;
    for (qsizetype i = 0; i + 3 <= points.size(); ++i) {
        QString token =
            QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + i), 3);
        token = QLatin1Char('"') + token.replace(QLatin1Char('"'), QLatin1String("\"\"")) +
                QLatin1Char('"');
        if (!tokens.contains(token))
            tokens << token;
    }
    return tokens.join(QLatin1String(" AND "));
}

bool failed(const Statement &q, SearchError *error)
{
    if (q.isValid() && !q.hasError())
        return false;
    *error = {q.errorCode() != 0 ? q.errorCode() : 3001, q.error()};
    return true;
}

// Reads the texts of the first withTexts hits in one query by their keys (integers from the
// list query). The list queries leave the texts out: their sorts would carry every hit's text,
// and only the listed hits show one.
template <typename Hit, typename Key, typename Text>
bool readTexts(Database &db, const char *table, const char *keyColumn, const char *textColumn,
               std::vector<Hit> *hits, size_t withTexts, Key key, Text text, SearchError *error)
{
    const size_t count = std::min(withTexts, hits->size());
    if (count == 0)
        return true;
    QMultiHash<qint64, QString *> texts;
    QStringList keys;
    for (size_t i = 0; i < count; ++i) {
        texts.insert(key((*hits)[i]), text(&(*hits)[i]));
        keys << QString::number(key((*hits)[i]));
    }
    Statement q(db, QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 IN (%4)")
                        .arg(QLatin1String(keyColumn), QLatin1String(textColumn),
                             QLatin1String(table), keys.join(QLatin1Char(','))));
    while (q.next()) {
        // A glossary definition can be the text of several hits (terms that share it).
        const auto [first, last] = texts.equal_range(q.integer(0));
        for (auto it = first; it != last; ++it)
            **it = q.text(1);
    }
    return !failed(q, error);
}

} // namespace

bool IndexAnswers(const QString &term)
{
    return term.toUcs4().size() >= 3;
}

namespace {

// The lists by reading every record with SQL: the reference the kept texts must agree with.
bool scanCorpora(Database &db, const QString &term, const QStringList &words,
                 const std::function<bool()> &cancelled, size_t withTexts, SearchResults *results,
                 SearchError *error)
{
    // Each word in one of the columns; the words are parameters 10, 11 and on.
    const auto holdsAll = [&words](const QStringList &columns) {
        QStringList groups;
        for (qsizetype i = 0; i < words.size(); ++i) {
            QStringList alternatives;
            for (const QString &column : columns)
                alternatives << QStringLiteral("HOLDS(%1, ?%2)").arg(column).arg(10 + i);
            groups << QLatin1Char('(') + alternatives.join(QLatin1String(" OR ")) +
                          QLatin1Char(')');
        }
        return groups.join(QLatin1String(" AND "));
    };
    const auto bindWords = [&words](Statement &q) {
        for (qsizetype i = 0; i < words.size(); ++i)
            q.bindText(static_cast<int>(10 + i), words[i].toUtf8());
    };
    Statement far(db, CorpusListQuery(ListedCorpus::Far,
                                      holdsAll({QStringLiteral("Body")}) +
                                          QStringLiteral(" OR [Section] = ?2"),
                                      false));
    bindWords(far);
    far.bind(2, term);
    while (far.next())
        results->far.push_back(ListedFarHit(far));
    if (failed(far, error) ||
        !readTexts(
            db, "[Section]", "PID", "Body", &results->far, withTexts,
            [](const FarHit &hit) { return hit.pid; }, [](FarHit *hit) { return &hit->body; },
            error) ||
        cancelled())
        return false;

    Statement aim(db, CorpusListQuery(ListedCorpus::Aim,
                                      holdsAll({QStringLiteral("AIM_TEXT.theText"),
                                                QStringLiteral("AIM_TEXT.Description")}),
                                      false));
    bindWords(aim);
    while (aim.next())
        results->aim.push_back(ListedAimHit(aim));
    if (failed(aim, error) ||
        !readTexts(
            db, "AIM_TEXT", "AIMDataID", "theText", &results->aim, withTexts,
            [](const AimHit &hit) { return hit.aimDataId; }, [](AimHit *hit) { return &hit->text; },
            error) ||
        cancelled())
        return false;

    Statement pcg(db, CorpusListQuery(
                          ListedCorpus::Pcg,
                          holdsAll({QStringLiteral("Term"), QStringLiteral("Definition")}), false));
    bindWords(pcg);
    while (pcg.next())
        results->pcg.push_back(ListedPcgHit(pcg));
    if (failed(pcg, error) ||
        !readTexts(
            db, "PCG", "PCGTermIDm", "Definition", &results->pcg, withTexts,
            [](const PcgHit &hit) { return hit.termId; },
            [](PcgHit *hit) { return &hit->definition; }, error) ||
        cancelled())
        return false;

    Statement glossaries(
        db,
        CorpusListQuery(ListedCorpus::Glossaries,
                        holdsAll({QStringLiteral("Term"), QStringLiteral("Definition")}), false));
    bindWords(glossaries);
    while (glossaries.next())
        results->glossaries.push_back(ListedGlossaryHit(glossaries));
    return !failed(glossaries, error) &&
           readTexts(
               db, "tblDefinitions", "ID", "Definition", &results->glossaries, withTexts,
               [](const GlossaryHit &hit) { return hit.definitionId; },
               [](GlossaryHit *hit) { return &hit->definition; }, error);
}

// The keys of the records a trigram index names as holding each word: a superset of the
// records that hold it (the index folds letter case more widely and knows nothing of whole
// numbers), in ascending order.
class Candidates
{
public:
    // No index: every record is a candidate.
    Candidates() = default;

    bool read(Database &db, const QString &schema, const QString &index, const QStringList &words,
              SearchError *error)
    {
        m_indexed = true;
        for (const QString &word : words) {
            Statement q(db, QStringLiteral("SELECT rowid FROM %1.%2 WHERE %2 MATCH ? ORDER BY "
                                           "rowid")
                                .arg(schema, index));
            q.bind(1, trigramQuery(word));
            std::vector<qint64> keys;
            while (q.next())
                keys.push_back(q.integer(0));
            if (failed(q, error))
                return false;
            m_keys.push_back(std::move(keys));
        }
        return true;
    }

    // Whether the record with the key may hold word i.
    bool may(qsizetype word, qint64 key) const
    {
        if (!m_indexed)
            return true;
        const std::vector<qint64> &keys = m_keys[static_cast<size_t>(word)];
        return std::binary_search(keys.begin(), keys.end(), key);
    }

private:
    bool m_indexed = false;
    std::vector<std::vector<qint64>> m_keys;
};

// Whether a section number is the term, as the column compares them (COLLATE NOCASE: ASCII
// letters in either case).
bool sameSectionNumber(const QString &section, const QString &term)
{
    if (section.size() != term.size())
        return false;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const char16_t a = section[i].unicode();
        const char16_t b = term[i].unicode();
        const auto lower = [](char16_t c) {
            return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
        };
        if (lower(a) != lower(b))
            return false;
    }
    return true;
}

// The lists from the connection's kept texts: each record in list order whose every word is
// named by the index (when there is one) and held by one of its searched columns.
bool searchKept(Database &db, const QString &term, const QStringList &words, const QString &schema,
                const std::function<bool()> &cancelled, size_t withTexts, SearchResults *results,
                SearchError *error)
{
    QString readError;
    const std::shared_ptr<const CorpusTexts> texts = CorpusTexts::Of(db, &readError);
    if (!texts) {
        *error = {3001, readError};
        return false;
    }
    std::vector<std::string> utf8Words;
    for (const QString &word : words)
        utf8Words.push_back(word.toStdString());
    const bool indexed = !schema.isEmpty();
    const auto candidates = [&](const QString &index, Candidates *found) {
        return !indexed || found->read(db, schema, index, words, error);
    };
    // Whether every word is named by the index for the record and held by one of its texts.
    const auto holdsAll = [&](const auto &mayHold,
                              std::initializer_list<CorpusTexts::Span> columns) {
        for (qsizetype i = 0; i < words.size(); ++i) {
            if (!mayHold(i))
                return false;
            const std::string_view word = utf8Words[static_cast<size_t>(i)];
            if (std::none_of(columns.begin(), columns.end(), [&](CorpusTexts::Span column) {
                    return HoldsWord(texts->bytes(column), word);
                }))
                return false;
        }
        return true;
    };

    // Lists the records that match in their order; the first withTexts hits get their text.
    const auto list = [&](const auto &records, auto *hits, const auto &matches,
                          const auto &showText) {
        for (const auto &record : records) {
            if (!matches(record))
                continue;
            hits->push_back(record.hit);
            if (hits->size() <= withTexts)
                showText(record, &hits->back());
        }
    };

    Candidates far;
    if (!candidates(QStringLiteral("FarText"), &far))
        return false;
    list(
        texts->far(), &results->far,
        [&](const CorpusTexts::Far &record) {
            return sameSectionNumber(record.hit.section, term) ||
                   holdsAll([&](qsizetype i) { return far.may(i, record.hit.pid); }, {record.body});
        },
        [&](const CorpusTexts::Far &record, FarHit *hit) { hit->body = texts->text(record.body); });
    if (cancelled())
        return false;

    Candidates aim;
    if (!candidates(QStringLiteral("AimText"), &aim))
        return false;
    list(
        texts->aim(), &results->aim,
        [&](const CorpusTexts::Aim &record) {
            return holdsAll([&](qsizetype i) { return aim.may(i, record.hit.aimDataId); },
                            {record.text, record.description});
        },
        [&](const CorpusTexts::Aim &record, AimHit *hit) { hit->text = texts->text(record.text); });
    if (cancelled())
        return false;

    Candidates pcg;
    if (!candidates(QStringLiteral("PcgText"), &pcg))
        return false;
    list(
        texts->pcg(), &results->pcg,
        [&](const CorpusTexts::Pcg &record) {
            return holdsAll([&](qsizetype i) { return pcg.may(i, record.hit.termId); },
                            {record.term, record.definition});
        },
        [&](const CorpusTexts::Pcg &record, PcgHit *hit) {
            hit->definition = texts->text(record.definition);
        });
    if (cancelled())
        return false;

    // A term-definition pair is a candidate for a word when the term's index or the
    // definition's names it.
    Candidates glossaryTerms;
    Candidates glossaryDefinitions;
    if (!candidates(QStringLiteral("GlossaryTermText"), &glossaryTerms) ||
        !candidates(QStringLiteral("GlossaryDefinitionText"), &glossaryDefinitions))
        return false;
    list(
        texts->glossaries(), &results->glossaries,
        [&](const CorpusTexts::Glossary &record) {
            return holdsAll(
                [&](qsizetype i) {
                    return glossaryTerms.may(i, record.hit.termId) ||
                           glossaryDefinitions.may(i, record.hit.definitionId);
                },
                {record.term, record.definition});
        },
        [&](const CorpusTexts::Glossary &record, GlossaryHit *hit) {
            hit->definition = texts->text(record.definition);
        });
    return true;
}

} // namespace

std::optional<SearchResults> SearchCorpora(Database &db, const QString &term, SearchError *error,
                                           CorpusLookup lookup, const std::atomic<bool> *cancel,
                                           size_t withTexts)
{
    // A cancelled search ends before its next list.
    const std::function<bool()> cancelled = [cancel, error] {
        if (!cancel || !cancel->load())
            return false;
        *error = {9, QStringLiteral("cancelled")};
        return true;
    };
    SearchResults results;
    // A term of several words finds the records that hold all of them, in any order.
    const QStringList words = SearchWords(term);
    if (lookup == CorpusLookup::Scan) {
        if (!scanCorpora(db, term, words, cancelled, withTexts, &results, error))
            return std::nullopt;
        return results;
    }
    // The trigram indexes name the candidate records when every word is long enough for them:
    // those the import stored with the content, or else the connection's own.
    const bool indexed =
        lookup == CorpusLookup::Indexed &&
        std::all_of(words.begin(), words.end(), [](const QString &w) { return IndexAnswers(w); });
    QString schema;
    if (indexed) {
        schema = HasStoredCorpusIndexes(db) ? QStringLiteral("main") : QStringLiteral("temp");
        QString indexError;
        if (schema == QLatin1String("temp") && !EnsureSearchIndexes(db, &indexError)) {
            *error = {3001, indexError};
            return std::nullopt;
        }
    }
    if (!searchKept(db, term, words, schema, cancelled, withTexts, &results, error))
        return std::nullopt;
    return results;
}

// Each hit is a block of its own: markup a stored definition leaves open ends with it, and the
// engine may leave the blocks off screen unlaid (a search for "a" lists thousands).
const QString kHitStart = QStringLiteral("<div class='kx-hit'>");
const QString kHitEnd = QStringLiteral("</div>");

QString SearchFar(const std::vector<FarHit> &hits, const QString &term, bool yellow)
{
    QString html;
    for (const FarHit &hit : hits) {
        QString opening = QStringLiteral("'>Section &nbsp");
        QString middle = QStringLiteral("&nbsp;&nbsp;");
        QString excerpt = hit.body;
        if (hit.body.contains(QLatin1String("\r\n"))) {
            const QStringList lines = hit.body.split(QStringLiteral("\r\n"));
            if (HasParagraphLabels(lines)) {
                opening = QStringLiteral("'>Section &nbsp;");
                excerpt = lines.first();
            } else {
                opening = QStringLiteral("'>Section &nbsp;&nbsp;");
                middle = QStringLiteral("&nbsp;");
            }
        }
        html += kHitStart + QStringLiteral("<P><A href='VVVSEARCHVVVSearchresult\\") +
                QString::number(hit.pid) + opening + hit.section + middle +
                TruncateText(hit.description, 60) + QStringLiteral("</A><BR>");
        // The excerpt is shown as text: a cut through stored markup would leave its tags open
        // and spoil the hits after it.
        const QString shown = TruncateText(StripTags(excerpt), 150);
        html += HighlightWords(shown, term, yellow) + contextLine(shown, hit.body, term, yellow) +
                kHitEnd;
    }
    return html;
}

QString AimHitPrefix(const AimHit &hit)
{
    if (hit.chapterNumber >= 1 && hit.chapterNumber <= 12)
        return QString::number(hit.chapterNumber) + QLatin1Char('-');
    return TrimBlanks(hit.chapterTitle) + QLatin1Char(' ');
}

QString SearchAim(const std::vector<AimHit> &hits, const QString &term,
                  const ReadingOptions &options)
{
    QString html;
    for (const AimHit &hit : hits) {
        const QString visible = AimHitPrefix(hit) + QString::number(hit.sectionNumber) +
                                QLatin1Char('-') + QString::number(hit.subsectionNumber) +
                                QStringLiteral(": ") + hit.sectionDescription +
                                QStringLiteral(" - ") + hit.subsectionDescription;
        html += kHitStart +
                QStringLiteral("<P><A HREF=\"~VVVSEARCHVVVAIMSSC%1\">").arg(hit.aimDataId) +
                HighlightWords(visible, term, options.highlight) + QStringLiteral("</A><BR>");
        QString excerpt = TruncateText(StripTags(hit.text.left(600)), 150);
        excerpt.remove(QStringLiteral("<FONT"), Qt::CaseInsensitive);
        html += FontLine(options) + HighlightWords(excerpt, term, options.highlight) +
                contextLine(excerpt, hit.text, term, options.highlight) +
                QStringLiteral("</FONT>") + kHitEnd;
    }
    return html;
}

QString SearchPcg(const std::vector<PcgHit> &hits, const QString &term, bool yellow)
{
    QString html;
    for (const PcgHit &hit : hits) {
        html += kHitStart +
                QStringLiteral("<P><A HREF=\"VVVSEARCHVVV~PCGITE%1\">").arg(hit.termId) +
                HighlightWords(hit.term, term, yellow) + QStringLiteral("</A><BR>") +
                HighlightWords(hit.definition, term, yellow) + kHitEnd;
    }
    return html;
}

QString SearchGlossaries(const std::vector<GlossaryHit> &hits, const QString &term, bool yellow)
{
    QString html;
    for (const GlossaryHit &hit : hits) {
        html += kHitStart +
                QStringLiteral("<P><A HREF=\"VVVSEARCHVVV~DEFITE%1-%2\">")
                    .arg(hit.sourceId)
                    .arg(hit.termId) +
                HighlightWords(hit.term, term, yellow) + QStringLiteral("</A></P><BR>") +
                HighlightWords(hit.definition, term, yellow) +
                QStringLiteral("<p><div align=right style='font-size:7pt'>Source: ") + hit.source +
                QStringLiteral("</div></p>") + kHitEnd;
    }
    return html;
}

QString FarHitKey(const FarHit &hit)
{
    return QLatin1Char('S') + EncodeKeyNumber(hit.pid);
}

QString AimHitKey(const AimHit &hit)
{
    return QStringLiteral("AIMSSC") + QString::number(hit.aimDataId);
}

QString PcgHitKey(const PcgHit &hit)
{
    return QStringLiteral("PCGITE") + QString::number(hit.termId);
}

QString GlossaryHitKey(const GlossaryHit &hit)
{
    return QStringLiteral("DEFITE%1-%2").arg(hit.sourceId).arg(hit.termId);
}

} // namespace kestrix
