#pragma once

#include <QString>
#include <QWidget>

class QProcess;

namespace KavroFirmwareUpdata {

// Runs the outside DSP upgrade program for one image and turns its standard output into
// progress and a result. Never shown; it only owns the processes.
class dfu_0206_view : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kStartWaitMs = 30000;
    // a run whose last reported total is at most this is a failure, whatever its exit code
    static constexpr int kMinimumSuccessTotal = 10;
    static constexpr quint16 kVendorId = 0x3A9E;

    // the folder of the outside program; empty means the tool's own folder (tests change it)
    static inline QString programFolder;

    explicit dfu_0206_view(QWidget *parent = nullptr);

    // the outside program: "vaVaza.exe" (under this build's name) beside the tool
    static QString programPath();
    // the progress in one chunk of output: the third CR piece from the end, "<c><current>/<total><c><c>";
    // false when the chunk holds no such piece
    static bool parseProgress(const QString &chunk, int *current, uint *total);

    void startUpgrade(const QString &path);

    QProcess *process = nullptr;
    int dsp_total = 0;
    int dsp_pid = 0;

signals:
    void dsp_progress_value(int value);
    void dsp_finish_progress(int result);

public slots:
    void readResult(int exitCode);
    void onReadData();
};

} // namespace KavroFirmwareUpdata
