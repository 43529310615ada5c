/*
 * Leaves the cutting of records to FirmwareFile::packets, fixing the data size at 63 bytes per
 * packet.
 */
#include "microphonefirmwarepackets.h"

#include "firmwarefile.h"

namespace KavroFirmwareUpdata {

namespace {

constexpr int kMicrophoneDataBytes = 63;

} // namespace

QList<QByteArray> microphoneFirmwarePackets(const QList<QByteArray> &records)
{
    return FirmwareFile::packets(records, kMicrophoneDataBytes);
}

} // namespace KavroFirmwareUpdata
