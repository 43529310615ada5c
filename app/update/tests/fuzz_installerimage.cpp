// libFuzzer target: the check of a downloaded installer. It must never read outside the bytes,
// and whatever it accepts starts with an ELF identity.
#include "installerimage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (InstallerImage::isComplete(bytes) && (size < 64 || std::memcmp(data, "\x7f" "ELF", 4) != 0))
        std::abort();
    return 0;
}
