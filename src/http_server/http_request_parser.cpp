/*
 * Turns the bytes of one connection into HttpRequest values by driving http_parser with static
 * callbacks that find this object through the parser's data pointer and build up m_request piece
 * by piece. feed() runs the parser; when a message ends, onMessageComplete pauses it, so feed()
 * reports State::Ready and takes nothing past that request. takeRequest() must then be called: it
 * hands the request over, resets the per-request state and unpauses the parser. The header limit
 * is kept by capping the bytes fed while the header is unfinished. The body limit is kept by
 * callbacks that record a status in m_callbackError and stop the parser.
 */
#include "http_server/http_request_parser.h"

#include <QUrl>

namespace tarvo::http {

namespace {

HttpRequestParser *self(http_parser *parser) {
    return static_cast<HttpRequestParser *>(parser->data);
}

} // namespace

HttpRequestParser::HttpRequestParser(qint64 maxHeaderBytes, qint64 maxBodyBytes)
    : m_maxHeaderBytes(maxHeaderBytes)
    , m_maxBodyBytes(maxBodyBytes) {
    http_parser_init(&m_parser, HTTP_REQUEST);
    // Copying is deleted, so the data pointer stays tied to this object.
    m_parser.data = this;
}

const http_parser_settings &HttpRequestParser::settings() {
    // Built once and shared by every parser, since the callbacks are static and reach their object
    // through parser->data.
    static const http_parser_settings s = [] {
        http_parser_settings v;
        http_parser_settings_init(&v);
        v.on_message_begin = &HttpRequestParser::onMessageBegin;
        v.on_url = &HttpRequestParser::onUrl;
        v.on_header_field = &HttpRequestParser::onHeaderField;
        v.on_header_value = &HttpRequestParser::onHeaderValue;
        v.on_headers_complete = &HttpRequestParser::onHeadersComplete;
        v.on_chunk_header = &HttpRequestParser::onChunkHeader;
        v.on_body = &HttpRequestParser::onBody;
        v.on_message_complete = &HttpRequestParser::onMessageComplete;
        return v;
    }();
    return s;
}

qsizetype HttpRequestParser::feed(const char *data, qsizetype size) {
    // In Ready or Failed nothing is taken; a Ready parser needs takeRequest() before it reads on.
    if (m_state != State::NeedMore || size <= 0)
        return 0;
    // m_upgrade comes from the last finished message, so any byte after an upgrade request fails.
    if (m_upgrade) {
        // After an upgrade request the client speaks another protocol; we never switch.
        fail(400);
        return 0;
    }

    // While the header is incomplete, hand the parser no more than the limit allows, so an
    // endless header is caught at the limit rather than at http_parser's own 80 KiB.
    const bool inHeader = !m_headersDone;
    // For example, with a 16384-byte limit and 16000 header bytes already counted, a 1000-byte
    // buffer is cut to 384.
    qsizetype length = size;
    if (inHeader)
        length = qMin<qsizetype>(size, m_maxHeaderBytes - m_headerBytes);

    // On a pause, consumed stops at the end of the message, so the caller keeps the bytes of the
    // next request.
    const size_t consumed = http_parser_execute(&m_parser, &settings(), data, size_t(length));
    const http_errno error = HTTP_PARSER_ERRNO(&m_parser);

    if (error == HPE_PAUSED) {
        m_state = State::Ready; // paused by onMessageComplete
        return qsizetype(consumed);
    }
    if (error != HPE_OK) {
        // A status chosen by a callback wins; otherwise an oversized header from http_parser gives
        // 431, and anything else gives 400.
        fail(m_callbackError ? m_callbackError : (error == HPE_HEADER_OVERFLOW ? 431 : 400));
        return qsizetype(consumed);
    }
    // Bytes are counted only while the header is still unfinished after this call.
    if (inHeader && !m_headersDone) {
        m_headerBytes += qint64(consumed);
        if (m_headerBytes >= m_maxHeaderBytes)
            fail(431); // the limit is reached and the header still goes on
    }
    // The parser stopped short without an error or a pause.
    if (qsizetype(consumed) != length && m_state == State::NeedMore)
        fail(400);
    return qsizetype(consumed);
}

HttpRequest HttpRequestParser::takeRequest() {
    Q_ASSERT(m_state == State::Ready);
    HttpRequest request = std::move(m_request);
    m_request = HttpRequest{};
    // The keep-alive flag is taken from the finished message, and never after an upgrade.
    m_keepAlive = m_nextKeepAlive && !m_upgrade;
    m_headersDone = false;
    m_headerBytes = 0;
    // On a bad target the request is still returned, but the parser stays Failed with 400.
    if (!splitTarget(request)) {
        fail(400);
        return request;
    }
    m_state = State::NeedMore;
    // Clears the pause set in onMessageComplete, so the next feed() goes on.
    http_parser_pause(&m_parser, 0);
    return request;
}

bool HttpRequestParser::splitTarget(HttpRequest &request) const {
    http_parser_url url;
    http_parser_url_init(&url);
    // A CONNECT target is in authority form, which http_parser_parse_url accepts only in its
    // connect mode.
    const bool connect = request.method == "CONNECT";
    if (http_parser_parse_url(request.target.constData(), size_t(request.target.size()), connect ? 1 : 0,
                              &url) != 0)
        return false;
    const auto part = [&](int field) {
        // field_set is a bit mask of the parts found; a missing part yields an empty array.
        if (!(url.field_set & (1 << field)))
            return QByteArray();
        return request.target.mid(url.field_data[field].off, url.field_data[field].len);
    };
    request.path = QUrl::fromPercentEncoding(part(UF_PATH));
    request.rawQuery = part(UF_QUERY);
    request.query.setQuery(QString::fromUtf8(request.rawQuery));
    return true;
}

void HttpRequestParser::fail(int status) {
    m_state = State::Failed;
    m_errorStatus = status;
}

void HttpRequestParser::flushHeader() {
    // A field with an empty value is still added, because its field name is non-empty.
    if (m_inValue || !m_field.isEmpty())
        m_request.headers.add(std::exchange(m_field, {}), std::exchange(m_value, {}).trimmed());
    m_inValue = false;
}

int HttpRequestParser::onMessageBegin(http_parser *parser) {
    auto *p = self(parser);
    // Clears anything left over so the new message starts empty.
    p->m_request = HttpRequest{};
    p->m_field.clear();
    p->m_value.clear();
    p->m_inValue = false;
    return 0;
}

int HttpRequestParser::onUrl(http_parser *parser, const char *at, size_t length) {
    // The target can arrive in several pieces across feed() calls, so each piece is appended.
    self(parser)->m_request.target.append(at, qsizetype(length));
    return 0;
}

int HttpRequestParser::onHeaderField(http_parser *parser, const char *at, size_t length) {
    auto *p = self(parser);
    if (p->m_headersDone)
        return 0; // trailers of a chunked body are not kept
    // A field piece after a value means a new header has begun, so the previous pair is stored
    // first.
    if (p->m_inValue)
        p->flushHeader();
    p->m_field.append(at, qsizetype(length));
    return 0;
}

int HttpRequestParser::onHeaderValue(http_parser *parser, const char *at, size_t length) {
    auto *p = self(parser);
    if (p->m_headersDone)
        return 0;
    p->m_inValue = true;
    p->m_value.append(at, qsizetype(length));
    return 0;
}

int HttpRequestParser::onHeadersComplete(http_parser *parser) {
    auto *p = self(parser);
    // No further field callback comes, so the last pending pair must be stored here.
    p->flushHeader();
    p->m_headersDone = true;
    HttpRequest &r = p->m_request;
    r.method = http_method_str(http_method(parser->method));
    r.httpMajor = parser->http_major;
    r.httpMinor = parser->http_minor;
    if (r.httpMajor != 1) {
        p->m_callbackError = 505;
        // Returning -1 stops http_parser with a callback error, which feed() turns into
        // m_callbackError.
        return -1;
    }
    const bool hasLength = parser->flags & F_CONTENTLENGTH;
    // The announced length is refused before any body byte is read.
    if (hasLength && parser->content_length > quint64(p->m_maxBodyBytes)) {
        p->m_callbackError = 413;
        return -1;
    }
    const bool bodyFollows = (parser->flags & F_CHUNKED) || (hasLength && parser->content_length > 0);
    if (bodyFollows && r.httpMinor >= 1 &&
        r.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0)
        p->m_continueWanted = true;
    return 0;
}

int HttpRequestParser::onChunkHeader(http_parser *parser) {
    auto *p = self(parser);
    // content_length holds the announced chunk size here: refuse before the bytes arrive.
    if (quint64(p->m_request.body.size()) + parser->content_length > quint64(p->m_maxBodyBytes)) {
        p->m_callbackError = 413;
        return -1;
    }
    return 0;
}

int HttpRequestParser::onBody(http_parser *parser, const char *at, size_t length) {
    auto *p = self(parser);
    if (quint64(p->m_request.body.size()) + length > quint64(p->m_maxBodyBytes)) {
        p->m_callbackError = 413;
        return -1;
    }
    p->m_request.body.append(at, qsizetype(length));
    return 0;
}

int HttpRequestParser::onMessageComplete(http_parser *parser) {
    auto *p = self(parser);
    // Stored for takeRequest(), which applies it only once the request is taken.
    p->m_nextKeepAlive = http_should_keep_alive(parser) != 0;
    p->m_upgrade = parser->upgrade;
    // One request at a time: the next one stays unread until this one is answered.
    http_parser_pause(parser, 1);
    return 0;
}

} // namespace tarvo::http
