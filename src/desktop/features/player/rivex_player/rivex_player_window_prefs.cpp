#include "desktop/features/player/rivex_player/rivex_player_window_prefs.h"

#include <algorithm>

namespace tarvo {

int RivexPlayerWindowPrefs::loadMaxWindows(const platform::Preferences &preferences) {
    const std::optional<QString> stored = preferences.getString(kPreferenceKey);
    if (!stored) {
        return kMinWindows;
    }
    bool ok = false;
    const qlonglong count = stored->trimmed().toLongLong(&ok);
    if (!ok) {
        return kMinWindows; // a hand-edited or foreign value
    }
    return int(std::clamp<qlonglong>(count, kMinWindows, kMaxWindows));
}

void RivexPlayerWindowPrefs::saveMaxWindows(platform::Preferences &preferences, int count) {
    preferences.setString(kPreferenceKey, QString::number(std::clamp(count, kMinWindows, kMaxWindows)));
}

bool RivexPlayerWindowPrefs::switchSources(const platform::Preferences &preferences) {
    return preferences.getString(kSwitchSourcesKey).value_or(QString()).trimmed() != u"false";
}

void RivexPlayerWindowPrefs::setSwitchSources(platform::Preferences &preferences, bool enabled) {
    preferences.setString(kSwitchSourcesKey, enabled ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace tarvo
