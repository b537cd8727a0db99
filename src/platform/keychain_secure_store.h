#pragma once

#include "platform/memory_secure_store.h"
#include "platform/secure_store.h"

namespace tarvo::platform {

// Secrets in the system keychain (Keychain on macOS, Secret Service or KWallet on Linux).
// Where no keychain answers, the values live in memory for the rest of the run; they are
// never written anywhere in clear text.
class KeychainSecureStore final : public SecureStore {
public:
    explicit KeychainSecureStore(QString service);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // True once the keychain failed and the memory store took over.
    bool usingMemoryFallback() const { return m_fallback; }

private:
    QString m_service;
    bool m_fallback = false;
    MemorySecureStore m_memory;
};

} // namespace tarvo::platform
