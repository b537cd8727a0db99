#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarvo {

// The text of bytes that are whole, valid UTF-8; none for anything else (a stray byte, an
// overlong form, a sequence cut off at the end).
std::optional<QString> decodeStrictUtf8(const QByteArray &bytes);

} // namespace tarvo
