/*
 * Turns a relative path into a file under the canonical data folder, reads it within a size and
 * nesting limit, parses it as ordered JSON and walks the parsed tree replacing placeholders before
 * returning it. resolvePath is the one gate that exists, load and base64OfFile all pass through:
 * it checks the text against a character pattern and refuses "..", so the three agree on which
 * files are present. On the load path every failure throws ContentError naming the file as it was
 * asked for, while exists reports the same cases as false.
 */
#include "reference_backend/content_catalog.h"

#include "reference_backend/relative_time.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace tarvo::backend {

namespace {

// The size is checked before reading, so a file over 4 MiB (4,194,304 bytes) is refused without
// being loaded into memory.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

QByteArray readSmallFile(const QString &path, const QString &shownName) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ContentError(QStringLiteral("Content file %1 cannot be read.").arg(shownName).toStdString());
    }
    if (file.size() > kMaxFileBytes) {
        throw ContentError(QStringLiteral("Content file %1 is too large.").arg(shownName).toStdString());
    }
    return file.readAll();
}

} // namespace

ContentCatalog::ContentCatalog(QString dataDir)
    : m_dataDir(QDir(dataDir).canonicalPath()) {}

bool ContentCatalog::isSafeName(const QString &name) {
    // Built once; a name starts with a lower-case letter or digit and is 1 to 64 characters long,
    // so "live-1" matches while "-x" and "Live" do not.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9][a-z0-9_-]{0,63}$"));
    return pattern.match(name).hasMatch();
}

QString ContentCatalog::resolvePath(const QString &relativePath) const {
    // Each segment starts with a letter, digit, "_" or "-", so no segment is "." and no path
    // starts with "/" or holds "//"; later dots are allowed, as in "matches/today.json".
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9_.-]*(/[A-Za-z0-9_-][A-Za-z0-9_.-]*)*$"));
    // The ".." test also refuses names such as "a..json", which the pattern alone would let
    // through.
    if (m_dataDir.isEmpty() || !pattern.match(relativePath).hasMatch() ||
        relativePath.contains(QStringLiteral(".."))) {
        return {};
    }
    // Symbolic links may point anywhere the data's owner wants; what matters is that the
    // request text cannot, which the pattern above ensures.
    const QString path = QDir(m_dataDir).filePath(relativePath);
    // A folder or a missing entry gives the same empty string as a refused path.
    return QFileInfo(path).isFile() ? path : QString();
}

bool ContentCatalog::exists(const QString &relativePath) const {
    return !resolvePath(relativePath).isEmpty();
}

json::OrderedJson ContentCatalog::load(const QString &relativePath, const QString &baseUrl,
                                       const QDateTime &now) const {
    const QString path = resolvePath(relativePath);
    if (path.isEmpty()) {
        throw ContentError(QStringLiteral("Content file %1 is missing.").arg(relativePath).toStdString());
    }
    // The relative path is the shown name, so read errors name the file as the request wrote it,
    // not by its place on disk.
    const QByteArray text = readSmallFile(path, relativePath);
    // The depth is measured on the raw text before parse builds any tree from it.
    if (json::nestingDepth(text) > json::kMaxDepth) {
        throw ContentError(
            QStringLiteral("Content file %1 nests too deeply.").arg(relativePath).toStdString());
    }
    // With exceptions turned off, a syntax error yields a discarded value instead of throwing, and
    // that value is checked next.
    json::OrderedJson value = json::OrderedJson::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) {
        throw ContentError(
            QStringLiteral("Content file %1 is not valid JSON.").arg(relativePath).toStdString());
    }
    // The walk starts with an empty key, so a string at the top level is never read as a time.
    expand(value, std::string(), baseUrl, now);
    return value;
}

void ContentCatalog::expand(json::OrderedJson &value, const std::string &key, const QString &baseUrl,
                            const QDateTime &now) const {
    // Objects pass each member's own key down, while arrays pass on their parent's key, so each
    // string in "time": ["+5m", "+10m"] is resolved as a time.
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            expand(it.value(), it.key(), baseUrl, now);
        }
        return;
    }
    if (value.is_array()) {
        for (auto &element : value) {
            expand(element, key, baseUrl, now);
        }
        return;
    }
    if (!value.is_string()) {
        return;
    }
    QString text = json::toQString(value);
    static const QRegularExpression fileRef(QStringLiteral("^\\$\\{BASE64_FILE:([^}]*)\\}$"));
    // The pattern is anchored: "${BASE64_FILE:a.js}" on its own is replaced, but "x
    // ${BASE64_FILE:a.js}" stays as written; the captured path goes through resolvePath like any
    // other.
    if (const QRegularExpressionMatch match = fileRef.match(text); match.hasMatch()) {
        value = base64OfFile(match.captured(1)).toStdString();
        return;
    }
    // Only one rule applies to a string: a file reference or a resolved time skips the
    // "${BASE_URL}" step, and a time text that RelativeTime::resolve refuses falls through to it.
    if (key == "time" || key == "createdAt" || key == "updatedAt") {
        if (const std::optional<QString> resolved = RelativeTime::resolve(text, now)) {
            value = resolved->toStdString();
            return;
        }
    }
    if (text.contains(QStringLiteral("${BASE_URL}"))) {
        // Every occurrence is replaced, so "${BASE_URL}/a ${BASE_URL}/b" becomes two full
        // addresses.
        text.replace(QStringLiteral("${BASE_URL}"), baseUrl);
        value = text.toStdString();
    }
}

QString ContentCatalog::base64OfFile(const QString &relativePath) const {
    const QString path = resolvePath(relativePath);
    if (path.isEmpty()) {
        throw ContentError(QStringLiteral("Script file %1 is missing.").arg(relativePath).toStdString());
    }
    // Base64 is plain ASCII, so reading it as Latin-1 keeps it unchanged.
    return QString::fromLatin1(readSmallFile(path, relativePath).toBase64());
}

} // namespace tarvo::backend
