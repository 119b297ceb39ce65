#include "glossary_builder.h"

#include "markdown_inline.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace kestrix::convert {

namespace {

const QRegularExpression &definitionLine()
{
    static const QRegularExpression re(QStringLiteral(
        R"(^(?:\((?:\d{1,3}|[a-z]{1,4}|[A-Z])\)\s*)?<i>([^<]{1,120})</i>\s*(?:\(([^()]{1,20})\)\s*)?,?\s*(?:means|includes|has the same meaning|has the meaning|is|are)\b)"));
    return re;
}

const QRegularExpression &subParagraph()
{
    static const QRegularExpression re(QStringLiteral(R"(^\((?:\d{1,3}|[a-z]{1,4}|[A-Z])\)\s)"));
    return re;
}

QString cleanTerm(QString term)
{
    term = Simplified(term);
    while (!term.isEmpty() && QStringLiteral(".,:;").contains(term.back()))
        term.chop(1);
    return term;
}

bool looksLikeAbbreviation(const QString &text)
{
    static const QRegularExpression re(QStringLiteral(R"(^[A-Z0-9][A-Za-z0-9/&.\- ]{0,15}$)"));
    return re.match(text).hasMatch() && text.toUpper() != text.toLower();
}

// Pictures shown with a few general definitions; the packer draws placeholders for them.
struct DefinitionPicture
{
    const char *term;
    const char *caption;
};
constexpr DefinitionPicture kPictures[] = {
    {"Aircraft", "A device used or intended to be used for flight in the air"},
    {"Airplane", "An engine-driven fixed-wing aircraft heavier than air"},
    {"Rotorcraft", "A heavier-than-air aircraft supported by rotors"},
    {"Glider", "A heavier-than-air aircraft not dependent on an engine"},
};

} // namespace

QList<GlossaryDefinition> ExtractDefinitions(const FarSection &section)
{
    QList<GlossaryDefinition> definitions;
    bool collecting = false;
    for (const QString &line : section.lines) {
        const auto m = definitionLine().match(line);
        if (m.hasMatch()) {
            GlossaryDefinition definition;
            definition.terms << cleanTerm(StripTags(m.captured(1)));
            const QString abbreviation = cleanTerm(m.captured(2));
            if (!abbreviation.isEmpty() && looksLikeAbbreviation(abbreviation) &&
                abbreviation != definition.terms.first())
                definition.terms << abbreviation;
            definition.html = QStringLiteral("<p>") + line + QStringLiteral("</p>");
            definitions << definition;
            collecting = true;
        } else if (collecting && subParagraph().match(line).hasMatch()) {
            definitions.last().html += QStringLiteral("<p>") + line + QStringLiteral("</p>");
        } else {
            collecting = false;
        }
    }
    return definitions;
}

bool IsDefinitionSection(const FarSection &section, qsizetype definitionCount)
{
    // Appendices, SFARs and tables quote terms in running text far more often than they
    // define them; only numbered sections are read.
    if (definitionCount == 0 || section.number.isEmpty() || !section.number.front().isDigit())
        return false;
    const QString title = section.title.toLower();
    return definitionCount >= 3 || title.contains(QLatin1String("definition")) ||
           title.contains(QLatin1String("abbreviation"));
}

QJsonObject BuildGlossary(const QList<FarPart> &parts)
{
    static const QString lastMod = QStringLiteral("2021-01-01 00:00:00");
    QJsonArray sources;
    QJsonArray images;
    for (const FarPart &part : parts) {
        for (const FarSection &section : part.sections) {
            const QList<GlossaryDefinition> found = ExtractDefinitions(section);
            if (!IsDefinitionSection(section, found.size()))
                continue;
            QString title = section.title;
            if (title.endsWith(QLatin1Char('.')))
                title.chop(1);
            QJsonArray definitions;
            for (const GlossaryDefinition &d : found) {
                QString html = d.html;
                if (section.number == QLatin1String("1.1")) {
                    for (const DefinitionPicture &picture : kPictures) {
                        if (d.terms.first() != QLatin1String(picture.term))
                            continue;
                        const QString file =
                            QString::fromLatin1(picture.term).toLower() + QStringLiteral(".png");
                        html += QStringLiteral("{{IMAGE:%1}}").arg(file);
                        images.append(QJsonObject{{"file", file},
                                                  {"name", QLatin1String(picture.term)},
                                                  {"label", QLatin1String(picture.term)},
                                                  {"caption", QLatin1String(picture.caption)}});
                    }
                }
                definitions.append(QJsonObject{{"terms", QJsonArray::fromStringList(d.terms)},
                                               {"definition", html},
                                               {"lastMod", lastMod}});
            }
            sources.append(
                QJsonObject{{"name", QStringLiteral("14 CFR %1 (%2)").arg(section.number, title)},
                            {"definitions", definitions}});
        }
    }
    return QJsonObject{{"sources", sources}, {"images", images}};
}

} // namespace kestrix::convert
