#pragma once

#include "util/encoding.h"

#include <QString>

namespace kestrix {

class Database;
class Notices;

// The text of the BINARYDATA row whose IMAGENAME is name: its eighth column read as bytes and
// turned into text with BytesToText. Empty when there is no such row; a failure to read is
// shown in an error box and also gives an empty text.
QString ReadBinaryDataText(const QString &name, Database &db, Notices &notices);

} // namespace kestrix
