#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A firmware image of one part of the interface: records laid back to back, each with its total
// length (bytes 0-2 included) little-endian in bytes 1-2. Record 0 is the 11-byte header; the
// flashing tool reads only its length field, the rest is the device's:
//   byte 3      the part (0 PC, 1 OTG)
//   byte 4      the model code (0 N6, 1 N5; other models choose their own)
//   bytes 5-6   the image's total length, header included, little-endian
//   bytes 7-10  the CRC-32 of every byte after the header, little-endian
// Record 1 is at least 80 bytes long and holds the version at its bytes 77, 78 and 79.
class FirmwareImage
{
public:
    enum class Part : quint8 { Pc = 0, Otg = 1 };
    enum class Verdict { Intact, Corrupt, WrongTarget };

    struct Version
    {
        quint8 major = 0, minor = 0, patch = 0;
        QString toString() const; // "1.2.3"
        friend bool operator==(const Version &, const Version &) = default;
    };

    static constexpr quint8 kModelN6 = 0;
    static constexpr quint8 kModelN5 = 1;
    static constexpr int kHeaderLength = 11;
    static constexpr int kFirstRecordLength = 80; // the shortest record 1
    static constexpr int kVersionOffset = 77;     // in record 1
    static constexpr int kMaxRecordLength = 0xFFFF;
    static constexpr int kMaxImageLength = 0xFFFF;
    static constexpr int kDefaultBodyLength = 2000; // bytes after record 1
    static constexpr int kDefaultRecordLength = 300;

    // An intact image; bodyLength bytes of content follow record 1, cut into records of
    // recordLength bytes (the last one shorter). The content is a function of the arguments.
    static QByteArray build(Part part, quint8 model, Version version, int bodyLength = kDefaultBodyLength,
                            int recordLength = kDefaultRecordLength);

    // Parses an image; isValid() is false when its records do not cover it exactly.
    explicit FirmwareImage(const QByteArray &image);

    bool isValid() const { return m_valid; }
    QString problem() const { return m_problem; } // why it is not valid
    const QList<QByteArray> &records() const { return m_records; }
    Part part() const { return m_part; }
    quint8 model() const { return m_model; }
    int declaredLength() const { return m_declaredLength; }
    Version version() const { return m_version; }
    // Intact: valid, its length and check value match, and it is meant for this part and model.
    Verdict verdictFor(Part part, quint8 model) const;

    // The total length that an 11-byte header declares; -1 when it is no header of ours.
    static int declaredLength(const QByteArray &header);

private:
    bool m_valid = false;
    bool m_checkMatches = false;
    QString m_problem;
    QList<QByteArray> m_records;
    Part m_part = Part::Pc;
    quint8 m_model = 0;
    int m_declaredLength = -1;
    Version m_version;
};
