#pragma once

#include <QString>

namespace kestrix {

// The most the per-user store's file may hold: a few kilobytes of window state and tab places,
// and about 40 bytes for each of at most a thousand bookmarks, many times over. A larger file
// takes seconds to read at every start.
inline constexpr qint64 kMaxUserStoreBytes = 512 * 1024;

// Checks the per-user store's file before anything reads it. A file larger than maxBytes, or
// one that is not UTF-8 text (UTF-16, or holding NUL bytes), would take long to read or be
// rewritten into keys nothing can use; it is moved aside beside itself ("NAME.set-aside-
// yyyyMMddThhmmss"), whole, so the store starts empty and nothing of it is lost. Returns the
// message that tells the user so; empty when the file is fine or absent.
QString SetAsideUnreadableStore(const QString &path, qint64 maxBytes = kMaxUserStoreBytes);

} // namespace kestrix
