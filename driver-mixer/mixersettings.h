#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// The output settings record of one model: a mute flag per output pair, a percent per inner
// output, and a spare word; stored in a small settings file beside the library.
struct MixerSettingsRecord
{
    std::vector<uint32_t> mute;    // per pair k (outputs 2k, 2k+1); 1 = muted
    std::vector<uint32_t> percent; // per inner output
    uint32_t spare = 0;

    static MixerSettingsRecord defaults(int deviceType);
    std::vector<uint8_t> toBytes() const;
    // False when the size does not match the model's record.
    bool fromBytes(int deviceType, const std::vector<uint8_t> &bytes);
};

namespace MixerSettings {

// Set to use a folder other than the library's own (tests never write into the build tree).
constexpr const char *kFolderVariable = "VELMORIX_DRIVER_SETTINGS_DIR";

struct FileInfo
{
    const char *fileName;
    const char *section;
    const char *listSection; // noted, never read or written
    uint32_t recordBytes;
    int innerOutputs;
};
// Null for an unknown model code.
const FileInfo *fileInfo(int deviceType);

QString folder();
QString filePath(int deviceType);

// The stored record, or the model's defaults when the file, section or key is missing or
// does not read.
MixerSettingsRecord read(int deviceType);
bool write(int deviceType, const QString &section, const MixerSettingsRecord &record);

constexpr const char *kKey = "Param";

} // namespace MixerSettings
