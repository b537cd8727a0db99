/*
 * Builds the raw bytes of HTTP/1.1 answers. head() writes the status line, then the handler's
 * headers without framing headers or those that could break the header block, then the given
 * framing headers, then the empty line. simpleAnswer() uses head() to build a complete plain-text
 * answer whose body is the reason phrase and a newline.
 */
#include "http_server/http_wire.h"

#include <QLoggingCategory>

namespace tarvo::http::wire {

namespace {

bool isFramingHeader(const QByteArray &name) {
    // The comparison ignores case, so "content-length" is dropped as well.
    for (const char *framing : {"Content-Length", "Transfer-Encoding", "Connection"}) {
        if (name.compare(framing, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// CR or LF inside a name or value would let a handler's data split the header block.
bool isSafeHeader(const QByteArray &name, const QByteArray &value) {
    const auto bad = [](const QByteArray &b) { return b.contains('\r') || b.contains('\n'); };
    // A colon in a name would also change how the header line is read.
    return !name.isEmpty() && !bad(name) && !bad(value) && !name.contains(':');
}

} // namespace

bool statusHasBody(int status) {
    return status >= 200 && status != 204 && status != 304;
}

QByteArray head(int status, const HttpHeaders &headers, const HttpHeaders &framing) {
    QByteArray out;
    out.reserve(256);
    // An unknown status gets an empty reason phrase, for example "HTTP/1.1 299 \r\n".
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : headers.items()) {
        if (isFramingHeader(name))
            continue;
        if (!isSafeHeader(name, value)) {
            qWarning("http: dropping a response header with a line break or an empty name");
            continue;
        }
        out += name + ": " + value + "\r\n";
    }
    // Framing entries are written as given, without the checks applied to the handler's headers.
    for (const auto &[name, value] : framing.items())
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    return out;
}

QByteArray simpleAnswer(int status, bool isHead, bool keepAlive, bool http10) {
    // For example, 404 gives "Not Found\n", which is 10 bytes, so Content-Length is 10.
    const QByteArray body = reasonPhrase(status) + '\n';
    HttpHeaders framing{{"Content-Length", QByteArray::number(body.size())}};
    if (!keepAlive)
        framing.add("Connection", "close");
    else if (http10)
        framing.add("Connection", "keep-alive");
    QByteArray out = head(status, {{"Content-Type", "text/plain; charset=utf-8"}}, framing);
    // A HEAD answer keeps the length but sends no body.
    if (!isHead)
        out += body;
    return out;
}

} // namespace tarvo::http::wire
