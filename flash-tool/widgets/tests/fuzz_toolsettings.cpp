// libFuzzer target: the flashing tool's "language.dat" and "ma.dat" with any content, read as
// the tool reads them at start. The language is -1 or a stored index and is what the bytes
// hold; a marker that is there means no first run, whatever it holds, and stays as it was.
#include "common_funtion.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using KavroFirmwareUpdata::common_funtion;

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray content(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_toolsettings";
    static char *argv[] = {name, nullptr};
    static QTemporaryDir home;
    static const bool prepared = [] {
        qInstallMessageHandler(quiet);
        qputenv("QT_QPA_PLATFORM", "offscreen"); // no display is needed, nor always there
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
        return true;
    }();
    (void)prepared;
    static QApplication app(argc, argv);
    static common_funtion helper;
    static const bool folder = QDir().mkpath(common_funtion::dataFolder());
    if (!folder)
        return 0;

    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString language = common_funtion::dataFolder() + QStringLiteral("/language.dat");
    const QString marker = common_funtion::dataFolder() + QStringLiteral("/ma.dat");
    if (!write(language, bytes) || !write(marker, bytes))
        return 0;

    const int index = helper.read_language();
    if (index < -1)
        std::abort();
    if (bytes.size() <= common_funtion::kMaxLanguageFileBytes && index != common_funtion::languageFromFile(bytes))
        std::abort();
    if (helper.check_first_run() != 1 || content(marker) != bytes)
        std::abort();
    return 0;
}
