#pragma once

#include "await.h"
#include "desktop/app/desktop_services.h"
#include "platform/device_info.h"
#include "platform/memory_secure_store.h"
#include "platform/preferences.h"
#include "platform/secure_random.h"

#include <QStandardPaths>
#include <QHash>

#include <stdexcept>

namespace tarvo::test {

// Preferences held in a map; `failWrites` makes every write throw like a broken disk.
class MemoryPreferences final : public platform::Preferences {
public:
    std::optional<QString> getString(const QString &key) const override {
        const auto it = values.constFind(key);
        return it == values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    void setString(const QString &key, const QString &value) override {
        if (failWrites) {
            throw platform::PreferencesError("Cannot write preferences file /nowhere");
        }
        values.insert(key, value);
    }
    void remove(const QString &key) override {
        if (failWrites) {
            throw platform::PreferencesError("Cannot remove from preferences file /nowhere");
        }
        values.remove(key);
    }
    bool contains(const QString &key) const override { return values.contains(key); }

    QHash<QString, QString> values;
    bool failWrites = false;
};

class FixedDeviceInfo final : public platform::DeviceInfoQuery {
public:
    explicit FixedDeviceInfo(platform::DeviceInfo info, bool fail = false)
        : m_info(std::move(info))
        , m_fail(fail) {}
    QCoro::Task<platform::DeviceInfo> query() override {
        if (m_fail) {
            throw std::runtime_error("device query unavailable");
        }
        co_return m_info;
    }

private:
    platform::DeviceInfo m_info;
    bool m_fail;
};

// Counts up from `start`, so generated ids are predictable and distinct.
class CountingRandom final : public platform::SecureRandom {
public:
    QByteArray bytes(int count) override {
        QByteArray out(count, Qt::Uninitialized);
        for (int i = 0; i < count; ++i) {
            out[i] = static_cast<char>(next++);
        }
        return out;
    }
    unsigned char next = 0;
};

// Sets an environment variable for the rest of a scope and puts the old value back when the
// scope ends, also when a failed check leaves it early.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        if (m_had) {
            qputenv(m_name, m_old);
        } else {
            qunsetenv(m_name);
        }
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// Platform services for tests: memory stores, a fixed machine, the given backend.
inline PlatformServices testPlatform(const QString &baseUrl,
                                     std::shared_ptr<MemoryPreferences> preferences = {},
                                     std::shared_ptr<platform::MemorySecureStore> secure = {}) {
    if (!preferences) {
        preferences = std::make_shared<MemoryPreferences>();
    }
    if (!secure) {
        secure = std::make_shared<platform::MemorySecureStore>();
    }
    // Every container keeps its own favourites and reminders (inside the test's own home).
    static int runs = 0;
    PlatformServices platform{
        [preferences] { return preferences; },
        secure,
        std::make_shared<FixedDeviceInfo>(
            platform::DeviceInfo{QStringLiteral("GUID-1234"), QStringLiteral("Test Machine"), QString()}),
        std::make_shared<CountingRandom>(),
        TarvoEndpoints(baseUrl, baseUrl),
        QByteArray("tarvo_demo_k"),
        QStringLiteral("linux"),
    };
    platform.dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                       QStringLiteral("/run-%1").arg(++runs);
    return platform;
}

} // namespace tarvo::test
