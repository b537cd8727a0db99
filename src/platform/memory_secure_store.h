/*
 * The in-memory SecureStore: the three coroutine operations plus peek, which KeychainSecureStore
 * reads from directly while it runs on its fallback.
 */
#pragma once

#include "platform/secure_store.h"

#include <QHash>

namespace tarvo::platform {

// Secrets held for this run only.
class MemorySecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // Returns none for an absent key.
    std::optional<QString> peek(const QString &key) const;

private:
    QHash<QString, QString> m_values;
};

} // namespace tarvo::platform
