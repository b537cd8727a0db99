#pragma once

#include <QString>
#include <QStringView>

// The kinds the playback code decides by: what a probed segment is, what a stream check found,
// and what a link's type asks for. Each has one text form, the one that goes on the wire (the
// probe answer, the log) or comes from the backend; code compares the enums, never the texts.
namespace tarvo {

struct LinkModel;

// What the first bytes of a stream's first segment are.
enum class SegmentKind {
    // A PNG or JPEG picture directly followed by transport stream packets.
    wrappedVideoHls,
    // The segments are pictures.
    imageSequence,
    // Ordinary media: transport stream, fragmented MP4 (whichever box a segment starts with),
    // packed audio (ID3, ADTS, MPEG audio), or a video or audio content type. The name stays
    // the one the player page knows.
    videoHls,
    // Text: a web page, a script, a style sheet.
    dynamicText,
    // None of the above; also what an unrecognised text reads as.
    unknown,
    // The segment request was answered with a status outside 200-399.
    blocked,
};

// "wrapped-video-hls", "image-sequence", "video-hls", "dynamic-text", "unknown", "blocked".
QString segmentKindText(SegmentKind kind);
// Exact texts only; anything else is `unknown`.
SegmentKind segmentKindFromText(QStringView text);

// What a stream check found.
enum class StreamCheckKind {
    // Not judged: a check that has not run, or one whose answer it cannot read (bytes of no
    // known kind); also what an unrecognised text reads as. Never a failure.
    unknown,
    // A playlist whose first segment is media (or, when encrypted whole, answers with bytes).
    hls,
    // A media file or stream that is not a playlist.
    direct,
    // Anything else: a web page, an empty list.
    notAStream,
    // A DASH manifest.
    dash,
};

// "unknown", "hls", "direct", "not-a-stream", "dash".
QString streamCheckKindText(StreamCheckKind kind);
// Exact texts only; anything else is `unknown`.
StreamCheckKind streamCheckKindFromText(QStringView text);

// What a link's type asks for.
enum class LinkType {
    // A resolved or ordinary stream link.
    normal,
    // A YouTube video: only the Rivex Player plays it.
    youtube,
    // A web page shown in the embedded web view.
    embed,
    // A page of an outside live-TV site that must be resolved into a stream first.
    daddy,
    // DASH manifests: only the Rivex Player plays them.
    mpd,
    dash,
    // Any other type, a blank one or none.
    other,
};

// "normal", "youtube", "embed", "daddy", "mpd", "dash"; "other" for `other`.
QString linkTypeText(LinkType type);
// The type text trimmed and lower-cased, then matched exactly; anything else is `other`.
LinkType linkTypeFromText(QStringView text);
// The type text lower-cased only: blanks around it make it `other` (how a tile picks its icon).
LinkType linkTypeFromUntrimmedText(QStringView text);
// The link's `type` read as above; a link without a type is `other`.
LinkType linkTypeOf(const LinkModel &link);

} // namespace tarvo
