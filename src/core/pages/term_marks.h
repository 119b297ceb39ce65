#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace kestrix {

class Database;
struct DefinedTerm;

// Marks the defined terms on a FAR page: the first use of each term on the page is underlined
// with dots and holds its definition, with the defining section as a link, in a popup the
// page's style shows while the pointer is on the term or the term has the keyboard's focus (no
// script). A part's own definitions win over §§ 1.1 and 1.2.
//
// Marked are terms whose legal meaning a reader may not know: "night", "operate", "pilot in
// command", "VFR". Words defined only to name a kind of thing everyone knows ("aircraft",
// "person", "airport", "helicopter") are left plain; marking them would put a mark on nearly
// every line. Text in links, headings, bold and small print is left as it is.
class TermMarker
{
public:
    explicit TermMarker(Database &db);

    // Marks the lines of a page of the part; a page of a defining section marks nothing of
    // what the section defines itself.
    void mark(QStringList &lines, const QString &part, const QString &section = QString());
    // Marks the lines of an AIM page with the terms of the Pilot/Controller Glossary.
    void markAim(QStringList &lines);

    // The page style of the marks and their popups.
    static QString style(bool dark);

private:
    void markWith(const std::vector<DefinedTerm> &terms, QStringList &lines,
                  const QString &section);

    Database &m_db;
};

} // namespace kestrix
