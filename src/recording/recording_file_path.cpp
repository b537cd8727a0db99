#include "recording/recording_file_path.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tarvo::recording {

namespace {

// Bytes of UTF-8, well under the 255 most file systems allow for a whole name.
constexpr qsizetype kMaxTitleBytes = 150;
constexpr int kMaxCopies = 9999;

bool unsafeInName(char32_t c) {
    // Path separators, and the characters other systems refuse in names (the file may be
    // copied to a stick or a share).
    static const QString reserved = QStringLiteral("/\\:*?\"<>|");
    // U+FFFD stands for what was not valid text (a lone surrogate, say).
    if (c < 0x20 || c == 0x7f || c == 0xfffd) {
        return true;
    }
    if (c < 0x80) {
        return reserved.contains(QChar(static_cast<char16_t>(c)));
    }
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format: // direction overrides can disguise the extension
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

bool taken(const QString &path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

QString recordingFileTitle(const QString &title) {
    QString clean;
    const QList<uint> codePoints = title.toUcs4();
    for (uint c : codePoints) {
        if (c > 0x10ffff || unsafeInName(static_cast<char32_t>(c))) {
            clean += QLatin1Char(' ');
        } else {
            clean += QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
        }
    }
    clean = clean.simplified();
    // Runs of dots become one: no "..", and no way to look like a parent folder.
    QString noRuns;
    for (QChar c : clean) {
        if (c == QLatin1Char('.') && noRuns.endsWith(QLatin1Char('.'))) {
            continue;
        }
        noRuns += c;
    }
    clean = noRuns;
    // No hidden file, and no trailing dot or space (refused on some systems).
    while (!clean.isEmpty() && (clean.front() == QLatin1Char('.') || clean.front() == QLatin1Char(' '))) {
        clean.remove(0, 1);
    }
    // Cut on whole characters until the UTF-8 form fits.
    while (clean.toUtf8().size() > kMaxTitleBytes) {
        clean.chop(clean.size() >= 2 && clean.back().isLowSurrogate() ? 2 : 1);
    }
    while (!clean.isEmpty() && (clean.back() == QLatin1Char('.') || clean.back() == QLatin1Char(' '))) {
        clean.chop(1);
    }
    return clean.isEmpty() ? QStringLiteral("Match") : clean;
}

QString recordingFilePath(const QString &title, const QDateTime &start, const QString &videosDir) {
    QString base = videosDir;
    if (base.isEmpty()) {
        base = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    }
    if (base.isEmpty()) {
        return {};
    }
    const QString folder = QDir(base).filePath(QStringLiteral("Tarvo TV Pro"));
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        return {};
    }
    const QDateTime when = start.isValid() ? start.toLocalTime() : QDateTime::currentDateTime();
    const QString stem =
        recordingFileTitle(title) + QLatin1Char(' ') + when.toString(QStringLiteral("yyyy-MM-dd HH-mm"));
    const QDir dir(folder);
    for (int copy = 1; copy <= kMaxCopies; ++copy) {
        const QString name =
            copy == 1 ? stem + QStringLiteral(".mkv") : QStringLiteral("%1 (%2).mkv").arg(stem).arg(copy);
        const QString path = dir.filePath(name);
        if (!taken(path)) {
            return path;
        }
    }
    return {};
}

} // namespace tarvo::recording
