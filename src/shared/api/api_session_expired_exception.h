#pragma once

#include "shared/util/errors.h"

#include <QString>

namespace tarvo {

// The backend answered 401: the session is over and the tokens are already cleared.
// Callers read message(); the text form only names the error.
class ApiSessionExpiredException : public TarvoError {
public:
    explicit ApiSessionExpiredException(QString message)
        : TarvoError(QStringLiteral("ApiSessionExpiredException"))
        , m_message(std::move(message))
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

} // namespace tarvo
