#include "platform/secure_random.h"

#include <QList>
#include <QRandomGenerator>

namespace tarvo::platform {

QByteArray SystemSecureRandom::bytes(int count)
{
    // One request to the system source for the whole buffer, not one per byte.
    QList<quint32> words((count + 3) / 4);
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.constData()), count);
}

} // namespace tarvo::platform
