#include "crashcontext.h"

#include "crashcapture.h"
#include "crashvstfile.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// --- the crashing thread's stage into "CrashVst.json", from the crash handler ---------------

constexpr size_t kPathBytes = 4096;
constexpr size_t kStageFileBytes = 64 * 1024; // a larger file counts as damaged
constexpr char kStageKey[] = "\"currentStage\"";

char g_stageFile[kPathBytes];
char g_stageTemp[kPathBytes + 16];
std::atomic<bool> g_stageFileKnown{false};
// The crash's write and the writer thread's exclude each other: the writer starts a write only
// while no crash is being recorded, and the crash waits for a write under way to land first, so
// the file is never left with the stage of a thread that did not crash. (Each side sets its own
// flag before reading the other's, so at least one of them sees the other.)
std::atomic<bool> g_crashRecording{false};
std::atomic<bool> g_writeUnderWay{false};
// a writer held up longer (another process holding the folder's lock, a slow disk) is not
// waited for: the crash's write then goes ahead
constexpr int kWriteWaitMs = 1000;
char g_stageIn[kStageFileBytes];
char g_stageOut[kStageFileBytes + 256];

struct StageOut
{
    size_t size = 0;
    bool add(const char *data, size_t length)
    {
        if (size + length > sizeof g_stageOut)
            return false;
        std::memcpy(g_stageOut + size, data, length);
        size += length;
        return true;
    }
    bool add(const char *text) { return add(text, std::strlen(text)); }
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The file with "currentStage" set to the stage, every other byte kept; a file without the
// member gets it as its first; a missing, empty or damaged one becomes an object holding only it.
bool composeStageFile(const char *stage, size_t inSize, StageOut &out)
{
    const char *const in = g_stageIn;
    const char *const end = in + inSize;
    const char *key = std::search(in, end, kStageKey, kStageKey + sizeof kStageKey - 1);
    if (key != end) {
        const char *p = key + sizeof kStageKey - 1;
        while (p < end && isBlank(*p))
            ++p;
        if (p < end && *p == ':') {
            ++p;
            while (p < end && isBlank(*p))
                ++p;
            if (p < end && *p == '"') {
                const char *valueEnd = p + 1;
                while (valueEnd < end && *valueEnd != '"')
                    valueEnd += *valueEnd == '\\' ? 2 : 1;
                if (valueEnd < end)
                    return out.add(in, size_t(p + 1 - in)) && out.add(stage) && out.add(valueEnd, size_t(end - valueEnd));
            }
        }
    } else {
        const char *open = in;
        while (open < end && isBlank(*open))
            ++open;
        const char *close = end;
        while (close > open && isBlank(close[-1]))
            --close;
        if (open < end && *open == '{' && close > open + 1 && close[-1] == '}') {
            const char *first = open + 1;
            while (first < close - 1 && isBlank(*first))
                ++first;
            if (first < close - 1)
                return out.add(in, size_t(open + 1 - in)) && out.add("\n    \"currentStage\": \"") && out.add(stage)
                       && out.add("\",") && out.add(open + 1, size_t(end - open - 1));
        }
    }
    out.size = 0;
    return out.add("{\n    \"currentStage\": \"") && out.add(stage) && out.add("\"\n}\n");
}

// Allocates nothing and takes no lock: a writer of this process may be stopped halfway, and the
// folder's lock is not waited for. A file that is not a regular one is left as it is.
void recordStageOnCrash(const char *stage)
{
    if (!stage || !g_stageFileKnown.load())
        return;
    g_crashRecording.store(true);
    for (int waited = 0; g_writeUnderWay.load() && waited < kWriteWaitMs; ++waited) {
        const timespec millisecond{0, 1000 * 1000};
        ::nanosleep(&millisecond, nullptr);
    }
    size_t inSize = 0;
    const int in = ::open(g_stageFile, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (in >= 0) {
        struct stat status{};
        if (::fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(in);
            return;
        }
        ssize_t got;
        while (inSize < kStageFileBytes && (got = ::read(in, g_stageIn + inSize, kStageFileBytes - inSize)) > 0)
            inSize += size_t(got);
        ::close(in);
        if (inSize >= kStageFileBytes)
            inSize = 0;
    } else if (errno != ENOENT) {
        return;
    }
    StageOut out;
    if (!composeStageFile(stage, inSize, out))
        return;
    const int temp = ::open(g_stageTemp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (temp < 0)
        return;
    size_t done = 0;
    while (done < out.size) {
        const ssize_t written = ::write(temp, g_stageOut + done, out.size - done);
        if (written <= 0)
            break;
        done += size_t(written);
    }
    ::close(temp);
    if (done == out.size)
        ::rename(g_stageTemp, g_stageFile);
    else
        ::unlink(g_stageTemp);
}

// --- the file as the host runs: written by a thread of its own --------------------------------

// Stage and plug-in changes are handed over without a lock the caller could wait on (the stage)
// or with one held only for a swap (the plug-in); the writer rewrites the file when this
// process's stage changed or a plug-in was reported. Another process changing the file makes
// no write here.
class CrashFileWriter
{
public:
    static CrashFileWriter &instance()
    {
        static CrashFileWriter *writer = new CrashFileWriter; // lives until the process ends
        return *writer;
    }

    void setStage(const char *stage)
    {
        const char *wanted = m_wantedStage.load(std::memory_order_relaxed);
        if (wanted == stage || (wanted != kNothingYet && std::strcmp(wanted, stage) == 0))
            return;
        m_wantedStage.store(stage);
        request();
    }

    void setPlugin(const QString &path)
    {
        {
            QMutexLocker locker(&m_pluginMutex);
            m_plugin = path;
        }
        request();
    }

    void waitForWrites()
    {
        const quint64 target = m_requests.load();
        quint64 done = m_done.load();
        while (done < target) {
            m_done.wait(done);
            done = m_done.load();
        }
    }

private:
    static constexpr const char *kNothingYet = "\x01";

    CrashFileWriter()
    {
        std::thread([this] { run(); }).detach();
    }

    void request()
    {
        m_requests.fetch_add(1);
        m_requests.notify_one();
    }

    void run()
    {
        quint64 handled = 0;
        const char *writtenStage = kNothingYet;
        for (;;) {
            m_requests.wait(handled);
            handled = m_requests.load();
            const char *stage = m_wantedStage.load();
            std::optional<QString> plugin;
            {
                QMutexLocker locker(&m_pluginMutex);
                plugin.swap(m_plugin);
            }
            const bool stageChanged = stage != kNothingYet && std::strcmp(stage, writtenStage) != 0;
            g_writeUnderWay.store(true);
            if (g_crashRecording.load()) { // the crash's stage is the last word
                g_writeUnderWay.store(false);
                return;
            }
            if (stageChanged || plugin) {
                const QString stageText = QString::fromUtf8(stage);
                CrashVstFile::update([&](QJsonObject &object) {
                    if (plugin)
                        object.insert(QLatin1String(CrashVstFile::kCurrentVst), *plugin);
                    if (stageChanged || !object.contains(QLatin1String(CrashVstFile::kCurrentStage)))
                        object.insert(QLatin1String(CrashVstFile::kCurrentStage),
                                      stage == kNothingYet ? QString() : stageText);
                });
                if (stage != kNothingYet)
                    writtenStage = stage;
            }
            g_writeUnderWay.store(false);
            m_done.store(handled);
            m_done.notify_all();
        }
    }

    std::atomic<const char *> m_wantedStage{kNothingYet};
    std::atomic<quint64> m_requests{0};
    std::atomic<quint64> m_done{0};
    QMutex m_pluginMutex;
    std::optional<QString> m_plugin;
};

} // namespace

CrashContext *CrashContext::instance()
{
    static CrashContext context;
    return &context;
}

void CrashContext::setLogDirectory(const QString &folder)
{
    QMutexLocker locker(&m_mutex);
    m_logDirectory = folder;
}

QString CrashContext::logDirectory() const
{
    QMutexLocker locker(&m_mutex);
    return m_logDirectory;
}

void CrashContext::setCurrentPluginPath(const QString &path)
{
    QMutexLocker locker(&m_mutex);
    if (path == m_currentPluginPath)
        return;
    m_currentPluginPath = path;
}

QString CrashContext::currentPluginPath() const
{
    QMutexLocker locker(&m_mutex);
    return m_currentPluginPath;
}

void CrashContext::install()
{
    const QString folder = logDirectory();
    QDir().mkpath(folder);
    if (!g_stageFileKnown.load()) {
        const QByteArray file = QFile::encodeName(CrashVstFile::filePath());
        if (size_t(file.size()) < kPathBytes) {
            std::memcpy(g_stageFile, file.constData(), size_t(file.size()) + 1);
            std::memcpy(g_stageTemp, file.constData(), size_t(file.size()));
            std::memcpy(g_stageTemp + file.size(), ".crash", 7);
            g_stageFileKnown.store(true);
        }
    }
    CrashCapture::setCrashHook(recordStageOnCrash);
    CrashCapture::install(folder);
}


void writeCrashStage(const char *stage)
{
    const char *text = stage ? stage : "";
    CrashCapture::setThreadStage(text);
    CrashFileWriter::instance().setStage(text);
}

void writeCrashPlugin(const char *path)
{
    CrashFileWriter::instance().setPlugin(QString::fromUtf8(path ? path : ""));
}

void waitForCrashFileWrites()
{
    CrashFileWriter::instance().waitForWrites();
}
