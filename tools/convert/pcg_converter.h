#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrix::convert {

struct PcgEntry
{
    QString term;           // "ABBREVIATED IFR FLIGHT PLANS", "ACC [ICAO]"
    QString definition;     // first paragraph's text after the term's hyphen (HTML)
    QStringList extended;   // further paragraphs and list items
    QStringList references; // "(See X.)" / "(Refer to Y.)", one reference each
};

// The entries of one letter file, in order: each entry is a <div> block inside the page's
// outer <div>. Blocks whose first paragraph has no "TERM-" are reported in problems.
QList<PcgEntry> ParsePcgLetter(const QString &markdown, QStringList *problems = nullptr);

// The separate references of one line: every "(See ...)" or "(Refer to ...)" in it, and a
// "(See A, B.)" whose parts are all upper-case term names split into "(See A.)" and "(See B.)".
QStringList SplitReferences(const QString &line);

// "TERM- definition", with hyphens that would make the importer cut the term elsewhere written
// as the entity "&#45;" (the definition is HTML, so it reads the same).
QString PcgContent(const PcgEntry &entry);

QString WritePcgDocument(const QList<PcgEntry> &entries);

} // namespace kestrix::convert
