#pragma once

#include "desktop/features/player/rivex_player/rivex_player_server.h"
#include "desktop/features/player/stream_headers.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace tarvo {

// What the source checks found lately, so that playing a source just checked (a pick in the
// picker) does not check it again. Keyed by the address and every header sent, since either
// can change the answer; only completed checks are kept (a failure may be passing).
class RecentStreamChecks {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds kFreshFor{60};
    static constexpr qsizetype kMaxEntries = 64;

    explicit RecentStreamChecks(Clock clock = {});

    void remember(const StreamMediaSource &source, const RivexPlayerServer::StreamCheck &check);
    // The check of this source when it is younger than kFreshFor.
    std::optional<RivexPlayerServer::StreamCheck> find(const StreamMediaSource &source) const;
    void clear() { m_entries.clear(); }

private:
    struct Entry {
        RivexPlayerServer::StreamCheck check;
        std::chrono::steady_clock::time_point at;
    };
    static QString keyOf(const StreamMediaSource &source);
    std::chrono::steady_clock::time_point now() const;

    Clock m_clock;
    QHash<QString, Entry> m_entries;
};

} // namespace tarvo
