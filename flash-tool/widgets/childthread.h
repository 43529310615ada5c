#pragma once

#include <QMutex>
#include <QThread>

namespace KavroFirmwareUpdata {

// A thread that runs the send pump of g_dev_operator once that exists. Nothing in the tool starts
// it; run returns only when the pump's stop request ends the pump (or, before an operator
// exists, on an interruption request).
class childThread : public QThread
{
    Q_OBJECT
public:
    static constexpr int kOperatorWaitMs = 10;

    explicit childThread(QObject *parent = nullptr);

protected:
    void run() override;

private:
    QMutex m_mutex;
};

} // namespace KavroFirmwareUpdata
