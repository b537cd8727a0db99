#include "desktop/app/app_fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>
#include <QString>

namespace tarvo {

void registerAppFonts() {
    static const char *const files[] = {
        ":/Tarvo/App/assets/fonts/Inter-Regular.otf",  ":/Tarvo/App/assets/fonts/Inter-Medium.otf",
        ":/Tarvo/App/assets/fonts/Inter-SemiBold.otf", ":/Tarvo/App/assets/fonts/Inter-Bold.otf",
        ":/Tarvo/App/assets/fonts/Inter-Black.otf",    ":/Tarvo/App/assets/fonts/Padauk-Regular.ttf",
        ":/Tarvo/App/assets/fonts/Padauk-Bold.ttf",    ":/Tarvo/App/assets/fonts/MaterialIcons-Regular.ttf",
    };
    for (const char *file : files) {
        // The faces are stored uncompressed in the library's resources: handed over in place,
        // they are not copied onto the heap (some 2.7 MB), and only the pages the font
        // engine reads become resident.
        const QResource resource(QString::fromLatin1(file));
        const int id = resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression
                           ? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                                 reinterpret_cast<const char *>(resource.data()), qsizetype(resource.size())))
                           : QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        // A missing face only degrades the look (system fallback fonts), so it is not fatal.
        if (id < 0) {
            qWarning("Could not load the bundled font %s", file);
        }
    }
    // The theme's family stands for a list: Latin text in a UI sans, Myanmar script in the
    // Myanmar face (Inter has no Myanmar glyphs, so those fall through to Padauk).
    const QString family = QStringLiteral("WinUniInnwa");
    QFont::insertSubstitutions(family, {QStringLiteral("Inter"), QStringLiteral("Padauk")});
    // Plain Text items take the application font, not the window's: make the theme's family
    // the default for them too.
    QFont font = QGuiApplication::font();
    font.setFamilies({family});
    QGuiApplication::setFont(font);
}

} // namespace tarvo
