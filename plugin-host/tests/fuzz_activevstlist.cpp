// libFuzzer entry: the reading of a channel's active plug-ins from a configuration file's text.
#include "activevstlist.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray json(reinterpret_cast<const char *>(data), qsizetype(size));
    QHash<QString, int> list;
    int jsonError = 0;
    const ActiveVstList::Parse result = ActiveVstList::parse(json, QStringLiteral("In 1"), list, &jsonError);
    if (result != ActiveVstList::Parse::Ok && !list.isEmpty())
        __builtin_trap(); // a failed reading hands on no list
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it.value() < 0 || it.key().isEmpty())
            __builtin_trap(); // positions count from 0, paths are never empty
    return 0;
}
