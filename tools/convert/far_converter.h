#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrix::convert {

struct FarSection
{
    QString number;    // "91.103", or a reserved range such as "121.370-121.370a"
    QString title;     // "Preflight action."
    QStringList lines; // body paragraphs as HTML, labelled ones starting with their label
};

struct FarPart
{
    QString number;
    QString title;
    int volume = 0;
    QList<FarSection> sections;
};

// Reads one part file. Only "§" sections are kept: special regulations (SFARs) and appendices
// are not numbered sections of the part and their own "###" headings cannot be told apart from
// the part's, so they are left out. Undesignated center headings that stand between sections
// are dropped; a "###" or deeper heading followed by text inside a section stays there as a
// bold line. Nothing when the file has no "# Part N. Title" heading.
std::optional<FarPart> ParseFarPart(const QString &markdown, int volume);

// Turns the Markdown lines of one section into body lines: one line per paragraph, tables kept
// whole on one line, editorial links to later amendments left out, nested labels split.
QStringList FarBodyLines(const QStringList &markdownLines);

// Splits a paragraph whose label is directly followed by a sub-label ("(a)(1) text") or by an
// italic heading and a first sub-label ("(a) <i>Heading.</i> (1) text") so that each label
// starts its own line.
QStringList SplitNestedLabels(const QString &paragraph);

// Title 14's chapter for a part number: designation and title; empty for numbers outside it.
struct FarChapter
{
    QString number;
    QString title;
};
FarChapter ChapterOfPart(int partNumber);

// The FAR tagged document: parts in number order, one CHAPTER block per chapter and volume.
QString WriteFarDocument(QList<FarPart> parts);

// Reads every part file under the FAR folder ("Volume N/<subchapter>/<part>.md").
QList<FarPart> ReadFarFolder(const QString &farFolder, QStringList *problems);

} // namespace kestrix::convert
