#include "desktop/app/app_fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QString>

namespace tarvo {

void registerAppFonts() {
    static const char *const files[] = {
        ":/Tarvo/App/assets/fonts/Padauk-Regular.ttf",
        ":/Tarvo/App/assets/fonts/Padauk-Bold.ttf",
        ":/Tarvo/App/assets/fonts/MaterialIcons-Regular.ttf",
    };
    for (const char *file : files) {
        // A missing face only degrades the look (system fallback fonts), so it is not fatal.
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) < 0) {
            qWarning("Could not load the bundled font %s", file);
        }
    }
    const QString family = QStringLiteral("WinUniInnwa");
    QFont::insertSubstitution(family, QStringLiteral("Padauk"));
    // Plain Text items take the application font, not the window's: make the theme's family
    // the default for them too.
    QFont font = QGuiApplication::font();
    font.setFamilies({family});
    QGuiApplication::setFont(font);
}

} // namespace tarvo
