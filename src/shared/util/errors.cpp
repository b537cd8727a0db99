/*
 * Turns a caught exception into user-facing text. A TarvoError gives its own QString, and any
 * other exception gives its what() decoded as UTF-8.
 */
#include "shared/util/errors.h"

namespace tarvo {

QString errorText(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const TarvoError *>(&error)) {
        return own->text();
    }
    return QString::fromUtf8(error.what());
}

QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        // A thrown value that is not a std::exception has no text to show.
        return QStringLiteral("Unknown error");
    }
}

} // namespace tarvo
