/*
 * Keeps secrets in a QHash for the life of the object. Each coroutine completes without
 * suspending, and peek offers the same lookup synchronously.
 */
#include "platform/memory_secure_store.h"

namespace tarvo::platform {

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key)
{
    co_return peek(key);
}

QCoro::Task<void> MemorySecureStore::write(QString key, QString value)
{
    // Writing an existing key replaces its value.
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<void> MemorySecureStore::remove(QString key)
{
    m_values.remove(key);
    co_return;
}

std::optional<QString> MemorySecureStore::peek(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

} // namespace tarvo::platform
