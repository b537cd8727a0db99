#include "shared/util/strict_utf8.h"

#include <QStringDecoder>

namespace tarvo {

std::optional<QString> decodeStrictUtf8(const QByteArray &bytes) {
    // Stateless: a sequence cut off at the end is an error here, not kept for a next call.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace tarvo
