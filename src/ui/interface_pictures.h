#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace kestrix::ui {

// The interface pictures the pages show, by name, as BMP files: the breadcrumb's home icon,
// its highlighted form and two separators, and the home page's banner, instructions sketch and
// organisation marks. Pages show them as kestrix:/picture/ui/NAME.
QHash<QString, QByteArray> DrawInterfacePictures();

} // namespace kestrix::ui
