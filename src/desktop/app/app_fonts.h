#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace tarvo {

// One face bundled in the app's resources.
struct BundledFace {
    QString file;
    QString family;
    int weight = 400; // as QFont::Weight
};

// The faces of the resources: Inter for Latin text, Padauk for Myanmar script, Material Icons
// for the icons.
QList<BundledFace> bundledFaces();

// Of `faces`, those the system lacks (`systemHas` answers for a family and weight). A face the
// system already gives is not registered again: reading it would only keep a second copy of
// its tables in memory, and the system's copy is the one text is drawn with anyway.
QList<BundledFace> facesToRegister(const QList<BundledFace> &faces,
                                   const std::function<bool(const QString &family, int weight)> &systemHas);

// Registers the bundled faces this system lacks, makes Inter and then Padauk stand in for
// "WinUniInnwa", the theme's family, which few machines have, and makes that family the
// application's default. Call once after the QGuiApplication exists and before the QML loads.
void registerAppFonts();

} // namespace tarvo
