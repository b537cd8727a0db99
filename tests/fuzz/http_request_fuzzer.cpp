// libFuzzer target for the request parsing path: arbitrary bytes, cut at a size the input
// chooses, through HttpRequestParser with small limits so the limit paths are reached.
#include "http_server/http_request_parser.h"

#include <cstdint>
#include <cstdlib>

using tarvo::http::HttpRequestParser;

namespace {

constexpr qint64 kMaxHeader = 1024;
constexpr qint64 kMaxBody = 4096;

void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const qsizetype step = 1 + data[0] % 64;
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const qsizetype length = qsizetype(size - 1);

    HttpRequestParser parser(kMaxHeader, kMaxBody);
    qsizetype pos = 0;
    while (pos < length && parser.state() != HttpRequestParser::State::Failed) {
        const qsizetype end = qMin(length, pos + step);
        while (pos < end && parser.state() == HttpRequestParser::State::NeedMore) {
            const qsizetype used = parser.feed(bytes + pos, end - pos);
            check(used >= 0 && used <= end - pos);
            // Taking nothing while still wanting more would make the server spin.
            check(used > 0 || parser.state() != HttpRequestParser::State::NeedMore);
            pos += used;
        }
        if (parser.state() == HttpRequestParser::State::Ready) {
            const tarvo::http::HttpRequest request = parser.takeRequest();
            check(request.body.size() <= kMaxBody);
            check(!request.method.isEmpty());
        }
    }
    if (parser.state() == HttpRequestParser::State::Failed) {
        const int status = parser.errorStatus();
        check(status == 400 || status == 413 || status == 431 || status == 505);
    }
    return 0;
}
