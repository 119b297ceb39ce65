#pragma once

#include <QByteArray>
#include <QString>

namespace kestrix {

class Database;
class Notices;

// Writes glossary picture id (table Images) into folder (the page folder) as "<id>_<FileName>"
// (with a suffix: "<suffix>-<id>_<FileName>"), replacing an older file completely. Returns the
// path, or an empty text when there is no such picture or it could not be written (the failure is
// added to notices as the shared warning).
QString SaveImage(Database &db, const QString &folder, Notices &notices, qint64 pictureId,
                  const QString &suffix = QString());

// The same for a picture row the caller has already read: its id, FileName and BinImage.
// A file name that would leave the folder is refused like a failed write.
QString SaveImage(const QString &folder, Notices &notices, qint64 pictureId,
                  const QString &fileName, const QByteArray &bytes,
                  const QString &suffix = QString());

} // namespace kestrix
