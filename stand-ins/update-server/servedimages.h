#pragma once

#include "serverconfig.h"

#include <QByteArray>

// The firmware images the file service serves, built for the configured versions.
namespace ServedImages {

// The image for a file number (153..156: PC and OTG of N5 and N6; 13, 14: the model devices);
// empty for an unknown number.
QByteArray image(int fileNumber, const ServerConfig &config);

// The same image with one byte inside its records changed, so that its check fails.
QByteArray corrupted(QByteArray image);

} // namespace ServedImages
