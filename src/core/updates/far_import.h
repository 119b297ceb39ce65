#pragma once

#include <QString>

namespace kestrix {

class Database;
class Notices;

// Replaces Volume, Chapter, Part and Section with the FAR document, all or nothing. An empty
// document changes nothing. On failure the tables keep their previous content, the user is
// told why (title "KESTRIX") and the result is false.
bool ImportFAR(const QString &document, Database &db, Notices &notices);

} // namespace kestrix
