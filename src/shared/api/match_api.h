#pragma once

#include "shared/api/api_client.h"

#include <QDate>
#include <QStringList>

#include <functional>

namespace tarvo {

// Match lists of a tab and the stream links of one match.
class MatchApi {
public:
    explicit MatchApi(TarvoApiClient &client) : m_client(client) {}

    // POSTs {"date": today} to a tab's address; data becomes a list of MatchModel.
    QCoro::Task<ResponseModel> get(QString address);
    // The links of one match (or highlight).
    QCoro::Task<ResponseModel> mainStreams(QString matchId, bool highlight);
    // The links gathered from named stream sources.
    QCoro::Task<ResponseModel> streams(QString id, QStringList sourceNames, QString type);

    // Today's date in local time; replaceable in tests.
    std::function<QDate()> today = [] { return QDate::currentDate(); };

private:
    static ResponseModel mapLinks(ResponseModel reply);

    TarvoApiClient &m_client;
};

} // namespace tarvo
