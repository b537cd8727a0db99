#pragma once

#include "reference_backend/http_exchange.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace tarvo::backend {

// A body made of bytes in memory (such as a wrapper picture) followed by a file.
struct ByteSource {
    QByteArray prefix;
    QString filePath;
};

// Sends a ByteSource chunk by chunk, never holding the file whole: it waits whenever the
// client's socket has too much unsent data, and stops as soon as the client goes away.
// Honours a single byte range and HEAD.
class FileStreamer {
public:
    static constexpr qint64 kChunkBytes = 64 * 1024;

    // Detach it: the task keeps `exchange` alive until the body is over.
    static QCoro::Task<void> stream(ExchangePtr exchange, ByteSource source, QByteArray contentType,
                                    http::HttpHeaders headers = {});
};

} // namespace tarvo::backend
