#pragma once

#include "page_error.h"

#include <QStringList>

#include <optional>

namespace kestrix {

class Database;

// Body lines of the glossary sources page.
std::optional<QStringList> GlossarySourcesBody(Database &db, PageError *error);
// Body lines of a source's letters page ("Other" last).
std::optional<QStringList> GlossarySourceBody(Database &db, qint64 sourceId, PageError *error);
// Body lines of a letter group page ("A".."Z" or "Other").
std::optional<QStringList> GlossaryLetterBody(Database &db, qint64 sourceId, const QString &group,
                                              PageError *error);
// Body lines of a term page: the term's definitions from that source, each with its pictures
// (kestrix:/picture/glossary/ID/NAME) in place of their placeholders.
std::optional<QStringList> GlossaryTermBody(Database &db, qint64 sourceId, qint64 termId,
                                            PageError *error);

} // namespace kestrix
