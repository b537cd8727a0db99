#pragma once

#include <QDateTime>
#include <QString>

namespace tarvo::recording {

// A free path for a new recording: "<videosDir>/Tarvo TV Pro/<title> <yyyy-MM-dd HH-mm>.mkv"
// (local time), with " (2)", " (3)"... before the extension when the name is taken. The title
// comes from the backend, so it is reduced to one harmless file name: no separators, control
// or invisible formatting characters, no "..", no leading dot, bounded length; "Match" when
// nothing is left. An empty `videosDir` means the user's videos folder. The folder is made
// when missing. Empty when no path could be had (the folder cannot be made).
QString recordingFilePath(const QString &title, const QDateTime &start, const QString &videosDir = QString());

// The title part of the file name alone.
QString recordingFileTitle(const QString &title);

} // namespace tarvo::recording
