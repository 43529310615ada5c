// Fuzz target: any bytes as a chunk of the outside DSP upgrade program's output. Progress is found
// exactly when the chunk has more than three CR pieces and the third from the end holds a "/".
#include "dfu_0206_view.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString chunk = QString::fromLocal8Bit(reinterpret_cast<const char *>(data), qsizetype(size));
    int current = -1;
    uint total = 1;
    const bool found = KavroFirmwareUpdata::dfu_0206_view::parseProgress(chunk, &current, &total);
    const QStringList pieces = chunk.split(QLatin1Char('\r'));
    const bool expected = pieces.size() > 3 && pieces.at(pieces.size() - 3).contains(QLatin1Char('/'));
    if (found != expected)
        std::abort();
    if (!found && (current != -1 || total != 1))
        std::abort(); // nothing written without progress
    return 0;
}
