/*
 * Translates between tree keys, stored page references and the pages of the current database.
 * ReferToKey reads a key's prefix (S, P, AIMSSC, PCGITE or DEFITE), fetches that row and builds
 * the reference from a query and label together with the page title. FindReference goes the other
 * way, trying ResolveCitations first and then a section number as stored. toText and fromText turn
 * a reference into one line split by a unit separator and back, and QuotedCitation formats a label
 * for quoting.
 */
#include "page_reference.h"

#include "store/content_database.h"
#include "store/database.h"

#include <QRegularExpression>

namespace kestrix {

namespace {

// Separates label and query in the stored text; neither holds a control character.
constexpr QChar kFieldSeparator = QChar(0x1F);

std::optional<ReferencedPage> referToSection(Database &db, qint64 id)
{
    Statement q(db, QStringLiteral("SELECT [Section], [Section].Description, Part.Part FROM "
                                   "[Section] INNER JOIN Part ON Part.PID = [Section].PartID "
                                   "WHERE [Section].PID = ?"));
    q.bind(1, id);
    if (!q.next())
        return std::nullopt;
    const QString number = q.text(0).trimmed();
    // StoredSectionCitation builds the citation from the section number and the part's number.
    const QString citation = StoredSectionCitation(number, q.text(2));
    // An SFAR is looked up by its number, and told from the same SFAR of another part by its
    // citation.
    return ReferencedPage{{citation.startsWith(u"SFAR No. ") ? number : citation, citation},
                          q.text(1).trimmed()};
}

std::optional<ReferencedPage> referToPart(Database &db, qint64 id)
{
    Statement q(db, QStringLiteral("SELECT Part, Description FROM Part WHERE PID = ?"));
    q.bind(1, id);
    if (!q.next())
        return std::nullopt;
    const QString citation = QStringLiteral("Part ") + q.text(0);
    return ReferencedPage{{citation, citation}, q.text(1).trimmed()};
}

std::optional<ReferencedPage> referToAimParagraph(Database &db, qint64 id)
{
    Statement q(db, QStringLiteral("SELECT ChapterNumber, SectionNumber, SubSectionID, "
                                   "AIM_TEXT.Description FROM (AIM_CONTENTS INNER JOIN "
                                   "AIM_SECTIONS ON AIM_CONTENTS.ContentsID = "
                                   "AIM_SECTIONS.ContentsID) INNER JOIN AIM_TEXT ON "
                                   "AIM_SECTIONS.AIMSectionID = AIM_TEXT.AIMSectionID WHERE "
                                   "AIM_TEXT.AIMDataID = ?"));
    q.bind(1, id);
    if (!q.next())
        return std::nullopt;
    // Chapter 4, section 1, subsection 20 gives "AIM 4-1-20".
    const QString citation =
        QStringLiteral("AIM %1-%2-%3").arg(q.integer(0)).arg(q.integer(1)).arg(q.integer(2));
    return ReferencedPage{{citation, citation}, q.text(3).trimmed()};
}

std::optional<ReferencedPage> referToPcgTerm(Database &db, qint64 id)
{
    Statement q(db, QStringLiteral("SELECT Term FROM PCG WHERE PCGTermIDm = ?"));
    q.bind(1, id);
    if (!q.next())
        return std::nullopt;
    // Every PCG reference carries the label "PCG", with the term itself as the query.
    return ReferencedPage{{q.text(0), QStringLiteral("PCG")}, q.text(0)};
}

std::optional<ReferencedPage> referToGlossaryTerm(Database &db, qint64 source, qint64 term)
{
    Statement q(db, QStringLiteral("SELECT Term, (SELECT Source FROM tblDefSources WHERE ID = "
                                   "?) FROM tblTerms WHERE ID = ?"));
    q.bind(1, source);
    q.bind(2, term);
    // A missing or empty source name yields nothing, even when the term row exists.
    if (!q.next() || q.text(1).isEmpty())
        return std::nullopt;
    return ReferencedPage{{q.text(0), q.text(1)}, q.text(0)};
}

} // namespace

QString PageReference::toText() const
{
    // A null reference gives empty text, and fromText turns empty text back into a null reference.
    return isNull() ? QString() : label + kFieldSeparator + query;
}

PageReference PageReference::fromText(const QString &text)
{
    const qsizetype separator = text.indexOf(kFieldSeparator);
    // No separator (-1), an empty label (separator at 0) or an empty query (separator last) gives
    // a null reference.
    if (separator <= 0 || separator + 1 >= text.size())
        return {};
    // Built in member order: query first, then label.
    return {text.mid(separator + 1), text.left(separator)};
}

std::optional<ReferencedPage> ReferToKey(Database &db, const QString &key)
{
    const auto number = [&key](qsizetype prefix) { return DecodeKeyNumber(key.mid(prefix)); };
    // When the number after "S" fails to decode, the key falls through to the later prefixes.
    if (key.startsWith(QLatin1Char('S'))) {
        if (const auto id = number(1))
            return referToSection(db, *id);
    }
    // Keys starting with "PCG" are excluded, so "PCGITE…" keys are not read as parts.
    if (key.startsWith(QLatin1Char('P')) && !key.startsWith(u"PCG")) {
        if (const auto id = number(1))
            return referToPart(db, *id);
    }
    bool ok = false;
    if (key.startsWith(u"AIMSSC")) {
        // The AIM paragraph id is the decimal number after the six-character prefix.
        const qint64 id = key.mid(6).toLongLong(&ok);
        return ok ? referToAimParagraph(db, id) : std::nullopt;
    }
    if (key.startsWith(u"PCGITE")) {
        const qint64 id = key.mid(6).toLongLong(&ok);
        return ok ? referToPcgTerm(db, id) : std::nullopt;
    }
    if (key.startsWith(u"DEFITE")) {
        const QStringList ids = key.mid(6).split(QLatin1Char('-'));
        bool sourceOk = false;
        bool termOk = false;
        const qint64 source = ids.value(0).toLongLong(&sourceOk);
        const qint64 term = ids.value(1).toLongLong(&termOk);
        // The key must hold exactly two numbers, source and term, joined by a hyphen.
        if (ids.size() == 2 && sourceOk && termOk)
            return referToGlossaryTerm(db, source, term);
    }
    return std::nullopt;
}

std::optional<GotoTarget> FindReference(Database &db, const PageReference &reference)
{
    if (reference.isNull())
        return std::nullopt;
    // Of the pages the query resolves to, the first whose citation equals the label is the one
    // meant.
    for (const GotoTarget &target : ResolveCitations(db, reference.query)) {
        if (target.citation == reference.label)
            return target;
    }
    // Sections whose numbers no citation is written as (reserved ranges such as
    // "91.884-91.899", tables) are found by the number as stored.
    QString number = reference.query;
    // Dropping "§ " lets the number match the stored Section column.
    if (number.startsWith(u"§ "))
        number.remove(0, 2);
    Statement q(db, QStringLiteral("SELECT [Section].PID, [Section].Description, Part.Part FROM "
                                   "[Section] INNER JOIN Part ON Part.PID = [Section].PartID "
                                   "WHERE [Section].[Section] = ? AND [Section].Downloaded = "
                                   "true ORDER BY [Section].PID"));
    q.bind(1, number);
    while (q.next()) {
        // Several parts can hold the same section number, so the label picks the row whose
        // citation matches.
        if (StoredSectionCitation(number, q.text(2)) == reference.label)
            return GotoTarget{QLatin1Char('S') + EncodeKeyNumber(q.integer(0)), reference.label,
                              q.text(1).trimmed()};
    }
    return std::nullopt;
}

QString ParagraphOfAnchor(const QString &anchor)
{
    // Accepts "p-b-1": a "p", then one or more hyphen-led labels of 1 to 8 letters or digits.
    static const QRegularExpression form(QStringLiteral(R"(^p(-[A-Za-z0-9]{1,8})+$)"));
    if (!form.match(anchor).hasMatch())
        return {};
    QString paragraph;
    // mid(2) drops the leading "p-" before splitting.
    for (const QString &label : anchor.mid(2).split(QLatin1Char('-')))
        paragraph += QLatin1Char('(') + label + QLatin1Char(')');
    return paragraph;
}

QString QuotedCitation(const PageReference &reference, const QString &anchor)
{
    const QString &label = reference.label;
    if (label.startsWith(u"§ "))
        return QStringLiteral("14 CFR ") + label.mid(2) + ParagraphOfAnchor(anchor);
    if (label.startsWith(u"Part "))
        return QStringLiteral("14 CFR ") + label;
    static const QRegularExpression appendix(
        QStringLiteral(R"(^Appendix ([A-Z]+) to Part (\d+[A-Za-z]?)$)"));
    if (const QRegularExpressionMatch m = appendix.match(label); m.hasMatch())
        return QStringLiteral("14 CFR Part %1, Appendix %2").arg(m.captured(2), m.captured(1));
    if (label.startsWith(u"Appendix"))
        return QStringLiteral("14 CFR ") + label;
    static const QRegularExpression sfar(QStringLiteral(R"(^(SFAR No\. \S+) \(Part (\S+)\)$)"));
    if (const QRegularExpressionMatch m = sfar.match(label); m.hasMatch())
        return QStringLiteral("14 CFR Part %1, %2").arg(m.captured(2), m.captured(1));
    if (label.startsWith(u"AIM "))
        return label;
    if (label == u"PCG")
        return QStringLiteral("Pilot/Controller Glossary: ") + reference.query;
    // Glossary references quote the glossary's name, then the term.
    return label + QStringLiteral(": ") + reference.query;
}

} // namespace kestrix
