#pragma once

#include "page_error.h"
#include "page_writer.h"
#include "navigation/paragraph_labels.h"

#include <QStringList>

#include <optional>

namespace kestrix {

class Database;

// Body lines of the FAR chapters page: each chapter with parts, as a volume with its range of
// part numbers.
std::optional<QStringList> FarChaptersBody(Database &db, PageError *error);

// Body lines of a chapter page: its parts, each linking to its part page.
std::optional<QStringList> FarChapterBody(Database &db, qint64 chapterPid, PageError *error);

// The page of one section: its number, title and body; labelled paragraphs carry anchors.
std::optional<PageContent> FarSectionContent(Database &db, qint64 sectionPid, PageError *error);

// The page of a part: every downloaded section, each under its anchor "S" + code. Paragraph
// lines of labelled sections get running anchors from startIndex + 2 on.
std::optional<PageContent> FarPartContent(Database &db, qint64 partPid, int startIndex,
                                          PageError *error);

} // namespace kestrix
