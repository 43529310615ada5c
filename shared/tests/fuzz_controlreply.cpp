// libFuzzer entry point: any report read back from the device, taken apart as the knob pages do.
#include "controlframe.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

using VelmorixCustomLibrary::ControlFrame;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray report(reinterpret_cast<const char *>(data), qsizetype(size));
    switch (ControlFrame::replyCommand(report)) {
    case 0x04:
        for (const auto &pair : ControlFrame::randomReadPairs(report))
            (void)pair;
        break;
    case 0x06:
        (void)ControlFrame::continuousStartId(report);
        // the pages take a version only when all three words lie inside the report
        if (ControlFrame::continuousValues(report, 3).size() > 3)
            __builtin_trap();
        break;
    default:
        break;
    }
    return 0;
}
