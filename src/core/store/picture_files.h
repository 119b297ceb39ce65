#pragma once

#include <QByteArray>
#include <QString>

namespace kestrix {

class Database;

// Writes glossary picture id (table Images) into the page folder as "<id>_<FileName>" (with a
// suffix: "<suffix>-<id>_<FileName>"), replacing an older file completely. Returns the path, or
// an empty text when there is no such picture or it could not be written (the failure is shown
// in the warning box).
QString SaveImage(Database &db, qint64 pictureId, const QString &suffix = QString());

// The same for a picture row the caller has already read: its id, FileName and BinImage.
// A file name that would leave the page folder is refused like a failed write.
QString SaveImage(qint64 pictureId, const QString &fileName, const QByteArray &bytes,
                  const QString &suffix = QString());

} // namespace kestrix
