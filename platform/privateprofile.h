#pragma once

#include <QString>
#include <QtGlobal>

// Structures in initialisation files, as the Windows private-profile struct calls store them:
//
//   [Section]
//   Key=0A0B0C27
//
// The value is every byte of the structure as two upper-case hexadecimal digits, followed by a
// one-byte checksum: the low byte of the sum of the structure's bytes. Section and key names
// compare without regard to case. Reading fails when the file, section or key is missing, when
// the value's length does not match the size asked for, or when the checksum does not match.
// A file that is not a regular file, or is larger than kMaxFileBytes, is neither read nor
// replaced.
class PrivateProfile
{
public:
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

    static bool getStruct(const QString &section, const QString &key, void *data, quint32 size,
                          const QString &fileName);
    // Replaces the key's value, or adds the key (and its section); other lines stay as they were.
    static bool writeStruct(const QString &section, const QString &key, const void *data, quint32 size,
                            const QString &fileName);
};
