#pragma once

#include "far_converter.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QIODevice;

namespace kestrix::convert {

// Where and why an eCFR file was refused.
struct EcfrProblem
{
    QString file;
    qint64 line = 0;
    // The elements from the root down to the one at fault, a division with its number:
    // "DIV1/DIV3/DIV5[91]/DIV8[91.103]/XYZ".
    QString path;
    QString message;

    // "FILE, line LINE, at PATH: MESSAGE".
    QString text() const;
};

// Reads the eCFR's XML of Title 14 (the whole title, a chapter or one part, as the official
// online edition and the bulk data serve it) with a streaming reader and hands each part to
// the sink once it is read whole, so memory holds one part at a time. Parts become FAR parts
// as the Markdown sources give them: sections, appendices and SFARs in the order the part
// prints them, reserved sections and ranges with the title "[Reserved]", labelled paragraphs
// on lines of their own, italic and bold kept, tables as HTML tables, footnotes after their
// section, notes and extracts set apart, figures as a line saying that the figure is not
// included, with its caption, and the amendment citation of each section kept apart from its
// text. Subpart and subject-group headings, the parts' authority and source notes and the
// table of contents have no place in the FAR document and are left out.
//
// Strict: a file that is not an eCFR title or part, a section or appendix without a number, a
// table row wider than its header, a section number twice in a part or an element the reader
// does not know stops the reading with a problem that names the element's path and line.
// Inside a paragraph an element it does not know keeps its text.
class EcfrReader
{
public:
    // Takes a finished part; false (with a message) stops the reading.
    using PartSink = std::function<bool(FarPart &&part, QString *error)>;

    explicit EcfrReader(PartSink sink);

    // Reads one file; name is used in problems.
    bool read(QIODevice &device, const QString &name);
    const EcfrProblem &problem() const { return m_problem; }
    // The date the files state for their text (AMDDATE), the last one read; invalid when none
    // did.
    QDate date() const { return m_date; }

private:
    class Parser;
    PartSink m_sink;
    EcfrProblem m_problem;
    QDate m_date;
};

// "Jan. 15, 2021", "Sept. 16, 1975", "May 1, 2014" or "2021-01-15": the date; invalid for
// anything else.
QDate ParseEcfrDate(const QString &text);

// The amendment history from the eCFR's versions JSON of Title 14
// ({"content_versions": [{"identifier": "91.103", "part": "91", "amendment_date": "2021-01-15",
// ...}]}): for each section or appendix the dates on which a version of it took effect.
class EcfrVersions
{
public:
    bool load(const QString &path, QString *error);
    // The dates of the element the FAR document numbers as number in the part, up to and
    // including until (when valid), oldest first.
    QStringList datesOf(const QString &part, const QString &number, const QDate &until) const;
    qsizetype size() const { return m_dates.size(); }

private:
    QHash<QString, QStringList> m_dates;
};

// What a conversion wrote.
struct EcfrSummary
{
    int parts = 0;
    int sections = 0;
    int appendices = 0;
    int sfars = 0;
    int withAmendment = 0;
    int withDates = 0;
    // The date of the text: the one given, or the one the files state.
    QDate date;
};

// Converts the XML files into the FAR document far.txt in outDir, with the amendment dates from
// versionsPath when it is not empty, up to the date (the one given, or else the one the files
// state). Parts are written in number order; one part given twice is refused. far.txt is
// replaced whole or not at all: on a problem nothing is written and error says why.
std::optional<EcfrSummary> ConvertEcfrFiles(const QStringList &xmlFiles,
                                            const QString &versionsPath, const QDate &date,
                                            const QString &outDir, QString *error);

} // namespace kestrix::convert
