/*
 * Keeps entries in a text file that several threads or processes can share. Both read and update
 * open it through LockedFile, which holds an flock until it is destroyed, and turn its text into
 * entries with parse. update then lets the caller edit them and writes them back with format under
 * the same exclusive lock, so that two updates cannot lose each other's changes. isLive compares
 * an entry with /proc to tell whether its process is still the same one.
 */
#include "endpointpolicytable.h"

#include "boundedfile.h"
#include "singleinstancelock.h"

#include <QDebug>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <mutex>
#include <sstream>

namespace EndpointPolicyTable {
namespace {

std::mutex pathMutex;
std::string overridePath;

// Holds the table file open and locked for the life of the object.
class LockedFile
{
public:
    // When opening or locking fails, m_fd stays -1, so callers check isOpen first. O_CREAT turns a
    // missing file into an empty table, for read too. O_CLOEXEC matters for the lock: it belongs
    // to the open file, so a child that inherited the descriptor could keep it held.
    LockedFile(int lockKind)
    {
        m_fd = ::open(path().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return;
        int result;
        do
            result = ::flock(m_fd, lockKind);
        while (result < 0 && errno == EINTR);
        if (result < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~LockedFile()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    bool isOpen() const { return m_fd >= 0; }
    // none when the file is not a regular one or is above the table's limit
    std::optional<std::string> readAll() const
    {
        const BoundedFile::Result file = BoundedFile::readDescriptor(m_fd, kMaxFileBytes);
        if (!file.ok()) {
            qWarning() << "[EndpointPolicyTable] table not read:" << QString::fromStdString(path()) << file.error;
            return std::nullopt;
        }
        return file.bytes.toStdString();
    }
    bool replace(const std::string &text) const
    {
        // Truncating does not move the file offset; writing at an offset left past 0 would put
        // zero bytes before the text.
        if (::ftruncate(m_fd, 0) < 0 || ::lseek(m_fd, 0, SEEK_SET) < 0)
            return false;
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

private:
    int m_fd = -1;
};

template<typename Number>
bool number(const std::string &word, Number *value)
{
    // The whole word has to be a number in range: 12x stops early and 4294967296 is too large for
    // a 32-bit process id, so both are refused.
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *value);
    return error == std::errc() && end == word.data() + word.size();
}

} // namespace

std::vector<Entry> parse(const std::string &text)
{
    std::vector<Entry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string pid, start, flow, endpoint, extra;
        // Exactly four words make an entry, as in 42 1000 0 dev; a fifth word drops the line. An
        // endpoint id must therefore be one word without blanks.
        if (!(words >> pid >> start >> flow >> endpoint) || (words >> extra))
            continue;
        Entry entry;
        int flowNumber = -1;
        if (!number(pid, &entry.processId) || !number(start, &entry.startTime) || !number(flow, &flowNumber)
            || (flowNumber != 0 && flowNumber != 1))
            continue;
        entry.flow = AudioSystem::Flow(flowNumber);
        entry.endpointId = endpoint;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string format(const std::vector<Entry> &entries)
{
    std::string text;
    for (const Entry &entry : entries) {
        text += std::to_string(entry.processId) + ' ' + std::to_string(entry.startTime) + ' '
                + std::to_string(int(entry.flow)) + ' ' + entry.endpointId + '\n';
    }
    return text;
}

std::optional<uint64_t> processStartTime(uint32_t processId)
{
    if (processId == 0)
        return std::nullopt;
    std::ifstream file("/proc/" + std::to_string(processId) + "/stat");
    std::string stat;
    if (!std::getline(file, stat))
        return std::nullopt;
    // The name in parentheses may hold blanks; the fields after it are plain numbers.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // The cut is at the last parenthesis because the name may contain one itself: 42 (a) b) S 1
    // leaves S 1, so the first word is field 3.
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // Field 3 (the state) comes first; the start time is field 22.
    for (int index = 3; index <= 22; ++index) {
        if (!(fields >> field))
            return std::nullopt;
        if (index == 3 && field == "Z")
            return std::nullopt; // ended, only not yet reaped
    }
    // The loop has read 20 words, and field still holds the last of them, field 22.
    uint64_t start = 0;
    if (!number(field, &start))
        return std::nullopt;
    return start;
}

bool isLive(const Entry &entry)
{
    const auto start = processStartTime(entry.processId);
    return start && *start == entry.startTime;
}

std::string path()
{
    std::lock_guard lock(pathMutex);
    if (!overridePath.empty())
        return overridePath;
    return (SingleInstanceLock::defaultFolder() + QStringLiteral("/velmorix-endpoint-policy")).toStdString();
}

void setPath(const std::string &newPath)
{
    std::lock_guard lock(pathMutex);
    overridePath = newPath;
}

std::vector<Entry> read()
{
    const LockedFile file(LOCK_SH);
    const std::optional<std::string> text = file.isOpen() ? file.readAll() : std::nullopt;
    return text ? parse(*text) : std::vector<Entry>{};
}

bool update(const std::function<void(std::vector<Entry> &)> &change)
{
    const LockedFile file(LOCK_EX);
    if (!file.isOpen())
        return false;
    const std::optional<std::string> text = file.readAll();
    if (!text)
        return false;
    std::vector<Entry> entries = parse(*text);
    // The lock is held here, so change must not call read or update: they would open the file
    // again and wait for this lock without end.
    change(entries);
    return file.replace(format(entries));
}

} // namespace EndpointPolicyTable
