#include "corpus_search.h"

#include "navigation/paragraph_labels.h"
#include "options/reading_options.h"
#include "search_index.h"
#include "search_text.h"
#include "store/content_database.h"
#include "store/database.h"
#include "util/text_utils.h"

#include <QMultiHash>

#include <algorithm>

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

std::optional<SearchResults> SearchCorpora(Database &db, const QString &term, SearchError *error,
                                           CorpusLookup lookup, const std::atomic<bool> *cancel,
                                           size_t withTexts)
{
    // A cancelled search ends before its next query.
    const auto cancelled = [cancel, error] {
        if (!cancel || !cancel->load())
            return false;
        *error = {9, QStringLiteral("cancelled")};
        return true;
    };
    SearchResults results;
    // A term of several words finds the records that hold all of them, in any order.
    const QStringList words = SearchWords(term);
    // The trigram indexes name the candidate records; HOLDS then keeps exactly the records a
    // scan keeps (the index folds letter case more widely, and knows nothing of whole numbers).
    const bool indexed =
        lookup == CorpusLookup::Indexed &&
        std::all_of(words.begin(), words.end(), [](const QString &w) { return IndexAnswers(w); });
    // The indexes the import stored with the content, or else the connection's own.
    const bool stored = indexed && HasStoredCorpusIndexes(db);
    if (indexed && !stored) {
        QString indexError;
        if (!EnsureSearchIndexes(db, &indexError)) {
            *error = {3001, indexError};
            return std::nullopt;
        }
    }
    const QString schema = stored ? QStringLiteral("main") : QStringLiteral("temp");
    // Each word among the candidates of an index: the template names the index's schema as %1
    // and the word's index query as %2; the queries are parameters 30, 31 and on.
    const auto where = [&](const QString &index, const QString &scan) {
        if (!indexed)
            return scan;
        QStringList candidates;
        for (qsizetype i = 0; i < words.size(); ++i)
            candidates << QLatin1Char('(') +
                              QString(index).arg(schema, QStringLiteral("?%1").arg(30 + i)) +
                              QLatin1Char(')');
        return QStringLiteral("(%1) AND (%2)").arg(candidates.join(QLatin1String(" AND ")), scan);
    };
    const auto bindCandidates = [&](Statement &q) {
        for (qsizetype i = 0; indexed && i < words.size(); ++i)
            q.bind(static_cast<int>(30 + i), trigramQuery(words[i]));
    };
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
    Statement far(db,
                  QStringLiteral("SELECT PID, [Section], Description FROM [Section] WHERE (%1 OR "
                                 "[Section] = ?2) AND Downloaded = true ORDER BY PID")
                      .arg(where(QStringLiteral("PID IN (SELECT rowid FROM %1.FarText "
                                                "WHERE FarText MATCH %2)"),
                                 holdsAll({QStringLiteral("Body")}))));
    bindWords(far);
    bindCandidates(far);
    far.bind(2, term);
    while (far.next())
        results.far.push_back({far.integer(0), far.text(1), far.text(2), {}});
    if (failed(far, error) ||
        !readTexts(
            db, "[Section]", "PID", "Body", &results.far, withTexts,
            [](const FarHit &hit) { return hit.pid; }, [](FarHit *hit) { return &hit->body; },
            error) ||
        cancelled())
        return std::nullopt;

    Statement aim(
        db,
        QStringLiteral(
            "SELECT AIM_CONTENTS.ChapterNumber, AIM_SECTIONS.SectionNumber, "
            "AIM_SECTIONS.Description, AIM_TEXT.SubSectionID, AIM_TEXT.Description, "
            "AIM_TEXT.AIMDATAID, AIM_CONTENTS.TITLE FROM (AIM_CONTENTS "
            "INNER JOIN AIM_SECTIONS ON AIM_CONTENTS.ContentsID = AIM_SECTIONS.ContentsID) "
            "INNER JOIN AIM_TEXT ON AIM_SECTIONS.AIMSectionID = AIM_TEXT.AIMSectionID "
            "WHERE %1 ORDER BY AIM_CONTENTS.ChapterNumber, AIM_SECTIONS.SectionNumber, "
            "AIM_TEXT.SubSectionID")
            .arg(where(QStringLiteral("AIM_TEXT.AIMDATAID IN (SELECT rowid FROM %1.AimText WHERE "
                                      "AimText MATCH %2)"),
                       holdsAll({QStringLiteral("AIM_TEXT.theText"),
                                 QStringLiteral("AIM_TEXT.Description")}))));
    bindWords(aim);
    bindCandidates(aim);
    while (aim.next()) {
        results.aim.push_back({aim.integer(0),
                               aim.integer(1),
                               aim.text(2),
                               aim.integer(3),
                               aim.text(4),
                               {},
                               aim.integer(5),
                               aim.text(6)});
    }
    if (failed(aim, error) ||
        !readTexts(
            db, "AIM_TEXT", "AIMDataID", "theText", &results.aim, withTexts,
            [](const AimHit &hit) { return hit.aimDataId; }, [](AimHit *hit) { return &hit->text; },
            error) ||
        cancelled())
        return std::nullopt;

    Statement pcg(
        db, QStringLiteral("SELECT PCGTermIDm, Term FROM PCG WHERE %1 ORDER BY "
                           "Letter, Term")
                .arg(where(QStringLiteral("PCGTermIDm IN (SELECT rowid FROM %1.PcgText WHERE "
                                          "PcgText MATCH %2)"),
                           holdsAll({QStringLiteral("Term"), QStringLiteral("Definition")}))));
    bindWords(pcg);
    bindCandidates(pcg);
    while (pcg.next())
        results.pcg.push_back({pcg.integer(0), pcg.text(1), {}});
    if (failed(pcg, error) ||
        !readTexts(
            db, "PCG", "PCGTermIDm", "Definition", &results.pcg, withTexts,
            [](const PcgHit &hit) { return hit.termId; },
            [](PcgHit *hit) { return &hit->definition; }, error) ||
        cancelled())
        return std::nullopt;

    Statement glossaries(
        db, QStringLiteral("SELECT TermID, Term, DefinitionID, SourceID, Source "
                           "FROM (tblDefSources INNER JOIN tblDefinitions ON "
                           "tblDefSources.ID = tblDefinitions.SourceID) INNER JOIN (tblTerms "
                           "INNER JOIN tblTermsDefinitions ON tblTerms.ID = "
                           "tblTermsDefinitions.TermID) ON tblDefinitions.ID = "
                           "tblTermsDefinitions.DefinitionID WHERE %1 ORDER BY Term, Source")
                // The pairs of a candidate term or definition, named first: an OR of the two
                // tables' candidates would be tested on every pair of the join.
                .arg(where(QStringLiteral("tblTermsDefinitions.ID IN (SELECT ID FROM "
                                          "tblTermsDefinitions WHERE TermID IN (SELECT rowid "
                                          "FROM %1.GlossaryTermText WHERE GlossaryTermText "
                                          "MATCH %2) UNION SELECT ID FROM tblTermsDefinitions "
                                          "WHERE DefinitionID IN (SELECT rowid FROM "
                                          "%1.GlossaryDefinitionText WHERE "
                                          "GlossaryDefinitionText MATCH %2))"),
                           holdsAll({QStringLiteral("Term"), QStringLiteral("Definition")}))));
    bindWords(glossaries);
    bindCandidates(glossaries);
    while (glossaries.next()) {
        results.glossaries.push_back({glossaries.integer(0),
                                      glossaries.text(1),
                                      glossaries.integer(2),
                                      glossaries.integer(3),
                                      glossaries.text(4),
                                      {}});
    }
    if (failed(glossaries, error) ||
        !readTexts(
            db, "tblDefinitions", "ID", "Definition", &results.glossaries, withTexts,
            [](const GlossaryHit &hit) { return hit.definitionId; },
            [](GlossaryHit *hit) { return &hit->definition; }, error))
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
