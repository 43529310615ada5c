#pragma once

#include <QByteArray>

// The installer is started elevated from whatever the download wrote: only a complete executable
// image of this platform is accepted, here an ELF file of the running program's class, byte order
// and machine whose header tables and segments lie inside the file.
namespace InstallerImage {

bool isComplete(const QByteArray &bytes);

} // namespace InstallerImage
