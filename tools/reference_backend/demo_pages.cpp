/*
 * Fills the compiled-in web pages by plain text substitution and serves the bundled script,
 * reading both from the Qt resource system. render does the shared work, and liveTvPlayerFrame
 * only prepares the one value it passes to it.
 */
#include "reference_backend/demo_pages.h"

#include <QFile>

namespace tarvo::backend {

namespace {

QByteArray resource(const QString &path) {
    QFile file(path);
    // A missing resource reads as an empty array, which render and hlsJs pass on as it is.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QByteArray DemoPages::render(const QString &fileName, const QHash<QString, QString> &values) {
    QString page = QString::fromUtf8(resource(QStringLiteral(":/reference_backend/web/") + fileName));
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // A placeholder with no entry in the map stays in the page as written; values go in
        // without any escaping.
        page.replace(QStringLiteral("{{") + it.key() + QStringLiteral("}}"), it.value());
    }
    return page.toUtf8();
}

QByteArray DemoPages::liveTvPlayerFrame(const QString &playlistUrl) {
    const QByteArray encoded = playlistUrl.toUtf8().toBase64();
    QByteArray broken;
    // Cuts the Base64 text into 24-character pieces joined by a newline and six spaces, so a
    // 60-character encoding becomes pieces of 24, 24 and 12.
    for (qsizetype i = 0; i < encoded.size(); i += 24) {
        if (i > 0) {
            broken += "\n      ";
        }
        broken += encoded.mid(i, 24);
    }
    return render(QStringLiteral("daddy_player.html"),
                  {{QStringLiteral("ENCODED_SOURCE"), QString::fromLatin1(broken)}});
}

QByteArray DemoPages::hlsJs() {
    return resource(QStringLiteral(":/reference_backend/hls.min.js"));
}

} // namespace tarvo::backend
