// libFuzzer entry point: any content of the sound pad's "preset.json", loaded as the sound pad
// loads it at start (a damaged file is kept aside and replaced by the defaults).
#include "soundpadmodel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_presetfile";
    static char *argv[] = {name, nullptr};
    // no display is needed, nor always there
    static const bool offscreen = qputenv("QT_QPA_PLATFORM", "offscreen");
    (void)offscreen;
    static QApplication app(argc, argv);
    static QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_DATA_HOME"); // the data folder under that home

    const QString path = SoundPadModel::presetFilePath();
    // each damaged input is kept aside under a new name: start every input from an empty folder
    QDir(QFileInfo(path).absolutePath()).removeRecursively();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();

    SoundPadModel model;
    for (const SoundPad::Preset &preset : model.localPresets())
        (void)model.iconForColor(preset.color);
    return 0;
}
