#include "firmwarefile.h"
#include "modelimageversion.h"

#include <cstdint>
#include <cstdlib>

// A version is read only from a well-formed image whose record 1 holds it, and it is that
// record's bytes 77..79.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray image(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto version = ModelImageVersion::read(image);
    if (!version)
        return 0;
    const QList<QByteArray> records = FirmwareFile::parse(image);
    if (records.size() < 2 || records[1].size() < ModelImageVersion::kMinimumVersionRecordLength)
        std::abort();
    for (int i = 0; i < 3; ++i)
        if ((*version)[i] != qint8(records[1][FirmwareFile::kVersionOffset + i]))
            std::abort();
    return 0;
}
