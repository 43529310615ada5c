#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Starting, watching and ending processes with the results and error codes of the Windows
// process calls. Plain C++; every function is safe from any thread.
namespace ProcessControl {

constexpr uint32_t kStillActive = 259;          // the "exit code" of a process that still runs
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidParameter = 87; // no such process
constexpr uint32_t kErrorCancelled = 1223;      // the user refused the consent prompt
constexpr uint32_t kErrorGeneric = 31;          // any other failure of the system

// What an elevated start hands back: success, the new process's id (0 when there is none)
// and the error code (0 on success).
struct ElevatedStart
{
    bool success = false;
    uint32_t processId = 0;
    uint32_t errorCode = 0;
};

// How the consent prompt of the next elevated start answers.
struct ElevationAnswer
{
    enum Kind { Accept, Refuse, Fail, AcceptWithoutProcessId };
    Kind kind = Accept;
    uint32_t errorCode = 0;             // for Fail
    std::chrono::milliseconds delay{0}; // how long the prompt waits before it answers
};

// Starts a program with administrator rights. Here no rights change: after the prompt's answer
// the program starts normally, as a process that no QProcess owns, in the caller's process
// group. The arguments travel as a list (nothing is quoted). Blocks while the prompt "waits".
// The process is held by a process descriptor and reaped when it ends, so its exit code stays
// known (exitCode) and no later process that gets the same id is taken for it.
ElevatedStart startElevated(const std::string &program, const std::vector<std::string> &arguments);

// The prompt's answers for the next elevated starts of this process, one per start. When none
// is queued, the control file named by VELMORIX_ELEVATION gives the answer: one answer per
// line, the first line for the next start (removed when more lines follow, so the last line
// answers every later start). Without either, every start is accepted at once. A line:
//     [after <ms>] accept | refuse | fail <code> | accept-without-pid
void queueElevationAnswers(const std::vector<ElevationAnswer> &answers);
bool parseElevationAnswer(const std::string &line, ElevationAnswer *answer);

// The shell's start of a file with the verb "runas": the file starts elevated as with
// startElevated (the same prompt answers), without arguments. Windows runs any image without an
// executable bit, so the file gets the owner's one first. Returns more than 32 on success, else
// the shell's error code: 5 when the prompt is refused, 2 when the file is missing, 31 otherwise.
intptr_t shellExecuteRunAs(const std::string &file);

// Windows programs that the application starts by their full path, mapped to their stand-ins
// here: PowerShell to VELMORIX_POWERSHELL, or velmorix-powershell beside the running program.
// Any other path is returned as it is.
constexpr char kPowerShellPath[] = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
std::string hostProgramPath(const std::string &windowsPath);

// The state of a process as the exit-code query gives it: error 0 and exitCode kStillActive
// while it runs; error 0 and its exit code once it ended (a zombie has ended; a process ended
// by signal N gives 128 + N); error kErrorInvalidParameter when there is no such process;
// another error code when it cannot be read.
struct ExitCode
{
    uint32_t error = 0;
    uint32_t exitCode = 0;
};
ExitCode exitCode(int64_t processId);

// True while the process exists and is not a zombie.
bool isProcessAlive(int64_t processId);

// Ends a process at once (SIGKILL). Returns 0 or an error code.
uint32_t terminateProcess(int64_t processId);

// The id of the process at the other end of a connected local socket; 0 when unknown.
int64_t localSocketPeerProcessId(intptr_t socketDescriptor);

// A wait for one process to end, as a wait on a process handle. open() and wait() belong to
// one thread; cancel() may come from any thread and makes a running or later wait return.
class ProcessEndWait
{
public:
    enum class Result { Ended, TimedOut, Cancelled, Failed };
    static constexpr int kInfinite = -1;

    ProcessEndWait();
    ~ProcessEndWait();
    ProcessEndWait(const ProcessEndWait &) = delete;
    ProcessEndWait &operator=(const ProcessEndWait &) = delete;

    // 0, or the error code when the process cannot be opened (kErrorInvalidParameter when
    // there is no such process).
    uint32_t open(int64_t processId);
    Result wait(int timeoutMs = kInfinite);
    void cancel();
    // The error code of the last failed wait.
    uint32_t lastError() const { return m_lastError; }

private:
    int m_processFd = -1;
    int m_cancelFd = -1;
    bool m_alreadyEnded = false;
    uint32_t m_lastError = 0;
};

} // namespace ProcessControl
