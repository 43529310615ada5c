/*
 * Finds the settings file of a model and moves its output record between memory and that file as a
 * run of little-endian words. fileInfo() is the base for the rest: file name, section, record size
 * and output count come from it, and an unknown model ends in an empty record or false. read()
 * falls back to the defaults unless a complete record was decoded, and write() refuses a record
 * whose size does not fit the model.
 */
#include "mixersettings.h"

#include "dynamiclibrary.h"
#include "nodetables.h"
#include "privateprofile.h"

#include <QFileInfo>

namespace MixerSettings {

namespace {
// The record size follows from the output count n as 4 * (n / 2 + n + 1) bytes: 12 outputs give 4
// * (6 + 12 + 1) = 76. Change both numbers together.
const FileInfo kVelmorix = {"n6.conf", "N6Mixer", "N6List", 76, 12};
const FileInfo kLive = {"zq44live.conf", "ZQ44LiveMixer", "ZQ44LiveList", 64, 10};
const FileInfo kLite = {"zq44.conf", "ZQ44Mixer", "ZQ44List", 52, 8};
} // namespace

// N6 and N5 share one entry, so settings saved for one are also read for the other.
const FileInfo *fileInfo(int deviceType)
{
    switch (deviceType) {
    case kModelN6:
    case kModelN5:
        return &kVelmorix;
    case kModelZQ44Live:
        return &kLive;
    case kModelZQ44Lite:
        return &kLite;
    default:
        return nullptr;
    }
}

// Looks at the environment on each call; an empty variable counts as unset.
QString folder()
{
    const QString overridden = qEnvironmentVariable(kFolderVariable);
    if (!overridden.isEmpty())
        return overridden;
    // The folder of the library's own file (the module that holds this code).
    return QFileInfo(DynamicLibrary::modulePathOf(reinterpret_cast<const void *>(&folder))).absolutePath();
}

QString filePath(int deviceType)
{
    const FileInfo *info = fileInfo(deviceType);
    return info ? folder() + QLatin1Char('/') + QLatin1String(info->fileName) : QString();
}

MixerSettingsRecord read(int deviceType)
{
    MixerSettingsRecord record = MixerSettingsRecord::defaults(deviceType);
    const FileInfo *info = fileInfo(deviceType);
    if (!info)
        return record;
    std::vector<uint8_t> bytes(info->recordBytes);
    if (!PrivateProfile::getStruct(QLatin1String(info->section), QLatin1String(kKey), bytes.data(),
                                   info->recordBytes, filePath(deviceType)))
        return record;
    // Decoded into a second record, so a failed decode cannot disturb the defaults.
    MixerSettingsRecord stored;
    if (stored.fromBytes(deviceType, bytes))
        return stored;
    return record;
}

// The section is the caller's choice, while read() looks only in the model's own section.
bool write(int deviceType, const QString &section, const MixerSettingsRecord &record)
{
    const FileInfo *info = fileInfo(deviceType);
    if (!info)
        return false;
    const std::vector<uint8_t> bytes = record.toBytes();
    // writeStruct() is told recordBytes as the length, so a shorter vector must not get that far.
    if (bytes.size() != info->recordBytes)
        return false;
    return PrivateProfile::writeStruct(section, QLatin1String(kKey), bytes.data(), info->recordBytes,
                                       filePath(deviceType));
}

} // namespace MixerSettings

MixerSettingsRecord MixerSettingsRecord::defaults(int deviceType)
{
    MixerSettingsRecord r;
    const MixerSettings::FileInfo *info = MixerSettings::fileInfo(deviceType);
    if (!info)
        return r;
    const int n = info->innerOutputs;
    r.mute.assign(size_t(n / 2), 0);
    r.percent.assign(size_t(n), 100);
    if (isVelmorixModel(deviceType)) {
        // the two further type-6 outputs start silent
        r.percent[10] = 0;
        r.percent[11] = 0;
    }
    return r;
}

// The order of mute flags, percents and spare word has to match fromBytes(). A percent of 100
// becomes the bytes 64 00 00 00 in hex.
std::vector<uint8_t> MixerSettingsRecord::toBytes() const
{
    std::vector<uint8_t> out;
    auto put = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    for (uint32_t v : mute)
        put(v);
    for (uint32_t v : percent)
        put(v);
    put(spare);
    return out;
}

bool MixerSettingsRecord::fromBytes(int deviceType, const std::vector<uint8_t> &bytes)
{
    // The size is checked before the first take(), which has no bounds check. For the N6, 6 + 12 +
    // 1 words use up exactly 76 bytes. On a mismatch the record keeps its old contents.
    const MixerSettings::FileInfo *info = MixerSettings::fileInfo(deviceType);
    if (!info || bytes.size() != info->recordBytes)
        return false;
    const int n = info->innerOutputs;
    size_t at = 0;
    auto take = [&]() {
        const uint32_t v = uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) | (uint32_t(bytes[at + 2]) << 16)
            | (uint32_t(bytes[at + 3]) << 24);
        at += 4;
        return v;
    };
    mute.clear();
    percent.clear();
    for (int i = 0; i < n / 2; ++i)
        mute.push_back(take());
    for (int i = 0; i < n; ++i)
        percent.push_back(take());
    spare = take();
    return true;
}
