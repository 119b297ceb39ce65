#pragma once

#include "far_converter.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace kestrix::convert {

struct GlossaryDefinition
{
    QStringList terms; // the defined term and, when the text gives one, its abbreviation
    QString html;      // "<p>...</p>" paragraphs of the definition
};

// The definitions of one section: paragraphs "*Term* means ..." (also "includes", "has the
// same meaning", "is"), optionally after a label and with an abbreviation in parentheses,
// each with the numbered sub-paragraphs that follow it.
QList<GlossaryDefinition> ExtractDefinitions(const FarSection &section);

// True for numbered sections read as glossary sources: titled as definitions or abbreviations,
// or holding at least three definitions.
bool IsDefinitionSection(const FarSection &section, qsizetype definitionCount);

// glossary.json: one source per definition section ("14 CFR 1.1 (General definitions)") and
// placeholder pictures for a few definitions of 14 CFR 1.1.
QJsonObject BuildGlossary(const QList<FarPart> &parts);

} // namespace kestrix::convert
