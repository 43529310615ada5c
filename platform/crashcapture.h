#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Crash capture of a process that runs foreign code: handlers for SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT and SIGTRAP on an alternate signal stack write a crash report, a dump and the
// last plug-in's path into a folder, then let the signal end the process. A guarded call turns
// a fault inside it into a failed call instead.
//
// Faults carry the exception codes of the system the software was written for, so that its
// texts and formats hold:
//   SIGSEGV, SIGBUS                         0xC0000005 "Access Violation"
//   SIGSEGV in the stack's guard area       0xC00000FD "Stack Overflow"
//   SIGILL                                  0xC000001D "Illegal Instruction"
//   SIGFPE from an integer division by 0    0xC0000094 "Integer Divide By Zero"
//   SIGTRAP                                 0x80000003
//   SIGFPE of another kind                  0xE0000008 (ours)
//   SIGABRT                                 0xE0000006 (ours)
//
// A crash names a plug-in only when the crashing thread was inside a call of that plug-in
// (PluginCall); a crash anywhere else (the host's own code, another thread) names none.
//
// On a crash, in this order, each step skipped when its file cannot be opened:
//   <folder>/crash_yyyyMMdd_HHmmss.log      the report (lines end with CR LF):
//       "=== VST Host Crash Report ===", "Time: " + the local time in Qt's text date form,
//       "Current Plugin: " + the plug-in named, "Error: " + the text above, "Address: 0x" +
//       the faulting instruction's address, "", "Stack Trace:", one line per frame from the
//       faulting instruction ("[n] symbol + 0xdisp" or "[n] 0x" + 16 hex digits; at most 50),
//       "", and 30 "=".
//   <folder>/crash_yyyyMMdd_HHmmss_zzz.dmp  the dump, little-endian:
//       char[8] "VMXDUMP1"; u32 signal; u32 code; u64 fault address; u64 instruction address;
//       u64 crashing thread id; u32 register count n; u32 0; u64 registers[n] (the ucontext's
//       general registers in the kernel's order); u32 m; the first m bytes of
//       /proc/self/maps; u64 stack address; u32 s; s bytes of the stack from the stack pointer
//       up (at most 64 KiB).
//   <folder>/last_crash_plugin.txt          the plug-in named (empty for none), no line end.
// Then the crash hook, if one is set, with the crashing thread's stage.
// The handler allocates nothing and takes no lock: everything it needs is prepared beforehand.
namespace CrashCapture {

enum : std::uint32_t {
    kAccessViolation = 0xC0000005,
    kIllegalInstruction = 0xC000001D,
    kIntegerDivideByZero = 0xC0000094,
    kStackOverflow = 0xC00000FD,
    kBreakpoint = 0x80000003,
    kFloatingPoint = 0xE0000008,
    kAbort = 0xE0000006,
};

constexpr int kMaxStackFrames = 50;
constexpr int kDumpStackBytes = 64 * 1024;
constexpr char kDumpMagic[] = "VMXDUMP1";

// Installs the handlers (once per process; later calls only change the folder) and prepares
// the calling thread. The folder is made when a crash report is written, not here.
void install(const QString &crashFolder);
// Gives the calling thread an alternate signal stack (so that a stack overflow is caught too)
// and records its stack bounds. Every thread that runs plug-in code calls it once.
void prepareThread();

// The calling thread runs code of the plug-in at path from construction to destruction; a crash
// on this thread meanwhile names it. Calls nest (the innermost one is named). Cheap enough for
// every processing call: no allocation, no lock.
class PluginCall
{
public:
    explicit PluginCall(const QString &path);
    ~PluginCall();
    PluginCall(const PluginCall &) = delete;
    PluginCall &operator=(const PluginCall &) = delete;

private:
    QString m_path; // keeps the text the handler reads alive
    const char16_t *m_outerText;
    qsizetype m_outerLength;
};

// The calling thread's last risky step: a text of static storage, or null for none. A crash on
// this thread hands it to the crash hook. No allocation, no lock.
void setThreadStage(const char *stage);
// Runs on the crashing thread after the files above, with that thread's stage (null when it set
// none). It must allocate nothing and take no lock.
void setCrashHook(void (*hook)(const char *threadStage));

// The error text of an exception code, as the report writes it.
QString errorText(std::uint32_t code);

// Runs function(context). 0 when it returned; the exception code when a fault inside it left it
// (the thread goes on). No object with a destructor may live between this call and the faulting
// code: the way back skips it.
std::uint32_t guardedCall(void (*function)(void *), void *context);

template<typename Function>
std::uint32_t guarded(Function &function)
{
    return guardedCall([](void *callable) { (*static_cast<Function *>(callable))(); }, &function);
}

} // namespace CrashCapture
