#pragma once

#include "page_error.h"

#include <QStringList>

#include <optional>

namespace kestrix {

class Database;
struct ReadingOptions;

// Body lines of the PCG letters page.
std::optional<QStringList> PcgLettersBody(Database &db, PageError *error);
// Lines of a letter page after head, font line and breadcrumb: every term block of the letter.
std::optional<QStringList> PcgLetterBody(Database &db, const QString &letter,
                                         const ReadingOptions &options, PageError *error);
// Lines of a term page after head, font line and breadcrumb.
std::optional<QStringList> PcgTermBody(Database &db, qint64 termId, const ReadingOptions &options,
                                       PageError *error);
// One term's block: font line, term, definition and its See / Refer to list; empty when no row
// has that number.
QString RenderPcgTerm(Database &db, qint64 termId, const ReadingOptions &options);
// The term's text trimmed, or empty.
QString PcgTermName(Database &db, qint64 termId);

} // namespace kestrix
