#pragma once

#include <QByteArray>
#include <QString>

namespace kestrix {

// Turns bytes of the system's 8-bit code page into text. On this platform that code page is
// UTF-8, so well-formed UTF-8 sequences are decoded as such (a leading byte-order mark is
// dropped); each byte that is not part of one (an older Windows-1252 package, or one damaged
// byte) is decoded as one Windows-1252 character. ASCII bytes, byte 0 included, always give
// one character each.
QString BytesToText(const QByteArray &bytes);

// One character per byte through Windows-1252.
QString Windows1252ToText(const QByteArray &bytes);

} // namespace kestrix
