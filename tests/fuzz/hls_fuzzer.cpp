// libFuzzer target for the player server's handling of outside bytes: the flat playlist
// rewrite and segment list over arbitrary playlist text, the byte classification, and the
// unwrapping stream over arbitrary segments cut into chunks the input chooses.
#include "desktop/features/player/rivex_player/hls_playlist.h"
#include "desktop/features/player/rivex_player/hls_segment_bytes.h"
#include "desktop/features/player/rivex_player/hls_unwrapper.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace tarvo::hls;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

void playlist(const QByteArray &bytes) {
    const QString text = QString::fromUtf8(bytes);
    const QUrl base(QStringLiteral("https://cdn.example/a/b/index.m3u8?x=1"));
    int media = 0;
    int resources = 0;
    const QString flat = rewriteFlat(
        text, base,
        [&](const QString &) {
            ++media;
            return QStringLiteral("/hls_media/m");
        },
        [&](const QString &url) {
            ++resources;
            check(isAbsoluteHttpUrl(QUrl(url)));
            return QStringLiteral("/hls_media/r");
        });
    const QStringList lines = splitLines(text);
    // One output line per input line, one registration per URI line.
    // (A last empty line comes back as the terminator of the line before it.)
    const qsizetype expected = lines.size() - (!lines.isEmpty() && lines.last().isEmpty() ? 1 : 0);
    check(splitLines(flat).size() == expected);
    check(parseMediaSegments(text, base).size() == media);
    double end = 0;
    for (const MediaSegment &segment : parseMediaSegments(text, base)) {
        check(segment.duration > 0 && segment.start == end);
        end = segment.end;
    }
    playlistReferencesNestedHls(text);
    playlistHasEndList(text);
    check(playlistMediaSequence(text) >= 0);
    // Every URI line is an entry; the caps on records count entries.
    check(countPlaylistEntries(text) >= media);
    for (const QString &line : lines) {
        isOptionalMediaLine(line);
        for (const UriAttribute &attribute : uriAttributes(line))
            check(attribute.start >= 0 && attribute.start + attribute.length <= line.size());
    }
}

void segment(const QByteArray &bytes, const QByteArray &rule) {
    const QString contentType = QString::fromLatin1(rule.left(16));
    classifySegmentBytes(bytes, contentType);
    byteSignature(bytes);
    const qsizetype offset = wrappedVideoOffset(bytes);
    check(offset >= 0 && offset <= bytes.size());
    if (offset > 0)
        check(looksLikeMpegTs(bytes.sliced(offset)));

    // The unwrapped stream is always the input without a prefix, whatever the chunking.
    const qint64 setting = rule.size() >= 2 ? qint64(quint8(rule[0]) | (quint8(rule[1]) << 8)) - 1 : -1;
    HlsUnwrapper unwrapper(setting);
    QByteArray out;
    qsizetype position = 0;
    int step = 0;
    while (position < bytes.size()) {
        const qsizetype size = 1 + (rule.isEmpty() ? 4096 : quint8(rule[step++ % rule.size()]) * 37);
        out += unwrapper.feed(bytes.mid(position, size));
        position += size;
    }
    out += unwrapper.finish();
    check(bytes.endsWith(out));
    if (setting >= 0)
        check(out == bytes.mid(qMin<qint64>(setting, bytes.size())));
    else
        check(out.size() + unwrapper.strippedBytes() == bytes.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    // First byte: how many of the following bytes are the chunking rule and content type.
    const qsizetype ruleLength = qMin<qsizetype>(data[0] % 32, qsizetype(size) - 1);
    const QByteArray rule(reinterpret_cast<const char *>(data + 1), ruleLength);
    const QByteArray body(reinterpret_cast<const char *>(data + 1 + ruleLength),
                          qsizetype(size) - 1 - ruleLength);
    playlist(body);
    segment(body, rule);
    return 0;
}
