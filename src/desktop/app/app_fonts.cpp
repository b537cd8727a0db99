#include "desktop/app/app_fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>

namespace tarvo {

namespace {

// An upright face of this family and weight among the system's fonts.
bool systemHasFace(const QString &family, int weight) {
    if (!QFontDatabase::hasFamily(family)) {
        return false;
    }
    for (const QString &style : QFontDatabase::styles(family)) {
        if (QFontDatabase::weight(family, style) == weight && !QFontDatabase::italic(family, style)) {
            return true;
        }
    }
    return false;
}

} // namespace

QList<BundledFace> bundledFaces() {
    const QString inter = QStringLiteral("Inter");
    const QString padauk = QStringLiteral("Padauk");
    return {
        {QStringLiteral("Inter-Regular.otf"), inter, QFont::Normal},
        {QStringLiteral("Inter-Medium.otf"), inter, QFont::Medium},
        {QStringLiteral("Inter-SemiBold.otf"), inter, QFont::DemiBold},
        {QStringLiteral("Inter-Bold.otf"), inter, QFont::Bold},
        {QStringLiteral("Inter-Black.otf"), inter, QFont::Black},
        {QStringLiteral("Padauk-Regular.ttf"), padauk, QFont::Normal},
        {QStringLiteral("Padauk-Bold.ttf"), padauk, QFont::Bold},
        {QStringLiteral("MaterialIcons-Regular.ttf"), QStringLiteral("Material Icons"), QFont::Normal},
    };
}

QList<BundledFace> facesToRegister(const QList<BundledFace> &faces,
                                   const std::function<bool(const QString &family, int weight)> &systemHas) {
    QList<BundledFace> missing;
    for (const BundledFace &face : faces) {
        if (!systemHas || !systemHas(face.family, face.weight)) {
            missing.append(face);
        }
    }
    return missing;
}

void registerAppFonts() {
    for (const BundledFace &face : facesToRegister(bundledFaces(), systemHasFace)) {
        const QString file = QStringLiteral(":/Tarvo/App/assets/fonts/") + face.file;
        // The faces are stored uncompressed in the library's resources: handed over in place,
        // they are not copied onto the heap, and only the pages the font engine reads become
        // resident.
        const QResource resource(file);
        const int id = resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression
                           ? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                                 reinterpret_cast<const char *>(resource.data()), qsizetype(resource.size())))
                           : QFontDatabase::addApplicationFont(file);
        // A missing face only degrades the look (system fallback fonts), so it is not fatal.
        if (id < 0) {
            qWarning("Could not load the bundled font %s", qPrintable(file));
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
