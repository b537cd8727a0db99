#pragma once

#include "http_server/http_server.h"

#include <QCryptographicHash>
#include <QList>

#include <http_parser.h>

#include <deque>

namespace tarvo::http::test {

struct ReceivedResponse {
    int status = 0;
    int httpMinor = 1;
    HttpHeaders headers;
    QByteArray body; // empty when bodies are not kept
    qint64 bodyBytes = 0;
    QByteArray bodySha256; // set once the body is complete
    bool complete = false; // the message ended where its framing says it ends
};

// Client-side reader of the server's answers. It uses http_parser in response mode, so
// the server's wire format is checked by a parser that is not the server's own code.
class ResponseReader {
public:
    ResponseReader();
    ResponseReader(const ResponseReader &) = delete;
    ResponseReader &operator=(const ResponseReader &) = delete;

    // The next request sent (after those already announced) is a HEAD request.
    void expectHeadAnswer() { m_headQueue.push_back(true); }
    void expectOtherAnswer() { m_headQueue.push_back(false); }
    void setKeepBodies(bool keep) { m_keepBodies = keep; }

    void feed(const QByteArray &bytes);
    // The connection closed: this ends a close-delimited body, and fails a truncated one.
    void feedEof();

    bool failed() const { return m_failed; }
    const char *errorName() const { return http_errno_name(HTTP_PARSER_ERRNO(&m_parser)); }
    // Answers seen so far; interim 1xx answers are skipped. The last one may be incomplete.
    const QList<ReceivedResponse> &responses() const { return m_responses; }
    int completeCount() const;
    // Interim 1xx answers seen.
    int interimCount() const { return m_interimCount; }

private:
    static int onMessageBegin(http_parser *parser);
    static int onHeaderField(http_parser *parser, const char *at, size_t length);
    static int onHeaderValue(http_parser *parser, const char *at, size_t length);
    static int onHeadersComplete(http_parser *parser);
    static int onBody(http_parser *parser, const char *at, size_t length);
    static int onMessageComplete(http_parser *parser);
    static ResponseReader *self(http_parser *parser) { return static_cast<ResponseReader *>(parser->data); }

    http_parser m_parser;
    http_parser_settings m_settings;
    bool m_failed = false;
    bool m_keepBodies = true;
    bool m_interim = false;
    int m_interimCount = 0;
    std::deque<bool> m_headQueue;
    QList<ReceivedResponse> m_responses;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    QByteArray m_field;
    QByteArray m_value;
    bool m_inValue = false;
};

} // namespace tarvo::http::test
