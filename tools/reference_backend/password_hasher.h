#pragma once

#include <QByteArray>
#include <QString>

namespace tarvo::backend {

// Salted PBKDF2-HMAC-SHA256 password records:
//   "pbkdf2-sha256$<iterations>$<salt, Base64>$<derived key, Base64>"
// The iteration count travels in the record, so a stronger setting later still verifies
// old records. Both calls are slow on purpose; run them off the event loop.
class PasswordHasher {
public:
    static constexpr int kDefaultIterations = 120000;
    static constexpr int kSaltBytes = 16;
    static constexpr int kKeyBytes = 32;

    explicit PasswordHasher(int iterations = kDefaultIterations)
        : m_iterations(iterations) {}

    // A new record with a fresh random salt.
    QString hash(const QString &password) const;
    // True when `password` matches `record`; false for a malformed record. Compares in
    // constant time.
    static bool verify(const QString &password, const QString &record);
    // A record no password matches, for verifying against when the name is unknown (so a
    // wrong name costs as long as a wrong password).
    QString decoyRecord() const;

private:
    int m_iterations;
};

} // namespace tarvo::backend
