#pragma once

#include <QObject>
#include <QString>

namespace tarvo {

// The sections of the home page, in app-bar order.
class HomeSection {
    Q_GADGET

public:
    enum Value { home, live, highlight, channels, account };
    Q_ENUM(Value)

    // "Home", "Live Matches", "Highlights", "Channels", "Account".
    static QString title(Value section);
};

} // namespace tarvo
