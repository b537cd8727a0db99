/*
 * Turns a sequence of recorded media segments into one MP4 or Matroska file through libavformat,
 * without re-encoding. open() creates the file exclusively. Each append() reads one segment
 * through SegmentSource and picks its first video and first audio stream. The first usable segment
 * creates the output and writes its header, and writeSegment then maps every stream onto one
 * continuous microsecond timeline and flushes the segment to disk. finish() writes the trailer, or
 * deletes the file when no header was ever written. Errors land in stats().lastError; an I/O
 * failure sets failed, after which every append is skipped.
 */
#include "recording/remux_engine.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace tarvo::recording {

// The remuxer over FFmpeg's libraries (SegmentRemuxer describes what it does).
class LibavRemuxer final : public RemuxEngine {
public:
    explicit LibavRemuxer(RemuxPolicy policy);
    ~LibavRemuxer() override; // finishes the file if it is still open
    LibavRemuxer(const LibavRemuxer &) = delete;
    LibavRemuxer &operator=(const LibavRemuxer &) = delete;

    bool open(const QString &filePath) override;
    bool append(const RecordedSegment &segment) override;
    bool finish() override;
    bool isOpen() const override;
    const RemuxStats &stats() const override;

private:
    struct State;
    std::unique_ptr<State> d;
};

namespace {

// The buffer size for both the segment reader's and the file writer's AVIOContext.
constexpr int kIoBufferSize = 64 * 1024;
// The time base writeSegment does its arithmetic in: every stream's timestamps are rescaled to
// microseconds, and back to the output stream's base when written.
constexpr AVRational kMicroseconds{1, 1000000};
// Segments come from a remote server: only the containers HLS carries are read, and no
// demuxer may open anything beyond the bytes given (a playlist or concat script posing as a
// segment would otherwise make libavformat open URLs or local files).
constexpr const char *kAllowedInputFormats = "mpegts,mov,aac,mp3";

// Each segment contributes at most one video and one audio stream, each tied to a fixed slot and
// to that slot's output track.
enum Slot { VideoSlot = 0, AudioSlot = 1, SlotCount = 2 };

QString avError(int code) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(code, text.data(), text.size());
    return QString::fromUtf8(text.data());
}

struct FormatInputDeleter {
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct FormatOutputDeleter {
    void operator()(AVFormatContext *context) const { avformat_free_context(context); }
};
struct IoDeleter {
    void operator()(AVIOContext *io) const {
        // avio_context_free leaves the buffer alone, so the buffer is freed first, through the
        // context's own pointer.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct PacketDeleter {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using InputPtr = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using OutputPtr = std::unique_ptr<AVFormatContext, FormatOutputDeleter>;
using IoPtr = std::unique_ptr<AVIOContext, IoDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// Where a libavformat seek lands, from the current position and the total size; -1 for a
// way of seeking it does not know.
qint64 seekTarget(int64_t offset, int whence, qint64 current, qint64 total) {
    // AVSEEK_FORCE is masked off because it does not change the target. For example, SEEK_CUR with
    // offset -10 at position 100 gives 90, and SEEK_END with offset 0 and total 5000 gives 5000.
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        return offset;
    case SEEK_CUR:
        return current + offset;
    case SEEK_END:
        return total + offset;
    default:
        return -1;
    }
}

// The bytes of one segment as one random-access stream: the init section (fMP4), then the
// segment's own bytes from memory or from its file.
class SegmentSource {
public:
    bool open(const RecordedSegment &segment, qint64 maxBytes, QString *error) {
        // A segment's file is read only when it has no bytes in memory. maxBytes caps the init
        // section and the body together.
        init_ = segment.initSection;
        if (segment.bytes.isEmpty() && !segment.filePath.isEmpty()) {
            file_.setFileName(segment.filePath);
            if (!file_.open(QIODevice::ReadOnly)) {
                *error = QStringLiteral("cannot read segment file: ") + file_.errorString();
                return false;
            }
            bodySize_ = file_.size();
        } else {
            bytes_ = segment.bytes;
            bodySize_ = bytes_.size();
        }
        if (bodySize_ == 0) {
            *error = QStringLiteral("empty segment");
            return false;
        }
        if (bodySize_ + init_.size() > maxBytes) {
            *error = QStringLiteral("segment too large");
            return false;
        }
        return true;
    }

    // A read never spans both parts. With a 1000-byte init section at position 900, a read of 4096
    // returns only the 100 remaining init bytes, and the next read starts the body at offset 0.
    static int read(void *opaque, uint8_t *buffer, int size) {
        auto *self = static_cast<SegmentSource *>(opaque);
        const qint64 total = self->init_.size() + self->bodySize_;
        if (self->position_ >= total) {
            return AVERROR_EOF;
        }
        qint64 done = 0;
        if (self->position_ < self->init_.size()) {
            done = std::min<qint64>(size, self->init_.size() - self->position_);
            std::copy_n(self->init_.constData() + self->position_, done, buffer);
        } else {
            const qint64 at = self->position_ - self->init_.size();
            const qint64 wanted = std::min<qint64>(size, self->bodySize_ - at);
            if (self->file_.isOpen()) {
                // The file is repositioned on every read because seek() only moves position_.
                if (!self->file_.seek(at)) {
                    return AVERROR(EIO);
                }
                done = self->file_.read(reinterpret_cast<char *>(buffer), wanted);
                if (done < 0) {
                    return AVERROR(EIO);
                }
            } else {
                std::copy_n(self->bytes_.constData() + at, wanted, buffer);
                done = wanted;
            }
        }
        // A file shorter than the size taken at open yields zero bytes here, which is reported as
        // end of file.
        if (done == 0) {
            return AVERROR_EOF;
        }
        self->position_ += done;
        return static_cast<int>(done);
    }

    static int64_t seek(void *opaque, int64_t offset, int whence) {
        auto *self = static_cast<SegmentSource *>(opaque);
        const qint64 total = self->init_.size() + self->bodySize_;
        // The size query is answered with the init section plus the body.
        if (whence & AVSEEK_SIZE) {
            return total;
        }
        const qint64 target = seekTarget(offset, whence, self->position_, total);
        // Seeking to exactly the end is allowed; a target past it, or before 0, is refused.
        if (target < 0 || target > total) {
            return AVERROR(EINVAL);
        }
        self->position_ = target;
        return target;
    }

private:
    QByteArray init_;
    QByteArray bytes_;
    QFile file_;
    qint64 bodySize_ = 0;
    qint64 position_ = 0;
};

// Installed as io_open, so a demuxer that tries to open any further resource gets EPERM.
int refuseNestedOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) {
    return AVERROR(EPERM);
}

// The recording file, written through libavformat's seekable custom I/O so the file is
// created here (exclusively) and its size is known without asking the file system.
struct OutputSink {
    QFile file;
    qint64 size = 0;

    static int write(void *opaque, uint8_t *buffer, int size) {
        auto *self = static_cast<OutputSink *>(opaque);
        const qint64 written = self->file.write(reinterpret_cast<const char *>(buffer), size);
        // A short write is reported as an I/O error, which libavformat records in pb->error.
        if (written != size) {
            return AVERROR(EIO);
        }
        // The muxer seeks back to rewrite earlier bytes, so size is the furthest position ever
        // written rather than the current one; rewriting the start never shrinks it.
        self->size = std::max(self->size, self->file.pos());
        return size;
    }

    static int64_t seek(void *opaque, int64_t offset, int whence) {
        auto *self = static_cast<OutputSink *>(opaque);
        if (whence & AVSEEK_SIZE) {
            return self->size;
        }
        const qint64 target = seekTarget(offset, whence, self->file.pos(), self->size);
        // Unlike the input side, a target past size is handed on to QFile.
        if (target < 0 || !self->file.seek(target)) {
            return AVERROR(EINVAL);
        }
        return target;
    }
};

// Where one output stream stands on the output timeline (microseconds).
struct Track {
    // This stays -1 until createOutput gives the slot an output stream. A slot without one is left
    // out of every later segment.
    int outputIndex = -1;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int64_t offset = 0;      // added to a packet's own timestamps
    bool hasEnd = false;     // a packet has been written
    int64_t lastDts = 0;     // of the last packet written
    int64_t end = 0;         // its dts plus its duration: where the next packet belongs
    bool hasLastRaw = false; // within the current segment
    int64_t lastRaw = 0;
};

struct BufferedPacket {
    PacketPtr packet;
    int slot = VideoSlot;
    // The input stream's time base, kept because the packet's timestamps and duration are read
    // after the input is gone.
    AVRational timeBase{1, 1};
};

} // namespace

struct LibavRemuxer::State {
    RemuxPolicy policy;
    RemuxStats stats;
    QString filePath;
    bool open = false;
    bool failed = false; // the file cannot be written any more
    std::unique_ptr<OutputSink> sink;
    IoPtr outputIo;
    OutputPtr output;
    // Set once the first usable segment has created the output; until then finish() has nothing to
    // complete.
    bool headerWritten = false;
    std::array<Track, SlotCount> tracks;

    // Only records the message. Stopping the recording is what `failed` is for.
    void fail(const QString &error) { stats.lastError = error; }

    bool createOutput(AVFormatContext *input, const std::array<int, SlotCount> &inputStreams);
    bool writeSegment(std::vector<BufferedPacket> &packets, const RecordedSegment &segment);
    void writePacket(BufferedPacket &buffered, int64_t dts, int64_t pts);
    void closeOutput();
};

LibavRemuxer::LibavRemuxer(RemuxPolicy policy)
    : d(std::make_unique<State>()) {
    d->policy = policy;
    // Damaged segments are expected and reported through stats(); libav's own complaints
    // about them would only flood the app's standard error.
    static std::once_flag quiet;
    // The log level is global to the process, so it is set once for all remuxers.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
}

LibavRemuxer::~LibavRemuxer() {
    if (d->open) {
        finish();
    }
}

bool LibavRemuxer::isOpen() const {
    return d->open;
}

const RemuxStats &LibavRemuxer::stats() const {
    return d->stats;
}

// Refused while a file is open. Otherwise the statistics, tracks and flags of a previous recording
// are all cleared.
bool LibavRemuxer::open(const QString &filePath) {
    if (d->open) {
        d->fail(QStringLiteral("already recording"));
        return false;
    }
    d->stats = {};
    d->tracks = {};
    d->failed = false;
    d->headerWritten = false;
    d->filePath = filePath;
    d->sink = std::make_unique<OutputSink>();
    d->sink->file.setFileName(filePath);
    // Never replace a file: the name was chosen free, so an existing one is someone else's.
    if (!d->sink->file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        d->fail(QStringLiteral("cannot create the recording file: ") + d->sink->file.errorString());
        d->sink.reset();
        return false;
    }
    d->open = true;
    return true;
}

bool LibavRemuxer::State::createOutput(AVFormatContext *input,
                                       const std::array<int, SlotCount> &inputStreams) {
    // The container follows the file name: a name ending in .mp4 (any case) gives MP4, and any
    // other name gives Matroska.
    const bool mp4 = filePath.endsWith(QStringLiteral(".mp4"), Qt::CaseInsensitive);
    AVFormatContext *context = nullptr;
    int result = avformat_alloc_output_context2(&context, nullptr, mp4 ? "mp4" : "matroska", nullptr);
    if (result < 0 || context == nullptr) {
        fail(QStringLiteral("cannot set up the output: ") + avError(result));
        return false;
    }
    output.reset(context);
    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) {
        fail(QStringLiteral("out of memory"));
        return false;
    }
    // The context only writes (write flag 1, no read callback); the seek callback lets the muxer
    // go back and complete headers.
    AVIOContext *io = avio_alloc_context(buffer, kIoBufferSize, 1, sink.get(), nullptr, &OutputSink::write,
                                         &OutputSink::seek);
    if (io == nullptr) {
        av_free(buffer);
        fail(QStringLiteral("out of memory"));
        return false;
    }
    outputIo.reset(io);
    output->pb = io;
    output->flags |= AVFMT_FLAG_CUSTOM_IO;

    for (int slot = 0; slot < SlotCount; ++slot) {
        if (inputStreams[slot] < 0) {
            continue;
        }
        const AVStream *in = input->streams[inputStreams[slot]];
        AVStream *out = avformat_new_stream(output.get(), nullptr);
        if (out == nullptr || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0) {
            fail(QStringLiteral("cannot add an output stream"));
            return false;
        }
        // A codec tag from the input container may not fit the output one, and zero lets the muxer
        // choose.
        out->codecpar->codec_tag = 0;
        // This is only a suggestion: avformat_write_header may replace it, which is why
        // writePacket reads the time base back from the output stream.
        out->time_base = in->time_base;
        tracks[slot].outputIndex = out->index;
        tracks[slot].codec = in->codecpar->codec_id;
    }
    result = avformat_write_header(output.get(), nullptr);
    if (result < 0) {
        fail(QStringLiteral("cannot write the file header: ") + avError(result));
        return false;
    }
    headerWritten = true;
    return true;
}

void LibavRemuxer::State::writePacket(BufferedPacket &buffered, int64_t dts, int64_t pts) {
    AVPacket *packet = buffered.packet.get();
    const Track &track = tracks[buffered.slot];
    const AVRational outBase = output->streams[track.outputIndex]->time_base;
    packet->stream_index = track.outputIndex;
    // dts and pts arrive in microseconds on the output timeline. The duration is rescaled directly
    // from the input time base.
    packet->dts = av_rescale_q(dts, kMicroseconds, outBase);
    packet->pts = av_rescale_q(pts, kMicroseconds, outBase);
    packet->duration = packet->duration > 0 ? av_rescale_q(packet->duration, buffered.timeBase, outBase) : 0;
    packet->pos = -1;
    const int result = av_interleaved_write_frame(output.get(), packet);
    if (result < 0) {
        fail(QStringLiteral("cannot write a packet: ") + avError(result));
        // A rejected packet on its own only records the error; an I/O error on the file stops the
        // recording.
        if (output->pb->error < 0) {
            failed = true;
        }
    }
}

bool LibavRemuxer::State::writeSegment(std::vector<BufferedPacket> &packets, const RecordedSegment &segment) {
    const auto toMicro = [](int64_t value, AVRational base) {
        return av_rescale_q(value, base, kMicroseconds);
    };
    const auto rawDts = [&](const BufferedPacket &b) {
        const AVPacket *p = b.packet.get();
        return toMicro(p->dts != AV_NOPTS_VALUE ? p->dts : p->pts, b.timeBase);
    };
    // For example, jumpToleranceSeconds 0.5 gives 500000 µs.
    const int64_t tolerance = static_cast<int64_t>(policy.jumpToleranceSeconds * 1e6);
    // The duration comes from the playlist: anything odd counts as unknown.
    const double duration = std::isfinite(segment.duration) ? std::clamp(segment.duration, 0.0, 3600.0) : 0.0;
    // With a 6-second segment and 0.5 s tolerance, a stream may resume up to 6.5 s past where it
    // ended before this counts as a leap.
    const int64_t forwardLimit = static_cast<int64_t>(duration * 1e6) + tolerance;

    // Where each stream's packets start in this segment.
    std::array<bool, SlotCount> present{};
    std::array<int64_t, SlotCount> first{};
    // first holds each stream's first timestamped packet in read order, taken as dts or else pts,
    // in microseconds.
    for (const BufferedPacket &b : packets) {
        const AVPacket *p = b.packet.get();
        if (!present[b.slot] && (p->dts != AV_NOPTS_VALUE || p->pts != AV_NOPTS_VALUE)) {
            present[b.slot] = true;
            first[b.slot] = rawDts(b);
        }
    }

    // A new timeline (tagged, or a step back, or a leap beyond this segment's length) starts
    // where the streams ended; one offset for all streams keeps them in sync, and the largest
    // needed keeps every stream from stepping back.
    bool restart = segment.discontinuity;
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (present[slot] && tracks[slot].hasEnd) {
            // This is where the segment's first packet would land with the stream's current
            // offset, measured from where the stream ended.
            const int64_t step = tracks[slot].offset + first[slot] - tracks[slot].end;
            if (step < 0 || step > forwardLimit) {
                restart = true;
            }
        } else if (present[slot]) {
            restart = true; // a stream's first packets: place them on the timeline
        }
    }
    if (restart) {
        bool anchored = false;
        int64_t offset = 0;
        for (int slot = 0; slot < SlotCount; ++slot) {
            if (present[slot] && tracks[slot].hasEnd) {
                // Worked example: video ended at 10.00 s and audio at 10.02 s, and both start this
                // segment at raw 50.00 s. The candidates are -40.00 s and -39.98 s, and the larger
                // wins, so both resume at 10.02 s; video gets a 20 ms gap rather than audio
                // stepping back.
                const int64_t candidate = tracks[slot].end - first[slot];
                offset = anchored ? std::max(offset, candidate) : candidate;
                anchored = true;
            }
        }
        // No stream present here was written before, so the segment's earliest packet goes to the
        // furthest end of any stream. For a first segment starting at raw 1.4 s, end is 0 and the
        // offset is -1.4 s.
        if (!anchored) {
            int64_t end = 0;
            int64_t start = std::numeric_limits<int64_t>::max();
            for (int slot = 0; slot < SlotCount; ++slot) {
                end = std::max(end, tracks[slot].hasEnd ? tracks[slot].end : 0);
                if (present[slot]) {
                    start = std::min(start, first[slot]);
                }
            }
            offset = end - start;
        }
        // Streams absent from this segment keep their old offset.
        for (int slot = 0; slot < SlotCount; ++slot) {
            if (present[slot]) {
                tracks[slot].offset = offset;
            }
        }
    }
    // Jumps within a segment are judged only against packets of the same segment.
    for (Track &track : tracks) {
        track.hasLastRaw = false;
    }

    int dropped = 0;
    for (BufferedPacket &b : packets) {
        if (failed) {
            break;
        }
        Track &track = tracks[b.slot];
        AVPacket *p = b.packet.get();
        const int64_t packetDuration = p->duration > 0 ? toMicro(p->duration, b.timeBase) : 0;
        int64_t dts = 0;
        int64_t pts = 0;
        if (p->dts == AV_NOPTS_VALUE && p->pts == AV_NOPTS_VALUE) {
            // No timestamp at all: it follows the stream's previous packet.
            dts = pts = track.end;
        } else {
            const int64_t raw = rawDts(b);
            // A jump inside the segment: this stream goes on from where it stood.
            if (track.hasLastRaw && (raw < track.lastRaw - tolerance || raw > track.lastRaw + tolerance)) {
                // Example: with 0.5 s tolerance and a previous raw dts of 12.0 s, a packet at raw
                // 30.0 s gets offset end minus 30.0 s. It lands at the stream's end, and the
                // following packets keep that offset.
                track.offset = track.end - raw;
            }
            track.hasLastRaw = true;
            track.lastRaw = raw;
            dts = raw + track.offset;
            pts = p->pts != AV_NOPTS_VALUE ? toMicro(p->pts, b.timeBase) + track.offset : dts;
            // A pts before its dts is raised to it, since a frame cannot be shown before it is
            // decoded.
            pts = std::max(pts, dts);
        }
        if (track.hasEnd && dts <= track.lastDts) {
            ++dropped; // would stand still or step back: players and muxers refuse that
            continue;
        }
        track.hasEnd = true;
        track.lastDts = dts;
        // end never moves back, even when a later packet with a short duration ends earlier.
        track.end = std::max(track.end, dts + packetDuration);
        writePacket(b, dts, pts);
        // Each packet's data is released as soon as it has been written.
        b.packet.reset();
    }
    packets.clear();

    // Each segment ends up on disk whole, so a file left unfinished keeps it.
    av_interleaved_write_frame(output.get(), nullptr);
    av_write_frame(output.get(), nullptr);
    avio_flush(output->pb);
    if (output->pb->error < 0) {
        failed = true;
        fail(QStringLiteral("cannot write the recording file: ") + avError(output->pb->error));
    }
    // Dropped packets are reported only when nothing worse was.
    if (dropped > 0 && !failed) {
        fail(QStringLiteral("%1 packets out of order dropped").arg(dropped));
    }
    return !failed;
}

bool LibavRemuxer::append(const RecordedSegment &segment) {
    // A failed recording keeps its last error, and the segment is counted as skipped.
    if (!d->open || d->failed) {
        d->fail(d->open ? d->stats.lastError : QStringLiteral("not recording"));
        ++d->stats.segmentsSkipped;
        return false;
    }
    const auto skip = [&](const QString &error) {
        d->fail(error);
        ++d->stats.segmentsSkipped;
        return false;
    };

    // Declared before io and input so that it outlives both: they are destroyed in reverse order,
    // input first, while the read callback still points at source.
    SegmentSource source;
    QString error;
    if (!source.open(segment, d->policy.maxSegmentBytes, &error)) {
        return skip(error);
    }
    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) {
        return skip(QStringLiteral("out of memory"));
    }
    IoPtr io(avio_alloc_context(buffer, kIoBufferSize, 0, &source, &SegmentSource::read, nullptr,
                                &SegmentSource::seek));
    if (!io) {
        av_free(buffer);
        return skip(QStringLiteral("out of memory"));
    }
    AVFormatContext *context = avformat_alloc_context();
    if (context == nullptr) {
        return skip(QStringLiteral("out of memory"));
    }
    context->pb = io.get();
    // With the custom flag set, avformat_close_input leaves io open, and IoPtr frees it.
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->io_open = &refuseNestedOpen;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "format_whitelist", kAllowedInputFormats, 0);
    int result = avformat_open_input(&context, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        // avformat_open_input has freed the context.
        return skip(QStringLiteral("unreadable segment: ") + avError(result));
    }
    InputPtr input(context);
    // Needed for every segment, not just the one that sets up the output: without the codec
    // parameters (an MPEG-TS stream's sample rate, say) the demuxer cannot time the audio
    // frames that share one PES timestamp.
    result = avformat_find_stream_info(input.get(), nullptr);
    if (result < 0) {
        return skip(QStringLiteral("unreadable segment: ") + avError(result));
    }

    // Only the first video and the first audio stream count; attached pictures and streams of
    // unknown codec are ignored.
    std::array<int, SlotCount> inputStreams{-1, -1};
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream *stream = input->streams[i];
        const AVCodecParameters *codec = stream->codecpar;
        if (codec->codec_id == AV_CODEC_ID_NONE || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            continue;
        }
        const int slot = codec->codec_type == AVMEDIA_TYPE_VIDEO   ? VideoSlot
                         : codec->codec_type == AVMEDIA_TYPE_AUDIO ? AudioSlot
                                                                   : -1;
        if (slot >= 0 && inputStreams[slot] < 0) {
            inputStreams[slot] = static_cast<int>(i);
        }
    }
    QString notes;
    if (!d->headerWritten) {
        if (inputStreams[VideoSlot] < 0 && inputStreams[AudioSlot] < 0) {
            return skip(QStringLiteral("segment holds no audio or video"));
        }
        if (!d->createOutput(input.get(), inputStreams)) {
            // Without an output the file cannot be written, so failed stops all later segments as
            // well.
            d->failed = true;
            ++d->stats.segmentsSkipped;
            return false;
        }
    } else {
        for (int slot = 0; slot < SlotCount; ++slot) {
            if (inputStreams[slot] < 0) {
                continue;
            }
            // One output stream cannot change codec: such a stream waits for its codec to return.
            if (d->tracks[slot].outputIndex < 0 ||
                input->streams[inputStreams[slot]]->codecpar->codec_id != d->tracks[slot].codec) {
                if (d->tracks[slot].outputIndex >= 0) {
                    notes = QStringLiteral("a stream changed codec; its packets were left out");
                }
                inputStreams[slot] = -1;
            }
        }
        if (inputStreams[VideoSlot] < 0 && inputStreams[AudioSlot] < 0) {
            return skip(notes.isEmpty() ? QStringLiteral("segment holds none of the recorded streams")
                                        : notes);
        }
    }

    std::vector<BufferedPacket> packets;
    PacketPtr packet(av_packet_alloc());
    if (!packet) {
        return skip(QStringLiteral("out of memory"));
    }
    while ((result = av_read_frame(input.get(), packet.get())) >= 0) {
        int slot = -1;
        for (int s = 0; s < SlotCount; ++s) {
            if (inputStreams[s] == packet->stream_index) {
                slot = s;
            }
        }
        if (slot < 0 || packet->size <= 0) {
            av_packet_unref(packet.get());
            continue;
        }
        PacketPtr kept(av_packet_alloc());
        // Running out of memory stops reading, and what is already buffered is still written.
        if (!kept) {
            av_packet_unref(packet.get());
            break;
        }
        // Each packet's references move into its own allocation, which frees the reused read
        // packet for the next frame.
        av_packet_move_ref(kept.get(), packet.get());
        packets.push_back({std::move(kept), slot, input->streams[inputStreams[slot]]->time_base});
    }
    if (result != AVERROR_EOF) {
        // What was read before the damage is still worth keeping.
        notes = QStringLiteral("segment damaged: ") + avError(result);
    }
    if (packets.empty()) {
        return skip(notes.isEmpty() ? QStringLiteral("segment holds no packets") : notes);
    }
    const bool written = d->writeSegment(packets, segment);
    if (!notes.isEmpty()) {
        // The note is recorded after writeSegment so that writeSegment's messages do not replace
        // it, even when the packets were written.
        d->fail(notes);
    }
    // The statistics follow the file size so far and the furthest end of any track.
    d->stats.bytesWritten = d->sink->size;
    int64_t end = 0;
    for (const Track &track : d->tracks) {
        end = std::max(end, track.hasEnd ? track.end : 0);
    }
    d->stats.secondsRecorded = static_cast<double>(end) / 1e6;
    if (written) {
        ++d->stats.segmentsWritten;
    } else {
        ++d->stats.segmentsSkipped;
    }
    return written;
}

void LibavRemuxer::State::closeOutput() {
    // The output context goes before its I/O context, whose pointer it holds, and both before the
    // file they write through.
    output.reset();
    outputIo.reset();
    if (sink) {
        sink->file.close();
    }
    sink.reset();
    open = false;
}

// Returns false when nothing was open, nothing was recorded, completing the file failed, or an
// earlier I/O failure stopped the recording.
bool LibavRemuxer::finish() {
    if (!d->open) {
        return false;
    }
    bool ok = d->headerWritten;
    if (d->headerWritten) {
        const int result = av_write_trailer(d->output.get());
        avio_flush(d->output->pb);
        if (result < 0 || d->output->pb->error < 0) {
            d->fail(QStringLiteral("cannot complete the recording file: ") +
                    avError(result < 0 ? result : d->output->pb->error));
            ok = false;
        }
        d->stats.bytesWritten = d->sink->size;
        if (!d->sink->file.flush()) {
            ok = false;
        }
    } else if (d->stats.lastError.isEmpty()) {
        d->fail(QStringLiteral("nothing was recorded"));
    }
    const bool empty = !d->headerWritten;
    d->closeOutput();
    if (empty) {
        // A file without a header holds nothing playable, so it is removed.
        QFile::remove(d->filePath);
    }
    return ok && !d->failed;
}

} // namespace tarvo::recording

// C entry point returning a new engine that the caller owns; a null policy means the default
// policy.
extern "C" Q_DECL_EXPORT tarvo::recording::RemuxEngine *
tarvo_remux_engine_create(const tarvo::recording::RemuxPolicy *policy) {
    return new tarvo::recording::LibavRemuxer(policy ? *policy : tarvo::recording::RemuxPolicy{});
}
