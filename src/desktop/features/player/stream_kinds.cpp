/*
 * Maps the three playback enums to and from their single text form. Each enum has one constexpr
 * table of pairs, which two shared templates search linearly. To text, a number outside the enum
 * falls back to a given value; from text, anything unrecognised falls back to unknown or other.
 * Only the link-type parsers lower-case their input, and one of them trims it, before matching.
 */
#include "desktop/features/player/stream_kinds.h"

#include "shared/models/link_model.h"

#include <cstddef>
#include <initializer_list>
#include <utility>

namespace tarvo {

namespace {

// One table per enum, so each text is written once and both directions agree.
constexpr std::pair<SegmentKind, QStringView> kSegmentKinds[] = {
    {SegmentKind::wrappedVideoHls, u"wrapped-video-hls"},
    {SegmentKind::imageSequence, u"image-sequence"},
    {SegmentKind::videoHls, u"video-hls"},
    {SegmentKind::dynamicText, u"dynamic-text"},
    {SegmentKind::unknown, u"unknown"},
    {SegmentKind::blocked, u"blocked"},
};

// Each StreamCheckKind appears once, so both directions give the same pairing.
constexpr std::pair<StreamCheckKind, QStringView> kStreamCheckKinds[] = {
    {StreamCheckKind::unknown, u"unknown"}, {StreamCheckKind::hls, u"hls"},
    {StreamCheckKind::direct, u"direct"},   {StreamCheckKind::notAStream, u"not-a-stream"},
    {StreamCheckKind::dash, u"dash"},
};

// other has its own text, so linkTypeText() names every value and never returns an empty string
// for a known type.
constexpr std::pair<LinkType, QStringView> kLinkTypes[] = {
    {LinkType::normal, u"normal"}, {LinkType::youtube, u"youtube"}, {LinkType::embed, u"embed"},
    {LinkType::daddy, u"daddy"},   {LinkType::mpd, u"mpd"},         {LinkType::dash, u"dash"},
    {LinkType::other, u"other"},
};

// Searches for the value first, then for the fallback; the empty string comes back only if the
// fallback is missing from the table, which none of the three callers allows.
template <typename Enum, std::size_t N>
QString textOf(const std::pair<Enum, QStringView> (&table)[N], Enum value, Enum fallback) {
    // A value cast from an out-of-range number reads as the fallback.
    for (const Enum wanted : {value, fallback}) {
        for (const auto &[entry, text] : table) {
            if (entry == wanted)
                return text.toString();
        }
    }
    return QString();
}

// Exact, case-sensitive comparison; the first matching entry wins.
template <typename Enum, std::size_t N>
Enum valueOf(const std::pair<Enum, QStringView> (&table)[N], QStringView text, Enum fallback) {
    for (const auto &[entry, known] : table) {
        if (known == text)
            return entry;
    }
    return fallback;
}

} // namespace

QString segmentKindText(SegmentKind kind) {
    return textOf(kSegmentKinds, kind, SegmentKind::unknown);
}

SegmentKind segmentKindFromText(QStringView text) {
    return valueOf(kSegmentKinds, text, SegmentKind::unknown);
}

QString streamCheckKindText(StreamCheckKind kind) {
    return textOf(kStreamCheckKinds, kind, StreamCheckKind::unknown);
}

StreamCheckKind streamCheckKindFromText(QStringView text) {
    return valueOf(kStreamCheckKinds, text, StreamCheckKind::unknown);
}

QString linkTypeText(LinkType type) {
    return textOf(kLinkTypes, type, LinkType::other);
}

LinkType linkTypeFromText(QStringView text) {
    // e.g. " DASH " becomes "dash" and so LinkType::dash; "video" matches nothing and gives other.
    const QString lowered = text.trimmed().toString().toLower();
    return valueOf(kLinkTypes, lowered, LinkType::other);
}

LinkType linkTypeFromUntrimmedText(QStringView text) {
    // e.g. " embed" keeps its blank, matches nothing and gives other.
    return valueOf(kLinkTypes, text.toString().toLower(), LinkType::other);
}

LinkType linkTypeOf(const LinkModel &link) {
    // A link without a type skips parsing and is other.
    return link.type ? linkTypeFromText(*link.type) : LinkType::other;
}

} // namespace tarvo
