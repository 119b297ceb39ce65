#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrix::convert {

struct FarSection
{
    // "91.103", a reserved range such as "121.370-121.370a", "Appendix D to Part 43",
    // "SFAR No. 73" or "Table A to Part 117"
    QString number;
    QString title;     // "Preflight action."
    QStringList lines; // body paragraphs as HTML, labelled ones starting with their label
    // The amendment citation the official edition prints under the section ("[Doc. No. 18334,
    // 54 FR 34292, Aug. 18, 1989, as amended by …]") as HTML; empty when the source has none.
    QString amendment = {};
    // The dates the section was amended ("2021-01-15"), oldest first; empty when unknown.
    QStringList amendedOn = {};
};

struct FarPart
{
    QString number;
    QString title;
    int volume = 0;
    QList<FarSection> sections;
};

// Reads one part file into its elements in the order the file prints them: the "§" sections
// and, numbered by their headings, the special regulations ("SFAR No. 73"), appendices
// ("Appendix D to Part 43", a reserved range "Appendixes I-J to Part 121" with the title
// "[Reserved]") and tables ("Table A to Part 117"). Undesignated center headings that stand
// between sections are dropped; a "###" or deeper heading followed by text inside a section
// stays there as a bold line, and inside an appendix, SFAR or table every heading but the
// next element's or a subpart's does. Nothing when the file has no "# Part N. Title" heading.
std::optional<FarPart> ParseFarPart(const QString &markdown, int volume);

// Turns the Markdown lines of one section into body lines: one line per paragraph, tables kept
// whole on one line, editorial links to later amendments left out, nested labels split.
QStringList FarBodyLines(const QStringList &markdownLines);

// Splits a paragraph whose label is directly followed by a sub-label ("(a)(1) text") or by an
// italic heading and a first sub-label ("(a) <i>Heading.</i> (1) text") so that each label
// starts its own line.
QStringList SplitNestedLabels(const QString &paragraph);

// The appendix, SFAR or table that a heading in plain text names ("Appendix D to Part 43—Scope
// …", "Special Federal Aviation Regulation No. 73—Robinson …", "Table A to Part 117—…"), with
// its number as the FAR document writes it; nothing for any other heading. partNumber stands in
// for a part the heading leaves out.
std::optional<FarSection> AttachmentHeading(const QString &plainHeading, const QString &partNumber);

// A "§" section heading in plain text ("§ 91.103   Preflight action.", "§§ 121.370-121.370a
// [Reserved]"): its number and title; nothing when the heading has no section number.
std::optional<FarSection> SectionHeading(const QString &plainHeading);

// Title 14's chapter for a part number: designation and title; empty for numbers outside it.
struct FarChapter
{
    QString number;
    QString title;
};
FarChapter ChapterOfPart(int partNumber);

// The volume of the printed Title 14 that holds a part: 1 to 5.
int VolumeOfPart(int partNumber);

// Writes the FAR tagged document part by part in the order given, one CHAPTER block per
// chapter and volume; parts outside Title 14's chapters are left out.
class FarDocumentWriter
{
public:
    // The part's text, after the tags that close the block before and open its own block when
    // its chapter or volume differs from the previous part's.
    QString part(const FarPart &part);
    // The tags that close the last block.
    QString finish();

private:
    QString m_openChapter;
    int m_openVolume = -1;
};

// The FAR tagged document: parts in number order, one CHAPTER block per chapter and volume.
// A section's amendment citation and dates, when it has them, are the last lines of its body
// as the elements AMENDMENT and AMENDEDON (dates separated by ", ").
QString WriteFarDocument(QList<FarPart> parts);

// Reads every part file under the FAR folder ("Volume N/<subchapter>/<part>.md"). An SFAR that
// a part prints by its number alone, with a note that its text stands in another part, takes
// its title from that other part.
QList<FarPart> ReadFarFolder(const QString &farFolder, QStringList *problems);

} // namespace kestrix::convert
