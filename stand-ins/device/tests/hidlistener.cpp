// hid-listener: another process that opens the N6's PC HID interface through Parlox (the device
// daemon at VELMORIX_DEVICE) and waits for one input report.
//   hid-listener TIMEOUT_MS FILE
// Writes "opened" to FILE once the interface is open, then a line with the report in
// hexadecimal, or "none". Exit code 0 with a report, 1 without, 2 when nothing could be opened.
#include "hidapi.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc < 3)
        return 2;
    const int timeoutMs = std::atoi(argv[1]);
    FILE *out = std::fopen(argv[2], "w");
    hid_device *dev = out ? hid_open(0x3A9E, 0x000E, nullptr, 0) : nullptr;
    if (!dev)
        return 2;
    std::fputs("opened\n", out);
    std::fflush(out);
    QByteArray report(64, '\0');
    const int n = hid_read_timeout(dev, reinterpret_cast<unsigned char *>(report.data()), size_t(report.size()), timeoutMs);
    std::fprintf(out, "%s\n", n > 0 ? report.left(n).toHex().constData() : "none");
    std::fclose(out);
    hid_close(dev);
    return n > 0 ? 0 : 1;
}
