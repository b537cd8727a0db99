#pragma once

#include "platform/preferences.h"

#include <QSettings>

#include <memory>

namespace tarvo::platform {

// Preferences kept by QSettings: ~/.config/Tarvo/Tarvo TV Pro.conf on Linux, the user's
// defaults domain on macOS.
class SettingsPreferences final : public Preferences {
public:
    // The user's own store.
    SettingsPreferences();
    // A store in the given INI file (tests, portable setups).
    explicit SettingsPreferences(const QString &iniPath);

    std::optional<QString> getString(const QString &key) const override;
    void setString(const QString &key, const QString &value) override;
    void remove(const QString &key) override;
    bool contains(const QString &key) const override;

    QString fileName() const { return m_settings->fileName(); }

private:
    void flushOrThrow(const char *action);

    std::unique_ptr<QSettings> m_settings;
};

} // namespace tarvo::platform
