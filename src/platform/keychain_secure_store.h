#pragma once

#include "platform/memory_secure_store.h"
#include "platform/secure_store.h"

#include <functional>

namespace tarvo::platform {

// Secrets in the system keychain (Keychain on macOS, Secret Service or KWallet on Linux).
// Where no keychain answers, the values live in memory for the rest of the run; they are
// never written anywhere in clear text. Removal always asks the keychain too, so a sign-out
// in such a run still clears what an earlier run left there.
class KeychainSecureStore final : public SecureStore {
public:
    enum class Operation { read, write, remove };
    struct Answer {
        enum class Outcome { ok, notFound, failed } outcome = Outcome::failed;
        QString text;
    };
    // Carries one operation to the keychain (tests give their own).
    using Keychain = std::function<QCoro::Task<Answer>(Operation, QString key, QString value)>;

    explicit KeychainSecureStore(QString service);
    KeychainSecureStore(QString service, Keychain keychain);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // True once the keychain failed and the memory store took over.
    bool usingMemoryFallback() const { return m_fallback; }

private:
    QString m_service;
    Keychain m_keychain;
    bool m_fallback = false;
    MemorySecureStore m_memory;
};

} // namespace tarvo::platform
