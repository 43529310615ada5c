// Any bytes given as an image: the parser never reads past them, and what it accepts is
// covered exactly by its records.
#include "firmwareimage.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const FirmwareImage image(bytes);
    if (image.isValid()) {
        qsizetype covered = 0;
        for (const QByteArray &record : image.records())
            covered += record.size();
        if (covered != bytes.size())
            std::abort();
    }
    image.verdictFor(FirmwareImage::Part::Pc, FirmwareImage::kModelN6);
    FirmwareImage::declaredLength(bytes);
    return 0;
}
