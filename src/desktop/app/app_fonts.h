#pragma once

namespace tarvo {

// Registers the fonts bundled in the app's resources (the Myanmar text face and the icon
// font), makes Padauk stand in for "WinUniInnwa", the theme's family, which few machines
// have, and makes that family the application's default. Call once after the
// QGuiApplication exists and before the QML loads.
void registerAppFonts();

} // namespace tarvo
