#pragma once

#include "http_server/http_server.h"

// Byte-level pieces of an HTTP/1.1 answer, shared by responses and the connection's own
// error answers.
namespace tarvo::http::wire {

// Statuses whose answers never carry a body (nor a length for one).
bool statusHasBody(int status);
// Status line and header block, ending with the empty line. Framing headers a handler
// passes (Content-Length, Transfer-Encoding, Connection) are dropped in favour of `framing`.
QByteArray head(int status, const HttpHeaders &headers, const HttpHeaders &framing);
// A whole answer with a short plain-text body, for the server's own error answers.
QByteArray simpleAnswer(int status, bool head, bool keepAlive, bool http10);

} // namespace tarvo::http::wire
