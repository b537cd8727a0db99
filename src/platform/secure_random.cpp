#include "platform/secure_random.h"

#include <QRandomGenerator>

namespace tarvo::platform {

QByteArray SystemSecureRandom::bytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        out[i] = static_cast<char>(QRandomGenerator::system()->bounded(256));
    }
    return out;
}

} // namespace tarvo::platform
