#pragma once

#include <QString>

namespace kestrix {

class Database;

// The product's web address and help desk, as the home page links them.
QString ProductWebAddress();
QString HelpDeskAddress();

// The body of the home page: the menu, a short guide and the about text, inside a scroll area
// below the fixed menu bar.
QString HomePageBody(Database &db);

// Writes the menu style sheet and the home page script into the page folder, byte for byte
// from the program's resources. False when one could not be written.
bool WriteHomePageResources();

// Builds the home page into "farhome.html" in the data folder, finalises it, and copies its
// text to "homeframe.html", the first page of every tab. False when a file could not be
// written.
bool WriteHomePageFiles(Database &db);

} // namespace kestrix
