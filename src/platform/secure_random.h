#pragma once

#include <QByteArray>

namespace tarvo::platform {

// Cryptographically secure random bytes.
class SecureRandom {
public:
    virtual ~SecureRandom() = default;
    virtual QByteArray bytes(int count) = 0;
};

// The operating system's source (QRandomGenerator::system()).
class SystemSecureRandom final : public SecureRandom {
public:
    QByteArray bytes(int count) override;
};

} // namespace tarvo::platform
