/*
 * Creates and checks salted PBKDF2-HMAC-SHA256 password records. hash draws a fresh salt, derives
 * a key with the hasher's own iteration count and joins the name, count, salt and key with '$'.
 * verify splits a record, checks each field and derives again with the iteration count stored in
 * that record. decoyRecord is an ordinary hash of a random password.
 */
#include "reference_backend/password_hasher.h"

#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace tarvo::backend {

namespace {

QByteArray randomBytes(int count) {
    QByteArray out(count, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(out.data()),
                                         reinterpret_cast<quint32 *>(out.data()) + count / 4);
    return out;
}

QByteArray derive(const QString &password, const QByteArray &salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              PasswordHasher::kKeyBytes);
}

// Looks at every byte pair even after a difference is found, so the time depends only on the
// length.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

} // namespace

QString PasswordHasher::hash(const QString &password) const {
    // randomBytes fills whole 32-bit words, so the salt length must be a multiple of four.
    static_assert(kSaltBytes % 4 == 0);
    const QByteArray salt = randomBytes(kSaltBytes);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(m_iterations)
        .arg(QString::fromLatin1(salt.toBase64()),
             QString::fromLatin1(derive(password, salt, m_iterations).toBase64()));
}

bool PasswordHasher::verify(const QString &password, const QString &record) {
    const QStringList parts = record.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QStringLiteral("pbkdf2-sha256")) {
        return false;
    }
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // The bounds refuse an unparsable count and cap the cost a stored record can demand; for
    // example "0" and "20000000" both fail.
    if (!ok || iterations < 1 || iterations > 10'000'000) {
        return false;
    }
    const auto salt =
        QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto key =
        QByteArray::fromBase64Encoding(parts[3].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // A key that is not 32 bytes could never equal a derived one, so such a record counts as
    // malformed.
    if (!salt || !key || key.decoded.size() != kKeyBytes) {
        return false;
    }
    return constantTimeEquals(derive(password, salt.decoded, iterations), key.decoded);
}

QString PasswordHasher::decoyRecord() const {
    // Hashing a random 24-character Base64 password with the normal iteration count gives a record
    // that costs a full derivation to check.
    return hash(QString::fromLatin1(randomBytes(kSaltBytes).toBase64()));
}

} // namespace tarvo::backend
