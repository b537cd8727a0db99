#include "desktop/features/player/recent_stream_checks.h"

namespace tarvo {

RecentStreamChecks::RecentStreamChecks(Clock clock)
    : m_clock(std::move(clock)) {}

std::chrono::steady_clock::time_point RecentStreamChecks::now() const {
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

QString RecentStreamChecks::keyOf(const StreamMediaSource &source) {
    // Line breaks cannot occur in an address or a sendable header, so the parts never run
    // into each other.
    QString key = source.url;
    for (const auto &[name, value] : source.headers.entries())
        key += u'\n' + name.trimmed().toLower() + u'\n' + value;
    return key;
}

void RecentStreamChecks::remember(const StreamMediaSource &source,
                                  const RivexPlayerServer::StreamCheck &check) {
    const auto at = now();
    // Stale entries go first; then, at the bound, the oldest.
    m_entries.removeIf([&](const auto &entry) { return at - entry.value().at >= kFreshFor; });
    if (m_entries.size() >= kMaxEntries) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->at < oldest->at)
                oldest = it;
        }
        m_entries.erase(oldest);
    }
    m_entries.insert(keyOf(source), {check, at});
}

std::optional<RivexPlayerServer::StreamCheck>
RecentStreamChecks::find(const StreamMediaSource &source) const {
    const auto found = m_entries.constFind(keyOf(source));
    if (found == m_entries.constEnd() || now() - found->at >= kFreshFor)
        return std::nullopt;
    return found->check;
}

} // namespace tarvo
