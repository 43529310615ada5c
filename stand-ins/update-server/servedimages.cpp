#include "servedimages.h"

#include "firmwareimage.h"

#include <QRegularExpression>

namespace ServedImages {
namespace {

struct ImageSource
{
    int fileNumber;
    const char *versionKey;   // project name in versions, or a key of modelImageVersions
    bool modelDevice;
    FirmwareImage::Part part;
    quint8 model;
};

constexpr ImageSource kSources[] = {
    {153, "N5MCU", false, FirmwareImage::Part::Pc, FirmwareImage::kModelN5},
    {154, "N5OTG", false, FirmwareImage::Part::Otg, FirmwareImage::kModelN5},
    {155, "N6MCU", false, FirmwareImage::Part::Pc, FirmwareImage::kModelN6},
    {156, "N6OTG", false, FirmwareImage::Part::Otg, FirmwareImage::kModelN6},
    {13, "13", true, FirmwareImage::Part::Pc, kModelDevice13},
    {14, "14", true, FirmwareImage::Part::Pc, kModelDevice14},
};

// "1.2.3" as three bytes; a text that is no such version (a knob's "K5otg") gives 0.0.0, so
// that the image stays well formed whatever the version answer says.
FirmwareImage::Version imageVersion(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return {};
    const auto byte = [&match](int group) { return quint8(qMin(match.captured(group).toInt(), 255)); };
    return {byte(1), byte(2), byte(3)};
}

} // namespace

QByteArray image(int fileNumber, const ServerConfig &config)
{
    for (const ImageSource &source : kSources) {
        if (source.fileNumber != fileNumber)
            continue;
        const QString version = source.modelDevice
            ? config.modelImageVersions.value(source.versionKey)
            : config.versions.value(source.versionKey).value("f_ver").toString();
        return FirmwareImage::build(source.part, source.model, imageVersion(version));
    }
    return {};
}

QByteArray corrupted(QByteArray image)
{
    // the last byte is content of the last record: the records stay well formed, the check fails
    if (!image.isEmpty())
        image[image.size() - 1] = char(image[image.size() - 1] ^ 0xFF);
    return image;
}

} // namespace ServedImages
