// Playlist functions, byte tests and the unwrapping stream of the player server, on real
// sample files (ffmpeg-made PNG, JPEG, MPEG-TS and fMP4).
#include "kind_printing.h"
#include "media_fixtures.h"

#include "desktop/features/player/rivex_player/hls_playlist.h"
#include "desktop/features/player/rivex_player/hls_segment_bytes.h"
#include "desktop/features/player/rivex_player/hls_unwrapper.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace tarvo;
using namespace tarvo::hls;
using tarvo::test::emsgBox;
using tarvo::test::fixture;
using tarvo::test::id3Timestamp;
using tarvo::test::tsPackets;
using tarvo::test::withoutLeadingBoxes;

namespace {

const QUrl kPlaylist(QStringLiteral("https://cdn.example/live/chan/index.m3u8?sig=abc"));

// Feeds `bytes` in chunks of the given sizes (the last size repeats) and collects the output.
QByteArray unwrapInChunks(qint64 setting, const QByteArray &bytes, const QList<qsizetype> &sizes) {
    // Sizes must be non-empty and positive. The index is clamped to the last entry, so {300, 400}
    // over 1000 bytes feeds 300, then 400, then 400 (mid hands over the 300 that are left). A zero
    // size would never advance position.
    HlsUnwrapper unwrapper(setting);
    QByteArray out;
    qsizetype position = 0;
    int index = 0;
    while (position < bytes.size()) {
        const qsizetype size = sizes[qMin<qsizetype>(index++, sizes.size() - 1)];
        out += unwrapper.feed(bytes.mid(position, size));
        position += size;
    }
    // finish() releases whatever the unwrapper still holds when the body ends before it could
    // decide, which the short-body rows depend on.
    out += unwrapper.finish();
    return out;
}

// A PNG grown with a private ancillary chunk so that it ends exactly at `size` bytes.
QByteArray pngOfSize(qsizetype size) {
    const QByteArray png = fixture(QStringLiteral("frame.png"));
    // A PNG ends with the 12-byte IEND chunk (length, type, empty data, CRC), so the new chunk
    // goes just before it and IEND stays last.
    const qsizetype iend = png.size() - 12;
    // The inserted chunk costs padding + 12 bytes (4 length, 4 type, 4 CRC), so a 3719-byte target
    // gets 3719 - png.size() - 12 data bytes. The target must be at least png.size() + 12, and
    // that is checked only in debug builds.
    const qsizetype padding = size - png.size() - 12;
    Q_ASSERT(padding >= 0);
    QByteArray chunk;
    // A big-endian 32-bit length, as PNG chunk headers store it, so a walk over chunk lengths
    // steps over the padding and lands on IEND.
    chunk.append(char(padding >> 24))
        .append(char(padding >> 16))
        .append(char(padding >> 8))
        .append(char(padding));
    // The CRC is four literal bytes, not a computed checksum; byteTests shows pngEndOffset still
    // ends such a file at the requested size.
    chunk.append("zpAd").append(QByteArray(padding, 'p')).append("CRC!");
    return png.left(iend) + chunk + png.mid(iend);
}

} // namespace

// Each slot ending in _data fills a table with addColumn and newRow, and QtTest runs the slot of
// the same name once per row, reading that row through QFETCH.
class HlsFunctionsTest : public QObject {
    Q_OBJECT

private slots:
    void lineSplitting_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("LF") << "a\nb" << QStringList{"a", "b"};
        // A final terminator closes the last line without adding an empty one, and CR LF counts as
        // one break, not two.
        QTest::newRow("CR LF, final terminator") << "a\r\nb\r\n" << QStringList{"a", "b"};
        QTest::newRow("lone CR") << "a\rb\r" << QStringList{"a", "b"};
        // \n ends a, \r\n ends an empty line, \r ends another, and b is the unterminated last
        // line: four entries.
        QTest::newRow("mixed with blank lines") << "a\n\r\n\rb" << QStringList{"a", "", "", "b"};
        // Empty text has no lines, but a lone terminator closes one empty line.
        QTest::newRow("empty text") << "" << QStringList{};
        QTest::newRow("only a terminator") << "\n" << QStringList{""};
        QTest::newRow("spaces kept") << "  a \n" << QStringList{"  a "};
        // Line ends are looked for several characters at a time: every line length from 0 to
        // 19 puts each kind of break at every place in such a block, a CR LF across two.
        for (const QString &end : {QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r")}) {
            QString text;
            QStringList lines;
            for (int length = 0; length < 20; ++length) {
                // Each line repeats a different letter (length 0 is empty, length 19 is nineteen
                // t's), so a line split one character off fails the comparison.
                lines.append(QString(length, QChar(u'a' + length)));
                text += lines.back() + end;
            }
            // Text that ends without a break must still yield its last line.
            lines.append(QStringLiteral("last line without a break"));
            text += lines.back();
            // addRow formats the name, giving three rows: LF, CR and CR LF.
            QTest::addRow("lines of every length, %s", end == u"\n" ? "LF" : end == u"\r" ? "CR" : "CR LF")
                << text << lines;
        }
    }
    void lineSplitting() {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        // The whole list is compared, so empty lines, their count and kept spaces all matter.
        QCOMPARE(splitLines(text), lines);
    }

    void segmentList() {
        const QString text = QStringLiteral("#EXTM3U\r\n"
                                            "#EXTINF:abc,\r\nseg0.ts\r\n"
                                            "#EXTINF:0,\r\nseg1.ts\r\n"
                                            "#EXTINF:-1,\r\nseg2.ts\r\n"
                                            "#EXTINF: 6.006 ,title, with comma\r\n/abs/seg3.ts\r\n"
                                            "\r\n"
                                            "seg4.ts\r\n"
                                            "#EXTINF:1e400,\r\nhttps://other.example/seg5.ts\r\n"
                                            "#EXTINF:2.5\r\n#EXT-X-DISCONTINUITY\r\nseg6.ts\r\n");
        // Every URI line is an entry whatever precedes it: seg4.ts has no duration tag, and
        // seg6.ts has a discontinuity tag between it and its duration.
        const QList<MediaSegment> segments = parseMediaSegments(text, kPlaylist);
        QCOMPARE(segments.size(), 7);
        // 0.1 is the fallback for a duration that is missing, not a number, zero, negative or out
        // of range (1e400 overflows a double). 6.006 is read trimmed and before the first comma,
        // and 2.5 counts without any comma.
        const QList<double> durations{0.1, 0.1, 0.1, 6.006, 0.1, 0.1, 2.5};
        double start = 0;
        // Starts are the running sum of durations, so seg3 starts at 0.3 and ends at 6.306.
        for (int i = 0; i < segments.size(); ++i) {
            QCOMPARE(segments[i].duration, durations[i]);
            QCOMPARE(segments[i].start, start);
            QCOMPARE(segments[i].end, start + durations[i]);
            start += durations[i];
        }
        // A relative name resolves against the playlist's folder, a rooted path keeps only the
        // host, and an absolute URL on another host stays as it is.
        QCOMPARE(segments[0].url, QStringLiteral("https://cdn.example/live/chan/seg0.ts"));
        QCOMPARE(segments[3].url, QStringLiteral("https://cdn.example/abs/seg3.ts"));
        QCOMPARE(segments[5].url, QStringLiteral("https://other.example/seg5.ts"));

        // A master's variants are entries too.
        const QList<MediaSegment> variants = parseMediaSegments(
            QStringLiteral("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow/index.m3u8\n"), kPlaylist);
        // The variant line gets the same 0.1 fallback, since it has no duration tag.
        QCOMPARE(variants.size(), 1);
        QCOMPARE(variants[0].duration, 0.1);
        QCOMPARE(variants[0].url, QStringLiteral("https://cdn.example/live/chan/low/index.m3u8"));
    }

    void standardMediaTest_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("standard");
        // An upper-case extension still matches, and the query is ignored even when it ends in
        // .jpg.
        QTest::newRow("upper-case TS") << "https://a.example/x/SEG.TS" << true;
        QTest::newRow("ts with query") << "https://a.example/seg.ts?token=1.jpg" << true;
        QTest::newRow("fmp4") << "https://a.example/chunk.m4s" << true;
        QTest::newRow("cmaf video") << "https://a.example/chunk.cmfv" << true;
        // A playlist URL also counts as standard media here.
        QTest::newRow("playlist") << "https://a.example/v.m3u8" << true;
        QTest::newRow("picture") << "https://a.example/seg.jpg" << false;
        // Only the path's extension counts: a .ts inside the query does not make a standard
        // segment.
        QTest::newRow("extension only in query") << "https://a.example/seg?f=.ts" << false;
        QTest::newRow("aac is not in the list") << "https://a.example/seg.aac" << false;
    }
    void standardMediaTest() {
        QFETCH(QString, url);
        QFETCH(bool, standard);
        QCOMPARE(isLikelyStandardHlsMedia(QUrl(url)), standard);
    }

    void nestedPlaylistTest_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("nested");
        // A blank line and an unrelated tag between the variant tag and its URI line do not cancel
        // the variant.
        QTest::newRow("variant after blank line and tag")
            << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n\n#X-OTHER\nlow" << true;
        // A URI line ending in .M3U8, in any case and with a query, is a nested playlist even
        // without a variant tag.
        QTest::newRow("m3u8 media line") << "#EXTM3U\nchild.M3U8?x=1" << true;
        QTest::newRow("rendition playlist")
            << "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,URI=\"a.m3u8\"\nseg.ts" << true;
        QTest::newRow("media playlist") << "#EXTM3U\n#EXTINF:2,\nseg.ts\n#EXT-X-ENDLIST" << false;
        // A variant tag with no URI line after it does not count.
        QTest::newRow("flag cleared by a segment") << "#EXTM3U\n#EXT-X-STREAM-INF:B=1\n" << false;
        // A rendition counts only when it carries a URI.
        QTest::newRow("rendition without playlist uri")
            << "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO\nseg.ts" << false;
    }
    void nestedPlaylistTest() {
        QFETCH(QString, text);
        QFETCH(bool, nested);
        QCOMPARE(playlistReferencesNestedHls(text), nested);
    }

    void optionalRenditionAndEndList() {
        // A rendition with a URI and no default flag is optional.
        QVERIFY(isOptionalMediaLine(QStringLiteral("#EXT-X-MEDIA:TYPE=AUDIO,URI=\"a.m3u8\"")));
        // YESNO is not YES: the value must match whole.
        QVERIFY(isOptionalMediaLine(QStringLiteral("#EXT-X-MEDIA:TYPE=AUDIO,DEFAULT=YESNO,URI=\"a.m3u8\"")));
        // Lower-case default=yes still marks the rendition as default, so the attribute is matched
        // regardless of case.
        QVERIFY(!isOptionalMediaLine(QStringLiteral("#EXT-X-MEDIA:TYPE=AUDIO,default=yes,URI=\"a.m3u8\"")));
        QVERIFY(!isOptionalMediaLine(QStringLiteral("#EXT-X-MEDIA:DEFAULT=YES")));
        QVERIFY(!isOptionalMediaLine(QStringLiteral("  #EXT-X-MEDIA:TYPE=AUDIO"))); // tested untrimmed
        QVERIFY(!isOptionalMediaLine(QStringLiteral("#EXT-X-KEY:METHOD=NONE")));

        // The tag is found on its own line after any kind of line break, with trailing spaces
        // allowed.
        QVERIFY(playlistHasEndList(QStringLiteral("#EXTM3U\n#EXT-X-ENDLIST")));
        QVERIFY(playlistHasEndList(QStringLiteral("#EXTM3U\r\n#EXT-X-ENDLIST\r\n")));
        QVERIFY(playlistHasEndList(QStringLiteral("#EXTM3U\r#EXT-X-ENDLIST\r")));
        QVERIFY(playlistHasEndList(QStringLiteral("#EXT-X-ENDLIST \n")));
        // A longer tag name or a leading space does not count.
        QVERIFY(!playlistHasEndList(QStringLiteral("#EXTM3U\n#EXT-X-ENDLISTING\n")));
        QVERIFY(!playlistHasEndList(QStringLiteral("#EXTM3U\n #EXT-X-ENDLIST\n")));

        QCOMPARE(playlistMediaSequence(QStringLiteral("#EXTM3U\n#EXTINF:2,\na.ts\n")), qint64(0));
        // Spaces around the number are trimmed, and CR-only text is split the same way.
        QCOMPARE(playlistMediaSequence(QStringLiteral("#EXTM3U\r\n#EXT-X-MEDIA-SEQUENCE: 4711 \r\na.ts")),
                 qint64(4711));
        QCOMPARE(playlistMediaSequence(QStringLiteral("#EXTM3U\r#EXT-X-MEDIA-SEQUENCE:12\ra.ts")),
                 qint64(12));
        // A negative value, one too long (16 digits, although qint64 could hold them) or one
        // followed by other characters all fall back to 0.
        QCOMPARE(playlistMediaSequence(QStringLiteral("#EXT-X-MEDIA-SEQUENCE:-3\n")), qint64(0));
        QCOMPARE(playlistMediaSequence(QStringLiteral("#EXT-X-MEDIA-SEQUENCE:1234567890123456\n")),
                 qint64(0));
        QCOMPARE(playlistMediaSequence(QStringLiteral("#EXT-X-MEDIA-SEQUENCE:7x\n")), qint64(0));
    }

    void entriesAreCounted() {
        // Counted are the indented a.ts, the EXT-X-MAP URI and b.ts after a lone CR. The header,
        // the duration tag and the blank line are not.
        QCOMPARE(
            countPlaylistEntries(u"#EXTM3U\r\n#EXTINF:2,\r\n a.ts \r\n\r\n#EXT-X-MAP:URI=\"i.mp4\"\rb.ts"),
            3);
        // A tag without a URI and a line of spaces are not entries.
        QCOMPARE(countPlaylistEntries(u"#EXTM3U\n#EXT-X-KEY:METHOD=NONE\n  \n"), 0);
        // One bare line without a header is an entry; empty text has none.
        QCOMPARE(countPlaylistEntries(u"x"), 1);
        QCOMPARE(countPlaylistEntries(u""), 0);
        // A duration line's title is no attribute list.
        QCOMPARE(countPlaylistEntries(u"#EXTINF:2,URI=\"x.ts\"\nx.ts\n"), 1);
    }

    void flatRewrite() {
        const QString text =
            QStringLiteral("#EXTM3U\r\n"
                           "#EXT-X-KEY:METHOD=AES-128,URI=\"keys/k1.key\",IV=0x1\r\n"
                           "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://"
                           "key-id\",KEYFORMAT=\"com.apple.streamingkeydelivery\"\r\n"
                           "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"812@0\"\r\n"
                           "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,URI=\"iframes.m3u8\"\r\n"
                           "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"data:text/plain;base64,AAAA\"\r\n"
                           "#EXT-X-MEDIA:TYPE=AUDIO,URI=\"audio.m3u8\"\r\n"
                           "\r\n"
                           "#EXTINF:2,\r\n"
                           "  seg0.m4s  \r\n"
                           "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"https://edge.example/part9.m4s\"\r\n"
                           "#EXTINF:2,\r\n"
                           "https://other.example/seg1.png");
        QStringList media;
        QStringList resources;
        // Each callback gets the absolute URL and returns the path that replaces it. Numbering by
        // list size records the order of calls.
        const QString out = rewriteFlat(
            text, kPlaylist,
            [&](const QString &url) {
                media.append(url);
                return QStringLiteral("/hls_media/m%1.ts").arg(media.size());
            },
            [&](const QString &url) {
                resources.append(url);
                return QStringLiteral("/hls_media/r%1").arg(resources.size());
            });
        QCOMPARE(out,
                 QStringLiteral("#EXTM3U\n"
                                "#EXT-X-KEY:METHOD=AES-128,URI=\"/hls_media/r1\",IV=0x1\n"
                                "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://key-id\",KEYFORMAT=\"com.apple."
                                "streamingkeydelivery\"\n"
                                "#EXT-X-MAP:URI=\"/hls_media/r2\",BYTERANGE=\"812@0\"\n"
                                "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,URI=\"https://cdn.example/live/chan/"
                                "iframes.m3u8\"\n"
                                "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"data:text/plain;base64,AAAA\"\n"
                                "#EXT-X-MEDIA:TYPE=AUDIO,URI=\"audio.m3u8\"\n"
                                "\n"
                                "#EXTINF:2,\n"
                                "/hls_media/m1.ts\n"
                                "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"/hls_media/r3\"\n"
                                "#EXTINF:2,\n"
                                "/hls_media/m2.ts"));
        // seg1.png also goes through the media callback: segment lines are replaced whatever their
        // extension.
        QCOMPARE(media,
                 (QStringList{"https://cdn.example/live/chan/seg0.m4s", "https://other.example/seg1.png"}));
        // Resources arrive in document order: key, init map, then the preload hint that follows
        // the first segment.
        QCOMPARE(resources,
                 (QStringList{"https://cdn.example/live/chan/keys/k1.key",
                              "https://cdn.example/live/chan/init.mp4", "https://edge.example/part9.m4s"}));
    }

    void urlResolution_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("reference");
        // The bases cover a query with a fragment, a host with no path, dot segments in the path
        // and a folder ending in a slash.
        const QStringList bases{"https://cdn.example/live/chan/index.m3u8?sig=abc#x", "http://127.0.0.1:8080",
                                "http://h.example/a/../b/index.m3u8", "http://h.example/dir/"};
        // The references cover escapes, dot segments, a bare query or fragment, scheme-relative
        // and absolute URLs, x:y.ts (a scheme under RFC 3986), a bad percent escape and a
        // non-ASCII name.
        const QStringList references{"seg.ts",
                                     "a/b/seg-1.ts?x=1&y=2",
                                     "seg.ts?u=http://x.example/y?z=:@",
                                     "seg%20a.ts",
                                     "seg a.ts",
                                     "../up.ts",
                                     "./here.ts",
                                     "a/./b.ts",
                                     "a/../b.ts",
                                     "a/..",
                                     "a/.",
                                     "a/..?q",
                                     "/abs.ts",
                                     "//other.example/x.ts",
                                     "https://o.example/a.ts",
                                     "?q=1",
                                     "#frag",
                                     "seg.ts#t",
                                     "x:y.ts",
                                     "seg%zz.ts",
                                     "caf\u00e9.ts",
                                     ".hidden.ts",
                                     "~user/seg(1)!*'$,;=+@.ts"};
        // Every base meets every reference: 4 × 23 = 92 rows.
        for (const QString &base : bases) {
            for (const QString &reference : references)
                QTest::newRow(qPrintable(base + QStringLiteral(" + ") + reference)) << base << reference;
        }
    }
    void urlResolution() {
        // The shortcut for plain names must agree with full RFC 3986 resolution.
        QFETCH(QString, base);
        QFETCH(QString, reference);
        const QUrl baseUrl(base);
        const QString resolved = UrlResolver(baseUrl).resolve(reference);
        // TolerantMode lets QUrl accept raw forms such as a space and encode them itself.
        const QUrl expected = baseUrl.resolved(QUrl(reference, QUrl::TolerantMode));
        QCOMPARE(QUrl(resolved), expected);
        // The string must also equal the fully encoded form, so the resolver must encode the same
        // way, writing seg a.ts as seg%20a.ts.
        QCOMPARE(resolved, expected.toString(QUrl::FullyEncoded));
    }

    void proxyPathExtensions_data() {
        QTest::addColumn<QString>("url");
        // As the row names give it, strip -1 means detect mode, 0 means no wrapper, and a positive
        // count means a cut wrapper.
        QTest::addColumn<qint64>("strip");
        QTest::addColumn<QString>("segment");
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("image");
        // The resource extension keeps the case as written, the segment extension is lower-cased,
        // and a query ending in .png changes neither.
        QTest::newRow("ts") << "https://a.example/s/SEG1.TS" << qint64(-1) << "ts"
                            << "TS"
                            << "img";
        QTest::newRow("fmp4") << "https://a.example/s/c.m4s?x=y.png" << qint64(-1) << "m4s"
                              << "m4s"
                              << "img";
        QTest::newRow("audio") << "https://a.example/s/c.aac" << qint64(0) << "aac"
                               << "aac"
                               << "img";
        // In detect mode a picture name is served as ts, while the image extension keeps png.
        QTest::newRow("picture in detect mode") << "https://a.example/s/f.png" << qint64(-1) << "ts"
                                                << "png"
                                                << "png";
        // A cut wrapper also makes the segment ts, whatever the name says.
        QTest::newRow("cut wrapper") << "https://a.example/s/f.mp4" << qint64(1000) << "ts"
                                     << "mp4"
                                     << "img";
        // No extension, a dot only in a folder, or an extension with other characters gives ts for
        // segments, nothing for resources and img for images.
        QTest::newRow("no extension") << "https://a.example/s/key" << qint64(0) << "ts"
                                      << ""
                                      << "img";
        QTest::newRow("dot in folder only") << "https://a.example/v1.2/seg" << qint64(-1) << "ts"
                                            << ""
                                            << "img";
        QTest::newRow("odd extension") << "https://a.example/k.bin-2" << qint64(0) << "ts"
                                       << ""
                                       << "img";
        // Image extensions are lower-cased, and JPEG stays jpeg, not jpg.
        QTest::newRow("jpeg") << "https://a.example/f.JPEG" << qint64(-1) << "ts"
                              << "JPEG"
                              << "jpeg";
    }
    void proxyPathExtensions() {
        QFETCH(QString, url);
        QFETCH(qint64, strip);
        QFETCH(QString, segment);
        QFETCH(QString, resource);
        QFETCH(QString, image);
        QCOMPARE(segmentExtension(url, strip), segment);
        QCOMPARE(resourceExtension(url), resource);
        QCOMPARE(imageExtension(url), image);
        // An empty extension adds no dot after the token.
        QCOMPARE(proxyPath(u"hls_media", QStringLiteral("tok"), QString()), QStringLiteral("/hls_media/tok"));
    }

    void classification_data() {
        const QByteArray png = fixture(QStringLiteral("frame.png"));
        const QByteArray jpeg = fixture(QStringLiteral("frame.jpg"));
        const QByteArray ts = fixture(QStringLiteral("clip.ts")).left(kProbeBytes);
        // Noise bytes run from 1 to 251 and are never zero; for example, i = 1 gives 138 % 251 + 1
        // = 139. The rows expect no signature in them, so those rows test the content type alone.
        QByteArray noise(600, Qt::Uninitialized);
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 131 + 7) % 251 + 1);
        noise[0] = char(0x01); // nothing recognisable

        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<SegmentKind>("kind");
        QTest::addColumn<qint64>("offset");
        // The picture's size is the offset. The TS right after it makes this wrapped video, and
        // the image type loses to the bytes.
        QTest::newRow("png + ts") << (png + ts).left(kProbeBytes) << "image/png"
                                  << SegmentKind::wrappedVideoHls << qint64(png.size());
        QTest::newRow("jpeg + ts") << (jpeg + ts).left(kProbeBytes) << "" << SegmentKind::wrappedVideoHls
                                   << qint64(jpeg.size());
        // A picture with nothing after it, or with text after it, is an image sequence with
        // nothing to strip.
        QTest::newRow("png alone") << png << "application/octet-stream" << SegmentKind::imageSequence
                                   << qint64(0);
        QTest::newRow("png + text") << png + QByteArray(400, 'a') << "" << SegmentKind::imageSequence
                                    << qint64(0);
        QTest::newRow("jpeg alone") << jpeg << "" << SegmentKind::imageSequence << qint64(0);
        QTest::newRow("gif") << QByteArray("GIF89a") + QByteArray(20, '\0') << ""
                             << SegmentKind::imageSequence << qint64(0);
        QTest::newRow("webp") << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) << "" << SegmentKind::imageSequence
                              << qint64(0);
        // Unrecognised bytes fall back to the content type, matched in any case.
        QTest::newRow("image type, noise")
            << noise << "IMAGE/JPEG" << SegmentKind::imageSequence << qint64(0);
        // Recognised TS bytes win over a text/html type.
        QTest::newRow("ts") << ts << "text/html" << SegmentKind::videoHls << qint64(0);
        QTest::newRow("fmp4 init") << fixture(QStringLiteral("init.mp4")) << "" << SegmentKind::videoHls
                                   << qint64(0);
        QTest::newRow("styp segment by type") << fixture(QStringLiteral("seg.m4s")).left(kProbeBytes)
                                              << "video/iso.segment" << SegmentKind::videoHls << qint64(0);
        // Fragments named by their bytes alone, whichever box comes first.
        const QByteArray fragment = fixture(QStringLiteral("seg.m4s")); // styp, sidx, moof, mdat
        // A fragment is recognised whether styp, sidx or emsg is the first box, with or without a
        // helpful type.
        QTest::newRow("styp first, plain bytes")
            << fragment.left(kProbeBytes) << "application/octet-stream" << SegmentKind::videoHls << qint64(0);
        QTest::newRow("sidx first") << withoutLeadingBoxes(fragment, {"styp"}).left(kProbeBytes) << ""
                                    << SegmentKind::videoHls << qint64(0);
        QTest::newRow("emsg first")
            << (emsgBox() + withoutLeadingBoxes(fragment, {"styp", "sidx"})).left(kProbeBytes)
            << "binary/octet-stream" << SegmentKind::videoHls << qint64(0);
        // A box size of 4 is below the 8-byte box header, so the styp name after it does not
        // count.
        QTest::newRow("box too small")
            << QByteArray("\0\0\0\x04stypmsdh", 12) + noise << "" << SegmentKind::unknown << qint64(0);
        const QByteArray adts = fixture(QStringLiteral("audio.aac"));
        // ID3 followed by ADTS is audio, and it is classed with video HLS.
        QTest::newRow("ID3 + ADTS") << (id3Timestamp(900000) + adts).left(kProbeBytes) << ""
                                    << SegmentKind::videoHls << qint64(0);
        QTest::newRow("ADTS") << adts.left(kProbeBytes) << "application/octet-stream" << SegmentKind::videoHls
                              << qint64(0);
        // One ADTS header followed by noise is not enough.
        QTest::newRow("ADTS sync, then noise")
            << adts.left(7) + noise << "" << SegmentKind::unknown << qint64(0);
        // For noise the type alone decides: audio/aac and video/MP2T (parameters and case ignored)
        // give video HLS, while audio/mpegurl and javascript give text.
        QTest::newRow("aac type, noise") << noise << "audio/aac" << SegmentKind::videoHls << qint64(0);
        QTest::newRow("playlist type is not audio")
            << QByteArray("#EXTM3U\n#EXTINF:2,\nx.aac\n") << "audio/mpegurl" << SegmentKind::dynamicText
            << qint64(0);
        QTest::newRow("mp2t type, noise")
            << noise << "video/MP2T; charset=x" << SegmentKind::videoHls << qint64(0);
        // An error page is text, not media.
        QTest::newRow("html page") << QByteArray("<!doctype html><html><body>Access denied</body></html>")
                                   << "text/html" << SegmentKind::dynamicText << qint64(0);
        // Text bytes are recognised without any type.
        QTest::newRow("text without type")
            << QByteArray("#EXTM3U\n#EXTINF:2,\nx.ts\n") << "" << SegmentKind::dynamicText << qint64(0);
        QTest::newRow("javascript type, noise")
            << noise << "application/javascript" << SegmentKind::dynamicText << qint64(0);
        QTest::newRow("noise") << noise << "application/octet-stream" << SegmentKind::unknown << qint64(0);
        // Empty bytes give unknown and offset 0.
        QTest::newRow("empty") << QByteArray() << "" << SegmentKind::unknown << qint64(0);
    }
    void classification() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, contentType);
        QFETCH(SegmentKind, kind);
        QFETCH(qint64, offset);
        // Both kind and offset are checked on every row; only the wrapped-video rows expect a
        // non-zero offset.
        QCOMPARE(classifySegmentBytes(bytes, contentType), kind);
        QCOMPARE(qint64(wrappedVideoOffset(bytes)), offset);
    }

    void byteTests() {
        const QByteArray png = fixture(QStringLiteral("frame.png"));
        const QByteArray jpeg = fixture(QStringLiteral("frame.jpg"));
        // The samples end where the walks say.
        QCOMPARE(pngEndOffset(png), png.size());
        // Each walk returns the offset just past the end marker, here the whole sample.
        QCOMPARE(jpegEndOffset(jpeg), jpeg.size());
        QCOMPARE(pngEndOffset(png.left(png.size() - 1)), 0); // IEND's CRC cut off
        // Cross-checks: each walk returns 0 on the other format.
        QCOMPARE(pngEndOffset(jpeg), 0);
        QCOMPARE(jpegEndOffset(png), 0);
        // SOI followed by a lone marker byte has no end marker, so the result is 0.
        QCOMPARE(jpegEndOffset(QByteArray("\xff\xd8\xff", 3)), 0);
        QCOMPARE(jpegEndOffset(QByteArray("\xff\xd8\xff\xd9", 4)), 4); // the pair may overlap the start
        // A chunk claiming 4 GB ends the walk instead of overflowing it.
        QByteArray huge = png.left(8) + QByteArray("\xff\xff\xff\xffIDAT", 8) + QByteArray(64, '\0');
        // The signature, then IDAT claiming 0xffffffff bytes with only 64 present: the result is
        // 0, not an offset past the data.
        QCOMPARE(pngEndOffset(huge), 0);

        // A wrapper that ends by byte 3719 is found in a 4096-byte probe, one that ends later not.
        const QByteArray early = pngOfSize(3719) + tsPackets(4);
        const QByteArray late = pngOfSize(3720) + tsPackets(4);
        // 3719 is the last start whose third TS sync byte, at 3719 + 376 = 4095, is still inside a
        // 4096-byte probe. With 3720 it would sit at 4096, one past the end.
        QCOMPARE(pngEndOffset(early), 3719);
        QCOMPARE(wrappedVideoOffset(early.left(kProbeBytes)), 3719);
        QCOMPARE(wrappedVideoOffset(late.left(kProbeBytes)), 0);
        // With the TS out of reach, the probe holds only a picture and is classed as an image
        // sequence.
        QCOMPARE(classifySegmentBytes(late.left(kProbeBytes), QString()), SegmentKind::imageSequence);

        // Sync bytes at s, s + 188 and s + 376 for s up to 4, with s + 376 inside the bytes.
        const QByteArray packets = tsPackets(3);
        // 377 bytes hold syncs at 0, 188 and 376; 376 bytes miss the third.
        QVERIFY(looksLikeMpegTs(packets.left(377)));
        QVERIFY(!looksLikeMpegTs(packets.left(376)));
        // Four junk bytes put the first sync at s = 4, still accepted; five put it at 5, which is
        // rejected.
        QVERIFY(looksLikeMpegTs(QByteArray(4, 'x') + packets));
        QVERIFY(!looksLikeMpegTs(QByteArray(5, 'x') + packets));
        // 187 sync-valued bytes are too few for s + 188 to exist.
        QVERIFY(!looksLikeMpegTs(QByteArray(187, 0x47)));

        // Text needs more than 92 % printable bytes among the first 256.
        QVERIFY(!looksLikeText(QByteArray(23, 'a') + QByteArray(2, '\0'))); // exactly 0.92
        // 23 of 25 printable is exactly 0.92 and fails; 24 of 26 is about 0.923 and passes.
        QVERIFY(looksLikeText(QByteArray(24, 'a') + QByteArray(2, '\0')));
        // Tabs count as printable, and only the first 256 bytes are weighed, so the 1000 zeros
        // after them do not matter.
        QVERIFY(looksLikeText(QByteArray(256, '\t') + QByteArray(1000, '\0')));
        QVERIFY(!looksLikeText(QByteArray()));

        // The whole tag must fit at the offset, and a negative offset never matches.
        QVERIFY(asciiAt("xxftyp", 2, "ftyp"));
        QVERIFY(!asciiAt("xxfty", 2, "ftyp"));
        QVERIFY(!asciiAt("ftyp", -1, "ftyp"));

        // At most the first 12 bytes, as lower-case hex separated by spaces: the 8-byte PNG
        // signature and the IHDR length. Shorter input gives fewer bytes, and empty input gives an
        // empty string.
        QCOMPARE(byteSignature(png), QStringLiteral("89 50 4e 47 0d 0a 1a 0a 00 00 00 0d"));
        QCOMPARE(byteSignature("GIF"), QStringLiteral("47 49 46"));
        QCOMPARE(byteSignature(QByteArray()), QString());
    }

    void unwrappingStream_data() {
        const QByteArray png = fixture(QStringLiteral("frame.png"));
        const QByteArray jpeg = fixture(QStringLiteral("frame.jpg"));
        const QByteArray ts = tsPackets(40);
        const QByteArray shortTs = tsPackets(15); // picture + packets stay under 4096 bytes

        // A positive setting strips that many leading bytes, 0 strips none, and -1 detects a
        // picture wrapper.
        QTest::addColumn<qint64>("setting");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QList<qsizetype>>("chunks");
        QTest::addColumn<QByteArray>("expected");
        // The 500 x bytes end inside the second chunk, so the strip spans a chunk edge and only
        // the 200 y bytes come out.
        QTest::newRow("fixed 500 over 300 + 400")
            << qint64(500) << QByteArray(500, 'x') + QByteArray(200, 'y') << QList<qsizetype>{300, 400}
            << QByteArray(200, 'y');
        // The strip ends exactly on the first chunk edge, so all 400 bytes of the second chunk
        // pass.
        QTest::newRow("fixed, boundary on a chunk edge")
            << qint64(300) << QByteArray(700, 'y') << QList<qsizetype>{300, 400} << QByteArray(400, 'y');
        // A strip longer than the body leaves nothing.
        QTest::newRow("fixed longer than the body")
            << qint64(5000) << ts.left(900) << QList<qsizetype>{64} << QByteArray();
        QTest::newRow("zero passes all") << qint64(0) << png + ts << QList<qsizetype>{1000} << png + ts;
        // One-byte chunks reach the decision only after many feeds, yet the picture is still cut
        // whole.
        QTest::newRow("detect png, byte by byte") << qint64(-1) << png + ts << QList<qsizetype>{1} << ts;
        QTest::newRow("detect jpeg, odd chunks")
            << qint64(-1) << jpeg + ts << QList<qsizetype>{7, 1500, 3} << ts;
        // A single chunk larger than the body: mid returns just the body.
        QTest::newRow("detect in one big chunk") << qint64(-1) << png + ts << QList<qsizetype>{1 << 20} << ts;
        // 15 packets are 15 × 188 = 2820 bytes, so the unwrapper never holds 4096 bytes and only
        // finish() can decide.
        QTest::newRow("detect, body under 4096 bytes")
            << qint64(-1) << png + shortTs << QList<qsizetype>{100} << shortTs;
        QTest::newRow("detect, plain ts") << qint64(-1) << ts << QList<qsizetype>{500} << ts;
        // The bytes after the picture are not TS, so nothing is stripped.
        QTest::newRow("detect, picture without ts") << qint64(-1) << png + QByteArray(5000, 'z')
                                                    << QList<qsizetype>{512} << png + QByteArray(5000, 'z');
        const QByteArray late = pngOfSize(3800) + ts;
        // The TS begins at 3800, so its third sync at 4176 lies past the first 4096 bytes and the
        // body passes whole.
        QTest::newRow("detect, wrapper ends too late") << qint64(-1) << late << QList<qsizetype>{512} << late;
        QTest::newRow("detect, empty body")
            << qint64(-1) << QByteArray() << QList<qsizetype>{1} << QByteArray();
    }
    void unwrappingStream() {
        QFETCH(qint64, setting);
        QFETCH(QByteArray, input);
        QFETCH(QList<qsizetype>, chunks);
        QFETCH(QByteArray, expected);
        QCOMPARE(unwrapInChunks(setting, input, chunks), expected);
    }

    void unwrappingHoldsOnlyTheFirstChunks() {
        // Detection holds whole chunks until 4096 bytes are there; then everything passes.
        HlsUnwrapper unwrapper(-1);
        const QByteArray png = fixture(QStringLiteral("frame.png"));
        const QByteArray ts = tsPackets(100);
        // 4000 bytes are below the 4096 threshold, so the first feed returns nothing and the
        // unwrapper keeps them.
        QVERIFY(unwrapper.feed((png + ts).left(4000)).isEmpty());
        const QByteArray first = unwrapper.feed((png + ts).mid(4000, 1000));
        // At 5000 bytes it decides and releases the whole second chunk, not one cut at 4096:
        // everything after the picture, which is 5000 - png.size() bytes of TS.
        QCOMPARE(first, ts.left(5000 - png.size()));
        QCOMPARE(unwrapper.strippedBytes(), png.size());
        QVERIFY(unwrapper.isPassingThrough());
        // Once passing through, each feed comes back at once.
        QCOMPARE(unwrapper.feed("more"), QByteArray("more"));
        // Nothing is held after passing through, so finish() adds no bytes.
        QVERIFY(unwrapper.finish().isEmpty());
    }

    void unwrappingIsIndependentOfChunking() {
        // Random chunkings of segments whose wrapper is found within the first chunks that
        // reach 4096 bytes give the same output as one whole read.
        const QByteArray png = fixture(QStringLiteral("frame.png"));
        const QByteArray jpeg = fixture(QStringLiteral("frame.jpg"));
        // A fixed seed gives the same chunkings on every run.
        QRandomGenerator random(4242);
        for (const QByteArray &picture : {png, jpeg}) {
            const QByteArray segment = picture + tsPackets(200, 3);
            for (int round = 0; round < 50; ++round) {
                QList<qsizetype> sizes;
                for (int i = 0; i < 64; ++i)
                    sizes.append(random.bounded(1, 3000));
                QCOMPARE(unwrapInChunks(-1, segment, sizes), tsPackets(200, 3));
                const qint64 fixed = random.bounded(0, 6000);
                // The expectation is simply the bytes from the fixed offset on, so 0 yields the
                // whole segment, as in the zero row.
                QCOMPARE(unwrapInChunks(fixed, segment, sizes), segment.mid(fixed));
            }
        }
    }
};

// The QtTest main without a GUI application. The .moc include after it supplies the meta-object
// code for the Q_OBJECT class declared in this .cpp.
QTEST_GUILESS_MAIN(HlsFunctionsTest)
#include "test_hls_functions.moc"
