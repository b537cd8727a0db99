/*
 * Decodes a stream of HTTP responses with http_parser's callback interface and collects each into
 * a ReceivedResponse with status, headers, body byte count, SHA-256 and, optionally, the body
 * itself. The parser's data pointer leads every static callback back to this reader through
 * self(). Header names and values can arrive in fragments and are joined until the next name or
 * the end of the head. Interim 1xx answers are parsed and then dropped, and flags queued for HEAD
 * requests tell the parser which answers carry no body.
 */
#include "response_reader.h"

namespace tarvo::http::test {

ResponseReader::ResponseReader() {
    http_parser_init(&m_parser, HTTP_RESPONSE);
    m_parser.data = this;
    http_parser_settings_init(&m_settings);
    m_settings.on_message_begin = &ResponseReader::onMessageBegin;
    m_settings.on_header_field = &ResponseReader::onHeaderField;
    m_settings.on_header_value = &ResponseReader::onHeaderValue;
    m_settings.on_headers_complete = &ResponseReader::onHeadersComplete;
    m_settings.on_body = &ResponseReader::onBody;
    m_settings.on_message_complete = &ResponseReader::onMessageComplete;
}

void ResponseReader::feed(const QByteArray &bytes) {
    // An empty buffer is skipped because a zero-length execute means end of stream to http_parser;
    // after a failure, further input is ignored.
    if (m_failed || bytes.isEmpty())
        return;
    const size_t used = http_parser_execute(&m_parser, &m_settings, bytes.constData(), size_t(bytes.size()));
    // A parser that takes fewer bytes than it was given has stopped, so that also counts as
    // failure.
    if (HTTP_PARSER_ERRNO(&m_parser) != HPE_OK || used != size_t(bytes.size()))
        m_failed = true;
}

void ResponseReader::feedEof() {
    if (m_failed)
        return;
    // The zero-length call signals EOF: it completes a close-delimited body and is an error inside
    // a length-framed or chunked body.
    http_parser_execute(&m_parser, &m_settings, nullptr, 0);
    if (HTTP_PARSER_ERRNO(&m_parser) != HPE_OK)
        m_failed = true;
}

int ResponseReader::completeCount() const {
    return int(std::count_if(m_responses.cbegin(), m_responses.cend(),
                             [](const ReceivedResponse &r) { return r.complete; }));
}

int ResponseReader::onMessageBegin(http_parser *parser) {
    auto *r = self(parser);
    r->m_field.clear();
    r->m_value.clear();
    r->m_inValue = false;
    r->m_responses.append(ReceivedResponse{});
    r->m_hash.reset();
    return 0;
}

int ResponseReader::onHeaderField(http_parser *parser, const char *at, size_t length) {
    auto *r = self(parser);
    if (r->m_inValue) {
        // A name callback after a value starts a new header, so the finished pair is stored first;
        // std::exchange leaves both buffers empty for it.
        r->m_responses.last().headers.add(std::exchange(r->m_field, {}), std::exchange(r->m_value, {}));
        r->m_inValue = false;
    }
    r->m_field.append(at, qsizetype(length));
    return 0;
}

int ResponseReader::onHeaderValue(http_parser *parser, const char *at, size_t length) {
    auto *r = self(parser);
    r->m_inValue = true;
    r->m_value.append(at, qsizetype(length));
    return 0;
}

int ResponseReader::onHeadersComplete(http_parser *parser) {
    auto *r = self(parser);
    ReceivedResponse &response = r->m_responses.last();
    if (r->m_inValue)
        response.headers.add(std::exchange(r->m_field, {}), std::exchange(r->m_value, {}));
    r->m_inValue = false;
    response.status = parser->status_code;
    response.httpMinor = parser->http_minor;
    // 1xx answers are flagged here so onMessageComplete() discards them; they take no entry from
    // the HEAD queue.
    r->m_interim = response.status < 200;
    if (r->m_interim)
        return 0;
    bool head = false;
    if (!r->m_headQueue.empty()) {
        head = r->m_headQueue.front();
        r->m_headQueue.pop_front();
    }
    // Returning 1 tells http_parser to skip the body, since a HEAD answer may carry Content-Length
    // with no bytes after it.
    return head ? 1 : 0; // 1: no body follows
}

int ResponseReader::onBody(http_parser *parser, const char *at, size_t length) {
    auto *r = self(parser);
    ReceivedResponse &response = r->m_responses.last();
    response.bodyBytes += qint64(length);
    // The hash covers every body byte even when bodies are not kept, so large answers can be
    // checked without being stored.
    r->m_hash.addData(QByteArrayView(at, qsizetype(length)));
    if (r->m_keepBodies)
        response.body.append(at, qsizetype(length));
    return 0;
}

int ResponseReader::onMessageComplete(http_parser *parser) {
    auto *r = self(parser);
    if (r->m_interim) {
        // The interim answer's entry is removed and only counted, so responses() holds final
        // answers only.
        r->m_responses.removeLast();
        r->m_interim = false;
        ++r->m_interimCount;
        return 0;
    }
    ReceivedResponse &response = r->m_responses.last();
    response.complete = true;
    response.bodySha256 = r->m_hash.result();
    return 0;
}

} // namespace tarvo::http::test
