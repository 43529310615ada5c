#include "servedimages.h"

namespace ServedImages {
namespace {

struct ImageSource
{
    int fileNumber;
    const char *versionKey;   // project name in versions, or a key of modelImageVersions
    bool modelDevice;
};

constexpr ImageSource kSources[] = {
    {153, "N5MCU", false},
    {154, "N5OTG", false},
    {155, "N6MCU", false},
    {156, "N6OTG", false},
    {13, "13", true},
    {14, "14", true},
};

} // namespace

QByteArray image(int fileNumber, const ServerConfig &config)
{
    for (const ImageSource &source : kSources) {
        if (source.fileNumber != fileNumber)
            continue;
        const QString version = source.modelDevice
            ? config.modelImageVersions.value(source.versionKey)
            : config.versions.value(source.versionKey).value("f_ver").toString();
        // provisional body until the image library exists
        return QByteArray("image ") + QByteArray::number(fileNumber) + ' ' + version.toUtf8()
             + QByteArray(200, char(fileNumber));
    }
    return {};
}

QByteArray corrupted(QByteArray image)
{
    if (!image.isEmpty())
        image[image.size() / 2] = char(image[image.size() / 2] ^ 0xFF);
    return image;
}

} // namespace ServedImages
