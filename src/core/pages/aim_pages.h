#pragma once

#include "page_error.h"

#include <QStringList>

#include <optional>

namespace kestrix {

class Database;
struct ReadingOptions;

// Body lines of the AIM chapters page (after head, font line and breadcrumb).
std::optional<QStringList> AimChaptersBody(Database &db, PageError *error);

// imagesFolder below is the address of the AIM pictures with a final slash
// ("kestrix:/picture/aim/"); the pictures of the stored text are pointed at it.

// Lines of an AIM chapter page after its head and breadcrumb: per section a bold heading and
// its subsection blocks. The page has no font line of its own and no closing line.
std::optional<QStringList> AimChapterBody(Database &db, qint64 contentsId,
                                          const ReadingOptions &options,
                                          const QString &imagesFolder, PageError *error);

// Lines of an AIM section page after its head, font line and breadcrumb: the subsection
// blocks. No closing line.
std::optional<QStringList> AimSectionBody(Database &db, qint64 sectionId,
                                          const ReadingOptions &options,
                                          const QString &imagesFolder, PageError *error);

// Body lines of an AIM subsection page (after head, font line and breadcrumb): the stored text,
// line by line, rewritten for display.
std::optional<QStringList> AimSubsectionBody(Database &db, qint64 aimDataId,
                                             const QString &imagesFolder, PageError *error);

// Every subsection of a section as HTML blocks, each with its own font line and heading.
std::optional<QString> RenderAimSection(Database &db, qint64 chapterNumber, qint64 sectionNumber,
                                        qint64 sectionId, const ReadingOptions &options,
                                        PageError *error);

// Stored AIM HTML made safe and local: links disabled, picture references pointed at
// imagesFolder (which ends in a slash), thumbnails replaced by full pictures, size
// attributes dropped.
QString FixContentHtml(const QString &html, const QString &imagesFolder);

} // namespace kestrix
