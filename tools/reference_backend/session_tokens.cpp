/*
 * Issues random tokens, and hashOf() gives the stored form used both at issue and at lookup, so a
 * presented text matches only when its UTF-8 bytes are identical.
 */
#include "reference_backend/session_tokens.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace tarvo::backend {

SessionTokens::Issued SessionTokens::issue() {
    // The generator fills 32-bit words, so the 32 bytes are written as eight words.
    static_assert(kTokenBytes % 4 == 0);
    QByteArray raw(kTokenBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(raw.data()),
                                         reinterpret_cast<quint32 *>(raw.data()) + kTokenBytes / 4);
    const QString text =
        QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    return Issued{text, hashOf(text)};
}

QByteArray SessionTokens::hashOf(const QString &tokenText) {
    return QCryptographicHash::hash(tokenText.toUtf8(), QCryptographicHash::Sha256);
}

} // namespace tarvo::backend
