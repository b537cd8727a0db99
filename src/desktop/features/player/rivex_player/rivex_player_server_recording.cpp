#include "desktop/features/player/rivex_player/rivex_player_server_history.h"

#include "desktop/features/player/rivex_player/rivex_player_server_common.h"

// Recording a match from the rewind cache.

namespace tarvo {

using http::HttpResponse;
using namespace player_server;

void RivexPlayerServer::feedRecorder(History &history) {
    Q_UNUSED(history);
}

void RivexPlayerServer::stopRecording(History &history, const QString &notice) {
    Q_UNUSED(history);
    Q_UNUSED(notice);
}

json::OrderedJson RivexPlayerServer::recordingStatus(const History *history) const {
    Q_UNUSED(history);
    json::OrderedJson status = json::OrderedJson::object();
    status["active"] = false;
    return status;
}

void RivexPlayerServer::writeRecordResponse(const QString &sessionToken, const http::HttpRequest &request,
                                            HttpResponse &response) {
    Q_UNUSED(sessionToken);
    Q_UNUSED(request);
    sendText(response, 404, QStringLiteral("Not found"));
}

} // namespace tarvo
