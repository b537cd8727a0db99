#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace tarvo::backend {

// The sample web pages (compiled in from web/) with their placeholders filled, and the
// bundled hls.js they load.
class DemoPages {
public:
    // A page of web/ by file name, each "{{NAME}}" replaced by its value; empty when the
    // page does not exist.
    static QByteArray render(const QString &fileName, const QHash<QString, QString> &values = {});
    // The live-TV player frame: the playlist address stands only inside atob("...") as
    // Base64 broken over several lines.
    static QByteArray liveTvPlayerFrame(const QString &playlistUrl);
    // hls.js as bundled at build time; empty when the build had none.
    static QByteArray hlsJs();
};

} // namespace tarvo::backend
