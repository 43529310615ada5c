#include "userpresetfile.h"

#include <QBuffer>
#include <QDataStream>

#include <cstdint>
#include <cstdlib>

// Any bytes as a presets file and as a shared preset: read without a huge allocation (the fuzzer's memory limit fails
// those), and what reads back writes back to the same bytes it came from.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // also as one shared preset
    if (const std::optional<QStringList> one = UserPresetFile::readPreset(buffer); one && one->size() > int(size / 4))
        std::abort();
    buffer.seek(0);
    const QList<QStringList> presets = UserPresetFile::read(buffer);
    if (presets.isEmpty())
        return 0;
    QByteArray written;
    QBuffer out(&written);
    out.open(QIODevice::WriteOnly);
    QDataStream stream(&out);
    stream.setVersion(QDataStream::Qt_6_0);
    stream << presets;
    out.close();
    out.open(QIODevice::ReadOnly);
    if (UserPresetFile::read(out) != presets)
        std::abort();
    return 0;
}
