#pragma once

#include "platform/preferences.h"

namespace tarvo {

// How many Rivex Player windows may be open at once (1 to 4, default 1).
class RivexPlayerWindowPrefs {
public:
    static inline const QString kPreferenceKey = QStringLiteral("rivex_player_max_windows");
    static constexpr int kMinWindows = 1;
    static constexpr int kMaxWindows = 4;

    // The stored count clamped to 1..4; 1 when nothing usable is stored.
    static int loadMaxWindows(const platform::Preferences &preferences);
    // Stores the count clamped to 1..4; throws PreferencesError when the store fails.
    static void saveMaxWindows(platform::Preferences &preferences, int count);
};

} // namespace tarvo
