/*
 * Takes the version from record 1 of the parsed image, or gives nullopt when that record is absent
 * or too short.
 */
#include "modelimageversion.h"

#include "firmwarefile.h"

namespace ModelImageVersion {

std::optional<std::array<qint8, 3>> read(const QByteArray &image)
{
    const QList<QByteArray> records = FirmwareFile::parse(image);
    if (records.size() < 2 || records[1].size() < kMinimumVersionRecordLength)
        return std::nullopt;
    const QByteArray &record = records[1];
    const int at = FirmwareFile::kVersionOffset;
    // The casts fix the sign on every platform: 0xFF gives -1.
    return std::array<qint8, 3>{qint8(record[at]), qint8(record[at + 1]), qint8(record[at + 2])};
}

} // namespace ModelImageVersion
