/*
 * Builds a growing history from successive answers of a live media playlist and writes it back out
 * as one playlist. update() reads an answer line by line, gathering tags into a pending entry
 * until a URI line closes it. It then appends only segments newer than the last one appended, each
 * under a local number from m_nextNumber, and records their paths in m_known. playlist() renders
 * the kept segments under those numbers with their key, map and own tags. find(), setCached() and
 * setState() track fetch state and the running byte total. evict() and shrinkToLiveWindow() drop
 * the oldest segments through popOldest(), which keeps seconds, bytes, known paths and the
 * evicted-discontinuity count in step.
 */
#include "desktop/features/player/rivex_player/live_history.h"

#include "desktop/features/player/rivex_player/hls_playlist.h"
#include "desktop/features/player/rivex_player/line_cursor.h"

#include <cmath>

namespace tarvo::hls {

namespace {

// Matches the bare tag or the tag followed by a colon, so "#EXT-X-PART" does not match
// "#EXT-X-PART-INF" and "#EXT-X-DISCONTINUITY" does not match "#EXT-X-DISCONTINUITY-SEQUENCE".
bool isTag(QStringView line, QStringView tag) {
    return line.startsWith(tag) && (line.size() == tag.size() || line[tag.size()] == u':');
}

// The number after "TAG:" up to a comma or the end; none when it is not a number.
std::optional<double> tagNumber(QStringView line) {
    const qsizetype colon = line.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    QStringView value = line.sliced(colon + 1);
    if (const qsizetype comma = value.indexOf(u','); comma >= 0)
        value = value.first(comma);
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    // NaN, infinite and negative values count as no number; "#EXTINF:-1," gives none, which
    // callers turn into 0.
    if (!ok || !std::isfinite(number) || number < 0)
        return std::nullopt;
    return number;
}

// Tags of a low-latency or delta answer, and those the history writes itself.
bool isDroppedTag(QStringView line) {
    static const QStringView dropped[] = {
        u"#EXTM3U",
        u"#EXT-X-VERSION",
        u"#EXT-X-TARGETDURATION",
        u"#EXT-X-MEDIA-SEQUENCE",
        u"#EXT-X-DISCONTINUITY-SEQUENCE",
        u"#EXT-X-PLAYLIST-TYPE",
        u"#EXT-X-ENDLIST",
        u"#EXT-X-PART",
        u"#EXT-X-PART-INF",
        u"#EXT-X-PRELOAD-HINT",
        u"#EXT-X-RENDITION-REPORT",
        u"#EXT-X-SKIP",
        u"#EXT-X-SERVER-CONTROL",
        u"#EXT-X-START",
        u"#EXT-X-ALLOW-CACHE",
        u"#EXT-X-INDEPENDENT-SEGMENTS",
    };
    // Each entry is matched with isTag, so a name that is a prefix of another (PART and PART-INF)
    // needs its own entry.
    for (const QStringView tag : dropped) {
        if (isTag(line, tag))
            return true;
    }
    return false;
}

// The extension is taken from the last path component only. It falls back to "ts" when there is no
// dot, when the extension is empty, longer than 5 characters, or holds anything but ASCII letters
// and digits. For example "seg.m4s" gives "m4s", "seg.ts?x=1" gives "ts", and "a.b/seg" gives
// "ts".
QString extensionOf(QStringView path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    const QStringView name = path.sliced(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return QStringLiteral("ts");
    const QStringView extension = name.sliced(dot + 1);
    for (const QChar c : extension) {
        if (!c.isLetterOrNumber() || c.unicode() > 127)
            return QStringLiteral("ts");
    }
    return extension.isEmpty() || extension.size() > 5 ? QStringLiteral("ts") : extension.toString();
}

} // namespace

// Each check is a plain substring search over the whole text, tried in this order; text without
// "#EXTINF" is reported as not a media playlist even if it also has variant tags.
QString LiveHistory::unsupportedReason(QStringView playlist) {
    if (!playlist.contains(u"#EXTINF"))
        return QStringLiteral("not a media playlist");
    if (playlist.contains(u"#EXT-X-STREAM-INF"))
        return QStringLiteral("a multivariant playlist");
    if (playlist.contains(u"#EXT-X-BYTERANGE"))
        return QStringLiteral("segments are byte ranges");
    if (playlist.contains(u"#EXT-X-I-FRAMES-ONLY"))
        return QStringLiteral("an I-frame playlist");
    return {};
}

LiveHistory::LiveHistory(double seedSpan)
    : m_seedSpan(seedSpan) {}

LiveHistory::Update LiveHistory::update(QStringView playlist,
                                        const std::function<std::optional<Source>(QStringView)> &resolve) {
    // path is a view into `playlist`, valid only during this call; it is copied into a QString
    // before being stored.
    struct Entry {
        qint64 upstreamSequence = 0;
        double duration = 0;
        bool discontinuity = false;
        QString key;
        QString map;
        QStringList tags;
        QStringView path;
        bool known = false;
    };
    std::vector<Entry> entries;
    qint64 mediaSequence = 0;
    bool event = false;
    bool ended = false;
    double target = 0;
    Entry pending;
    LineCursor lines(playlist);
    while (const std::optional<QStringView> raw = lines.next()) {
        const QStringView line = trimmedLine(*raw);
        if (line.isEmpty())
            continue;
        if (line.front() != u'#') {
            pending.path = line;
            // The upstream number is the media sequence plus the segment's index in this answer,
            // e.g. MEDIA-SEQUENCE:100 and the third URI give 102.
            pending.upstreamSequence = mediaSequence + qint64(entries.size());
            pending.known = m_known.contains(line.toString());
            entries.push_back(pending);
            // Duration, discontinuity and tags belong to one segment and are reset. Key and map
            // are not reset, so they stay in force for the following segments until a new tag
            // replaces them.
            pending.duration = 0;
            pending.discontinuity = false;
            pending.tags.clear();
            continue;
        }
        if (isTag(line, u"#EXTINF")) {
            pending.duration = tagNumber(line).value_or(0);
        } else if (isTag(line, u"#EXT-X-MEDIA-SEQUENCE")) {
            mediaSequence = qint64(tagNumber(line).value_or(0));
        } else if (isTag(line, u"#EXT-X-TARGETDURATION")) {
            target = tagNumber(line).value_or(0);
        } else if (isTag(line, u"#EXT-X-PLAYLIST-TYPE")) {
            event = line.endsWith(u"EVENT");
        } else if (isTag(line, u"#EXT-X-ENDLIST")) {
            ended = true;
        } else if (isTag(line, u"#EXT-X-VERSION")) {
            // The whole line is kept and written back unchanged by playlist().
            m_version = line.toString();
        } else if (isTag(line, u"#EXT-X-INDEPENDENT-SEGMENTS")) {
            m_independent = true;
        } else if (isTag(line, u"#EXT-X-DISCONTINUITY")) {
            pending.discontinuity = true;
        } else if (isTag(line, u"#EXT-X-KEY")) {
            // METHOD=NONE is stored as empty, so playlist() writes the explicit "METHOD=NONE" line
            // only where the key changes from a real one.
            pending.key = line.contains(u"METHOD=NONE") ? QString() : line.toString();
        } else if (isTag(line, u"#EXT-X-MAP")) {
            pending.map = line.toString();
        } else if (!isDroppedTag(line) && line.startsWith(u"#EXT")) {
            pending.tags.append(line.toString());
        }
    }
    // The target duration only ever grows across answers.
    m_targetDuration = std::max(m_targetDuration, target);
    // shrinkToLiveWindow() keeps this many segments.
    m_lastWindowCount = qsizetype(entries.size());

    // New segments come after the newest one seen; a list that starts over (numbers going
    // back, none of its segments known) is new from its first segment on.
    bool anyKnown = false;
    for (const Entry &entry : entries)
        anyKnown = anyKnown || entry.known;
    // For example, if the last appended upstream number was 500 and a new answer runs 0 to 5 with
    // no known paths, it counts as restarted and all six are appended. If any path is known, the
    // usual sequence filter applies instead.
    const bool restarted = m_lastUpstreamSequence && !anyKnown && !entries.empty() &&
                           entries.back().upstreamSequence <= *m_lastUpstreamSequence;
    double windowSeconds = 0;
    for (const Entry &entry : entries)
        windowSeconds += entry.duration;
    const bool first = !m_started;
    // For three 6 s segments (18 s in all), the first starts 18 s from the edge, the second 12 s
    // and the third 6 s.
    double before = windowSeconds; // seconds from a segment's start to the live edge
    Update result;
    bool followsLast = true;
    for (const Entry &entry : entries) {
        const double startToEdge = before;
        before -= entry.duration;
        if (entry.known)
            continue;
        // Segments at or below the newest upstream number already appended are skipped, even when
        // their paths are new.
        if (!restarted && m_lastUpstreamSequence && entry.upstreamSequence <= *m_lastUpstreamSequence)
            continue;
        Segment segment;
        segment.number = m_nextNumber++;
        segment.duration = entry.duration;
        // Segments the history never saw lie between this one and the last: their
        // timestamps do not follow on.
        const bool gap = m_lastUpstreamSequence && followsLast &&
                         (restarted || entry.upstreamSequence != *m_lastUpstreamSequence + 1);
        segment.discontinuity = entry.discontinuity || gap;
        followsLast = false;
        segment.key = entry.key;
        segment.map = entry.map;
        segment.tags = entry.tags;
        segment.path = entry.path.toString();
        segment.extension = extensionOf(entry.path);
        segment.source = resolve(entry.path);
        // Only segments of the first answer can be on demand. With a seed span of 60 and a 300 s
        // window, every segment starting more than 60 s before the edge is fetched on demand.
        segment.onDemand = first && startToEdge > m_seedSpan;
        // A path `resolve` cannot map stays in the history as failed and is rendered with
        // #EXT-X-GAP.
        if (!segment.source)
            segment.state = State::failed;
        m_known.insert(segment.path, segment.number);
        m_seconds += segment.duration;
        // A 6.2 s segment raises the target duration to at least 7.
        m_targetDuration = std::max(m_targetDuration, std::ceil(segment.duration));
        m_lastUpstreamSequence = entry.upstreamSequence;
        m_segments.push_back(std::move(segment));
        ++result.added;
    }
    if (first && !entries.empty()) {
        m_started = true;
        m_firstWindow = windowSeconds;
        // This is decided once, from the first non-empty answer. Example: with a 6 s target, a 300
        // s non-ended window qualifies because 300 ≥ 300 and 300 ≥ 60.
        m_offersStart = !ended && (event || (windowSeconds >= 300 && windowSeconds >= 10 * m_targetDuration));
    }
    m_ended = m_ended || ended;
    result.ended = m_ended;
    return result;
}

QString LiveHistory::playlist(QStringView prefix) const {
    QString out;
    out.reserve(128 + qsizetype(m_segments.size()) * (prefix.size() + 40));
    out += u"#EXTM3U\n";
    out += m_version.isEmpty() ? QStringLiteral("#EXT-X-VERSION:3") : m_version;
    out += u'\n';
    out +=
        QStringLiteral("#EXT-X-TARGETDURATION:%1\n").arg(qint64(std::ceil(std::max(m_targetDuration, 1.0))));
    // Segment URIs use the local numbers, so the media sequence is the first kept number; find()
    // relies on the same numbering.
    out += QStringLiteral("#EXT-X-MEDIA-SEQUENCE:%1\n").arg(firstNumber());
    // Each evicted discontinuity raises this count, so the player's discontinuity numbering stays
    // the same after the oldest segments are removed.
    if (m_discontinuitiesEvicted > 0)
        out += QStringLiteral("#EXT-X-DISCONTINUITY-SEQUENCE:%1\n").arg(m_discontinuitiesEvicted);
    if (m_independent)
        out += u"#EXT-X-INDEPENDENT-SEGMENTS\n";
    QString key;
    QString map;
    bool firstSegment = true;
    for (const Segment &segment : m_segments) {
        // A key line is written only where the key changes. Because tracking starts at empty,
        // leading segments without a key write none.
        if (segment.key != key) {
            out += segment.key.isEmpty() ? QStringLiteral("#EXT-X-KEY:METHOD=NONE") : segment.key;
            out += u'\n';
            key = segment.key;
        }
        // A map line is written only where a non-empty map changes; a later segment with an empty
        // map writes nothing and the last map stays in force.
        if (segment.map != map && !segment.map.isEmpty()) {
            out += segment.map;
            out += u'\n';
            map = segment.map;
        }
        // A discontinuity on the first kept segment is not written.
        if (segment.discontinuity && !firstSegment)
            out += u"#EXT-X-DISCONTINUITY\n";
        firstSegment = false;
        for (const QString &tag : segment.tags) {
            out += tag;
            out += u'\n';
        }
        if (segment.state == State::failed)
            out += u"#EXT-X-GAP\n";
        out += u"#EXTINF:";
        out += QString::number(segment.duration, 'f', 3);
        out += u",\n";
        // The URI is prefix, local number and extension, e.g. prefix "seg/" and number 42 with
        // "ts" give "seg/42.ts".
        out += prefix;
        out += QString::number(segment.number);
        out += u'.';
        out += segment.extension;
        out += u'\n';
    }
    if (m_ended)
        out += u"#EXT-X-ENDLIST\n";
    return out;
}

LiveHistory::Segment *LiveHistory::find(qint64 number) {
    // Numbers are consecutive from the front, because they are handed out by m_nextNumber++ and
    // removed only from the front, so the index is a subtraction.
    const qint64 index = number - firstNumber();
    if (m_segments.empty() || index < 0 || index >= qint64(m_segments.size()))
        return nullptr;
    return &m_segments[size_t(index)];
}

const LiveHistory::Segment *LiveHistory::find(qint64 number) const {
    // Reuses the non-const lookup, which changes nothing.
    return const_cast<LiveHistory *>(this)->find(number);
}

// If the segment is already cached, its old count is taken off first, so caching it again replaces
// the bytes instead of adding to them: 100 and then 150 leave 150 in the total.
void LiveHistory::setCached(Segment &segment, qint64 bytes) {
    if (segment.state == State::cached)
        m_cachedBytes -= segment.bytes;
    segment.bytes = bytes;
    segment.state = State::cached;
    m_cachedBytes += bytes;
}

void LiveHistory::setState(Segment &segment, State state) {
    // Leaving the cached state gives its bytes back to the total.
    if (segment.state == State::cached) {
        m_cachedBytes -= segment.bytes;
        segment.bytes = 0;
    }
    segment.state = state;
}

LiveHistory::Segment LiveHistory::popOldest() {
    Segment oldest = std::move(m_segments.front());
    m_segments.pop_front();
    // The player counts discontinuities from the list's first segment on.
    if (oldest.discontinuity)
        ++m_discontinuitiesEvicted;
    m_known.remove(oldest.path);
    // An empty history resets to exactly 0, so repeated floating-point subtraction leaves no
    // residue.
    m_seconds = m_segments.empty() ? 0 : m_seconds - oldest.duration;
    if (oldest.state == State::cached)
        m_cachedBytes -= oldest.bytes;
    return oldest;
}

std::vector<LiveHistory::Segment> LiveHistory::evict(qint64 maxBytes, double maxSeconds, qint64 incoming) {
    std::vector<Segment> removed;
    // At least one segment is always kept. `incoming` lets a caller make room before writing a new
    // segment's bytes.
    while (m_segments.size() > 1 && (m_cachedBytes + incoming > maxBytes || m_seconds > maxSeconds))
        removed.push_back(popOldest());
    return removed;
}

std::vector<LiveHistory::Segment> LiveHistory::shrinkToLiveWindow() {
    std::vector<Segment> removed;
    // At least one segment is always kept, even when the last answer named none.
    while (qsizetype(m_segments.size()) > std::max<qsizetype>(m_lastWindowCount, 1))
        removed.push_back(popOldest());
    return removed;
}

} // namespace tarvo::hls
