#pragma once

#include <QByteArray>
#include <QString>

namespace kestrix::tools {

// A PNG picture standing in for a figure the public sources only link to: a framed panel with
// the figure's label and caption. Needs a QGuiApplication.
QByteArray DrawPlaceholderPicture(const QString &label, const QString &caption);

} // namespace kestrix::tools
