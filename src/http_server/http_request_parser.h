#pragma once

#include "http_server/http_server.h"

#include <http_parser.h>

namespace tarvo::http {

// Turns the bytes of one connection into requests, one at a time, with the server's size
// limits. Wraps http_parser; it holds no socket, so it can be driven by tests and fuzzers.
class HttpRequestParser {
public:
    enum class State {
        NeedMore, // every byte given was consumed; feed more
        Ready,    // a whole request is waiting in takeRequest(); feeding stops until then
        Failed,   // the stream is broken: answer errorStatus() and close
    };

    HttpRequestParser(qint64 maxHeaderBytes, qint64 maxBodyBytes);
    HttpRequestParser(const HttpRequestParser &) = delete;
    HttpRequestParser &operator=(const HttpRequestParser &) = delete;

    // Consumes bytes up to the end of the next request at most and returns how many it took.
    qsizetype feed(const char *data, qsizetype size);
    State state() const { return m_state; }
    // 400, 413, 431 or 505 once state() is Failed.
    int errorStatus() const { return m_errorStatus; }
    // True once per request whose headers ask for "Expect: 100-continue" before a body.
    bool takeContinueRequest() { return std::exchange(m_continueWanted, false); }

    // The finished request (path and query split out); parsing goes on with the next one.
    HttpRequest takeRequest();
    // Of the last request taken: whether the connection may serve another one after it.
    bool keepAlive() const { return m_keepAlive; }

private:
    static int onMessageBegin(http_parser *parser);
    static int onUrl(http_parser *parser, const char *at, size_t length);
    static int onHeaderField(http_parser *parser, const char *at, size_t length);
    static int onHeaderValue(http_parser *parser, const char *at, size_t length);
    static int onHeadersComplete(http_parser *parser);
    static int onChunkHeader(http_parser *parser);
    static int onBody(http_parser *parser, const char *at, size_t length);
    static int onMessageComplete(http_parser *parser);
    static const http_parser_settings &settings();

    void flushHeader();
    void fail(int status);
    bool splitTarget(HttpRequest &request) const;

    http_parser m_parser;
    qint64 m_maxHeaderBytes;
    qint64 m_maxBodyBytes;
    State m_state = State::NeedMore;
    int m_errorStatus = 0;
    int m_callbackError = 0; // status chosen by a callback that stopped the parser
    bool m_headersDone = false;
    qint64 m_headerBytes = 0;
    bool m_continueWanted = false;
    bool m_keepAlive = true;
    bool m_nextKeepAlive = true;
    bool m_upgrade = false;

    HttpRequest m_request;
    QByteArray m_field;
    QByteArray m_value;
    bool m_inValue = false;
};

} // namespace tarvo::http
