#pragma once

#include "platform/preferences.h"
#include "platform/secure_store.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace tarvo {

// The two session tokens, kept in the secure store. Tokens that an earlier installation
// left in the preferences in clear text are moved into the secure store when first read.
class SessionStore {
public:
    static inline const QString kAccessTokenKey = QStringLiteral("ACCESS_TOKEN");
    static inline const QString kRefreshTokenKey = QStringLiteral("REFRESH_TOKEN");

    SessionStore(std::shared_ptr<platform::Preferences> preferences,
                 std::shared_ptr<platform::SecureStore> secureStore);

    QCoro::Task<void> saveTokens(QString accessToken, QString refreshToken);
    QCoro::Task<std::optional<QString>> getAccessToken();
    QCoro::Task<void> clear();

private:
    QCoro::Task<void> migrateFromPreferences(QString key);
    void removeFromPreferences(const QString &key);

    std::shared_ptr<platform::Preferences> m_preferences;
    std::shared_ptr<platform::SecureStore> m_secure;
};

} // namespace tarvo
