#pragma once

#include <QString>

namespace kestrix {

class Database;

// The home page's drop-down menu over the FAR volumes, the AIM chapters, the PCG letters and
// the glossaries in groups of ten. Empty after a failure, which error (when given) describes.
QString TopMenu(Database &db, QString *error = nullptr);

} // namespace kestrix
