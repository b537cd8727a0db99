/*
 * Keeps the access and refresh tokens in the secure store and removes any copies left in the
 * clear-text preferences. Saving and clearing touch both stores, so no preference copy outlives
 * them. Reading the access token falls back to the preferences, and a hit there moves both tokens
 * across before the token is returned.
 */
#include "shared/session/session_store.h"

namespace tarvo {

SessionStore::SessionStore(std::shared_ptr<platform::Preferences> preferences,
                           std::shared_ptr<platform::SecureStore> secureStore)
    : m_preferences(std::move(preferences))
    , m_secure(std::move(secureStore))
{
}

QCoro::Task<void> SessionStore::saveTokens(QString accessToken, QString refreshToken)
{
    co_await m_secure->write(kAccessTokenKey, accessToken);
    co_await m_secure->write(kRefreshTokenKey, refreshToken);
    // The preference copies are removed only after both secure writes have completed.
    removeFromPreferences(kAccessTokenKey);
    removeFromPreferences(kRefreshTokenKey);
}

QCoro::Task<std::optional<QString>> SessionStore::getAccessToken()
{
    if (std::optional<QString> token = co_await m_secure->read(kAccessTokenKey)) {
        co_return token;
    }
    // Reached only when the secure store holds no access token.
    const std::optional<QString> legacy = m_preferences->getString(kAccessTokenKey);
    if (!legacy) {
        co_return std::nullopt;
    }
    // Both tokens leave the clear-text store together.
    co_await migrateFromPreferences(kAccessTokenKey);
    co_await migrateFromPreferences(kRefreshTokenKey);
    // The value read before migration is returned, because the preference entry has been removed
    // by now.
    co_return legacy;
}

QCoro::Task<void> SessionStore::clear()
{
    co_await m_secure->remove(kAccessTokenKey);
    co_await m_secure->remove(kRefreshTokenKey);
    removeFromPreferences(kAccessTokenKey);
    removeFromPreferences(kRefreshTokenKey);
}

QCoro::Task<void> SessionStore::migrateFromPreferences(QString key)
{
    const std::optional<QString> value = m_preferences->getString(key);
    if (!value) {
        co_return;
    }
    co_await m_secure->write(key, *value);
    removeFromPreferences(key);
}

void SessionStore::removeFromPreferences(const QString &key)
{
    // The contains check skips the remove call for a key that was never stored.
    if (m_preferences->contains(key)) {
        m_preferences->remove(key);
    }
}

} // namespace tarvo
