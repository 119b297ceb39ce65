#include "citations.h"

#include "pages/far_pages.h"
#include "search_text.h"
#include "store/content_database.h"
#include "store/database.h"
#include "util/text_utils.h"

#include <QRegularExpression>

namespace kestrix {

Citation ParseCitation(const QString &typed)
{
    static const QRegularExpression section(
        QStringLiteral(R"(^\s*(?:14\s*C\.?\s*F\.?\s*R\.?\s*)?(?:§+\s*|sec(?:tion)?\.?\s+)?)"
                       R"((\d{1,4}[a-z]?\.\d+[a-z]?(?:-\d+)?)\s*((?:\(\s*[a-z0-9]+\s*\))*)\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression part(
        QStringLiteral(R"(^\s*(?:14\s*C\.?\s*F\.?\s*R\.?\s*)?part\s*(\d{1,4}[a-z]?)\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression aim(
        QStringLiteral(
            R"(^\s*(?:AIM\s*(?:§|para(?:graph)?\.?)?\s*)?(\d{1,2})-(\d{1,2})-(\d{1,3})\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    Citation citation;
    QRegularExpressionMatch m = section.match(typed);
    if (m.hasMatch()) {
        citation.kind = Citation::Kind::FarSection;
        citation.number = m.captured(1);
        citation.paragraph = m.captured(2).remove(QLatin1Char(' '));
        return citation;
    }
    m = part.match(typed);
    if (m.hasMatch()) {
        citation.kind = Citation::Kind::FarPart;
        citation.number = m.captured(1);
        return citation;
    }
    m = aim.match(typed);
    if (m.hasMatch()) {
        citation.kind = Citation::Kind::AimParagraph;
        citation.number = QStringLiteral("%1-%2-%3")
                              .arg(m.captured(1).toInt())
                              .arg(m.captured(2).toInt())
                              .arg(m.captured(3).toInt());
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

} // namespace kestrix
