// libFuzzer target: the crash files a service process leaves, as the main application reads
// them: the bytes are written as the newest crash report and as the last-plug-in note of a
// private folder. The report reads as its text (never more characters than it held bytes); the
// note as its trimmed text, after which it is gone; above its limit each reads as nothing.
#include "crashfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    static const bool quieted = (qInstallMessageHandler(quiet), true);
    (void)quieted;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    if (!write(folder.filePath(QStringLiteral("crash_20260101_000000.log")), bytes)
        || !write(folder.filePath(QLatin1String(CrashFiles::kLastCrashPluginFile)), bytes))
        return 0;

    // above their limits both read as nothing, and the note stays
    const bool reportFits = bytes.size() <= CrashFiles::kMaxCrashLogBytes;
    const QString report = CrashFiles::latestCrashLog(folder.path(), "[fuzz]");
    if (report != (reportFits ? CrashFiles::crashLogText(bytes) : QString()) || report.size() > bytes.size())
        std::abort();
    if (reportFits && !bytes.contains('\r') && report != QString::fromUtf8(bytes))
        std::abort();

    const bool noteFits = bytes.size() <= CrashFiles::kMaxLastCrashPluginBytes;
    const QString plugin = CrashFiles::takeLastCrashPlugin(folder.path(), "[fuzz]");
    if (plugin != (noteFits ? CrashFiles::lastCrashPluginText(bytes) : QString()) || plugin != plugin.trimmed())
        std::abort();
    if (QFile::exists(folder.filePath(QLatin1String(CrashFiles::kLastCrashPluginFile))) == noteFits)
        std::abort();
    return 0;
}
