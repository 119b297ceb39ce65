#pragma once

#include <QString>

namespace kestrix::ui {

// Writes the interface pictures into the folder as BMP files, replacing older ones: the
// breadcrumb's home icon, its highlighted form and two separators, and the home page's banner,
// instructions sketch and organisation marks. Returns false when one could not be written.
bool WriteInterfacePictures(const QString &folder);

} // namespace kestrix::ui
