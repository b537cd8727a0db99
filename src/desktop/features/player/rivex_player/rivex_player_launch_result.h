#pragma once

#include <QString>

#include <optional>

namespace tarvo {

// Whether a Rivex Player window was started, and the failure's text when not.
struct RivexPlayerLaunchResult {
    bool ok = false;
    std::optional<QString> message;

    static RivexPlayerLaunchResult success() { return {true, std::nullopt}; }
    static RivexPlayerLaunchResult failure(QString message) { return {false, std::move(message)}; }

    bool operator==(const RivexPlayerLaunchResult &) const = default;
};

} // namespace tarvo
