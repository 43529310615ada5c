#pragma once

#include <QObject>

// The recorder's front end as the window knows it; recording comes with the plug-in subsystem.
class AudioRecorderWorker : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
};
