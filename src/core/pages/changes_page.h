#pragma once

#include "page_error.h"

#include "navigation/tree_builder.h"
#include "store/change_history.h"

#include <QStringList>

#include <optional>

namespace kestrix {

class Database;

// The tree key and caption of the page of what the last update changed.

// Lines of the page after head, font line and breadcrumb: the data version, then per corpus
// the count of new, changed and removed items and each item with its citation (a link to its
// page unless it was removed), its title and what became of it.
std::optional<QStringList> UpdateChangesBody(Database &db, PageError *error);

// Body lines of the page of one changed or removed item (argument: the number of its recorded
// text): its text with removed words struck through and added words marked.
std::optional<QStringList> UpdateDiffBody(Database &db, const QString &argument, PageError *error);

// Body lines of the page of an earlier edition of an item (argument: the number of its entry in
// the history): what replaced it and when, then its text compared word by word with the
// current one, or shown as removed words when the content no longer holds the item.
std::optional<QStringList> HistoryDiffBody(Database &db, const QString &argument, PageError *error);

} // namespace kestrix
