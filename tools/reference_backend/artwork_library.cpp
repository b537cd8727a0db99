/*
 * Reads the picture list from the data folder and checks every entry's path. Each missing picture
 * is drawn with ArtworkPainter into a cache folder named after a hash of the painter version and
 * the list text. prepare must run before fileFor can find anything. fileFor then maps a request
 * path onto that same folder, accepting only paths the same pattern allows.
 */
#include "reference_backend/artwork_library.h"

#include "reference_backend/artwork_painter.h"
#include "shared/util/json.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace tarvo::backend {

namespace {

// Bump when the painter's drawings change, so caches of older drawings are not reused.
constexpr auto kPainterVersion = "artwork-4";

// Lower-case letters, digits, '_' and '-' in segments joined by single slashes, ending in .png.
// "teams/lions.png" passes, while "../x.png", "/teams/a.png" and "Teams/a.png" fail, so a path
// cannot leave the cache folder.
const QRegularExpression &assetPathPattern() {
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9_-]+(/[a-z0-9_-]+)*\\.png$"));
    return pattern;
}

// Empty for a missing key or a value that is not a string.
QString text(const json::Json &entry, const char *key) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? json::toQString(*it) : QString();
}

// The index-th entry of the "colors" array. A missing or too short array, a non-string entry or
// text QColor cannot parse all give the fallback.
QColor color(const json::Json &entry, int index, const QColor &fallback) {
    const auto it = entry.find("colors");
    if (it == entry.end() || !it->is_array() || static_cast<int>(it->size()) <= index ||
        !(*it)[index].is_string()) {
        return fallback;
    }
    const QColor parsed = QColor::fromString(json::toQString((*it)[index]));
    return parsed.isValid() ? parsed : fallback;
}

// Any other name, including an empty one, gives a shield.
ArtworkPainter::CrestShape shapeOf(const QString &name) {
    if (name == QStringLiteral("circle")) {
        return ArtworkPainter::CrestShape::Circle;
    }
    if (name == QStringLiteral("diamond")) {
        return ArtworkPainter::CrestShape::Diamond;
    }
    return ArtworkPainter::CrestShape::Shield;
}

// Any other name, including an empty one, gives a pitch.
ArtworkPainter::CoverMotif motifOf(const QString &name) {
    if (name == QStringLiteral("court")) {
        return ArtworkPainter::CoverMotif::Court;
    }
    if (name == QStringLiteral("burst")) {
        return ArtworkPainter::CoverMotif::Burst;
    }
    if (name == QStringLiteral("update")) {
        return ArtworkPainter::CoverMotif::Update;
    }
    return ArtworkPainter::CoverMotif::Pitch;
}

// The kind is the list's top-level key. An unknown kind yields a null image, which prepare reports
// as an error.
QImage draw(const QString &kind, const json::Json &entry) {
    const QColor primary = color(entry, 0, QColor(0x1e, 0x88, 0xe5));
    const QColor secondary = color(entry, 1, QColor(0xff, 0xc1, 0x07));
    if (kind == QStringLiteral("crests")) {
        return ArtworkPainter::crest(text(entry, "initials"), primary, secondary,
                                     shapeOf(text(entry, "shape")));
    }
    if (kind == QStringLiteral("leagues")) {
        return ArtworkPainter::leagueLogo(text(entry, "initials"), primary, secondary);
    }
    if (kind == QStringLiteral("channels")) {
        return ArtworkPainter::channelLogo(text(entry, "name"), text(entry, "tagline"), primary, secondary);
    }
    if (kind == QStringLiteral("posters")) {
        return ArtworkPainter::poster(text(entry, "title"), text(entry, "subtitle"), primary, secondary);
    }
    if (kind == QStringLiteral("covers")) {
        return ArtworkPainter::cover(primary, secondary, motifOf(text(entry, "motif")));
    }
    return {};
}

} // namespace

ArtworkLibrary::ArtworkLibrary(QString dataDir, QString cacheDir)
    : m_dataDir(std::move(dataDir))
    , m_cacheDir(std::move(cacheDir)) {}

bool ArtworkLibrary::prepare(QString *error) {
    const QString listPath = QDir(m_dataDir).filePath(QStringLiteral("artwork.json"));
    QFile listFile(listPath);
    if (!listFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(listPath);
        return false;
    }
    const QByteArray listText = listFile.readAll();
    const std::optional<json::Json> list = json::parse(listText);
    if (!list || !list->is_object()) {
        *error = QStringLiteral("%1 is not a JSON object").arg(listPath);
        return false;
    }

    // Hashing the painter version together with the raw list bytes means an edit to either gives a
    // new 12-hex-digit folder, while an unchanged pair reuses the pictures already there.
    QCryptographicHash digest(QCryptographicHash::Sha1);
    digest.addData(QByteArray(kPainterVersion));
    digest.addData(listText);
    m_folder =
        QDir(m_cacheDir)
            .filePath(QStringLiteral("artwork-") + QString::fromLatin1(digest.result().toHex().left(12)));
    // Counts every valid entry, whether drawn now or found cached.
    m_count = 0;
    for (const auto &[kind, entries] : list->items()) {
        if (!entries.is_array()) {
            continue;
        }
        for (const json::Json &entry : entries) {
            const QString path = entry.is_object() ? text(entry, "path") : QString();
            // A non-object entry gives an empty path, which fails the pattern and stops prepare.
            if (!assetPathPattern().match(path).hasMatch()) {
                *error = QStringLiteral("artwork.json: \"%1\" is not a valid picture path "
                                        "(lower-case words, \"/\" and \".png\")")
                             .arg(path);
                return false;
            }
            const QString target = QDir(m_folder).filePath(path);
            ++m_count;
            // An existing file is kept as it is, since the folder name already covers the list and
            // the painter version.
            if (QFileInfo::exists(target)) {
                continue;
            }
            const QImage image = draw(QString::fromStdString(kind), entry);
            if (image.isNull()) {
                *error = QStringLiteral("artwork.json: unknown kind of picture \"%1\"")
                             .arg(QString::fromStdString(kind));
                return false;
            }
            QDir().mkpath(QFileInfo(target).absolutePath());
            // QSaveFile writes to another file and replaces the target only on commit, so a failed
            // write never leaves a half picture that the existence check would keep later.
            QSaveFile out(target);
            if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "PNG") || !out.commit()) {
                *error = QStringLiteral("cannot write %1").arg(target);
                return false;
            }
        }
    }
    return true;
}

QString ArtworkLibrary::fileFor(const QString &assetPath) const {
    QString path = assetPath;
    // For example, "//teams//lions.png" becomes "/teams/lions.png", then loses its leading slash
    // to give "teams/lions.png".
    static const QRegularExpression slashes(QStringLiteral("/{2,}"));
    path.replace(slashes, QStringLiteral("/"));
    if (path.startsWith(QLatin1Char('/'))) {
        path.remove(0, 1);
    }
    // Empty before prepare has named the folder, or for any path the pattern rejects.
    if (m_folder.isEmpty() || !assetPathPattern().match(path).hasMatch()) {
        return {};
    }
    const QString file = QDir(m_folder).filePath(path);
    // A path that passes the pattern but was never listed has no file, so the result is empty.
    return QFileInfo(file).isFile() ? file : QString();
}

} // namespace tarvo::backend
