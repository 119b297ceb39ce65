#pragma once

#include <QString>

namespace kestrix {

class Database;
class UserInterface;

// The home page's drop-down menu over the FAR volumes, the AIM chapters, the PCG letters and
// the glossaries in groups of ten. Empty after a failure, which is shown in the warning box.
QString TopMenu(Database &db, UserInterface &ui);

} // namespace kestrix
