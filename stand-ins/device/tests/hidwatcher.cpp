// hid-watcher: another process that hears the HID interfaces come and go through Parlox (the
// device daemon at VELMORIX_DEVICE).
//   hid-watcher TIMEOUT_MS FILE
// Writes "watching" to FILE once registered, then "<product id in hex> arrived|removed" per
// change, and ends after TIMEOUT_MS.
#include "hidapi.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

namespace {

void changed(unsigned short, unsigned short productId, const char *, int removed, void *context)
{
    auto *file = static_cast<QFile *>(context);
    file->write(QByteArray::number(productId, 16).rightJustified(4, '0') + (removed ? " removed\n" : " arrived\n"));
    file->flush();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    hid_init();
    hid_register_device_notification(&changed, &file);
    file.write("watching\n");
    file.flush();
    QTimer::singleShot(QByteArray(argv[1]).toInt(), &app, &QCoreApplication::quit);
    const int code = app.exec();
    hid_register_device_notification(nullptr, nullptr);
    return code;
}
