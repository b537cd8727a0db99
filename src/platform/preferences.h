#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace tarvo::platform {

// Raised when the preferences store cannot be read or written.
class PreferencesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Key-value preferences of the signed-in user of this machine.
class Preferences {
public:
    virtual ~Preferences() = default;

    // The stored text, or none when the key is absent or holds something that is not text.
    virtual std::optional<QString> getString(const QString &key) const = 0;
    // Stored and flushed to disk; throws PreferencesError when that fails.
    virtual void setString(const QString &key, const QString &value) = 0;
    virtual void remove(const QString &key) = 0;
    virtual bool contains(const QString &key) const = 0;
};

} // namespace tarvo::platform
