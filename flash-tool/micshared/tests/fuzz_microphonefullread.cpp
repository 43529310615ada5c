#include "microphonefullread.h"

#include <cstdint>
#include <cstdlib>

// The input cut into replies (the first byte of each piece gives its length, so that short and
// long replies both occur): every value read back is the first reply's that carries its id, and a
// report parses exactly when it is long enough.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using KavroFirmwareUpdata::MicrophoneFullRead;
    using KavroFirmwareUpdata::MicrophoneReport;
    QList<QByteArray> replies;
    size_t at = 0;
    while (at < size) {
        const size_t length = data[at++] % 70;
        const size_t take = length < size - at ? length : size - at;
        replies.append(QByteArray(reinterpret_cast<const char *>(data + at), qsizetype(take)));
        at += take;
    }
    const MicrophoneFullRead read(replies);
    if (read.size() > replies.size())
        std::abort();
    for (const QByteArray &reply : replies) {
        MicrophoneReport report;
        const bool parsed = MicrophoneReport::parse(reply, &report);
        if (parsed != (reply.size() >= MicrophoneFullRead::kReplyBytes))
            std::abort();
        if (!parsed)
            continue;
        if (!read.has(report.id))
            std::abort();
        // the first reply with this id gives the value
        for (const QByteArray &earlier : replies) {
            MicrophoneReport first;
            if (MicrophoneReport::parse(earlier, &first) && first.id == report.id) {
                if (read.word(report.id) != first.value)
                    std::abort();
                break;
            }
        }
    }
    (void)read.modelName();
    return 0;
}
