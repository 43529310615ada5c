/*
 * Tests the Linux HID backend through its hidapi-style C calls and through describeDevPath(). The
 * enumeration test looks at the devices of the machine it runs on, while the open and
 * describeDevPath() tests take fixed strings from their _data() slots, and Qt Test runs the
 * like-named slot once for each row.
 */
#include "hidapi.h"
#include "linuxhidbackend.h"

#include <QTest>

class TstLinuxHidBackend : public QObject
{
    Q_OBJECT
private slots:
    void enumeratesNoDeviceWithoutError();
    void openingAnUnknownPathFails_data();
    void openingAnUnknownPathFails();
    void devPaths_data();
    void devPaths();
};

void TstLinuxHidBackend::enumeratesNoDeviceWithoutError()
{
    QCOMPARE(hid_init(), 0);
    // A product id of 0 matches any product, so this passes only while no device of that vendor is
    // attached. The error must stay null afterwards, because finding nothing is not a failure.
    hid_device_info *devs = hid_enumerate(0x3A9E, 0);
    QVERIFY(!devs);
    QVERIFY(!hid_error(nullptr));
    // whatever else this machine has, every listed path has the Windows form
    devs = hid_enumerate(0, 0);
    for (hid_device_info *d = devs; d; d = d->next) {
        unsigned short vid = 0;
        unsigned short pid = 0;
        QVERIFY2(parse_vid_pid(d->path, &vid, &pid), d->path);
        QCOMPARE(vid, d->vendor_id);
    }
    hid_free_enumeration(devs);
}

void TstLinuxHidBackend::openingAnUnknownPathFails_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("no such node")
        << QByteArray("\\\\?\\hid#vid_3a9e&pid_000e&mi_00#hidraw999#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    // The third field carries the hidraw node's name, so text there that names no such node must
    // be refused.
    QTest::newRow("not a hidraw instance")
        << QByteArray("\\\\?\\hid#vid_3a9e&pid_000e&mi_00#..&..&etc&passwd#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    QTest::newRow("not a device path") << QByteArray("/dev/null");
}

void TstLinuxHidBackend::openingAnUnknownPathFails()
{
    QFETCH(QByteArray, path);
    QVERIFY(!hid_open_path(path.constData()));
    QVERIFY(hid_error(nullptr));
}

void TstLinuxHidBackend::devPaths_data()
{
    QTest::addColumn<QByteArray>("devPath");
    QTest::addColumn<bool>("usbHid");
    QTest::addColumn<QString>("path");
    QTest::newRow("interface 0 of the PC part")
        << QByteArray("/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/0003:3A9E:000E.0007/hidraw/hidraw3")
        << true << QStringLiteral("\\\\?\\hid#vid_3a9e&pid_000e&mi_00#hidraw3#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    // The interface number comes from the end of the USB part: "1-4.2:1.3" gives mi_03. The ids
    // come from "0003:046D:C52B.0010" and are lowercased, and a leading /sys makes no difference.
    QTest::newRow("interface 3 behind a hub")
        << QByteArray("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4.2/1-4.2:1.3/0003:046D:C52B.0010/hidraw/hidraw12")
        << true << QStringLiteral("\\\\?\\hid#vid_046d&pid_c52b&mi_03#hidraw12#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    QTest::newRow("Bluetooth device") << QByteArray("/devices/virtual/misc/uhid/0005:046D:B012.0003/hidraw/hidraw1")
                                      << false << QString();
}

void TstLinuxHidBackend::devPaths()
{
    QFETCH(QByteArray, devPath);
    QFETCH(bool, usbHid);
    QFETCH(QString, path);
    Parlox::HidBackendDeviceInfo info;
    QCOMPARE(Parlox::LinuxHidBackend::describeDevPath(devPath, &info), usbHid);
    // For a device that is not USB only the false result matters; info is left unchecked.
    if (usbHid)
        QCOMPARE(info.path, path);
}

QTEST_GUILESS_MAIN(TstLinuxHidBackend)
#include "tst_linuxhidbackend.moc"
