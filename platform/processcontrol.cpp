/*
 * Starts programs as if through a consent prompt and watches, queries and ends processes by id. A
 * start takes its answer from the queue or the control file, spawns the program and hands its
 * process descriptor to Children, whose background thread collects the exit code. Queries,
 * termination and waits ask Children first and turn to the system for other processes, because the
 * id of a collected child may already belong to someone else. Descriptors handed out by Children
 * are duplicates, so the thread can close its own at any time.
 */
#include "processcontrol.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn, so that a started program inherits this process's environment.
extern char **environ;

namespace ProcessControl {
namespace {

// Ended processes of ours whose exit code is kept for later queries.
constexpr size_t kEndedRecordsKept = 64;

int openProcessFd(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

// Callers tell a process that is gone from one they may not touch by these codes, so ESRCH and
// EPERM must stay apart.
uint32_t errorFromErrno(int error)
{
    switch (error) {
    case ESRCH: return kErrorInvalidParameter;
    case ENOENT: return kErrorFileNotFound;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    default: return kErrorGeneric;
    }
}

// Takes the packed status of the wait calls: 256 is a normal exit with code 1, and 9 is death by
// signal 9, given as 137.
uint32_t exitCodeFromWaitStatus(int status)
{
    if (WIFEXITED(status))
        return uint32_t(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return 128u + uint32_t(WTERMSIG(status));
    return kErrorGeneric;
}

// The processes started here: held by process descriptor until a reaper thread, which sleeps
// in poll() while nothing ends, collects them.
class Children
{
public:
    static Children &instance()
    {
        static Children *children = new Children; // outlives every caller; its thread never ends
        return *children;
    }

    void add(pid_t pid, int fd)
    {
        std::lock_guard lock(m_mutex);
        m_ended.erase(pid); // the id now belongs to this process
        m_running[pid] = fd;
        // The thread starts with the first child, under the lock, so two simultaneous starts
        // cannot create two.
        if (!m_thread) {
            m_thread = true;
            std::thread([this] { reap(); }).detach();
        }
        // The thread may be asleep in poll() with a list that lacks this child; the write wakes it
        // to build a new one.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
    }

    // True when the id is one of ours; then *running tells whether it runs, else *code holds
    // its exit code.
    bool find(pid_t pid, bool *running, uint32_t *code)
    {
        // Collects the child on the spot if it has ended, so the answer does not depend on how far
        // the reaper thread has come. Once collectLocked returns true the iterator is dead, and
        // only m_ended is consulted.
        std::lock_guard lock(m_mutex);
        const auto child = m_running.find(pid);
        if (child != m_running.end() && !collectLocked(pid, child->second)) {
            *running = true;
            return true;
        }
        const auto ended = m_ended.find(pid);
        if (ended == m_ended.end())
            return false;
        *running = false;
        *code = ended->second.code;
        return true;
    }

    // A duplicate of the descriptor of a running child of ours, -1 otherwise.
    int duplicateFd(pid_t pid)
    {
        // The caller owns the duplicate and must close it. It keeps referring to the same process
        // even after the reaper has closed the original and the id has been given away.
        std::lock_guard lock(m_mutex);
        const auto it = m_running.find(pid);
        return it == m_running.end() ? -1 : ::fcntl(it->second, F_DUPFD_CLOEXEC, 0);
    }

private:
    struct Ended
    {
        // The order is a running number that tells which record is the oldest; the map itself is
        // sorted by process id.
        uint32_t code;
        uint64_t order;
    };

    Children() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    // Copies the running children under the lock, sleeps in poll() without it so that starts and
    // queries are not held up, then takes it again to collect.
    void reap()
    {
        for (;;) {
            std::vector<pollfd> fds{{m_wake, POLLIN, 0}};
            // The 0 is a placeholder for the wake descriptor, so that pids[i] and fds[i] describe
            // the same child.
            std::vector<pid_t> pids{0};
            {
                std::lock_guard lock(m_mutex);
                for (const auto &[pid, fd] : m_running) {
                    fds.push_back({fd, POLLIN, 0});
                    pids.push_back(pid);
                }
            }
            // An interrupted poll just starts over with a fresh list.
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents) {
                // Reading sets the counter back to zero; otherwise the next poll() would return at
                // once, again and again.
                uint64_t count = 0;
                [[maybe_unused]] ssize_t n = ::read(m_wake, &count, sizeof count);
            }
            std::lock_guard lock(m_mutex);
            for (size_t i = 1; i < fds.size(); ++i) {
                const auto child = m_running.find(pids[i]);
                // a query may have collected it already, and its descriptor number be reused
                if (fds[i].revents && child != m_running.end() && child->second == fds[i].fd)
                    collectLocked(pids[i], fds[i].fd);
            }
        }
    }

    // Reaps the child when it has ended; true then. Called with the lock held.
    bool collectLocked(pid_t pid, int fd)
    {
        // With WNOHANG a child that still runs also gives a return value of 0, and only si_pid
        // left at 0 shows it. Hence the zeroed structure.
        siginfo_t info{};
        if (::waitid(P_PIDFD, id_t(fd), &info, WEXITED | WNOHANG) != 0 || info.si_pid == 0)
            return false;
        // waitid has already unpacked the status: si_status is the plain exit code or the signal
        // number, so exitCodeFromWaitStatus does not apply here.
        const uint32_t code = info.si_code == CLD_EXITED ? uint32_t(info.si_status)
                                                          : 128u + uint32_t(info.si_status);
        ::close(fd);
        m_running.erase(pid);
        m_ended[pid] = {code, ++m_order};
        // The 65th record pushes out the one with the lowest order. A process dropped this way is
        // no longer known as ours.
        if (m_ended.size() > kEndedRecordsKept) {
            auto oldest = m_ended.begin();
            for (auto it = m_ended.begin(); it != m_ended.end(); ++it) {
                if (it->second.order < oldest->second.order)
                    oldest = it;
            }
            m_ended.erase(oldest);
        }
        return true;
    }

    std::mutex m_mutex;
    const int m_wake;
    bool m_thread = false;
    // Owns the descriptors: an entry is erased only together with closing its descriptor, in
    // collectLocked.
    std::map<pid_t, int> m_running;
    std::map<pid_t, Ended> m_ended;
    uint64_t m_order = 0;
};

// Guards the queue and also the reading and shortening of the control file, so two starts in this
// process do not use the same line.
std::mutex answersMutex;
std::vector<ElevationAnswer> queuedAnswers;

// The next answer from the control file, consuming its first line when more follow.
ElevationAnswer answerFromControlFile()
{
    // Accept without delay by default; this is what a missing variable, a missing file or a file
    // of blank lines gives.
    ElevationAnswer answer;
    const char *path = std::getenv("VELMORIX_ELEVATION");
    if (!path || !*path)
        return answer;
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            lines.push_back(line);
    }
    if (lines.empty())
        return answer;
    // A line that cannot be understood makes the start fail instead of being taken as consent.
    if (!parseElevationAnswer(lines.front(), &answer))
        answer = {ElevationAnswer::Fail, kErrorGeneric, {}};
    // With "refuse" and "accept" in the file, the first start is refused and the file then holds
    // only "accept", which answers the rest.
    if (lines.size() > 1) {
        // Written beside the file and renamed over it, so a reader never finds it half written.
        // The inner block closes the stream before the rename.
        const std::string temporary = std::string(path) + ".next";
        {
            std::ofstream out(temporary, std::ios::trunc);
            for (size_t i = 1; i < lines.size(); ++i)
                out << lines[i] << '\n';
        }
        std::rename(temporary.c_str(), path);
    }
    return answer;
}

ElevationAnswer nextAnswer()
{
    std::lock_guard lock(answersMutex);
    if (!queuedAnswers.empty()) {
        const ElevationAnswer answer = queuedAnswers.front();
        queuedAnswers.erase(queuedAnswers.begin());
        return answer;
    }
    return answerFromControlFile();
}

// Fields of /proc/<pid>/stat after the command name (which may hold blanks): field 3 onwards.
bool readStatFields(pid_t pid, std::vector<std::string> *fields, int *error)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in) {
        *error = errno ? errno : ENOENT;
        return false;
    }
    std::string line;
    std::getline(in, line);
    // The last parenthesis, because the name may contain some itself: "12 (a) b) S 1" leaves "S"
    // and "1", and fields[0] is the state.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) {
        *error = ENOENT;
        return false;
    }
    std::istringstream rest(line.substr(close + 1));
    for (std::string field; rest >> field;)
        fields->push_back(field);
    return !fields->empty();
}

} // namespace

bool parseElevationAnswer(const std::string &line, ElevationAnswer *answer)
{
    // Builds the answer in a local value, so *answer is untouched when the line is rejected.
    // "after 200 fail 5" gives a delay of 200 ms, Fail and code 5.
    std::istringstream in(line);
    std::string word;
    ElevationAnswer result;
    if (!(in >> word))
        return false;
    if (word == "after") {
        long long ms = -1;
        if (!(in >> ms) || ms < 0 || !(in >> word))
            return false;
        result.delay = std::chrono::milliseconds(ms);
    }
    if (word == "accept") {
        result.kind = ElevationAnswer::Accept;
    } else if (word == "refuse") {
        result.kind = ElevationAnswer::Refuse;
        result.errorCode = kErrorCancelled;
    } else if (word == "accept-without-pid") {
        result.kind = ElevationAnswer::AcceptWithoutProcessId;
    } else if (word == "fail") {
        // Read in a wider type so that negative numbers and those above 32 bits are seen and
        // rejected. 0 is rejected too, since it would mean success.
        long long code = -1;
        if (!(in >> code) || code <= 0 || code > 0xFFFFFFFFll)
            return false;
        result.kind = ElevationAnswer::Fail;
        result.errorCode = uint32_t(code);
    } else {
        return false;
    }
    // Anything left over makes the whole line invalid.
    if (in >> word)
        return false;
    *answer = result;
    return true;
}

void queueElevationAnswers(const std::vector<ElevationAnswer> &answers)
{
    std::lock_guard lock(answersMutex);
    queuedAnswers.insert(queuedAnswers.end(), answers.begin(), answers.end());
}

ElevatedStart startElevated(const std::string &program, const std::vector<std::string> &arguments)
{
    const ElevationAnswer answer = nextAnswer();
    // The answer is already taken and its lock released, so a slow prompt does not hold up other
    // starts.
    if (answer.delay.count() > 0)
        std::this_thread::sleep_for(answer.delay);
    if (answer.kind == ElevationAnswer::Refuse)
        return {false, 0, kErrorCancelled};
    if (answer.kind == ElevationAnswer::Fail)
        return {false, 0, answer.errorCode};

    // The pointers borrow from program and arguments, which outlive the call; posix_spawn takes
    // non-const pointers but leaves the text alone.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Returns the error number itself and does not search PATH.
    const int error = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0)
        return {false, 0, errorFromErrno(error)};
    // Nobody else reaps this child, so its id stays ours until the descriptor is taken.
    const int fd = openProcessFd(pid);
    if (fd >= 0) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        Children::instance().add(pid, fd);
    }
    // The process runs and is tracked like any other; only the caller is not told its id.
    if (answer.kind == ElevationAnswer::AcceptWithoutProcessId)
        return {true, 0, 0};
    return {true, uint32_t(pid), 0};
}

intptr_t shellExecuteRunAs(const std::string &file)
{
    // Any value above 32 means success to callers of the shell function.
    constexpr intptr_t kStarted = 42;
    constexpr intptr_t kAccessDenied = 5;
    constexpr intptr_t kFileNotFound = 2;
    constexpr intptr_t kGeneralFailure = 31;
    struct stat status {};
    // stat follows links, so a link to a regular file is accepted, while a folder counts as not
    // found.
    if (file.empty() || ::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return kFileNotFound;
    if ((status.st_mode & S_IXUSR) == 0 && ::chmod(file.c_str(), status.st_mode | S_IXUSR) != 0)
        return kAccessDenied;
    const ElevatedStart started = startElevated(file, {});
    if (started.success)
        return kStarted;
    if (started.errorCode == kErrorCancelled || started.errorCode == kErrorAccessDenied)
        return kAccessDenied;
    if (started.errorCode == kErrorFileNotFound)
        return kFileNotFound;
    return kGeneralFailure;
}

std::string hostProgramPath(const std::string &windowsPath)
{
    // Compared exactly: another spelling or letter case of the path is returned unchanged.
    if (windowsPath != kPowerShellPath)
        return windowsPath;
    if (const char *configured = std::getenv("VELMORIX_POWERSHELL"); configured && *configured)
        return configured;
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return "velmorix-powershell";
    std::string folder(self, size_t(length));
    // Keeps the slash: "/opt/app/bin/main" becomes "/opt/app/bin/".
    folder.erase(folder.find_last_of('/') + 1);
    return folder + "velmorix-powershell";
}

ExitCode exitCode(int64_t processId)
{
    // 0 and negative numbers mean process groups to kill(), and larger ones would be cut when
    // converted to pid_t.
    if (processId <= 0 || processId > INT32_MAX)
        return {kErrorInvalidParameter, 0};
    const pid_t pid = pid_t(processId);
    bool running = false;
    uint32_t code = 0;
    if (Children::instance().find(pid, &running, &code))
        return {0, running ? kStillActive : code};

    std::vector<std::string> fields;
    int error = 0;
    if (!readStatFields(pid, &fields, &error))
        return {error == ENOENT ? kErrorInvalidParameter : errorFromErrno(error), 0};
    const std::string &state = fields[0];
    if (state != "Z" && state != "X")
        return {0, kStillActive};
    // Field 52 holds the wait status of an ended process.
    constexpr size_t kExitCodeField = 52 - 3;
    // The list starts at field 3, so field 52 is at index 49. A value of 256 there gives exit code
    // 1.
    if (fields.size() > kExitCodeField)
        return {0, exitCodeFromWaitStatus(std::atoi(fields[kExitCodeField].c_str()))};
    return {0, 0};
}

bool isProcessAlive(int64_t processId)
{
    if (processId <= 0 || processId > INT32_MAX)
        return false;
    // Needs no look at Children: a child that has ended but is not yet collected shows state Z
    // here.
    std::vector<std::string> fields;
    int error = 0;
    if (!readStatFields(pid_t(processId), &fields, &error))
        return false;
    return fields[0] != "Z" && fields[0] != "X";
}

uint32_t terminateProcess(int64_t processId)
{
    if (processId <= 0 || processId > INT32_MAX)
        return kErrorInvalidParameter;
    const pid_t pid = pid_t(processId);
    // A signal through the descriptor reaches exactly this child, even if it ends meanwhile and
    // its id is given to another process.
    const int fd = Children::instance().duplicateFd(pid);
    int result = 0;
    if (fd >= 0) {
        result = int(::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0));
        ::close(fd);
    } else {
        // No descriptor means a process that is not ours or a child already collected. Only the
        // first may be signalled by its number.
        bool running = false;
        uint32_t code = 0;
        if (Children::instance().find(pid, &running, &code))
            return kErrorAccessDenied; // ours and ended: the id may belong to another process now
        result = ::kill(pid, SIGKILL);
    }
    return result == 0 ? 0 : errorFromErrno(errno);
}

int64_t localSocketPeerProcessId(intptr_t socketDescriptor)
{
    // The system recorded these credentials when the connection was made; they do not follow a
    // socket passed on to another process.
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (socketDescriptor < 0
        || ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return 0;
    return credentials.pid;
}

ProcessEndWait::ProcessEndWait() : m_cancelFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ProcessEndWait::~ProcessEndWait()
{
    if (m_processFd >= 0)
        ::close(m_processFd);
    if (m_cancelFd >= 0)
        ::close(m_cancelFd);
}

uint32_t ProcessEndWait::open(int64_t processId)
{
    // The object can be opened again for another process, which drops the earlier one. An earlier
    // cancel() stays in force.
    if (m_processFd >= 0)
        ::close(m_processFd);
    m_processFd = -1;
    m_alreadyEnded = false;
    if (processId <= 0 || processId > INT32_MAX)
        return kErrorInvalidParameter;
    const pid_t pid = pid_t(processId);
    bool running = false;
    uint32_t code = 0;
    // For our own child, a missing duplicate means that it has been collected. The flag then lets
    // wait() return Ended without a descriptor, and open() still reports success.
    if (Children::instance().find(pid, &running, &code)) {
        m_processFd = Children::instance().duplicateFd(pid);
        if (m_processFd < 0)
            m_alreadyEnded = true; // ended (and reaped) meanwhile
        return 0;
    }
    m_processFd = openProcessFd(pid);
    if (m_processFd < 0)
        return errorFromErrno(errno);
    ::fcntl(m_processFd, F_SETFD, FD_CLOEXEC);
    return 0;
}

ProcessEndWait::Result ProcessEndWait::wait(int timeoutMs)
{
    if (m_alreadyEnded)
        return Result::Ended;
    if (m_processFd < 0) {
        m_lastError = kErrorInvalidParameter;
        return Result::Failed;
    }
    // A process descriptor becomes readable when its process ends, so one poll() covers both the
    // end and the cancel.
    pollfd fds[2] = {{m_processFd, POLLIN, 0}, {m_cancelFd, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, timeoutMs < 0 ? -1 : timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            m_lastError = errorFromErrno(errno);
            return Result::Failed;
        }
        if (ready == 0)
            return Result::TimedOut;
        // Checked first, so a cancel wins when the process has ended as well.
        if (fds[1].revents)
            return Result::Cancelled;
        return Result::Ended;
    }
}

void ProcessEndWait::cancel()
{
    // Nothing reads this counter back, so the descriptor stays readable and later polls see the
    // cancel too.
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_cancelFd, &one, sizeof one);
}

} // namespace ProcessControl
