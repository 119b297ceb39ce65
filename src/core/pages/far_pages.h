#pragma once

#include "page_error.h"

#include <QStringList>

#include <optional>

namespace kestrix {

class Database;
class NavNode;
struct ReadingOptions;

// Body lines of the FAR chapters page: each chapter with parts, as a volume with its range of
// part numbers.
std::optional<QStringList> FarChaptersBody(Database &db, PageError *error);

// Body lines of a chapter page: its parts, each linking to its part page.
std::optional<QStringList> FarChapterBody(Database &db, qint64 chapterPid, PageError *error);

// Writes the page of one section (key "S" + code) to PageFolder()/<key>.html.
bool WriteSectionPage(Database &db, const NavNode &node, const ReadingOptions &options,
                      PageError *error);

// Writes the part page PageFolder()/<partNumber>.html with every downloaded section, each under
// its anchor "S" + code, headed by the breadcrumb of headNode. Paragraph lines of labelled
// sections get running anchors from startIndex + 2 on.
bool RenderPartPage(Database &db, qint64 partPid, const QString &partNumber, int startIndex,
                    const NavNode &headNode, const ReadingOptions &options, PageError *error);

} // namespace kestrix
