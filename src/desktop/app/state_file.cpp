#include "desktop/app/state_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tarvo::statefile {

namespace {

constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kPrivateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
// Names tried beside one another before giving up: more damaged copies than this within
// one second are not expected.
constexpr int kMaxAsideTries = 100;

// The mode bits alone (QFile::permissions also reports the current user's own rights).
QFile::Permissions modeOf(const QString &path) {
    constexpr QFile::Permissions kModeBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                             QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    return QFile::permissions(path) & kModeBits;
}

} // namespace

bool makePrivateFolder(const QString &folder, QString *error) {
    const QString target = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // The missing folders, outermost first: each is made with the narrow mode at once, so
    // none is ever wider for a moment.
    QStringList missing;
    for (QString at = target; !QFileInfo::exists(at); at = QFileInfo(at).absolutePath()) {
        missing.prepend(at);
        if (QFileInfo(at).absolutePath() == at) {
            break;
        }
    }
    for (const QString &part : missing) {
        if (!QDir().mkdir(part, kPrivateFolder) && !QFileInfo(part).isDir()) {
            if (error) {
                *error = QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(part));
            }
            return false;
        }
    }
    if (!QFileInfo(target).isDir()) {
        if (error) {
            *error = QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(target));
        }
        return false;
    }
    if (modeOf(target) != kPrivateFolder) {
        QFile::setPermissions(target, kPrivateFolder); // best effort: a folder we do not own stays
    }
    return true;
}

bool writePrivate(const QString &path, const QByteArray &bytes, QString *error) {
    if (!makePrivateFolder(QFileInfo(path).absolutePath(), error)) {
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) {
            *error = file.errorString();
        }
        return false;
    }
    // Narrowed before a byte is written: the temporary file becomes the state file.
    if (!file.setPermissions(kPrivateFile) || file.write(bytes) != bytes.size()) {
        if (error) {
            *error = file.errorString();
        }
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error) {
            *error = file.errorString();
        }
        return false;
    }
    return true;
}

bool restrictToUser(const QString &path) {
    if (!QFileInfo::exists(path)) {
        return false;
    }
    return modeOf(path) == kPrivateFile || QFile::setPermissions(path, kPrivateFile);
}

std::optional<QString> setAside(const QString &path) {
    const QString base = path + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n <= kMaxAsideTries; ++n) {
        const QString aside = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
        if (QFileInfo::exists(aside) || QFileInfo(aside).isSymLink()) {
            continue;
        }
        // QFile::rename refuses to replace an existing file, so a name taken meanwhile is
        // never overwritten.
        if (QFile::rename(path, aside)) {
            return aside;
        }
        if (!QFileInfo::exists(path)) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace tarvo::statefile
