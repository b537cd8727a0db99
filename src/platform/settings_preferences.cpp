/*
 * Preferences over QSettings, either the user's native store or a given INI file. Every change is
 * synced at once, and a failed sync becomes a PreferencesError that names the file. Callers
 * therefore learn of a failed write when they make it.
 */
#include "platform/settings_preferences.h"

namespace tarvo::platform {

SettingsPreferences::SettingsPreferences()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("Tarvo"), QStringLiteral("Tarvo TV Pro")))
{
}

SettingsPreferences::SettingsPreferences(const QString &iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
}

std::optional<QString> SettingsPreferences::getString(const QString &key) const
{
    const QVariant value = m_settings->value(key);
    // A hand-edited or foreign file may hold lists or numbers here; only text counts.
    if (!value.isValid() || value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

void SettingsPreferences::setString(const QString &key, const QString &value)
{
    m_settings->setValue(key, value);
    flushOrThrow("write");
}

void SettingsPreferences::remove(const QString &key)
{
    // Removing an absent key skips the sync, so it cannot throw even when the file is not
    // writable.
    if (!m_settings->contains(key)) {
        return;
    }
    m_settings->remove(key);
    flushOrThrow("remove");
}

bool SettingsPreferences::contains(const QString &key) const
{
    return m_settings->contains(key);
}

void SettingsPreferences::flushOrThrow(const char *action)
{
    m_settings->sync();
    // status() is checked after sync(). For example, a failed write gives "Cannot write
    // preferences file /path/to/file.ini".
    if (m_settings->status() != QSettings::NoError) {
        throw PreferencesError(std::string("Cannot ") + action + " preferences file " +
                               m_settings->fileName().toStdString());
    }
}

} // namespace tarvo::platform
