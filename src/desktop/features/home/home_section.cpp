/*
 * Gives each home section its app-bar title; a value outside the enum gets "Home".
 */
#include "desktop/features/home/home_section.h"

namespace tarvo {

QString HomeSection::title(Value section) {
    switch (section) {
    case home:
        return QStringLiteral("Home");
    case live:
        return QStringLiteral("Live Matches");
    case highlight:
        return QStringLiteral("Highlights");
    case channels:
        return QStringLiteral("Channels");
    case account:
        return QStringLiteral("Account");
    }
    return QStringLiteral("Home");
}

} // namespace tarvo
