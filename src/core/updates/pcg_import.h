#pragma once

#include <QString>
#include <QStringList>

namespace kestrix {

class Database;
class Notices;

// Replaces the PCG table with the glossary document, all or nothing, and resolves each
// entry's "see" references into SEEID1 to SEEID11. An empty document changes nothing; a
// malformed entry or a row that cannot be stored leaves the table as it was, shows why (title
// "An error was occured") and gives false.
bool ImportPCG(const QString &document, Database &db, Notices &notices);

// The number of leading characters of an entry's content that form its term: the content up
// to the last hyphen before the definition's first lower-case letter.
int TermLength(const QString &content);

// The term a "(See ...)" item points to, upper-cased, without a final full stop; an ICAO term
// is written "TERM [ICAO]". Any other item comes back unchanged.
QString SeeTarget(const QString &item);

// The items of the first <list> ... </list> of an entry, trimmed, in order.
QStringList ListItems(QStringView entry, const QString &list);

} // namespace kestrix
