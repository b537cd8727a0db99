// rivex-proxy: runs one Rivex Player server on its own, so that any player (mpv, VLC,
// ffmpeg) can play a stream through it with the stream's headers and segment repair.
#include "desktop/features/player/rivex_player/hls_segment_bytes.h"
#include "desktop/features/player/rivex_player/rivex_player_server.h"
#include "desktop/features/player/rivex_player/rivex_player_session.h"
#include "shared/util/errors.h"
#include "unix_signal_watcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QUrlQuery>

#include <cstdio>
#include <stdexcept>

using namespace tarvo;

namespace {

constexpr char kDescription[] =
    "Serves one stream through a Rivex Player server on 127.0.0.1, so that any player can use it.\n"
    "\n"
    "Prints, one line each:\n"
    "  page <URL>        the player page of the stream's session\n"
    "  playlist <URL>    the proxied playlist to give a player (after the probe)\n"
    "  playlist -        the stream needs no proxy: play --url directly (an HLS playlist\n"
    "                    a player reads as it is, an MPD or a media file)\n"
    "On a failed probe, or when --url answers anything else (a web page, a picture), it prints\n"
    "\"error <message>\" on standard error and exits with 1. A wrong command line exits with 2.\n"
    "Otherwise it serves until SIGINT or SIGTERM and exits with 0.\n"
    "\n"
    "Headers may also travel in the URL after a \"|\" (name=value pairs joined by \"&\").";

struct Options {
    QString url;
    QList<QPair<QString, QString>> headers;
    RivexPlayerLiveMode liveMode = RivexPlayerLiveMode::live;
    QString title;
    quint16 port = 0;
    bool probe = true;
    RewindSettings rewind;
};

void printLine(FILE *stream, const QString &line) {
    const QByteArray bytes = (line + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

[[noreturn]] void usageError(const QString &message) {
    printLine(stderr, QStringLiteral("rivex-proxy: ") + message);
    std::exit(2);
}

Options parseOptions(const QCoreApplication &app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    parser.addHelpOption();
    const QCommandLineOption url(QStringLiteral("url"), QStringLiteral("The stream URL (HLS playlist)."),
                                 QStringLiteral("URL"));
    const QCommandLineOption header(
        QStringLiteral("header"),
        QStringLiteral("A request header for the stream, as 'Name: value'. Repeatable."),
        QStringLiteral("HEADER"));
    const QCommandLineOption liveMode(
        QStringLiteral("live-mode"),
        QStringLiteral("live or auto, passed to the player page (default live)."), QStringLiteral("MODE"),
        QStringLiteral("live"));
    const QCommandLineOption title(QStringLiteral("title"), QStringLiteral("The session's title."),
                                   QStringLiteral("TEXT"), QStringLiteral("rivex-proxy"));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("The port to listen on (default: one the system picks)."),
                                  QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption noProbe(QStringLiteral("no-probe"),
                                     QStringLiteral("Do not analyse the stream; print the page line only."));
    const QCommandLineOption rewindCache(
        QStringLiteral("rewind-cache"),
        QStringLiteral("Keep live streams for going back (and recording) in a folder under DIR."),
        QStringLiteral("DIR"));
    const QCommandLineOption rewindMegabytes(
        QStringLiteral("rewind-max-mb"), QStringLiteral("The cap of what one window keeps (default 2048)."),
        QStringLiteral("MB"), QStringLiteral("2048"));
    const QCommandLineOption videos(
        QStringLiteral("videos-dir"),
        QStringLiteral("Where recordings go (default: the user's videos folder)."), QStringLiteral("DIR"));
    parser.addOptions({url, header, liveMode, title, port, noProbe, rewindCache, rewindMegabytes, videos});
    // parse(), not process(): a wrong command line exits with 2, as for every other
    // mistake in it, not with process()'s 1, which this program gives failed probes.
    if (!parser.parse(app.arguments()))
        usageError(parser.errorText() + QStringLiteral(" (see --help)"));
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (!parser.positionalArguments().isEmpty())
        usageError(QStringLiteral("unexpected argument '%1' (see --help)")
                       .arg(parser.positionalArguments().first().left(80)));

    Options options;
    options.url = parser.value(url).trimmed();
    if (options.url.isEmpty())
        usageError(QStringLiteral("--url is required (see --help)"));
    for (const QString &text : parser.values(header)) {
        const qsizetype colon = text.indexOf(u':');
        const QString name = colon < 0 ? QString() : text.left(colon).trimmed();
        if (name.isEmpty())
            usageError(QStringLiteral("a header must read 'Name: value': ") + text);
        options.headers.append({name, text.mid(colon + 1).trimmed()});
    }
    const QString mode = parser.value(liveMode);
    if (mode == u"live")
        options.liveMode = RivexPlayerLiveMode::live;
    else if (mode == u"auto")
        options.liveMode = RivexPlayerLiveMode::auto_;
    else
        usageError(QStringLiteral("--live-mode must be live or auto"));
    options.title = parser.value(title);
    bool ok = false;
    const uint number = parser.value(port).toUInt(&ok);
    if (!ok || number > 65535)
        usageError(QStringLiteral("--port must be a number from 0 to 65535"));
    options.port = quint16(number);
    options.probe = !parser.isSet(noProbe);
    options.rewind.cacheRoot = parser.value(rewindCache);
    const qint64 megabytes = parser.value(rewindMegabytes).toLongLong(&ok);
    if (!ok || megabytes < 1)
        usageError(QStringLiteral("--rewind-max-mb must be a positive number"));
    options.rewind.maxBytes = megabytes * 1024 * 1024;
    options.rewind.videosDir = parser.value(videos);
    return options;
}

// The link a launch would get for this stream: command-line headers travel the way headers
// of a stream link do, Referer and User-Agent in the link's own fields (which win over the
// URL's pipe headers), every other header appended to the pipe part.
LinkModel linkFor(const Options &options) {
    LinkModel link;
    QString url = options.url;
    QStringList pairs;
    for (const auto &[name, value] : options.headers) {
        const QString lower = name.toLower();
        if (lower == u"referer" || lower == u"referrer")
            link.referer = value;
        else if (lower == u"user-agent")
            link.userAgent = value;
        else
            pairs.append(QString::fromLatin1(QUrl::toPercentEncoding(name)) + u'=' +
                         QString::fromLatin1(QUrl::toPercentEncoding(value)));
    }
    if (!pairs.isEmpty())
        url += (url.contains(u'|') ? u'&' : u'|') + pairs.join(u'&');
    link.url = url;
    return link;
}

// Asks our own server for its stream decision, the way the player page does.
QCoro::Task<json::Json> runProbe(QUrl pageUri, json::OrderedJson session) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), QUrlQuery(pageUri).queryItemValue(QStringLiteral("token")));
    query.addQueryItem(QStringLiteral("url"),
                       QString::fromStdString(session["manifestUrl"].get<std::string>()));
    query.addQueryItem(QStringLiteral("headers"), QString::fromUtf8(json::dump(session["headers"])));
    QUrl probe = pageUri;
    probe.setPath(QStringLiteral("/hls_probe"));
    // Every character that means something in a query is escaped inside the values.
    QString encoded;
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!encoded.isEmpty())
            encoded += u'&';
        encoded += key + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    probe.setQuery(encoded, QUrl::StrictMode);

    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(probe);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    co_await qCoro(reply.get()).waitForFinished();
    const QByteArray body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError)
        throw std::runtime_error("probe request failed: " + reply->errorString().toStdString());
    std::optional<json::Json> answer = json::parse(body);
    if (!answer || !answer->is_object())
        throw std::runtime_error("probe answered no JSON object");
    co_return *answer;
}

// The first bytes of what the stream URL answers, asked for with the stream's headers.
struct UpstreamStart {
    QByteArray mediaType; // lower case, without parameters; empty when none was sent
    QByteArray bytes;
};

QCoro::Task<UpstreamStart> readUpstreamStart(json::OrderedJson session) {
    QNetworkAccessManager network;
    network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkRequest request(QUrl(json::toQString(session["manifestUrl"])));
    for (const auto &[name, value] : session["headers"].items()) {
        if (value.is_string())
            request.setRawHeader(QByteArray::fromStdString(name),
                                 QByteArray::fromStdString(value.get<std::string>()));
    }
    request.setRawHeader("Range", "bytes=0-" + QByteArray::number(hls::kProbeBytes - 1));
    request.setTransferTimeout(20000);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    UpstreamStart start;
    // A server that ignores the range may send a whole page or file: the first bytes are
    // enough.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&start, &reply] {
        start.bytes += reply->read(hls::kProbeBytes - start.bytes.size());
        if (start.bytes.size() >= hls::kProbeBytes)
            reply->abort();
    });
    co_await qCoro(reply.get()).waitForFinished();
    if (reply->isOpen()) // not when cancelled above
        start.bytes += reply->read(hls::kProbeBytes - start.bytes.size());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError && start.bytes.size() < hls::kProbeBytes &&
        (status < 200 || status > 299))
        throw std::runtime_error("stream request failed: " + reply->errorString().toStdString());
    start.mediaType = reply->header(QNetworkRequest::ContentTypeHeader)
                          .toByteArray()
                          .split(';')
                          .first()
                          .trimmed()
                          .toLower();
    co_return start;
}

// What the stream URL answers, judged by its first bytes and its media type.
enum class UpstreamKind { playlist, mpd, media, webPage, other };

UpstreamKind kindOf(const UpstreamStart &start) {
    QByteArrayView text(start.bytes);
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    text = text.trimmed();
    const auto startsWithNoCase = [&text](QByteArrayView prefix) {
        return text.size() >= prefix.size() &&
               text.first(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
    };
    const QByteArrayView type(start.mediaType);
    const QByteArrayView bytes(start.bytes);
    if (text.startsWith("#EXTM3U"))
        return UpstreamKind::playlist;
    if (type == "application/dash+xml" ||
        ((startsWithNoCase("<?xml") || startsWithNoCase("<MPD")) && bytes.contains("<MPD")))
        return UpstreamKind::mpd;
    const bool mediaBytes =
        hls::looksLikeVideo(bytes) || bytes.startsWith("\x1A\x45\xDF\xA3") /* Matroska, WebM */ ||
        bytes.startsWith("ID3") /* MP3, AAC with tags */ ||
        (bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && (uchar(bytes[1]) & 0xF6) == 0xF0) /* ADTS */;
    if (mediaBytes || type.startsWith("video/") || type.startsWith("audio/"))
        return UpstreamKind::media;
    if (type == "text/html" || type == "application/xhtml+xml" || startsWithNoCase("<!doctype html") ||
        startsWithNoCase("<html"))
        return UpstreamKind::webPage;
    return UpstreamKind::other;
}

// Why no player could play what the stream URL answers.
QString notPlayable(UpstreamKind kind, const UpstreamStart &start) {
    if (kind == UpstreamKind::webPage)
        return QStringLiteral("--url answered a web page, not a playlist, an MPD or media");
    return QStringLiteral("--url answered neither a playlist, an MPD nor media (content type %1)")
        .arg(start.mediaType.isEmpty() ? QStringLiteral("none")
                                       : QString::fromLatin1(start.mediaType.left(100)));
}

QCoro::Task<> run(Options options, RivexPlayerServer &server) {
    int exitCode = 0;
    try {
        const json::OrderedJson session =
            rivexPlayerSessionFor(linkFor(options), options.liveMode, options.title);
        co_await server.start(options.port);
        const QUrl page = server.createSessionUri(session);
        printLine(stdout, QStringLiteral("page ") + page.toString(QUrl::FullyEncoded));
        if (options.probe) {
            const json::Json answer = co_await runProbe(page, session);
            if (answer.contains("error") && answer["error"].is_string()) {
                // The probe reads playlist text only, so a media file or a picture fails
                // there too. A player can take the first directly; for anything else (a
                // playlist, or a URL that does not answer) the probe's failure stands.
                const std::string failure = answer["error"].get<std::string>();
                std::optional<UpstreamStart> start;
                try {
                    start = co_await readUpstreamStart(session);
                } catch (const std::exception &) {
                }
                const UpstreamKind kind = start ? kindOf(*start) : UpstreamKind::playlist;
                if (kind == UpstreamKind::webPage || kind == UpstreamKind::other)
                    throw std::runtime_error(notPlayable(kind, *start).toStdString());
                if (kind == UpstreamKind::playlist)
                    throw std::runtime_error(failure);
                printLine(stdout, QStringLiteral("playlist -"));
            } else if (answer.contains("manifestUrl") && answer["manifestUrl"].is_string()) {
                const QUrl playlist = page.resolved(QUrl(json::toQString(answer["manifestUrl"])));
                printLine(stdout, QStringLiteral("playlist ") + playlist.toString(QUrl::FullyEncoded));
            } else {
                // A playlist the probe read needs nothing from us. Anything else (the probe
                // answers only that it is no playlist) is looked at here: a web page or a
                // picture would only fail in the player.
                if (!answer.contains("kind")) {
                    const UpstreamStart start = co_await readUpstreamStart(session);
                    const UpstreamKind kind = kindOf(start);
                    if (kind == UpstreamKind::webPage || kind == UpstreamKind::other)
                        throw std::runtime_error(notPlayable(kind, start).toStdString());
                }
                printLine(stdout, QStringLiteral("playlist -"));
            }
        }
        co_return; // serve until a signal arrives
    } catch (const std::exception &error) {
        printLine(stderr, QStringLiteral("error ") + errorText(error));
        exitCode = 1;
    } catch (...) {
        printLine(stderr, QStringLiteral("error unknown failure"));
        exitCode = 1;
    }
    QCoreApplication::exit(exitCode);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rivex-proxy"));
    const Options options = parseOptions(app);

    UnixSignalWatcher watcher;
    RivexPlayerServerPolicy policy;
    // Told not to analyse the stream, the server touches it only when a player asks.
    policy.earlyProbe = options.probe;
    RivexPlayerServer server(policy);
    if (options.rewind.enabled())
        server.setRewind(options.rewind);
    QObject::connect(&watcher, &UnixSignalWatcher::terminationRequested, &app, [&server] {
        // Dropping the connections here, not at destruction, ends running transfers cleanly.
        server.close();
        QCoreApplication::exit(0);
    });
    QMetaObject::invokeMethod(
        &app, [&] { run(options, server); }, Qt::QueuedConnection);
    return app.exec();
}
