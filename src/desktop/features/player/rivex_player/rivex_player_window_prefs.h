#pragma once

#include "desktop/features/player/rivex_player/rewind_settings.h"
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

    // Whether a window moves to another source of its match or channel when its stream stops
    // ("Switch to another source when one stops"); on unless turned off.
    static inline const QString kSwitchSourcesKey = QStringLiteral("switchSourceWhenOneStops");
    static bool switchSources(const platform::Preferences &preferences);
    // Throws PreferencesError when the store fails.
    static void setSwitchSources(platform::Preferences &preferences, bool enabled);

    // How much of a live match each window keeps for going back: at most this many gigabytes
    // (default 2) and hours (default 2), under the user's cache folder.
    static inline const QString kRewindGigabytesKey = QStringLiteral("rewindCacheMaxGigabytes");
    static inline const QString kRewindHoursKey = QStringLiteral("rewindCacheMaxHours");
    static RewindSettings rewindSettings(const platform::Preferences &preferences);
};

} // namespace tarvo
