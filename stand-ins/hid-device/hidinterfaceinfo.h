#pragma once

#include <QString>

// What the host sees of one HID interface when it enumerates it.
struct HidInterfaceInfo
{
    QString path; // Windows device-interface form, lower case
    quint16 vendorId = 0;
    quint16 productId = 0;
    int interfaceNumber = -1;
    quint16 releaseNumber = 0;
    quint16 usagePage = 0;
    quint16 usage = 0;
    QString serialNumber;
    QString manufacturer;
    QString product;
    int inputReportLength = 0;  // bytes, report number included
    int outputReportLength = 0; // bytes, report number included
};
