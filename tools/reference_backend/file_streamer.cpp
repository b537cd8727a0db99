/*
 * Sends an in-memory prefix followed by a file's bytes as one continuous body, answering with the
 * whole body, a single requested range, a 416 or a 404. The coroutine holds the exchange pointer
 * for its whole run and reads one chunk per pass, suspending on waitWritable while the response
 * asks it to pause, so only about one chunk is held at a time. Once the headers have gone out, a
 * later problem can only cut the body short through abort.
 */
#include "reference_backend/file_streamer.h"

#include "http_server/http_awaitables.h"
#include "reference_backend/byte_range.h"

#include <QFile>

namespace tarvo::backend {

QCoro::Task<void> FileStreamer::stream(ExchangePtr exchange, ByteSource source, QByteArray contentType,
                                       http::HttpHeaders headers) {
    try {
        QFile file(source.filePath);
        if (!file.open(QIODevice::ReadOnly)) {
            exchange->sendText(404, "text/plain; charset=utf-8", "Not found\n");
            co_return;
        }
        const qint64 prefixSize = source.prefix.size();
        // Offsets count through prefix and file together: with a 100-byte prefix and a 1000-byte
        // file, total is 1100 and offset 150 is byte 50 of the file.
        const qint64 total = prefixSize + file.size();

        headers.set("Content-Type", contentType);
        headers.set("Accept-Ranges", "bytes");
        ByteRange range{0, total - 1};
        int status = 200;
        switch (ByteRange::parse(exchange->request().header("Range"), total, &range)) {
        case ByteRange::Outcome::Unsatisfiable:
            headers.set("Content-Range", "bytes */" + QByteArray::number(total));
            exchange->send(416, headers, QByteArray());
            co_return;
        case ByteRange::Outcome::Partial:
            status = 206;
            headers.set("Content-Range", "bytes " + QByteArray::number(range.start) + '-' +
                                             QByteArray::number(range.end) + '/' + QByteArray::number(total));
            break;
        case ByteRange::Outcome::Whole:
            // Reset here so that a Whole answer does not depend on whatever parse left in the
            // range.
            range = ByteRange{0, total - 1};
            break;
        }
        // An empty body has total 0, which makes the range {0, -1}; the length is set to 0 instead
        // of being taken from that range.
        const qint64 length = total == 0 ? 0 : range.length();
        exchange->begin(status, headers, length);
        if (exchange->response()->isHeadRequest() || length == 0) {
            exchange->end();
            co_return;
        }

        qint64 position = range.start;
        const qint64 stop = range.end + 1;
        while (position < stop) {
            if (exchange->response()->shouldPause()) {
                if (!co_await http::waitWritable(exchange->response())) {
                    co_return; // the client went away
                }
            }
            QByteArray chunk;
            if (position < prefixSize) {
                // A prefix chunk stops at the end of the prefix or of the range, so one write
                // never mixes prefix and file bytes, and the next pass starts at the file.
                chunk = source.prefix.mid(position, qMin(stop, prefixSize) - position);
            } else {
                // Seeking on every pass ties the file position to the combined offset, whatever
                // the previous chunk was.
                if (!file.seek(position - prefixSize)) {
                    exchange->abort();
                    co_return;
                }
                chunk = file.read(qMin(kChunkBytes, stop - position));
                if (chunk.isEmpty()) {
                    exchange->abort(); // the file shrank under us
                    co_return;
                }
            }
            // A refused write ends the task without end() or abort().
            if (!exchange->write(chunk)) {
                co_return;
            }
            position += chunk.size();
        }
        exchange->end();
    } catch (...) {
        // A detached task must not let anything escape; the client sees a cut-off body.
        if (exchange->isStarted()) {
            // Once the status line has gone out only a cut connection is possible; before that, a
            // 500 can still be sent.
            exchange->abort();
        } else {
            exchange->sendText(500, "text/plain; charset=utf-8", "Internal error\n");
        }
    }
}

} // namespace tarvo::backend
