#pragma once

#include <QByteArray>
#include <QString>

namespace kestrix {

// Unpacks the update archive into folder and returns the full path of the file that came out
// of it, or an empty text when the archive is missing, damaged or holds no usable file. The
// archive holds exactly one file; a member whose name is absolute or climbs out with ".." is
// never written. Its unpacked size must be declared, at most 2 GiB and 100 times the archive,
// and fit the free space; the bytes unpacked must be what it declares. Stored folders are not
// recreated: the file lands in folder itself. A member named "kestrix.sig" is the package's
// signature: it is not unpacked but read into signature (empty when there is none).
QString UnzipUpdateArchive(const QString &archivePath, const QString &folder,
                           QString *error = nullptr, QByteArray *signature = nullptr);

// Writes a zip archive at archivePath holding one member memberName with the bytes of the file
// at sourcePath (the maker's package builder and the tests use it).
bool CreateSingleMemberArchive(const QString &archivePath, const QString &memberName,
                               const QString &sourcePath, QString *error = nullptr);
// The same, with the signature member "kestrix.sig" holding signature when it is not empty.
bool CreateUpdateArchive(const QString &archivePath, const QString &memberName,
                         const QString &sourcePath, const QByteArray &signature,
                         QString *error = nullptr);

} // namespace kestrix
