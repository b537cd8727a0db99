#pragma once

#include <QByteArray>
#include <QString>

namespace tarvo::backend {

// Access and refresh tokens: 32 bytes from the system's secure random source, handed to
// the client once as URL-safe Base64 and kept by the server only as their SHA-256.
class SessionTokens {
public:
    static constexpr int kTokenBytes = 32;

    struct Issued {
        QString text;    // goes to the client, never stored or logged
        QByteArray hash; // goes to the database
    };

    static Issued issue();
    // The stored form of a token the client presented.
    static QByteArray hashOf(const QString &tokenText);
};

} // namespace tarvo::backend
