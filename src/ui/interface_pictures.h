#pragma once

#include <QString>

namespace kestrix::ui {

// Writes the breadcrumb pictures (home icon, its highlighted form, two separators) into the
// folder as BMP files, replacing older ones. Returns false when one could not be written.
bool WriteInterfacePictures(const QString &folder);

} // namespace kestrix::ui
