/*
 * Builds the two backend addresses from base URLs taken from the environment or the build
 * settings. Each base loses its trailing slashes before a fixed path is added, so no double slash
 * appears.
 */
#include "shared/constants/tarvo_endpoints.h"

#include "build_settings.h"

#include <QRegularExpression>

namespace tarvo {

// For example a base "host/" gives "host/api/user", and an API base "api//" gives "api/v1".
TarvoEndpoints::TarvoEndpoints(const QString &authBaseUrl, const QString &apiBaseUrl)
    : m_authUserUrl(trim(authBaseUrl) + QStringLiteral("/api/user"))
    , m_workerApiUrl(trim(apiBaseUrl) + QStringLiteral("/v1"))
{
}

TarvoEndpoints TarvoEndpoints::fromBuildSettings()
{
    const auto setting = [](const char *name, const char *fallback) {
        const QString value = qEnvironmentVariable(name);
        // An empty variable counts as unset, so the build value is used.
        return value.isEmpty() ? QString::fromUtf8(fallback) : value;
    };
    return TarvoEndpoints(setting("TARVO_AUTH_BASE_URL", build::kAuthBaseUrl),
                          setting("TARVO_API_BASE_URL", build::kApiBaseUrl));
}

QString TarvoEndpoints::trim(const QString &baseUrl)
{
    // Anchored at the end, so "a//" loses both slashes, and a text made only of slashes becomes
    // empty.
    static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
    QString out = baseUrl;
    const QRegularExpressionMatch m = trailingSlashes.match(out);
    if (m.hasMatch()) {
        out.remove(m.capturedStart(), m.capturedLength());
    }
    return out;
}

} // namespace tarvo
