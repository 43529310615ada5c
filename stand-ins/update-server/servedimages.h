#pragma once

#include "serverconfig.h"

#include <QByteArray>
#include <QtGlobal>

// The firmware images the file service serves, built for the configured versions.
namespace ServedImages {

// Model codes of the model devices' images (file 13: LQ350, file 14: RV200), both PC-part images.
constexpr quint8 kModelDevice13 = 0x13;
constexpr quint8 kModelDevice14 = 0x14;

// The image for a file number (153..156: PC and OTG of N5 and N6; 13, 14: the model devices),
// built by FirmwareImage for the configured version; empty for an unknown number.
QByteArray image(int fileNumber, const ServerConfig &config);

// The same image with its last byte changed: still well formed, but its check fails.
QByteArray corrupted(QByteArray image);

} // namespace ServedImages
