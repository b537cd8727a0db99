#include "shared/api/config_api.h"

namespace tarvo {

QCoro::Task<ResponseModel> ConfigApiService::get(QString platform)
{
    // Texts are built outside co_await expressions: g++ 12 miscompiles string literals there.
    const QString address = m_client.endpoints().workerApiUrl() + QLatin1String("/config/get");
    QueryParameters query{{QString::fromLatin1("platform"), platform}};
    ResponseModel reply = co_await m_client.get(address, std::move(query), ReplyKind::configuration);
    const json::Json *payload = reply.json();
    if (reply.status && payload && payload->is_object()) {
        reply.data = ConfigModel::fromJson(*payload);
    }
    co_return reply;
}

} // namespace tarvo
