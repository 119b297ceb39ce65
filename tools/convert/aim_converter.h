#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrix::convert {

// A figure of the AIM: the picture file the text points at and what its placeholder shows.
struct AimFigure
{
    QString file;    // "fig4-1-1.png"
    QString label;   // "FIG 4-1-1"
    QString caption; // "Induced Error in Position of Traffic"
};

struct AimParagraph
{
    QString number; // "4-1-20"
    QString title;  // "Title" without the number
    QString html;
};

struct AimSection
{
    QString name;
    QList<AimParagraph> paragraphs;
};

struct AimChapter
{
    QString name;
    QList<AimSection> sections;
};

// Converts Markdown blocks (paragraphs, nested numbered or bulleted lists, HTML tables, note
// boxes, figure captions and pictures) to HTML. Figures met are appended to figures; a picture
// takes its file name from the "FIG n-n-n" caption before it, or from its remote address.
QString AimBlocksToHtml(const QStringList &lines, QList<AimFigure> *figures);

// Splits a section file into its numbered paragraphs ("**Title ^4-1-20** text ...") in order.
// Text before the first paragraph is put in front of the first paragraph.
QList<AimParagraph> ParseAimSection(const QString &markdown, QList<AimFigure> *figures);

// Reads the AIM folder: chapter folders "NN Name", chapter files "NN Name.md" whose
// "[[...|Section N. Name]]" lines give the section names, one file per section.
QList<AimChapter> ReadAimFolder(const QString &aimFolder, QList<AimFigure> *figures,
                                QStringList *problems);

// The AIM tagged document; paragraph titles are written "4-1-20. Title".
QString WriteAimDocument(const QList<AimChapter> &chapters);

} // namespace kestrix::convert
