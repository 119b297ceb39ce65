#pragma once

#include <QByteArray>
#include <QString>

namespace kestrix::tools {

// A PNG picture standing in for a figure the public sources only link to: a dashed frame with
// "Figure 2-3-1 — picture not included in this data set" and the caption, so that it is never
// taken for the figure. Needs a QGuiApplication.
QByteArray DrawPlaceholderPicture(const QString &label, const QString &caption);

} // namespace kestrix::tools
