// The recording view's reader of a channel's recording file: whatever the file holds, a load
// ends either in a strip of 60 values within 0..1 or in a reset, with durations of 0 or more.
#include "audiorecorder.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

struct Reader
{
    Reader()
    {
        qInstallMessageHandler(quiet);
        // the recording folder lives under the home folder: a private one
        qputenv("HOME", home.path().toLocal8Bit());
        qunsetenv("XDG_DATA_HOME");
        recorder.initialize();
        recorder.onInitAudioDevices(QStringLiteral("In 1/2"), {}, {});
        QObject::connect(&recorder, &AudioRecorder::waveformDataChanged, [this](const QList<qreal> &strip) {
            ++outcomes;
            if (strip.size() != AudioRecorder::kWaveformValues)
                std::abort();
            for (qreal value : strip)
                if (!(value >= 0.0 && value <= 1.0))
                    std::abort();
        });
        QObject::connect(&recorder, &AudioRecorder::resetWaveform, [this] { ++outcomes; });
        const auto checkDuration = [](int ms) {
            if (ms < 0)
                std::abort();
        };
        QObject::connect(&recorder, &AudioRecorder::recordDurationChanged, checkDuration);
        QObject::connect(&recorder, &AudioRecorder::playDurationChanged, checkDuration);
    }

    QTemporaryDir home;
    AudioRecorder recorder;
    int outcomes = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Reader reader;
    QFile file(reader.recorder.filePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    reader.outcomes = 0;
    reader.recorder.loadAudioFile();
    if (reader.outcomes != 1)
        std::abort();
    return 0;
}
