// The text forms of segment kinds, stream check kinds and link types, both ways: every value
// has one text and reads back from it; any other text reads as the catch-all value.
#include "kind_printing.h"

#include "shared/models/link_model.h"

#include <QtTest>

using namespace tarvo;

// Each private slot is one test case; a slot ending in _data fills a table, and the slot of the
// same name then runs once per row, reading the row's columns through QFETCH and QTEST.
class StreamKindsTest : public QObject {
    Q_OBJECT

private slots:
    // The texts the probe answer, the log and the backend use.
    void textsOfEveryValue() {
        // Six segment kinds, each with its lower-case hyphenated text; the loop below checks both
        // directions, so a renamed text breaks the round trip at once.
        const QList<std::pair<SegmentKind, QString>> segments{
            {SegmentKind::wrappedVideoHls, "wrapped-video-hls"},
            {SegmentKind::imageSequence, "image-sequence"},
            {SegmentKind::videoHls, "video-hls"},
            {SegmentKind::dynamicText, "dynamic-text"},
            {SegmentKind::unknown, "unknown"},
            {SegmentKind::blocked, "blocked"},
        };
        for (const auto &[kind, text] : segments) {
            QCOMPARE(segmentKindText(kind), text);
            // Reading the text back catches two values that share one text. For "unknown" it
            // cannot tell an exact match from the catch-all, since both give SegmentKind::unknown.
            QCOMPARE(segmentKindFromText(text), kind);
        }
        // The check kinds have their own vocabulary: "hls" is a check text here, but the link type
        // rows read it as the catch-all.
        const QList<std::pair<StreamCheckKind, QString>> checks{
            {StreamCheckKind::unknown, "unknown"}, {StreamCheckKind::hls, "hls"},
            {StreamCheckKind::direct, "direct"},   {StreamCheckKind::notAStream, "not-a-stream"},
            {StreamCheckKind::dash, "dash"},
        };
        for (const auto &[kind, text] : checks) {
            QCOMPARE(streamCheckKindText(kind), text);
            QCOMPARE(streamCheckKindFromText(text), kind);
        }
        // "dash" is a text of both LinkType and StreamCheckKind; each enum reads it as its own
        // value.
        const QList<std::pair<LinkType, QString>> links{
            {LinkType::normal, "normal"}, {LinkType::youtube, "youtube"}, {LinkType::embed, "embed"},
            {LinkType::daddy, "daddy"},   {LinkType::mpd, "mpd"},         {LinkType::dash, "dash"},
            {LinkType::other, "other"},
        };
        for (const auto &[type, text] : links) {
            QCOMPARE(linkTypeText(type), text);
            QCOMPARE(linkTypeFromText(text), type);
        }
    }

    // Segment and check kinds come from this program itself: only the exact text counts.
    void kindsFromText_data() {
        // One text feeds both parsers, so each row states what each enum makes of it.
        QTest::addColumn<QString>("text");
        QTest::addColumn<SegmentKind>("segment");
        QTest::addColumn<StreamCheckKind>("check");
        // "image-sequence" is a segment text only, so the check parser gives its catch-all; the
        // next row is the reverse case.
        QTest::newRow("segment kind")
            << "image-sequence" << SegmentKind::imageSequence << StreamCheckKind::unknown;
        QTest::newRow("check kind") << "not-a-stream" << SegmentKind::unknown << StreamCheckKind::notAStream;
        QTest::newRow("empty") << "" << SegmentKind::unknown << StreamCheckKind::unknown;
        // A null QString and the empty string in the row above must both read as the catch-all.
        QTest::newRow("null") << QString() << SegmentKind::unknown << StreamCheckKind::unknown;
        // Unlike link types, these texts are neither lower-cased nor trimmed: capitals and
        // surrounding blanks give the catch-all.
        QTest::newRow("capitals") << "Video-HLS" << SegmentKind::unknown << StreamCheckKind::unknown;
        QTest::newRow("blanks around") << " blocked " << SegmentKind::unknown << StreamCheckKind::unknown;
        QTest::newRow("spaced words") << "not a stream" << SegmentKind::unknown << StreamCheckKind::unknown;
        QTest::newRow("prefix") << "video" << SegmentKind::unknown << StreamCheckKind::unknown;
        QTest::newRow("longer") << "hls2" << SegmentKind::unknown << StreamCheckKind::unknown;
        // The string looks like "video-hls", so it reads as the catch-all only if no letter is
        // folded to ASCII before the match.
        QTest::newRow("outside ASCII") << QString::fromUtf8("vіdeo-hls") // Cyrillic i
                                       << SegmentKind::unknown << StreamCheckKind::unknown;
        // The length of 4 keeps the trailing NUL as a fourth character, so a match that stopped at
        // the NUL would wrongly read "hls".
        QTest::newRow("NUL inside") << QString::fromUtf16(u"hls\0", 4) << SegmentKind::unknown
                                    << StreamCheckKind::unknown;
        QTest::newRow("very long") << QString(100000, u'x') << SegmentKind::unknown
                                   << StreamCheckKind::unknown;
    }
    void kindsFromText() {
        QFETCH(QString, text);
        // QTEST compares the result with the named column of the current row.
        QTEST(segmentKindFromText(text), "segment");
        QTEST(streamCheckKindFromText(text), "check");
    }

    // Link types come from the backend: trimmed and lower-cased before they are matched.
    void linkTypes_data() {
        // An optional column, so a missing type stays distinct from an empty text.
        QTest::addColumn<std::optional<QString>>("type");
        QTest::addColumn<LinkType>("expected");
        QTest::newRow("youtube in capitals with blanks")
            << std::optional<QString>(" YouTube ") << LinkType::youtube;
        QTest::newRow("embed with a line break") << std::optional<QString>("Embed\n") << LinkType::embed;
        QTest::newRow("daddy") << std::optional<QString>("\tDADDY") << LinkType::daddy;
        QTest::newRow("mpd") << std::optional<QString>("MPD") << LinkType::mpd;
        QTest::newRow("dash") << std::optional<QString>("dash") << LinkType::dash;
        QTest::newRow("normal") << std::optional<QString>("Normal") << LinkType::normal;
        // With no type at all, linkTypeOf gives the catch-all; the check at the end of linkTypes
        // skips the text parser for this row.
        QTest::newRow("missing") << std::optional<QString>() << LinkType::other;
        QTest::newRow("empty") << std::optional<QString>("") << LinkType::other;
        QTest::newRow("blank") << std::optional<QString>("   ") << LinkType::other;
        QTest::newRow("unknown type") << std::optional<QString>("vimeo") << LinkType::other;
        QTest::newRow("blank inside") << std::optional<QString>("you tube") << LinkType::other;
        QTest::newRow("near miss") << std::optional<QString>("youtube2") << LinkType::other;
        QTest::newRow("outside ASCII") << std::optional<QString>(QString::fromUtf8("еmbed")) // Cyrillic e
                                       << LinkType::other;
        // "hls" is a stream check text, not a link type.
        QTest::newRow("probe kind") << std::optional<QString>("hls") << LinkType::other;
        QTest::newRow("very long") << std::optional<QString>(QString(100000, u'Y')) << LinkType::other;
    }
    void linkTypes() {
        QFETCH(std::optional<QString>, type);
        QFETCH(LinkType, expected);
        LinkModel link;
        // Every row uses the same .m3u8 address, and the expected values follow from the type
        // field alone, so the address never changes the result.
        link.url = QStringLiteral("https://a.example/x.m3u8");
        link.type = type;
        QCOMPARE(linkTypeOf(link), expected);
        // When a text exists, the plain parser must agree with linkTypeOf, trimming and
        // lower-casing the same way.
        if (type) {
            QCOMPARE(linkTypeFromText(*type), expected);
        }
    }

    // A number that is no value of the enum (a damaged cast) still has a text: the catch-all's.
    void outOfRangeValues() {
        // 99, -1 and 42 are no enumerator; each text function must still return its catch-all's
        // text rather than an empty string.
        QCOMPARE(segmentKindText(static_cast<SegmentKind>(99)), QStringLiteral("unknown"));
        QCOMPARE(streamCheckKindText(static_cast<StreamCheckKind>(-1)), QStringLiteral("unknown"));
        QCOMPARE(linkTypeText(static_cast<LinkType>(42)), QStringLiteral("other"));
    }
};

// Runs under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(StreamKindsTest)
#include "test_stream_kinds.moc"
