/*
 * Reads and writes the player window preferences as strings in the platform store. Anything
 * missing, unparsable or out of range becomes a default or a clamped value instead of an error.
 */
#include "desktop/features/player/rivex_player/rivex_player_window_prefs.h"

#include <algorithm>

namespace tarvo {

int RivexPlayerWindowPrefs::loadMaxWindows(const platform::Preferences &preferences) {
    const std::optional<QString> stored = preferences.getString(kPreferenceKey);
    if (!stored) {
        return kMinWindows;
    }
    bool ok = false;
    // For example " 7 " trims to 7 and clamps to 4, "0" clamps to 1, and "two" fails to parse and
    // gives 1.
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
    // Only the exact text "false" after trimming turns switching off; a missing key, "no" or "0"
    // all leave it on.
    return preferences.getString(kSwitchSourcesKey).value_or(QString()).trimmed() != u"false";
}

void RivexPlayerWindowPrefs::setSwitchSources(platform::Preferences &preferences, bool enabled) {
    preferences.setString(kSwitchSourcesKey, enabled ? QStringLiteral("true") : QStringLiteral("false"));
}

RewindSettings RivexPlayerWindowPrefs::rewindSettings(const platform::Preferences &preferences) {
    // A stored number within bounds, else the default: a hand-edited value must not turn the
    // cap into nothing or into the whole disk.
    const auto number = [&](const QString &key, double fallback, double low, double high) {
        bool ok = false;
        const double value = preferences.getString(key).value_or(QString()).trimmed().toDouble(&ok);
        return ok && value >= low && value <= high ? value : fallback;
    };
    RewindSettings settings;
    settings.cacheRoot = RewindSettings::defaultCacheRoot();
    // The default of 2 gives 2 × 1024³ = 2147483648 bytes; a stored "0.05" is below 0.1, so the
    // default is used.
    settings.maxBytes = qint64(number(kRewindGigabytesKey, 2, 0.1, 64) * 1024 * 1024 * 1024);
    // For example 1.5 hours gives 5400 seconds; the cast to qint64 drops any fraction of a second.
    settings.maxDuration = std::chrono::seconds(qint64(number(kRewindHoursKey, 2, 0.1, 24) * 3600));
    return settings;
}

} // namespace tarvo
