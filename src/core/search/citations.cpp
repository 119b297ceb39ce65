#include "citations.h"

#include "navigation/paragraph_labels.h"
#include "search_text.h"
#include "store/content_database.h"
#include "store/database.h"
#include "util/text_utils.h"

#include <QRegularExpression>

namespace kestrix {

namespace {

struct StoredElement
{
    QString key;
    QString number;
    QString title;
    QString part;
};

// The downloaded FAR sections, appendices and SFARs that a condition on [Section] and Part
// picks, in the order of the database; the condition's two parameters take first and second.
QList<StoredElement> storedElements(Database &db, const QString &condition, const QString &first,
                                    const QString &second)
{
    Statement q(db, QStringLiteral("SELECT [Section].PID, [Section], [Section].Description, "
                                   "Part.Part FROM [Section] INNER JOIN Part ON Part.PID = "
                                   "[Section].PartID WHERE %1 AND [Section].Downloaded = true "
                                   "ORDER BY [Section].PID")
                        .arg(condition));
    q.bind(1, first);
    q.bind(2, second);
    QList<StoredElement> elements;
    while (q.next()) {
        elements.append({QLatin1Char('S') + EncodeKeyNumber(q.integer(0)), q.text(1),
                         TrimBlanks(q.text(2)), q.text(3)});
    }
    return elements;
}

} // namespace

bool AppendixRangeHolds(const QString &number, const QString &part, const QString &letter)
{
    static const QRegularExpression range(
        QStringLiteral(R"(^Appendixes ([A-Z])-([A-Z]) to Part (\d+[A-Za-z]?)$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = range.match(number);
    if (!m.hasMatch() || letter.size() != 1 ||
        m.captured(3).compare(part, Qt::CaseInsensitive) != 0)
        return false;
    const QChar c = letter.front().toUpper();
    return m.captured(1).front().toUpper() <= c && c <= m.captured(2).front().toUpper();
}

QString StoredSectionCitation(const QString &number, const QString &part)
{
    const QString trimmed = number.trimmed();
    if (trimmed.startsWith(u"SFAR No. "))
        return QStringLiteral("%1 (Part %2)").arg(trimmed, part.trimmed());
    if (!trimmed.isEmpty() && trimmed.front().isDigit())
        return QStringLiteral("§ ") + trimmed;
    return trimmed;
}

Citation ParseCitation(const QString &typed)
{
    // "14 CFR", "14 C.F.R.", "CFR" or "FAR" in front of any FAR citation.
    static const QString cfr = QStringLiteral(R"((?:(?:14\s*)?C\.?\s*F\.?\s*R\.?\s*|FAR\b\s*)?)");
    static const QRegularExpression section(
        QStringLiteral(R"(^\s*(%1(?:§+\s*|sec(?:tion)?\.?\s*(?=\d))?))"
                       R"((\d{1,4}[a-z]?\.\d+[a-z]?(?:-\d+)?)\s*((?:\(\s*[a-z0-9]+\s*\)\s*)*)$)")
            .arg(cfr),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression part(
        QStringLiteral(R"(^\s*%1part\s*(\d{1,4}[a-z]?)(?:\s*,?\s*subpart\s*[a-z]{1,3})?\s*$)")
            .arg(cfr),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression aim(
        QStringLiteral(R"(^\s*(AIM\s*(?:§|¶|para(?:graph)?\.?)?\s*)?)"
                       R"((\d{1,2})-(\d{1,2})-(\d{1,3})\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    // "App. D", "Appendix D", "app D"; never the word "to" taken for a letter.
    static const QString appendixWord = QStringLiteral(R"((?:appendix\s*|app\.\s*|app\s+))");
    static const QRegularExpression appendixFirst(
        QStringLiteral(R"(^\s*%1%2(?:(?!to\b)([a-z]{1,2})\s+)?(?:to\s+)?)"
                       R"((?:subpart\s+([a-z]{1,2})\s+of\s+)?%1part\s*(\d{1,4}[a-z]?)\s*$)")
            .arg(cfr, appendixWord),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression partFirst(
        QStringLiteral(R"(^\s*%1(?:part\s*)?(\d{1,4}[a-z]?)\s*,?\s*%2([a-z]{1,2})\s*$)")
            .arg(cfr, appendixWord),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression sfar(
        QStringLiteral(R"(^\s*%1(?:SFAR|special\s+federal\s+aviation\s+regulation)\s*)"
                       R"((?:no\.?\s*|number\s*)?(\d{1,4}(?:-\d{1,3})?)\s*$)")
            .arg(cfr),
        QRegularExpression::CaseInsensitiveOption);
    Citation citation;
    QRegularExpressionMatch m = appendixFirst.match(typed);
    if (m.hasMatch() && (m.hasCaptured(1) || m.hasCaptured(2))) {
        citation.kind = Citation::Kind::FarAppendix;
        citation.direct = true;
        citation.letter = m.captured(1).toUpper();
        citation.part = m.captured(3);
        citation.number = QStringLiteral("Appendix");
        if (!citation.letter.isEmpty())
            citation.number += QLatin1Char(' ') + citation.letter;
        if (m.hasCaptured(2))
            citation.number += QStringLiteral(" to Subpart %1 of Part %2")
                                   .arg(m.captured(2).toUpper(), citation.part);
        else
            citation.number += QStringLiteral(" to Part ") + citation.part;
        return citation;
    }
    m = partFirst.match(typed);
    if (m.hasMatch()) {
        citation.kind = Citation::Kind::FarAppendix;
        citation.direct = true;
        citation.part = m.captured(1);
        citation.letter = m.captured(2).toUpper();
        citation.number =
            QStringLiteral("Appendix %1 to Part %2").arg(citation.letter, citation.part);
        return citation;
    }
    m = sfar.match(typed);
    if (m.hasMatch()) {
        citation.kind = Citation::Kind::Sfar;
        citation.direct = true;
        citation.number = QStringLiteral("SFAR No. ") + m.captured(1);
        return citation;
    }
    m = section.match(typed);
    if (m.hasMatch()) {
        citation.kind = Citation::Kind::FarSection;
        citation.number = m.captured(2);
        citation.paragraph = m.captured(3);
        citation.paragraph.remove(QRegularExpression(QStringLiteral(R"(\s)")));
        citation.direct = !m.captured(1).trimmed().isEmpty() || !citation.paragraph.isEmpty();
        return citation;
    }
    m = part.match(typed);
    if (m.hasMatch()) {
        citation.kind = Citation::Kind::FarPart;
        citation.direct = true;
        citation.number = m.captured(1);
        return citation;
    }
    m = aim.match(typed);
    if (m.hasMatch()) {
        citation.kind = Citation::Kind::AimParagraph;
        citation.direct = m.hasCaptured(1);
        citation.number = QStringLiteral("%1-%2-%3")
                              .arg(m.captured(2).toInt())
                              .arg(m.captured(3).toInt())
                              .arg(m.captured(4).toInt());
    }
    return citation;
}

QList<GotoTarget> ResolveCitations(Database &db, const QString &typed)
{
    QList<GotoTarget> targets;
    const Citation citation = ParseCitation(typed);
    switch (citation.kind) {
    case Citation::Kind::FarSection: {
        Statement q(db, QStringLiteral("SELECT PID, [Section], Description FROM [Section] WHERE "
                                       "[Section] = ? AND Downloaded = true ORDER BY PID"));
        q.bind(1, citation.number);
        while (q.next()) {
            targets.append({QLatin1Char('S') + EncodeKeyNumber(q.integer(0)),
                            QStringLiteral("§ ") + q.text(1) + citation.paragraph,
                            TrimBlanks(q.text(2)), ParagraphAnchor(citation.paragraph)});
        }
        return targets;
    }
    case Citation::Kind::FarPart: {
        Statement q(db, QStringLiteral("SELECT PID, Part, Description FROM Part WHERE Part = ? "
                                       "ORDER BY PID"));
        q.bind(1, citation.number);
        while (q.next()) {
            targets.append({QLatin1Char('P') + EncodeKeyNumber(q.integer(0)),
                            QStringLiteral("Part ") + q.text(1), TrimBlanks(q.text(2))});
        }
        return targets;
    }
    case Citation::Kind::FarAppendix: {
        // The appendix itself, or else the reserved range of the part that takes in its letter.
        QList<GotoTarget> inRanges;
        for (const StoredElement &element :
             storedElements(db, QStringLiteral("Part.Part = ? AND [Section] LIKE ?"), citation.part,
                            QStringLiteral("Appendix%"))) {
            const GotoTarget target{element.key, element.number, element.title};
            if (element.number.compare(citation.number, Qt::CaseInsensitive) == 0)
                targets.append(target);
            else if (AppendixRangeHolds(element.number, citation.part, citation.letter))
                inRanges.append(target);
        }
        return targets.isEmpty() ? inRanges : targets;
    }
    case Citation::Kind::Sfar: {
        // An SFAR printed beside a part's sections is stored under its own number; one the
        // part codifies as a section names itself in the section's title ("§ 91.1605, Special
        // Federal Aviation Regulation No. 77—…").
        static const QRegularExpression named(
            QStringLiteral(R"(^(?:SFAR|Special Federal Aviation Regulation) No\. (\d+(?:-\d+)?))"));
        const QString wanted = citation.number.mid(QStringLiteral("SFAR No. ").size());
        for (const StoredElement &element :
             storedElements(db,
                            QStringLiteral("([Section] LIKE ? OR [Section].Description LIKE ? OR "
                                           "[Section].Description LIKE 'Special Federal "
                                           "Aviation Regulation No. %')"),
                            QStringLiteral("SFAR No. %"), QStringLiteral("SFAR No. %"))) {
            const bool ownNumber = element.number.startsWith(u"SFAR No. ");
            const QString number =
                named.match(ownNumber ? element.number : element.title).captured(1);
            // A number without its revision takes in every revision: "SFAR 118" is "118-2".
            if (number != wanted && !(!wanted.contains(QLatin1Char('-')) &&
                                      number.startsWith(wanted + QLatin1Char('-'))))
                continue;
            targets.append(
                {element.key, StoredSectionCitation(element.number, element.part), element.title});
        }
        return targets;
    }
    case Citation::Kind::AimParagraph: {
        const QStringList numbers = citation.number.split(QLatin1Char('-'));
        Statement q(
            db, QStringLiteral("SELECT AIM_TEXT.AIMDataID, AIM_TEXT.Description FROM (AIM_CONTENTS "
                               "INNER JOIN AIM_SECTIONS ON AIM_CONTENTS.ContentsID = "
                               "AIM_SECTIONS.ContentsID) INNER JOIN AIM_TEXT ON "
                               "AIM_SECTIONS.AIMSectionID = AIM_TEXT.AIMSectionID WHERE "
                               "ChapterNumber = ? AND SectionNumber = ? AND SubSectionID = ?"));
        for (int i = 0; i < 3; ++i)
            q.bind(i + 1, numbers.at(i).toLongLong());
        while (q.next()) {
            targets.append({QStringLiteral("AIMSSC") + QString::number(q.integer(0)),
                            QStringLiteral("AIM ") + citation.number, q.text(1)});
        }
        return targets;
    }
    case Citation::Kind::None:
        break;
    }
    // A term of the PCG or of a glossary, typed as it stands.
    const QString term = NormaliseSearchTerm(typed);
    if (term.isEmpty())
        return targets;
    Statement pcg(db, QStringLiteral("SELECT PCGTermIDm, Term FROM PCG WHERE Term = ? "
                                     "ORDER BY PCGTermIDm"));
    pcg.bind(1, term);
    while (pcg.next())
        targets.append({QStringLiteral("PCGITE") + QString::number(pcg.integer(0)),
                        QStringLiteral("PCG"), pcg.text(1)});
    Statement glossary(
        db, QStringLiteral("SELECT DISTINCT tblDefinitions.SourceID, tblTerms.ID, Term, Source "
                           "FROM (tblDefSources INNER JOIN tblDefinitions ON tblDefSources.ID "
                           "= tblDefinitions.SourceID) INNER JOIN (tblTerms INNER JOIN "
                           "tblTermsDefinitions ON tblTerms.ID = tblTermsDefinitions.TermID) "
                           "ON tblDefinitions.ID = tblTermsDefinitions.DefinitionID WHERE "
                           "Term = ? ORDER BY Source"));
    glossary.bind(1, term);
    while (glossary.next())
        targets.append(
            {QStringLiteral("DEFITE%1-%2").arg(glossary.integer(0)).arg(glossary.integer(1)),
             glossary.text(3), glossary.text(2)});
    return targets;
}

std::optional<GotoTarget> DirectCitation(const Citation &citation, const QList<GotoTarget> &targets)
{
    if (!citation.direct || targets.size() != 1)
        return std::nullopt;
    return targets.front();
}

} // namespace kestrix
