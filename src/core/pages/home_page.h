#pragma once

#include <QString>
#include <QStringList>

namespace kestrix {

class Database;

// The product's web address and help desk, as the home page links them.
QString ProductWebAddress();
QString HelpDeskAddress();

// The body of the home page: the menu, a short guide and the about text, inside a scroll area
// below the fixed menu bar. When the menu cannot be made, the page has none and menuError (when
// given) says why.
QString HomePageBody(Database &db, const QString &scriptNonce = QString(),
                     QString *menuError = nullptr);

// The event handlers of the home page and its menu.
QStringList HomePageHandlers();

} // namespace kestrix
