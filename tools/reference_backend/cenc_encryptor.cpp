/*
 * Rewrites fragmented MP4 bytes for Common Encryption. It walks the box tree with a small box
 * reader and rebuilds each changed box with writers that put its size in front. encryptInit must
 * run first on the init segment: while it copies moov, it records in members whether the track is
 * video, the NAL length size from avcC and the default sample size from trex, and encryptSegment
 * needs all three later. Each media segment then has its single moof rewritten with saiz, saio and
 * senc, its samples encrypted in place with AES-128-CTR through OpenSSL, and its data offset and
 * any sidx size patched for the added bytes. A sample counter that runs on across segments gives
 * every sample a different IV.
 */
#include "reference_backend/cenc_encryptor.h"

#include <QList>
#include <QtEndian>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace tarvo::backend {

namespace {

// A box found inside a byte buffer; its offsets are absolute within the buffer given to
// children(), not relative to the parent box.
struct Box {
    QByteArray type;
    qsizetype start = 0;  // of the header
    qsizetype header = 8; // 8, or 16 with a 64-bit size
    qsizetype size = 0;   // header included

    qsizetype payloadStart() const { return start + header; }
    qsizetype payloadSize() const { return size - header; }
};

[[noreturn]] void fail(const char *what) {
    throw std::runtime_error(std::string("CENC packager: ") + what);
}

// Every length read from the file passes through here, so a field running past the buffer throws
// instead of reading out of bounds.
quint32 be32(const QByteArray &data, qsizetype at) {
    if (at < 0 || at + 4 > data.size()) {
        fail("box runs past its end");
    }
    return qFromBigEndian<quint32>(data.constData() + at);
}

QByteArray u8(quint8 v) {
    return QByteArray(1, static_cast<char>(v));
}

QByteArray u16(quint16 v) {
    QByteArray out(2, Qt::Uninitialized);
    qToBigEndian(v, out.data());
    return out;
}

QByteArray u32(quint32 v) {
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(v, out.data());
    return out;
}

// Lists the boxes laid end to end between from and to. A size of 1 means a 64-bit size follows the
// type, and a size of 0 means the box runs to `to`. A size smaller than its own header, or one
// that runs past `to`, throws, so the loop always moves forward. Fewer than 8 trailing bytes are
// ignored.
QList<Box> children(const QByteArray &data, qsizetype from, qsizetype to) {
    QList<Box> out;
    qsizetype offset = from;
    while (offset + 8 <= to) {
        Box box;
        box.start = offset;
        box.type = data.mid(offset + 4, 4);
        quint64 size = be32(data, offset);
        if (size == 1) {
            if (offset + 16 > to) {
                fail("truncated large box");
            }
            size = qFromBigEndian<quint64>(data.constData() + offset + 8);
            box.header = 16;
        } else if (size == 0) {
            size = static_cast<quint64>(to - offset);
        }
        if (size < static_cast<quint64>(box.header) || size > static_cast<quint64>(to - offset)) {
            fail("box size out of range");
        }
        box.size = static_cast<qsizetype>(size);
        out.append(box);
        offset += box.size;
    }
    return out;
}

QByteArray makeBox(const QByteArray &type, const QByteArray &payload) {
    return u32(static_cast<quint32>(8 + payload.size())) + type + payload;
}

QByteArray fullBox(const QByteArray &type, quint8 version, quint32 flags, const QByteArray &payload) {
    // A full box starts with a version byte and 24-bit flags, which is why only the low three
    // bytes of the flags word are kept.
    return makeBox(type, u8(version) + u32(flags).mid(1) + payload);
}

const Box *find(const QList<Box> &boxes, const char *type) {
    for (const Box &box : boxes) {
        if (box.type == type) {
            return &box;
        }
    }
    return nullptr;
}

// The W3C common system id, which ClearKey players read key ids from.
const QByteArray &commonSystemId() {
    static const QByteArray id = QByteArray::fromHex("1077efecc0b24d02ace33c1e52e2fb4b");
    return id;
}

class CtrCipher {
public:
    CtrCipher(const QByteArray &key, const QByteArray &iv8)
        : m_ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free) {
        // CTR needs a 16-byte counter block: the 8-byte sample IV fills the high half, and the
        // block counter starts at zero in the low half.
        const QByteArray iv = iv8 + QByteArray(8, '\0');
        if (!m_ctx || EVP_EncryptInit_ex(m_ctx.get(), EVP_aes_128_ctr(), nullptr,
                                         reinterpret_cast<const unsigned char *>(key.constData()),
                                         reinterpret_cast<const unsigned char *>(iv.constData())) != 1) {
            fail("cannot set up AES-CTR");
        }
    }
    // Encrypts in place; the counter runs on across calls, as the scheme wants for the
    // protected ranges of one sample.
    void apply(char *data, qsizetype length) {
        int written = 0;
        auto *bytes = reinterpret_cast<unsigned char *>(data);
        if (length > 0 &&
            EVP_EncryptUpdate(m_ctx.get(), bytes, &written, bytes, static_cast<int>(length)) != 1) {
            fail("AES-CTR failed");
        }
    }

private:
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX *)> m_ctx;
};

} // namespace

CencEncryptor::CencEncryptor(QByteArray key, QByteArray kid, quint8 ivPrefix)
    : m_key(std::move(key))
    , m_kid(std::move(kid))
    , m_ivPrefix(ivPrefix) {
    if (m_key.size() != 16 || m_kid.size() != 16) {
        fail("key and key id must be 16 bytes");
    }
}

QByteArray CencEncryptor::encryptInit(const QByteArray &init) {
    QByteArray out;
    bool sawMoov = false;
    for (const Box &box : children(init, 0, init.size())) {
        if (box.type == "moov") {
            sawMoov = true;
            // pssh version 1 lists key ids: the system id, a count of 1, the key id, then a data
            // field of length zero. It is appended at the end of the rebuilt moov.
            const QByteArray pssh = fullBox("pssh", 1, 0, commonSystemId() + u32(1) + m_kid + u32(0));
            out += makeBox("moov", rewriteContainer(init.mid(box.payloadStart(), box.payloadSize())) + pssh);
        } else {
            out += init.mid(box.start, box.size);
        }
    }
    if (!sawMoov) {
        fail("init segment without moov");
    }
    return out;
}

QByteArray CencEncryptor::rewriteContainer(const QByteArray &payload) {
    QByteArray out;
    for (const Box &box : children(payload, 0, payload.size())) {
        const QByteArray inner = payload.mid(box.payloadStart(), box.payloadSize());
        // Only the path of containers down to stsd is rebuilt, because stsd changes size and every
        // enclosing box must be written again with its new size.
        if (box.type == "trak" || box.type == "mdia" || box.type == "minf" || box.type == "stbl") {
            out += makeBox(box.type, rewriteContainer(inner));
        } else if (box.type == "stsd") {
            out += makeBox("stsd", rewriteSampleEntries(inner));
        } else {
            if (box.type == "hdlr" && inner.size() >= 12) {
                // The handler type follows 4 bytes of version and flags and 4 bytes of
                // pre_defined; it later chooses between subsample and whole-sample encryption.
                m_video = inner.mid(8, 4) == "vide";
            }
            if (box.type == "mvex") {
                const QList<Box> mvex = children(inner, 0, inner.size());
                if (const Box *trex = find(mvex, "trex")) {
                    // In the trex payload, version and flags, track_ID, the default sample
                    // description index and the default duration come first, so
                    // default_sample_size sits at offset 16.
                    m_defaultSampleSize = be32(inner, trex->payloadStart() + 16);
                }
            }
            out += payload.mid(box.start, box.size);
        }
    }
    return out;
}

QByteArray CencEncryptor::rewriteSampleEntries(const QByteArray &stsd) {
    if (stsd.size() < 8) {
        fail("short stsd");
    }
    QByteArray out = stsd.left(8);
    for (const Box &entry : children(stsd, 8, stsd.size())) {
        QByteArray body = stsd.mid(entry.payloadStart(), entry.payloadSize());
        QByteArray encryptedType;
        if (entry.type == "avc1") {
            encryptedType = "encv";
            // VisualSampleEntry fields take 78 bytes; the avcC box follows.
            const QList<Box> boxes = children(body, 78, body.size());
            const Box *avcC = find(boxes, "avcC");
            if (!avcC || avcC->payloadSize() < 5) {
                fail("avc1 without avcC");
            }
            // Byte 4 of the avcC payload holds lengthSizeMinusOne in its low two bits; the value
            // 0xFF, for example, gives 4-byte NAL lengths.
            m_nalLengthSize = (static_cast<quint8>(body.at(avcC->payloadStart() + 4)) & 0x3) + 1;
        } else if (entry.type == "mp4a") {
            encryptedType = "enca";
        } else {
            fail("only avc1 and mp4a tracks are supported");
        }
        // tenc version 0 holds two reserved bytes, isProtected 1, a per-sample IV size of 8, and
        // then the key id.
        const QByteArray tenc = fullBox("tenc", 0, 0, u8(0) + u8(0) + u8(1) + u8(8) + m_kid);
        const QByteArray sinf = makeBox(
            "sinf", makeBox("frma", entry.type) +
                        fullBox("schm", 0, 0, QByteArray("cenc") + u32(0x00010000)) + makeBox("schi", tenc));
        // The entry keeps its original body, children included, and gains sinf at the end under
        // the encrypted type name.
        out += makeBox(encryptedType, body + sinf);
    }
    return out;
}

QByteArray CencEncryptor::encryptSegment(const QByteArray &segment) {
    QByteArray work = segment;
    const QList<Box> boxes = children(segment, 0, segment.size());
    QByteArray newMoof;
    qint64 growth = 0;
    int fragments = 0;
    for (const Box &box : boxes) {
        if (box.type == "moof") {
            ++fragments;
            // encryptFragment encrypts the sample bytes inside work, so the later copies taken
            // from work carry ciphertext, while newMoof replaces the old moof.
            newMoof = encryptFragment(work, box.start, box.size, &growth);
        }
    }
    if (fragments != 1) {
        fail("expected one fragment per segment");
    }
    QByteArray out;
    for (const Box &box : boxes) {
        if (box.type == "moof") {
            out += newMoof;
        } else if (box.type == "sidx") {
            // The first reference spans this fragment, which grew.
            QByteArray sidx = work.mid(box.start, box.size);
            const qsizetype version = static_cast<quint8>(sidx.at(box.header));
            // The sidx fields before the first reference are version and flags, reference_ID and
            // timescale, then the earliest time and first offset (4+4 bytes for version 0, 8+8
            // otherwise), then reserved and reference_count.
            const qsizetype firstReference = box.header + 4 + 4 + 4 + (version == 0 ? 8 : 16) + 4;
            const quint32 word = be32(sidx, firstReference);
            // The top bit is reference_type and is kept; the low 31 bits are the referenced size,
            // which grows by the bytes added to moof.
            const quint32 size = (word & 0x7fffffffu) + static_cast<quint32>(growth);
            qToBigEndian((word & 0x80000000u) | size, sidx.data() + firstReference);
            out += sidx;
        } else {
            out += work.mid(box.start, box.size);
        }
    }
    return out;
}

QByteArray CencEncryptor::encryptFragment(QByteArray &file, qsizetype moofStart, qsizetype moofSize,
                                          qint64 *growth) {
    const QByteArray moof = file.mid(moofStart, moofSize);
    // Reading starts at 8, past moof's own header; only the plain layout of mfhd followed by a
    // single traf is accepted.
    const QList<Box> moofBoxes = children(moof, 8, moof.size());
    if (moofBoxes.size() != 2 || moofBoxes[0].type != "mfhd" || moofBoxes[1].type != "traf") {
        fail("expected mfhd and one traf");
    }
    const Box &traf = moofBoxes[1];
    const QList<Box> trafBoxes = children(moof, traf.payloadStart(), traf.start + traf.size);
    const Box *tfhd = find(trafBoxes, "tfhd");
    const Box *trun = find(trafBoxes, "trun");
    if (!tfhd || !trun || find(trafBoxes, "senc")) {
        fail("unexpected track fragment");
    }

    // Sample sizes: trun's own, else tfhd's default, else trex's.
    const quint32 tfhdFlags = be32(moof, tfhd->payloadStart()) & 0xffffff;
    if (tfhdFlags & 0x1) {
        fail("explicit base data offsets are not supported");
    }
    quint32 defaultSize = m_defaultSampleSize;
    // Skips version and flags and track_ID, then sample_description_index (0x2) and
    // default_sample_duration (0x8) when present, to reach default_sample_size (0x10). Flag 0x1
    // was rejected above, so its 8 bytes never need skipping.
    qsizetype at = tfhd->payloadStart() + 8;
    at += (tfhdFlags & 0x2) ? 4 : 0;
    at += (tfhdFlags & 0x8) ? 4 : 0;
    if (tfhdFlags & 0x10) {
        defaultSize = be32(moof, at);
    }
    const quint32 trunFlags = be32(moof, trun->payloadStart()) & 0xffffff;
    const quint32 count = be32(moof, trun->payloadStart() + 4);
    if (!(trunFlags & 0x1)) {
        fail("trun without data offset");
    }
    const qsizetype dataOffsetAt = trun->payloadStart() + 8;
    // The data offset is read as signed and counted from moof's first byte, since tfhd gives no
    // base offset.
    const qint64 dataOffset = static_cast<qint32>(be32(moof, dataOffsetAt));
    // first_sample_flags (0x4), when present, sits between the data offset and the records for
    // each sample.
    at = dataOffsetAt + 4 + ((trunFlags & 0x4) ? 4 : 0);
    QList<quint32> sizes;
    for (quint32 i = 0; i < count; ++i) {
        // Each sample record holds, when flagged, duration (0x100), size (0x200), flags (0x400)
        // and composition offset (0x800), 4 bytes each; only the size is kept.
        at += (trunFlags & 0x100) ? 4 : 0;
        if (trunFlags & 0x200) {
            sizes.append(be32(moof, at));
            at += 4;
        } else {
            sizes.append(defaultSize);
        }
        at += (trunFlags & 0x400) ? 4 : 0;
        at += (trunFlags & 0x800) ? 4 : 0;
    }

    // Encrypt each sample in place and note its IV (and clear/protected ranges for video).
    QByteArray sencEntries;
    QByteArray saizSizes;
    qsizetype position = moofStart + dataOffset;
    for (const quint32 size : sizes) {
        if (position < 0 || position + size > file.size()) {
            fail("sample data outside the segment");
        }
        // The IV is the prefix byte followed by the low 56 bits of the counter, big-endian; prefix
        // 2 with counter 5 gives 02 00 00 00 00 00 00 05.
        QByteArray iv = u8(m_ivPrefix) + u32(static_cast<quint32>(m_sampleCounter >> 32)).mid(1) +
                        u32(static_cast<quint32>(m_sampleCounter));
        ++m_sampleCounter;
        CtrCipher cipher(m_key, iv);
        char *sample = file.data() + position;
        if (!m_video) {
            cipher.apply(sample, size);
            sencEntries += iv;
        } else {
            QList<QPair<quint32, quint32>> ranges; // clear, protected
            quint64 pendingClear = 0;
            // A clear count must fit in 16 bits, so a longer clear run first becomes entries of
            // 65535 clear and 0 protected bytes, before the entry that carries the protected
            // count.
            const auto flushClear = [&](quint32 protectedBytes) {
                while (pendingClear > 0xffff) {
                    ranges.append({0xffff, 0});
                    pendingClear -= 0xffff;
                }
                ranges.append({static_cast<quint32>(pendingClear), protectedBytes});
                pendingClear = 0;
            };
            qsizetype offset = 0;
            while (offset < qsizetype(size)) {
                if (offset + m_nalLengthSize > qsizetype(size)) {
                    fail("truncated NAL unit length");
                }
                quint32 nalLength = 0;
                for (int i = 0; i < m_nalLengthSize; ++i) {
                    nalLength = (nalLength << 8) | static_cast<quint8>(sample[offset + i]);
                }
                const qsizetype total = m_nalLengthSize + qsizetype(nalLength);
                if (nalLength == 0 || offset + total > qsizetype(size)) {
                    fail("NAL unit runs past its sample");
                }
                const int nalType = static_cast<quint8>(sample[offset + m_nalLengthSize]) & 0x1f;
                // Slices are encrypted after their header byte, in whole 16-byte blocks;
                // parameter sets, SEI and delimiters stay clear.
                const quint32 protectedBytes = (nalType >= 1 && nalType <= 5) ? (nalLength - 1) / 16 * 16 : 0;
                // Clear bytes add up across NAL units until a protected run closes them into one
                // subsample entry.
                pendingClear += static_cast<quint64>(total) - protectedBytes;
                if (protectedBytes > 0) {
                    cipher.apply(sample + offset + total - protectedBytes, protectedBytes);
                    flushClear(protectedBytes);
                }
                offset += total;
            }
            // Trailing clear bytes, or a sample with no slice at all, still need an entry, so
            // every byte of the sample is covered.
            if (pendingClear > 0 || ranges.isEmpty()) {
                flushClear(0);
            }
            if (ranges.size() > 40) {
                fail("too many subsamples in one sample");
            }
            sencEntries += iv + u16(static_cast<quint16>(ranges.size()));
            for (const auto &[clear, protectedBytes] : ranges) {
                sencEntries += u16(static_cast<quint16>(clear)) + u32(protectedBytes);
            }
            // The auxiliary info of a video sample is the 8-byte IV, a 2-byte subsample count and
            // 6 bytes per subsample, so 2 subsamples give 22 bytes.
            saizSizes += u8(static_cast<quint8>(8 + 2 + 6 * ranges.size()));
        }
        position += size;
    }

    // senc flag 0x2 marks that a subsample list follows each IV; audio entries are bare IVs.
    const QByteArray senc = fullBox("senc", 0, m_video ? 0x2 : 0, u32(count) + sencEntries);
    const QByteArray saiz =
        fullBox("saiz", 0, 0, (m_video ? u8(0) : u8(8)) + u32(count) + (m_video ? saizSizes : QByteArray()));
    // saio version 0 with one entry: an 8-byte header, 4 bytes of version and flags, the entry
    // count and one 32-bit offset.
    const qsizetype saioSize = 8 + 4 + 4 + 4;
    // The first IV's place, counted from the start of the new moof.
    const qsizetype sencStart =
        8 + moofBoxes[0].size + 8 + (traf.size - traf.header) + saiz.size() + saioSize;
    // saiz and saio come before senc in the new traf, and the offset points past senc's header,
    // version and flags, and sample count to the first IV.
    const QByteArray saio = fullBox("saio", 0, 0, u32(1) + u32(static_cast<quint32>(sencStart + 8 + 4 + 4)));
    Q_ASSERT(saio.size() == saioSize);
    *growth = saiz.size() + saio.size() + senc.size();

    // The samples now start further from the moof.
    QByteArray trafPayload = moof.mid(traf.payloadStart(), traf.payloadSize());
    const qsizetype patchAt = dataOffsetAt - traf.payloadStart();
    // All the inserted bytes sit between moof's start and the samples, so trun's data offset moves
    // by exactly the growth.
    qToBigEndian(static_cast<quint32>(dataOffset + *growth), trafPayload.data() + patchAt);
    const QByteArray newTraf = makeBox("traf", trafPayload + saiz + saio + senc);
    if (traf.header != 8) {
        fail("large traf boxes are not supported");
    }
    // mfhd is copied unchanged, so the new moof is larger than the old one by exactly the growth,
    // as the sidx patch expects.
    return makeBox("moof", moof.mid(moofBoxes[0].start, moofBoxes[0].size) + newTraf);
}

} // namespace tarvo::backend
