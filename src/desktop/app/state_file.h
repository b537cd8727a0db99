#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarvo::statefile {

// The app's own state files (favourites, reminders) hold what the user chose on this
// machine: they are readable by the user only, written whole or not at all, and a file
// that cannot be read is kept aside for the user, never deleted.

// Creates `folder` and any missing parents with mode 0700, and narrows `folder` itself to
// 0700 (it is the app's own). False, with `error` set, when it cannot be made.
bool makePrivateFolder(const QString &folder, QString *error = nullptr);

// Writes `bytes` to `path` atomically (a temporary file renamed over it) with mode 0600,
// making the folder first. False, with `error` set, when nothing was replaced.
bool writePrivate(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// Narrows an existing file to mode 0600 (a file written by an older version may be wider).
bool restrictToUser(const QString &path);

// Renames a file that cannot be read to "<name>.damaged-<UTC time>" beside it (with "-2",
// "-3"... when that name is taken). The new path, or none when it could not be moved.
std::optional<QString> setAside(const QString &path);

} // namespace tarvo::statefile
