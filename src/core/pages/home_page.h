#pragma once

#include <QString>
#include <QStringList>

namespace kestrix {

class Session;

// The product's web address and help desk, as the home page links them.
QString ProductWebAddress();
QString HelpDeskAddress();

// The body of the home page: the menu, a short guide and the about text, inside a scroll area
// below the fixed menu bar.
QString HomePageBody(Session &session, const QString &scriptNonce = QString());

// The event handlers of the home page and its menu.
QStringList HomePageHandlers();

// Writes the menu style sheet and the home page script into the page folder, byte for byte
// from the program's resources. False when one could not be written.
bool WriteHomePageResources(const Session &session);

// Writes the home page as "farhome.html" and, as the first page of every tab, as
// "homeframe.html" into the data folder. False when a file could not be written.
bool WriteHomePageFiles(Session &session);

} // namespace kestrix
