/*
 * Runs one window's launch as a fixed sequence: build the session JSON from the link, log the
 * request, start the server, register the session to get its page address and token, then start
 * the shell on that address. launchLink wraps launchSteps so any std::exception becomes a failure
 * result instead of escaping, and close undoes a launch in reverse order, shell first, then
 * server.
 */
#include "desktop/features/player/rivex_player/rivex_player_launcher.h"

#include "shared/util/errors.h"

#include <QUrlQuery>

namespace tarvo {

namespace {

// A kid or key counts as present only when it is set and not blank, so a value of spaces logs
// false and the log records whether a key was given without ever writing it.
bool present(const std::optional<QString> &value) {
    return value && !value->trimmed().isEmpty();
}

} // namespace

// The default shell launcher is built from m_server->log(), which works because m_server is
// declared first and is already set when this initializer runs.
RivexPlayerLauncher::RivexPlayerLauncher(std::unique_ptr<RivexPlayerServer> server,
                                         std::unique_ptr<RivexElectronShellLauncher> shellLauncher)
    : m_server(server ? std::move(server) : std::make_unique<RivexPlayerServer>())
    , m_shellLauncher(shellLauncher ? std::move(shellLauncher)
                                    : std::make_unique<RivexElectronShellLauncher>(m_server->log())) {}

RivexPlayerLauncher::~RivexPlayerLauncher() = default;

QCoro::Task<RivexPlayerLaunchResult>
RivexPlayerLauncher::launchLink(LinkModel link, RivexPlayerLiveMode liveMode, QString title, PlayMeta meta) {
    const RivexPlayerLog &log = m_server->log();
    try {
        const QUrl uri = co_await launchSteps(std::move(link), liveMode, std::move(title), std::move(meta));
        log.write(QStringLiteral("launch-success"), {{QStringLiteral("uri"), uri.toString().toStdString()}});
        co_return RivexPlayerLaunchResult::success();
    } catch (const std::exception &error) {
        const QString message = errorText(error);
        log.write(QStringLiteral("launch-error"), {{QStringLiteral("error"), message.toStdString()}});
        co_return RivexPlayerLaunchResult::failure(message);
    }
}

QCoro::Task<QUrl> RivexPlayerLauncher::launchSteps(LinkModel link, RivexPlayerLiveMode liveMode,
                                                   QString title, PlayMeta meta) {
    const RivexPlayerLog &log = m_server->log();
    const json::OrderedJson session = rivexPlayerSessionFor(link, liveMode, title, meta);
    log.write(QStringLiteral("launch-request"),
              {{QStringLiteral("title"), session["title"]},
               {QStringLiteral("manifestUrl"), session["manifestUrl"]},
               {QStringLiteral("liveMode"), session["liveMode"]},
               {QStringLiteral("type"),
                link.type ? json::OrderedJson(link.type->toStdString()) : json::OrderedJson()},
               {QStringLiteral("kidPresent"), present(link.kid)},
               {QStringLiteral("keyPresent"), present(link.key)},
               {QStringLiteral("headers"), session["headers"]},
               {QStringLiteral("logPath"), log.path().toStdString()}});

    co_await m_server->start();
    const QUrl uri = m_server->createSessionUri(session);
    // The token is stored before the shell starts, so it is already set even when the shell launch
    // below throws.
    m_token = QUrlQuery(uri).queryItemValue(QStringLiteral("token"));
    log.write(QStringLiteral("launch-player-url"), {{QStringLiteral("uri"), uri.toString().toStdString()}});

    co_await m_shellLauncher->launch(uri);
    co_return uri;
}

QCoro::Task<> RivexPlayerLauncher::close() {
    m_shellLauncher->close();
    co_await m_server->close();
}

} // namespace tarvo
