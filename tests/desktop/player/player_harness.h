/*
 * Starts a real player server for a test and opens one session on it. The constructor starts the
 * server, points its log into a temporary folder and keeps the session token; the helpers then
 * build loopback URLs from the server's port and that token. probe and probeJson send requests
 * through fetch, which waits on the same event loop the server runs on, so no extra thread is
 * needed. logLines reads back the log file the server writes, so tests can check which events a
 * request produced.
 */
#pragma once

#include "await.h"
#include "loopback_fetch.h"

#include "desktop/features/player/rivex_player/rivex_player_server.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace tarvo::test {

// Timings for tests: retries pause 10 ms; time-outs stay generous unless a test is about them.
inline RivexPlayerServerPolicy quickPolicy() {
    RivexPlayerServerPolicy policy;
    // Only the retry pause is shortened; every other field keeps the policy's default value.
    policy.retryStep = std::chrono::milliseconds(10);
    return policy;
}

// A started player server logging into a temporary folder, with one session.
class PlayerHarness {
public:
    // dir is declared before server, so the temporary folder is constructed first and its filePath
    // can already give the server its log path; swapping the two fields would build the log path
    // from an unconstructed directory.
    explicit PlayerHarness(RivexPlayerServerPolicy policy = quickPolicy())
        : server(policy, RivexPlayerLog(dir.filePath(QStringLiteral("state/rivex_player.log")))) {
        page = await(server.start());
        json::OrderedJson session = json::OrderedJson::object();
        session["playerType"] = "stream";
        // Port 1 on loopback; probes name the address a test wants through their own url query
        // item.
        session["manifestUrl"] = "http://127.0.0.1:1/unused.m3u8";
        session["title"] = "Test";
        session["liveMode"] = "live";
        session["kid"] = "";
        session["key"] = "";
        session["headers"] = json::OrderedJson::object();
        // Only the token query item of the session URI is kept, and every probe sends it back.
        token = QUrlQuery(server.createSessionUri(session)).queryItemValue(QStringLiteral("token"));
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.port()); }
    QUrl at(const QString &pathAndQuery) const { return QUrl(base() + pathAndQuery); }

    // The probe URL the player page would call.
    QUrl probe(const QString &url, const QByteArray &headersJson = {}) const {
        QString query = QStringLiteral("token=") + token + QStringLiteral("&url=") +
                        QString::fromLatin1(QUrl::toPercentEncoding(url));
        // A default QByteArray is null and sends no headers item at all; an empty but non-null one
        // sends "headers=" with nothing after it.
        if (!headersJson.isNull())
            query += QStringLiteral("&headers=") + QString::fromLatin1(QUrl::toPercentEncoding(headersJson));
        QUrl out = at(QStringLiteral("/hls_probe"));
        // StrictMode keeps the already encoded text as given instead of letting QUrl re-interpret
        // it.
        out.setQuery(query, QUrl::StrictMode);
        return out;
    }
    // The probe's JSON answer.
    json::Json probeJson(const QString &url, const QByteArray &headersJson = {}) const {
        const Fetched answer = fetch(probe(url, headersJson));
        // A body that does not parse yields a default Json instead of failing the call.
        return json::parse(answer.body).value_or(json::Json());
    }

    // Log lines of one event, without their time stamps.
    QStringList logLines(const QString &event) const {
        QFile file(server.log().path());
        QStringList out;
        if (!file.open(QIODevice::ReadOnly))
            return out;
        // Each line is a time stamp, a space, the event and its details; "12:00:01 probe url=x"
        // with event "probe" gives "probe url=x". A line without a space is taken whole, and the
        // empty piece after the final newline never matches.
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QString text = QString::fromUtf8(line);
            const QString rest = text.mid(text.indexOf(u' ') + 1);
            if (rest.startsWith(event + u' '))
                out.append(rest);
        }
        return out;
    }

    QTemporaryDir dir;
    RivexPlayerServer server;
    QUrl page;
    QString token;
};

// Gives an empty string when the key is missing or its value is not a string.
inline QString jsonText(const json::Json &value, const char *key) {
    return value.contains(key) && value[key].is_string() ? json::toQString(value[key]) : QString();
}

} // namespace tarvo::test
