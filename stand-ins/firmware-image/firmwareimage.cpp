/*
 * Builds firmware images as chains of length-prefixed records and parses such chains back. build()
 * lays down the header, the version record and the body, and fills in the header's length and CRC
 * last. The constructor walks the records once by their length fields and sets the members that
 * verdictFor() later judges by. Both sides take the CRC from checkValue(), so a change to the
 * format has to reach build() and the constructor together.
 */
#include "firmwareimage.h"

#include "framechecksum.h"

#include <QtEndian>

namespace {

constexpr quint8 kRecordTag = 0x01; // byte 0 of a record, which no reader interprets

// Reads bytes at+1 and at+2 with no bounds check, so the caller must first make sure that 3 bytes
// are left from at.
quint16 lengthField(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at + 1);
}

quint32 checkValue(const QByteArray &image)
{
    const QByteArray body = image.mid(FirmwareImage::kHeaderLength);
    return crc32Checksum(reinterpret_cast<const unsigned char *>(body.constData()), unsigned(body.size()));
}

QByteArray record(int length)
{
    QByteArray bytes(length, '\0');
    bytes[0] = char(kRecordTag);
    qToLittleEndian(quint16(length), bytes.data() + 1);
    return bytes;
}

} // namespace

QString FirmwareImage::Version::toString() const
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

QByteArray FirmwareImage::build(Part part, quint8 model, Version version, int bodyLength, int recordLength)
{
    recordLength = qBound(4, recordLength, kMaxRecordLength);
    // With the header and record 1 taken off, at most 65535 - 11 - 80 = 65444 body bytes remain,
    // so the total fits the 16-bit length field.
    bodyLength = qBound(0, bodyLength, kMaxImageLength - kHeaderLength - kFirstRecordLength);

    QByteArray image = record(kHeaderLength);
    QByteArray first = record(kFirstRecordLength);
    first[kVersionOffset] = char(version.major);
    first[kVersionOffset + 1] = char(version.minor);
    first[kVersionOffset + 2] = char(version.patch);
    image += first;

    // content that differs per part, model and version, so that a wrong image shows
    quint32 state = 0x9E3779B9u ^ (quint32(part) << 24) ^ (quint32(model) << 16) ^ (quint32(version.major) << 8)
                    ^ (quint32(version.minor) << 4) ^ version.patch;
    for (int left = bodyLength; left > 0;) {
        // a record is at least 3 bytes: the one before a shorter remainder gives it bytes
        int length = qMin(recordLength, left);
        if (left - length > 0 && left - length < 3)
            length = left - 3;
        QByteArray next = record(length);
        for (int i = 3; i < length; ++i) {
            state = state * 1664525u + 1013904223u;
            next[i] = char(state >> 24);
        }
        image += next;
        left -= length;
    }

    // The header is completed last because its length and CRC depend on the finished body; the CRC
    // skips the header, so writing these bytes does not change it.
    image[3] = char(quint8(part));
    image[4] = char(model);
    qToLittleEndian(quint16(image.size()), image.data() + 5);
    qToLittleEndian(checkValue(image), image.data() + 7);
    return image;
}

int FirmwareImage::declaredLength(const QByteArray &header)
{
    if (header.size() < kHeaderLength || lengthField(header, 0) != kHeaderLength)
        return -1;
    return qFromLittleEndian<quint16>(header.constData() + 5);
}

FirmwareImage::FirmwareImage(const QByteArray &image)
{
    if (image.size() < kHeaderLength || lengthField(image, 0) != kHeaderLength) {
        m_problem = QStringLiteral("no 11-byte header");
        return;
    }
    for (qsizetype at = 0; at < image.size();) {
        if (image.size() - at < 3) {
            m_problem = QStringLiteral("a record starts %1 bytes before the end").arg(image.size() - at);
            return;
        }
        const int length = lengthField(image, at);
        // A length of 0 would leave at where it is and the loop would not end; one that runs past
        // the image would yield a cut-off record.
        if (length < 3 || at + length > image.size()) {
            m_problem = QStringLiteral("record %1 at %2 has the length %3").arg(m_records.size()).arg(at).arg(length);
            return;
        }
        m_records.append(image.mid(at, length));
        at += length;
    }
    // The version sits at bytes 77 to 79, so a shorter record 1 could not be read below.
    if (m_records.size() < 2 || m_records[1].size() < kFirstRecordLength) {
        m_problem = QStringLiteral("no version record");
        return;
    }
    m_valid = true;
    m_part = Part(quint8(image[3]));
    m_model = quint8(image[4]);
    m_declaredLength = declaredLength(image);
    const QByteArray &first = m_records[1];
    m_version = {quint8(first[kVersionOffset]), quint8(first[kVersionOffset + 1]), quint8(first[kVersionOffset + 2])};
    // A mismatch leaves isValid() true: the records are sound, and it is verdictFor() that reports
    // the damage.
    m_checkMatches = m_declaredLength == image.size()
                     && qFromLittleEndian<quint32>(image.constData() + 7) == checkValue(image);
}

FirmwareImage::Verdict FirmwareImage::verdictFor(Part part, quint8 model) const
{
    if (!m_valid || !m_checkMatches)
        return Verdict::Corrupt;
    if (part != m_part || model != m_model)
        return Verdict::WrongTarget;
    return Verdict::Intact;
}
