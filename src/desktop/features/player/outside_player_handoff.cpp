#include "desktop/features/player/outside_player_handoff.h"

#include "desktop/features/player/rivex_player/upstream_error.h"
#include "shared/util/errors.h"

namespace tarvo {

namespace {

std::chrono::milliseconds since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

QString failureText(const std::exception &error) {
    if (const auto *upstream = dynamic_cast<const UpstreamError *>(&error))
        return upstream->message();
    return errorText(error);
}

} // namespace

OutsidePlayerHandoff::OutsidePlayerHandoff(RivexPlayerServer &server, int maxSessions)
    : m_server(server)
    , m_maxSessions(qMax(1, maxSessions)) {}

bool OutsidePlayerHandoff::playerSendsEveryHeader(ExternalPlayer player) {
    return player == ExternalPlayer::mpvNet;
}

bool OutsidePlayerHandoff::hasOtherHeaders(const HeaderMap &headers) {
    for (const auto &[name, value] : headers.entries()) {
        const QString lower = name.trimmed().toLower();
        if (lower != u"referer" && lower != u"user-agent")
            return true;
    }
    return false;
}

bool OutsidePlayerHandoff::worthChecking(const QString &url) {
    const QUrl parsed(url.trimmed());
    const QString scheme = parsed.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    const QString path = parsed.path().toLower();
    for (const char *extension : {".mp4", ".m4v", ".mkv", ".webm", ".mov", ".avi", ".flv", ".mp3", ".aac",
                                  ".m4a", ".ogg", ".mpd", ".ts"}) {
        if (path.endsWith(QLatin1String(extension)))
            return false;
    }
    return true;
}

QCoro::Task<OutsidePlayerPlan> OutsidePlayerHandoff::prepare(ExternalPlayer player, StreamMediaSource source,
                                                             QString title) {
    const auto started = std::chrono::steady_clock::now();
    OutsidePlayerPlan plan;
    plan.url = source.url;
    plan.headers = source.headers;
    if (!worthChecking(source.url))
        co_return plan;

    const QString label = externalPlayerLabel(player);
    std::optional<QString> failure;
    QString token;
    // Named, not temporaries: g++ 12 destroys temporaries of a co_await's call twice.
    const QUrl url(source.url);
    try {
        const RivexPlayerServer::StreamCheck check = co_await m_server.checkStream(url, source.headers);
        if (check.kind != StreamCheckKind::hls) {
            plan.preparation = since(started);
            co_return plan; // a file or something else: the player gets it as it is
        }
        if (check.segmentKind == SegmentKind::imageSequence) {
            plan.route = OutsidePlayerPlan::Route::rivexPlayer;
            plan.notice = label + QStringLiteral(" cannot show this stream of pictures; it opens in Rivex Player.");
            plan.preparation = since(started);
            co_return plan;
        }
        QStringList reasons;
        if (check.segmentKind == SegmentKind::wrappedVideoHls)
            reasons.append(QStringLiteral("disguised segments"));
        if (!playerSendsEveryHeader(player) && hasOtherHeaders(source.headers))
            reasons.append(QStringLiteral("headers"));
        if (reasons.isEmpty()) {
            plan.preparation = since(started);
            co_return plan;
        }
        co_await m_server.start();
        json::OrderedJson session = json::OrderedJson::object();
        session["playerType"] = "outside";
        session["manifestUrl"] = source.url.toStdString();
        session["title"] = title.toStdString();
        token = m_server.createSession(session);
        m_tokens.append(token);
        while (m_tokens.size() > m_maxSessions)
            m_server.dropSession(m_tokens.takeFirst());
        const QUrl playlist = co_await m_server.proxiedPlaylistFor(token, url, source.headers, check);
        plan.route = OutsidePlayerPlan::Route::server;
        plan.url = playlist.toString(QUrl::FullyEncoded);
        plan.headers = HeaderMap();
        plan.reason = reasons.join(QStringLiteral(", "));
        plan.preparation = since(started);
        co_return plan;
    } catch (const std::exception &error) {
        failure = failureText(error);
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    if (!token.isEmpty()) {
        m_tokens.removeAll(token);
        m_server.dropSession(token);
    }
    plan = OutsidePlayerPlan{};
    plan.url = source.url;
    plan.headers = source.headers;
    plan.notice = label + QStringLiteral(": the stream could not be checked (") + *failure +
                  QStringLiteral("); it opens with its own address.");
    plan.preparation = since(started);
    co_return plan;
}

} // namespace tarvo
