#include "desktop/features/player/rivex_player/rivex_player_server.h"

#include "desktop/features/player/rivex_player/rivex_player_server_common.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Record keeping of the proxy tables. A live playlist is fetched again every few seconds and
// names mostly what it named before: each thing it names (segment, key, map, child playlist,
// picture frame) keeps its token and record for as long as some listing names it, so memory
// follows the window instead of growing with every refresh.
//
// When a record is freed. A record no listing names any more is released into the queue of
// the listing that last dropped it, and freed once both hold:
//   - two completed rewrites of that listing have not named it (one unlucky refresh, such as a
//     short answer from one of several origin servers, does not cut a segment off), and
//   - the time a live origin keeps a removed segment available has passed: its duration plus
//     that of the playlist that listed it (RFC 8216, 6.2.2), counted as the target duration
//     times the entries plus one. A player that fell behind, or one still retrying the oldest
//     segment of a list it loaded just before the refresh, finds it here as long as the origin
//     can serve it. Without a target duration (masters, picture lists) 10 s stands in for it.
// The time rule gives way when a listing holds more released records than it names: the oldest
// go then. A window sliding one segment per refresh thus keeps one window's worth of old
// segments, which is what the time rule keeps when a player refreshes once per segment, and
// a hostile list that renames everything on every refresh cannot pile up records.
// Nothing is freed while nothing is refreshed: a finished (VOD) list keeps all its records.

namespace tarvo {

using namespace player_server;

namespace {

constexpr std::chrono::milliseconds kDefaultTargetDuration{10000};
// Released records a listing may hold beyond the number it names.
constexpr qsizetype kMinRetired = 16;

} // namespace

QString RivexPlayerServer::recordContext(RecordKind kind, quint64 group, const HeaderMap &headers,
                                         qint64 stripPrefixBytes, int depth) {
    // Separators no header name, value or number can hold: U+0000 and U+0001.
    QString key;
    key += QChar(char16_t(kind));
    key +=
        QString::number(group) + u'\1' + QString::number(stripPrefixBytes) + u'\1' + QString::number(depth);
    for (const HeaderMap::Entry &entry : headers.entries())
        key += u'\0' + entry.first + u'\1' + entry.second;
    key += u'\0';
    key += u'\0';
    return key;
}

std::optional<QString> RivexPlayerServer::indexedToken(const QString &context, const QString &url) const {
    const auto found = m_recordIndex.constFind(context + url);
    if (found == m_recordIndex.constEnd())
        return std::nullopt;
    return *found;
}

std::shared_ptr<RivexPlayerServer::Listing> RivexPlayerServer::listingFor(const QString &id, quint64 group) {
    std::shared_ptr<Listing> &listing = m_listings[id];
    if (!listing) {
        listing = std::make_shared<Listing>();
        listing->group = group;
    }
    return listing;
}

int *RivexPlayerServer::listingsOf(RecordKind kind, const QString &token) {
    switch (kind) {
    case RecordKind::media:
    case RecordKind::resource:
        if (const auto it = m_mediaRecords.find(token); it != m_mediaRecords.end())
            return &it->listings;
        return nullptr;
    case RecordKind::image:
        if (const auto it = m_imageRecords.find(token); it != m_imageRecords.end())
            return &it->listings;
        return nullptr;
    case RecordKind::manifest:
        if (const auto it = m_manifestSources.find(token); it != m_manifestSources.end())
            return &it->listings;
        return nullptr;
    }
    return nullptr;
}

RivexPlayerServer::Listing::Node *RivexPlayerServer::relistedNode(Listing &listing, quint64 rewrite,
                                                                  const QString &key, RecordKind kind) {
    const auto found = listing.entries.find(Listing::Key(key));
    if (found == listing.entries.end() || found->second.kind != kind)
        return nullptr;
    markSeen(listing, found->second, rewrite);
    return &*found;
}

std::optional<QString> RivexPlayerServer::relisted(Listing &listing, quint64 rewrite, const QString &key,
                                                   RecordKind kind) {
    if (const Listing::Node *node = relistedNode(listing, rewrite, key, kind))
        return node->second.path;
    return std::nullopt;
}

namespace {
// How far ahead relistedSegment fetches nodes, then their texts (nodes first: a text's address
// is in its node).
constexpr size_t kNodesAhead = 24;
constexpr size_t kTextsAhead = 12;
} // namespace

RivexPlayerServer::Listing::Node *RivexPlayerServer::relistedSegment(TreeRewrite &pass, QStringView line) {
    Listing &listing = *pass.listing;
    const bool ordered = pass.expected && listing.erasures == pass.erasures;
    if (ordered && pass.next < pass.expected->size()) {
        // The nodes and their texts are spread over the heap: ask for those of the lines a few
        // ahead now, so that they are in the cache when their turn comes.
        const std::vector<Listing::Node *> &expectedNodes = *pass.expected;
        if (pass.next + kNodesAhead < expectedNodes.size()) {
            // A node spans two cache lines, and so may a path.
            const char *node = reinterpret_cast<const char *>(expectedNodes[pass.next + kNodesAhead]);
            __builtin_prefetch(node);
            __builtin_prefetch(node + 64, 1);
        }
        if (pass.next + kTextsAhead < expectedNodes.size()) {
            const Listing::Node *soon = expectedNodes[pass.next + kTextsAhead];
            __builtin_prefetch(soon->first.text.constData());
            __builtin_prefetch(soon->second.path.constData());
            __builtin_prefetch(reinterpret_cast<const char *>(soon->second.path.constData()) + 64);
        }
        Listing::Node *expected = expectedNodes[pass.next];
        if (expected->second.kind == RecordKind::media && QStringView(expected->first.text) == line) {
            pass.metAt = pass.next;
            pass.met[pass.next++] = 1;
            markSeen(listing, expected->second, pass.rewrite);
            placeInOrder(pass, *expected);
            return expected;
        }
    }
    Listing::Node *node = relistedNode(listing, pass.rewrite, QString::fromRawData(line.data(), line.size()),
                                       RecordKind::media);
    if (!node)
        return nullptr;
    // Found out of turn (the first line, or after lines came or went): follow the previous
    // order on from there.
    if (ordered && node->second.orderOf == pass.expectedOf &&
        node->second.orderIndex < pass.expected->size()) {
        pass.metAt = node->second.orderIndex;
        pass.met[node->second.orderIndex] = 1;
        pass.next = node->second.orderIndex + 1;
    }
    placeInOrder(pass, *node);
    return node;
}

namespace {

// How many characters `a` and `b` share from their start.
qsizetype commonPrefix(QStringView a, QStringView b) {
    const qsizetype size = std::min(a.size(), b.size());
    const char16_t *x = a.utf16();
    const char16_t *y = b.utf16();
    qsizetype at = 0;
#if defined(__SSE2__)
    for (; size - at >= 8; at += 8) {
        const __m128i same = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(x + at)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(y + at)));
        const unsigned mask = unsigned(_mm_movemask_epi8(same));
        if (mask != 0xffff)
            return at + __builtin_ctz(~mask) / 2;
    }
#endif
    while (at < size && x[at] == y[at])
        ++at;
    return at;
}

} // namespace

void RivexPlayerServer::markLine(TreeRewrite &pass, qsizetype orderBefore, qsizetype inputEnd) {
    if (!pass.recording || qsizetype(pass.order.size()) == orderBefore)
        return;
    if (!std::exchange(pass.stretchPlain, true))
        ++pass.irregular;
    pass.marks.push_back({inputEnd, pass.out.size(), pass.entries, pass.irregular});
}

qsizetype RivexPlayerServer::copyRepeatedRun(TreeRewrite &pass, QStringView text, qsizetype from,
                                             qsizetype inputBase, qint64 maxEntries) {
    const std::optional<size_t> metAt = std::exchange(pass.metAt, std::nullopt);
    if (!metAt || !pass.replay || !pass.recording || !pass.budget)
        return 0;
    Listing &listing = *pass.listing;
    const Listing::Replay &replay = *pass.replay;
    // Copies stand for the entries they name only while none was removed or renamed since.
    if (listing.changes != replay.changes || listing.erasures != pass.erasures || pass.afterVariant)
        return 0;
    using Mark = Listing::Replay::Mark;
    const std::vector<Mark> &marks = replay.marks;
    const size_t first = *metAt;
    if (first + 1 >= marks.size())
        return 0;
    const Mark &start = marks[first];
    // The stretches after the line met that hold only copyable lines...
    const auto plainEnd =
        std::upper_bound(marks.begin() + qsizetype(first) + 1, marks.end(), start.irregular,
                         [](qint64 irregular, const Mark &mark) { return irregular < mark.irregular; });
    if (plainEnd == marks.begin() + qsizetype(first) + 1)
        return 0;
    // ...and, of those, the ones this answer repeats whole.
    const QStringView before = QStringView(replay.input).sliced(start.inputEnd);
    const qsizetype same = commonPrefix(
        text.sliced(from), before.first(std::min(before.size(), (plainEnd - 1)->inputEnd - start.inputEnd)));
    const auto runEnd =
        std::upper_bound(marks.begin() + qsizetype(first) + 1, plainEnd, start.inputEnd + same,
                         [](qsizetype end, const Mark &mark) { return end < mark.inputEnd; });
    if (runEnd == marks.begin() + qsizetype(first) + 1)
        return 0;
    const size_t last = size_t(runEnd - marks.begin()) - 1;
    const Mark &end = marks[last];
    const qint64 entries = end.entries - start.entries;
    // Past a limit, line by line finds the line that breaks it.
    if (pass.entries + entries > maxEntries || pass.budget->entriesLeft < entries)
        return 0;
    const qsizetype outputBase = pass.out.size();
    pass.out.appendWritten(
        QStringView(replay.output).sliced(start.outputEnd, end.outputEnd - start.outputEnd));
    const qint64 entriesBase = pass.entries;
    pass.entries += entries;
    pass.budget->entriesLeft -= entries;
    const std::vector<Listing::Node *> &expected = *pass.expected;
    const qsizetype inputOffset = inputBase + from - start.inputEnd;
    for (size_t i = first + 1; i <= last; ++i) {
        if (i + kNodesAhead <= last) {
            const char *node = reinterpret_cast<const char *>(expected[i + kNodesAhead]);
            __builtin_prefetch(node, 1);
            __builtin_prefetch(node + 64, 1);
        }
        Listing::Node &node = *expected[i];
        pass.met[i] = 1;
        markSeen(listing, node.second, pass.rewrite);
        placeInOrder(pass, node);
        pass.marks.push_back({inputOffset + marks[i].inputEnd,
                              outputBase + marks[i].outputEnd - start.outputEnd,
                              entriesBase + marks[i].entries - start.entries, pass.irregular});
    }
    pass.next = last + 1;
    return end.inputEnd - start.inputEnd;
}

void RivexPlayerServer::placeInOrder(TreeRewrite &pass, Listing::Node &node) {
    node.second.orderOf = pass.rewrite;
    node.second.orderIndex = pass.order.size();
    pass.order.push_back(&node);
}

RivexPlayerServer::Listing::Node &RivexPlayerServer::hold(Listing &listing, quint64 rewrite,
                                                          const QString &key, RecordKind kind,
                                                          const QString &path) {
    // "/route/" + token, then "." and the extension, if any.
    const QString token = path.section(u'/', 2, 2).section(u'.', 0, 0);
    const Listing::Key entryKey(key);
    const auto found = listing.entries.find(entryKey);
    if (found != listing.entries.end() && found->second.kind == kind && found->second.token == token) {
        markSeen(listing, found->second, rewrite);
        return *found;
    }
    if (int *count = listingsOf(kind, token))
        ++*count;
    if (found == listing.entries.end()) {
        Listing::Node &node = *listing.entries.emplace(entryKey, Listing::Entry{token, path, kind}).first;
        markSeen(listing, node.second, rewrite);
        return node;
    }
    const Listing::Entry before = found->second;
    ++listing.changes;
    found->second = {token, path, kind, before.seen};
    markSeen(listing, found->second, rewrite);
    releaseRecord(listing, before.token, before.kind, rewrite);
    return *found;
}

void RivexPlayerServer::releaseRecord(Listing &listing, const QString &token, RecordKind kind,
                                      quint64 rewrite) {
    int *count = listingsOf(kind, token);
    if (!count || --*count > 0)
        return;
    const quint64 release = ++m_lastRelease;
    switch (kind) {
    case RecordKind::media:
    case RecordKind::resource:
        m_mediaRecords[token].released = release;
        break;
    case RecordKind::image:
        m_imageRecords[token].released = release;
        break;
    case RecordKind::manifest:
        m_manifestSources[token].released = release;
        break;
    }
    listing.retired.push_back({token, kind, release, rewrite, std::chrono::steady_clock::now()});
}

void RivexPlayerServer::finishListingRewrite(const QString &id,
                                             const std::shared_ptr<Listing> &listingPointer, quint64 rewrite,
                                             TreeRewrite *pass) {
    if (m_listings.value(id) != listingPointer) {
        letGo(*listingPointer);
        return;
    }
    Listing &listing = *listingPointer;
    listing.finished = std::max(listing.finished, rewrite);
    const quint64 changedBefore = listing.changes;
    // The nodes a pass's order points at all stand while nothing was removed since it began;
    // what this rewrite removes now is what it did not name.
    const bool orderHolds = pass && listing.erasures == pass->erasures && rewrite > listing.orderOf;
    // What this rewrite did not name goes; entries a later rewrite (still running) has named
    // stay. When no later one has begun, the count of entries named tells how many go, and
    // those of a live list are mostly lines of the previous order this rewrite did not meet:
    // looked for there first, the table is not walked at all.
    qsizetype unnamed =
        rewrite == listing.started ? qsizetype(listing.entries.size()) - listing.seenByLatest : -1;
    bool erased = false;
    const auto erase = [&](Listing::Entries::iterator it) {
        const Listing::Entry entry = it->second;
        erased = true;
        --unnamed;
        releaseRecord(listing, entry.token, entry.kind, rewrite);
        return listing.entries.erase(it);
    };
    if (unnamed > 0 && orderHolds && pass->expected) {
        std::vector<Listing::Node *> gone;
        for (size_t i = 0; i < pass->expected->size(); ++i) {
            if (!pass->met[i] && (*pass->expected)[i]->second.seen < rewrite)
                gone.push_back((*pass->expected)[i]);
        }
        std::sort(gone.begin(), gone.end());
        gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
        for (Listing::Node *node : gone)
            erase(listing.entries.find(node->first));
    }
    if (unnamed != 0) {
        for (auto it = listing.entries.begin(); it != listing.entries.end();)
            it = it->second.seen < rewrite ? erase(it) : std::next(it);
    }
    if (erased) {
        ++listing.erasures;
        ++listing.changes;
    }
    if (orderHolds) {
        listing.order = std::make_shared<const std::vector<Listing::Node *>>(std::move(pass->order));
        listing.orderOf = rewrite;
        listing.orderErasures = listing.erasures;
        std::shared_ptr<const Listing::Replay> previous = std::exchange(listing.replay, nullptr);
        pass->replay.reset();
        // Read by no rewrite any more, the previous input lends its memory to the next refresh.
        if (previous && previous.use_count() == 1) {
            Listing::Replay &unused = *std::const_pointer_cast<Listing::Replay>(previous);
            listing.spareInput = std::move(unused.input);
            listing.spareMarks = std::move(unused.marks);
        }
        // What this rewrite wrote stands for its lines only if no entry changed while it ran.
        if (pass->recording && changedBefore == pass->changes &&
            pass->marks.size() == listing.order->size()) {
            auto replay = std::make_shared<Listing::Replay>();
            replay->input = std::move(pass->input);
            replay->output = pass->written;
            replay->marks = std::move(pass->marks);
            replay->orderOf = rewrite;
            replay->changes = listing.changes;
            listing.replay = std::move(replay);
        }
    }
    const auto now = std::chrono::steady_clock::now();
    const auto target = listing.targetDuration > std::chrono::milliseconds(0) ? listing.targetDuration
                                                                              : kDefaultTargetDuration;
    const auto grace = target * (listing.entries.size() + 1);
    while (!listing.retired.empty()) {
        const Listing::Retired retired = listing.retired.front();
        const auto current = [&]() -> std::optional<quint64> {
            switch (retired.kind) {
            case RecordKind::media:
            case RecordKind::resource:
                if (const auto it = m_mediaRecords.constFind(retired.token); it != m_mediaRecords.constEnd())
                    return it->listings == 0 ? std::optional(it->released) : std::nullopt;
                break;
            case RecordKind::image:
                if (const auto it = m_imageRecords.constFind(retired.token); it != m_imageRecords.constEnd())
                    return it->listings == 0 ? std::optional(it->released) : std::nullopt;
                break;
            case RecordKind::manifest:
                if (const auto it = m_manifestSources.constFind(retired.token);
                    it != m_manifestSources.constEnd())
                    return it->listings == 0 ? std::optional(it->released) : std::nullopt;
                break;
            }
            return std::nullopt;
        }();
        // Listed again, gone already, or released again later (a newer entry stands for it).
        if (!current || *current != retired.release) {
            listing.retired.pop_front();
            continue;
        }
        const bool twoRewrites = listing.finished >= retired.rewrite + 1;
        const bool crowded =
            qsizetype(listing.retired.size()) > std::max(qsizetype(listing.entries.size()), kMinRetired);
        if (!twoRewrites || (!crowded && now - retired.at < grace))
            break;
        listing.retired.pop_front();
        freeRecord(retired.kind, retired.token);
    }
}

void RivexPlayerServer::freeRecord(RecordKind kind, const QString &token) {
    switch (kind) {
    case RecordKind::media:
    case RecordKind::resource:
        if (const auto it = m_mediaRecords.constFind(token); it != m_mediaRecords.constEnd()) {
            m_recordIndex.remove(it->context + it->url);
            m_mediaRecords.erase(it);
        }
        return;
    case RecordKind::image:
        if (const auto it = m_imageRecords.constFind(token); it != m_imageRecords.constEnd()) {
            m_recordIndex.remove(it->context + it->url);
            m_imageRecords.erase(it);
        }
        return;
    case RecordKind::manifest:
        if (const auto it = m_manifestSources.constFind(token); it != m_manifestSources.constEnd()) {
            m_recordIndex.remove(it->context + it->url.toString(QUrl::FullyEncoded));
            m_manifestSources.erase(it);
            m_manifestTexts.remove(token);
            // What only this playlist named goes with it.
            dropListing(token);
        }
        return;
    }
}

void RivexPlayerServer::dropListing(const QString &id) {
    if (const std::shared_ptr<Listing> listing = m_listings.take(id))
        letGo(*listing);
}

void RivexPlayerServer::letGo(Listing &listing) {
    ++listing.erasures;
    ++listing.changes;
    listing.order.reset();
    listing.replay.reset();
    const Listing::Entries entries = std::exchange(listing.entries, {});
    const std::deque<Listing::Retired> retired = std::exchange(listing.retired, {});
    for (const auto &[key, entry] : entries) {
        int *count = listingsOf(entry.kind, entry.token);
        if (count && --*count <= 0)
            freeRecord(entry.kind, entry.token);
    }
    for (const Listing::Retired &old : retired) {
        const int *count = listingsOf(old.kind, old.token);
        if (count && *count <= 0)
            freeRecord(old.kind, old.token);
    }
}

void RivexPlayerServer::checkGroup(quint64 group) const {
    if (!isGroupLive(group))
        throw StateError(m_cancelledGroups.value(group));
}

} // namespace tarvo
