#pragma once

#include <QByteArray>

namespace tarvo::backend {

// Encrypts one track of a fragmented MP4 (the DASH muxer's output) with Common Encryption,
// scheme "cenc" (AES-128 in counter mode, 8-byte per-sample IVs), so that a ClearKey player
// can decrypt it with the demo key. ffmpeg's own CENC writer cannot do fragmented files
// (it leaves the per-sample IVs out of the fragments), hence this small packager.
//
// The init segment gets an encrypted sample entry ("encv"/"enca" with "sinf", "frma",
// "schm" and "tenc") and a common "pssh" box naming the key id; every media segment gets
// "saiz", "saio" and "senc" in its track fragment, with the sample bytes encrypted in
// place. Video keeps each NAL unit's length and header in clear (subsample encryption, the
// protected part a multiple of 16 bytes); audio samples are encrypted whole.
class CencEncryptor {
public:
    // `key` and `kid` are 16 bytes each; `ivPrefix` tells tracks apart so that no two
    // samples under the key share an IV.
    CencEncryptor(QByteArray key, QByteArray kid, quint8 ivPrefix);

    // Throws std::runtime_error on input that is not the expected fragmented MP4.
    QByteArray encryptInit(const QByteArray &init);
    QByteArray encryptSegment(const QByteArray &segment);

private:
    QByteArray rewriteContainer(const QByteArray &payload);
    QByteArray rewriteSampleEntries(const QByteArray &stsdPayload);
    QByteArray encryptFragment(QByteArray &file, qsizetype moofStart, qsizetype moofSize, qint64 *growth);

    QByteArray m_key;
    QByteArray m_kid;
    quint8 m_ivPrefix;
    bool m_video = false;
    int m_nalLengthSize = 4;
    quint32 m_defaultSampleSize = 0;
    quint64 m_sampleCounter = 0;
};

} // namespace tarvo::backend
