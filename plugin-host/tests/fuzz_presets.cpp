// libFuzzer entry: the reading of "presets.json" (any bytes as the file's text).
#include "presetsfile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QJsonObject root;
    QString error;
    if (PresetsFile::parse(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), &root, &error)) {
        const auto presets = PresetsFile::allPresets(root);
        for (auto it = presets.begin(); it != presets.end(); ++it) {
            QList<float> values;
            if (!PresetsFile::presetOf(root, it.key(), &values) || values.size() != it.value().size())
                __builtin_trap(); // both readings of one file must agree
        }
    }
    return 0;
}
