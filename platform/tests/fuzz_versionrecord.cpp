// libFuzzer target: the version record read from an executable. Every fixed version it yields
// carries the signature, and every string key names an 8-digit table.
#include "versionresource.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const VersionResource::Info info =
        VersionResource::parseRecord(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (info.fixed && info.fixed->signature != VersionResource::kFixedSignature)
        std::abort();
    for (auto it = info.strings.cbegin(); it != info.strings.cend(); ++it) {
        if (it.key().indexOf(QLatin1Char('\\')) != 8)
            std::abort();
    }
    return 0;
}
