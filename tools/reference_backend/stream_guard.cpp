/*
 * The factories fill the two header rules, and refusal() checks a request against them with the
 * Referer first, so a request that fails both gets the Referer message.
 */
#include "reference_backend/stream_guard.h"

namespace tarvo::backend {

StreamGuard StreamGuard::stadiumPass() {
    return StreamGuard{"https://stadium-pass.example/", {}};
}

StreamGuard StreamGuard::stadiumPassBox() {
    return StreamGuard{"https://stadium-pass.example/", "TarvoDemoBox/1.0 (Linux; Set-Top)"};
}

StreamGuard StreamGuard::liveTvSite() {
    return StreamGuard{"https://livetv-demo.example/", {}};
}

QByteArray StreamGuard::refusal(const http::HttpRequest &request) const {
    // This is a prefix test, so any page under the site passes, while the User-Agent below must
    // match byte for byte.
    if (!refererPrefix.isEmpty() && !request.header("Referer").startsWith(refererPrefix)) {
        return "Forbidden: this stream only plays from " + refererPrefix + " (send it as the Referer).\n";
    }
    if (!userAgent.isEmpty() && request.header("User-Agent") != userAgent) {
        return "Forbidden: this stream only plays on its own box (User-Agent: " + userAgent + ").\n";
    }
    return {};
}

} // namespace tarvo::backend
