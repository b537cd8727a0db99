#pragma once

#include <QString>

namespace tarvo {

// The two backend addresses. Base URLs lose their trailing slashes.
class TarvoEndpoints {
public:
    TarvoEndpoints(const QString &authBaseUrl, const QString &apiBaseUrl);

    // From the build settings; the environment variables TARVO_AUTH_BASE_URL and
    // TARVO_API_BASE_URL, when set and not empty, take their place.
    static TarvoEndpoints fromBuildSettings();

    // Removes every trailing "/".
    static QString trim(const QString &baseUrl);

    QString authUserUrl() const { return m_authUserUrl; }
    QString workerApiUrl() const { return m_workerApiUrl; }
    QString liveWorkerApiUrl() const { return m_workerApiUrl; }

private:
    QString m_authUserUrl;
    QString m_workerApiUrl;
};

} // namespace tarvo
