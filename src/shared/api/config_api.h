#pragma once

#include "shared/api/api_client.h"

namespace tarvo {

// The remote configuration.
class ConfigApiService {
public:
    explicit ConfigApiService(TarvoApiClient &client) : m_client(client) {}

    // On success data becomes the ConfigModel; a malformed configuration throws.
    QCoro::Task<ResponseModel> get(QString platform);

private:
    TarvoApiClient &m_client;
};

} // namespace tarvo
