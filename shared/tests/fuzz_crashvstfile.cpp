// libFuzzer target: "CrashVst.json" with any content, read as the main application and the
// plug-in hosts read it. A file within the size limit reads as the object its bytes hold (empty
// when none); a change of a file that holds no object is refused and leaves the file as it was,
// and a change that changes nothing keeps what the file held.
#include "appdatafolder.h"
#include "crashvstfile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

QByteArray content()
{
    QFile file(CrashVstFile::filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir home;
    static const bool prepared = [] {
        qInstallMessageHandler(quiet);
        qputenv("HOME", QFile::encodeName(home.path()));
        qunsetenv("XDG_DATA_HOME"); // the data folder under that home
        return QDir().mkpath(AppDataFolder::path());
    }();
    if (!prepared)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile file(CrashVstFile::filePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return 0;
    }

    const QJsonObject object = CrashVstFile::read();
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (object != CrashVstFile::parse(bytes) || object != document.object())
        std::abort();

    const bool changed = CrashVstFile::updateExisting([](QJsonObject &) {});
    if (changed != document.isObject())
        std::abort();
    if (!changed && content() != bytes)
        std::abort();
    if (CrashVstFile::read() != object)
        std::abort();
    return 0;
}
