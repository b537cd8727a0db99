#pragma once

#include "shared/api/api_client.h"

namespace tarvo {

// Channel lists of a channel tab.
class ChannelApi {
public:
    explicit ChannelApi(TarvoApiClient &client) : m_client(client) {}

    // GETs the address (or the default channel list when it is blank); data becomes the
    // channels ordered by sort, a channel without one keeping its received position.
    QCoro::Task<ResponseModel> get(QString address);

private:
    TarvoApiClient &m_client;
};

} // namespace tarvo
