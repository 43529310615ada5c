#pragma once

#include <QObject>

namespace KavroFirmwareUpdata {

// Declared beside the receive thread and never created by the tool; it holds nothing.
class lq350SendReceiveClass : public QObject
{
    Q_OBJECT
public:
    explicit lq350SendReceiveClass(QObject *parent = nullptr);
};

} // namespace KavroFirmwareUpdata
