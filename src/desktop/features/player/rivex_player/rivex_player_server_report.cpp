// The player page's playback reports, and a session moving to another stream.
#include "desktop/features/player/rivex_player/rivex_player_server.h"

#include "desktop/features/player/rivex_player/rivex_player_server_common.h"

namespace tarvo {

using namespace player_server;

namespace {

// A report is a handful of short words and numbers; anything longer is not one.
constexpr qsizetype kMaxReportQuery = 2048;

} // namespace

bool RivexPlayerServer::replaceSession(const QString &token, const json::OrderedJson &session) {
    const auto found = m_sessionGroups.find(token);
    if (found == m_sessionGroups.end())
        return false;
    // The old stream's playlists may still be refreshing: they end with their group, and the
    // new stream's records get a group of their own.
    const quint64 oldGroup = *found;
    const quint64 group = newGroup();
    *found = group;
    m_groupActivity.remove(oldGroup);
    m_groupActivity.insert(group, std::chrono::steady_clock::now());
    cancelGroup(oldGroup, QStringLiteral("Session moved to another stream"));
    dropGroupRecords(oldGroup);
    m_sessions.insert(token, session);
    const auto member = [&](const char *key) -> json::OrderedJson {
        if (!session.is_object() || !session.contains(key))
            return nullptr;
        return session.at(key);
    };
    m_log.write(QStringLiteral("session-replace"),
                {{QStringLiteral("token"), text(RivexPlayerLog::maskToken(token))},
                 {QStringLiteral("manifestUrl"), member("manifestUrl")}});
    return true;
}

void RivexPlayerServer::writeReportResponse(const QString &token, const http::HttpRequest &request,
                                            http::HttpResponse &response) {
    // Only the page holding the session's token reports for it; a guess learns nothing more
    // than from any unknown path.
    if (!m_sessions.contains(token)) {
        sendText(response, 404, QStringLiteral("Not found"));
        return;
    }
    if (request.rawQuery.size() > kMaxReportQuery) {
        sendText(response, 414, QStringLiteral("Report too long"));
        return;
    }
    touchSession(token);
    json::OrderedJson answer = json::OrderedJson::object();
    if (m_reportHandler) {
        try {
            answer = m_reportHandler(token, request.query);
        } catch (const std::exception &error) {
            m_log.write(QStringLiteral("report-error"),
                        {{QStringLiteral("error"), text(errorMessage(error))}});
            sendText(response, 500, QStringLiteral("Report failed"));
            return;
        }
    }
    writeJson(response, answer);
}

} // namespace tarvo
