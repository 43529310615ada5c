/*
 * Turns a fatal signal into a text report, a binary dump and a note of the plug-in being called,
 * then lets the signal end the process. install() sets the folder and the handlers;
 * prepareThread() gives a thread its own signal stack and records its stack bounds. While code
 * runs normally, PluginCall and setThreadStage() leave thread-local notes that crashHandler()
 * later reads. The handler may interrupt code that holds the heap's or the loader's lock, so it
 * works with fixed buffers, system calls and values computed beforehand. guardedCall() is the
 * exception to the ending: a fault inside it returns to its caller as a code.
 */
#include "crashcapture.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
// Must hold the handler's whole call chain, in which each Text alone takes more than 8 KiB.
constexpr size_t kAltStackBytes = 256 * 1024;
constexpr size_t kPathBytes = 4096;
// A longer memory map is cut at this size in the dump.
constexpr size_t kMapsBytes = 64 * 1024;
// Below a thread's lowest stack address, the kernel's guard gap, where an overflow faults.
constexpr std::uintptr_t kStackGuardReach = 1024 * 1024 + 64 * 1024;
constexpr long kUtcOffsetRefreshSeconds = 60;
constexpr int kHandlerFramesAbove = 16; // the handler's own frames above the faulting one

// --- state prepared before any crash --------------------------------------------------

char crashFolder[kPathBytes];
// The handler cannot wait for the mutex, which only orders callers of install(); it goes by this
// length.
std::atomic<size_t> crashFolderLength{0};
std::mutex crashFolderMutex;

// Never reset: one crash per process is written.
std::atomic<bool> handlerRunning{false};
// The plug-in the crash names, as UTF-8; filled by the handler.
char crashPlugin[kPathBytes];
size_t crashPluginLength = 0;

std::atomic<long> utcOffsetSeconds{0};
// Starts one period in the past, so a refresh is due even at clock 0: 0 - (-60) reaches 60.
std::atomic<long> utcOffsetRefreshedAt{-kUtcOffsetRefreshSeconds};

// Static rather than local, to keep 64 KiB off the signal stack; handlerRunning ensures a single
// user.
char mapsBuffer[kMapsBytes];

// Only prepareThread touches this one: its destructor makes it a thread-local that the
// handler must not be the first to reach.
struct AltStack
{
    // Null until prepareThread() has succeeded, which also marks the thread as unprepared.
    void *memory = nullptr;
    ~AltStack()
    {
        // The signal stack is switched off before its memory goes; otherwise a signal in between
        // would run on unmapped memory.
        if (memory) {
            stack_t disable{};
            disable.ss_flags = SS_DISABLE;
            ::sigaltstack(&disable, nullptr);
            ::munmap(memory, kAltStackBytes);
        }
    }
};

thread_local AltStack altStack;
// The initial-exec model reads these at a fixed offset from the thread pointer, without the
// allocation that a first access may otherwise cause inside the handler. Zero means the bounds are
// unknown.
__attribute__((tls_model("initial-exec"))) thread_local std::uintptr_t threadStackLow = 0;
__attribute__((tls_model("initial-exec"))) thread_local std::uintptr_t threadStackHigh = 0;
__attribute__((tls_model("initial-exec"))) thread_local const char *threadStage = nullptr;
std::atomic<void (*)(const char *)> crashHook{nullptr};
// The innermost guarded call of this thread, and the code a fault inside it had.
__attribute__((tls_model("initial-exec"))) thread_local sigjmp_buf *activeGuard = nullptr;
// Set just before the jump back to guardedCall(), which returns it.
__attribute__((tls_model("initial-exec"))) thread_local std::uint32_t guardFaultCode = 0;
// The path of the plug-in call this thread is in (UTF-16, owned by the PluginCall), or none.
__attribute__((tls_model("initial-exec"))) thread_local const char16_t *pluginCallText = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local qsizetype pluginCallLength = 0;

// Whole seconds of a clock that setting the wall clock does not move, so the refresh period holds
// when the user changes the time. The coarse variant is cheap enough for every PluginCall.
long monotonicSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return long(now.tv_sec);
}

// Looking up the time zone may take locks and read files, so it happens here and the handler only
// adds the stored offset. If the lookup fails, the old offset stays and the next try still waits a
// full period.
void refreshUtcOffset()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local))
        utcOffsetSeconds.store(local.tm_gmtoff);
    utcOffsetRefreshedAt.store(monotonicSeconds());
}

// --- formatting without allocation -----------------------------------------------------

struct Text
{
    // Text beyond this size is silently cut, so a long stack trace can lose its end but never
    // overruns the buffer.
    char data[8192];
    size_t size = 0;

    void add(const char *text, size_t length)
    {
        length = std::min(length, sizeof data - size);
        std::memcpy(data + size, text, length);
        size += length;
    }
    void add(const char *text) { add(text, std::strlen(text)); }
    void addNumber(std::uint64_t value, unsigned base, int minDigits)
    {
        // Digits are produced from the lowest up and then added in reverse: 5 in base 10 with two
        // digits is stored as 5, 0 and comes out as 05. 24 places are enough for the 20 decimal
        // digits of the largest value.
        char digits[24];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0);
        while (count < minDigits && count < int(sizeof digits))
            digits[count++] = '0';
        while (count > 0)
            add(&digits[--count], 1);
    }
    void addDecimal(std::uint64_t value, int minDigits = 1) { addNumber(value, 10, minDigits); }
    void addHex(std::uint64_t value, int minDigits = 1) { addNumber(value, 16, minDigits); }
    void endLine() { add("\r\n", 2); }
    const char *terminated()
    {
        // When the buffer is full, the last byte gives way to the terminator.
        data[std::min(size, sizeof data - 1)] = '\0';
        return data;
    }
};

struct LocalTime
{
    long year, month, day, hour, minute, second, millisecond, weekday;
};

// Local time by arithmetic alone, since localtime_r cannot be used in a signal handler. The stored
// offset is added to UTC before the split into days and seconds.
LocalTime localTimeNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long seconds = now.tv_sec + utcOffsetSeconds.load();
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // Division rounds towards zero, but a day must start at its midnight: second -1 gives day 0
    // and rest -1, corrected to day -1 and 86399, which is 23:59:59 on 1969-12-31.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    LocalTime t{};
    t.hour = long(rest / 3600);
    t.minute = long(rest / 60 % 60);
    t.second = long(rest % 60);
    t.millisecond = long(now.tv_nsec / 1000000);
    t.weekday = long((days % 7 + 11) % 7); // 1970-01-01 was a Thursday; 0 = Sunday
    // civil date from days since 1970-01-01
    const long long z = days + 719468;
    // Counts in eras of 400 years (146097 days) and in years that begin in March, so the leap day
    // falls at a year's end. Day 0 gives z 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10:
    // day 1, month 1, and year 369 + 1600 + 1 = 1970.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    t.day = long(doy - (153 * mp + 2) / 5 + 1);
    t.month = long(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, hence the added 1.
    t.year = long(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
    return t;
}

// Qt's text date form: "Mon Dec 14 13:04:05 2026".
void addTextDate(Text &text, const LocalTime &t)
{
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    text.add(days[t.weekday]);
    text.add(" ");
    text.add(months[t.month - 1]);
    text.add(" ");
    text.addDecimal(std::uint64_t(t.day));
    text.add(" ");
    text.addDecimal(std::uint64_t(t.hour), 2);
    text.add(":");
    text.addDecimal(std::uint64_t(t.minute), 2);
    text.add(":");
    text.addDecimal(std::uint64_t(t.second), 2);
    text.add(" ");
    text.addDecimal(std::uint64_t(t.year));
}

// <folder>/crash_yyyyMMdd_HHmmss
void addFileStem(Text &text, const LocalTime &t)
{
    // The folder goes in by its stored length, as in writeLastPlugin(). Report and dump get the
    // same stem because the handler reads the clock once for both.
    text.add(crashFolder, crashFolderLength.load());
    text.add("/crash_");
    text.addDecimal(std::uint64_t(t.year), 4);
    text.addDecimal(std::uint64_t(t.month), 2);
    text.addDecimal(std::uint64_t(t.day), 2);
    text.add("_");
    text.addDecimal(std::uint64_t(t.hour), 2);
    text.addDecimal(std::uint64_t(t.minute), 2);
    text.addDecimal(std::uint64_t(t.second), 2);
}

// The system call itself, not a library's wrapper: the dump copies the crashed thread's memory as
// it is, also bytes that a memory checker's wrapper would refuse to let us read.
ssize_t rawWrite(int fd, const void *data, size_t size)
{
    return ::syscall(SYS_write, fd, data, size);
}

// Continues after partial writes and interruptions. Other errors end it without a word, as the
// handler has nobody to tell and should go on to the next file.
void writeAll(int fd, const void *data, size_t size)
{
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t written = rawWrite(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        size -= size_t(written);
    }
}

int createFile(Text &path)
{
    ::mkdir(crashFolder, 0700); // the folder itself; its parents exist on a prepared system
    // The result of mkdir is not needed: it fails when the folder already exists, and open
    // decides. The files hold process memory, so only the owner may read them; one of the same
    // name is replaced.
    return ::open(path.terminated(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

const char *codeText(std::uint32_t code)
{
    switch (code) {
    case CrashCapture::kAccessViolation:
        return "Access Violation";
    case CrashCapture::kIllegalInstruction:
        return "Illegal Instruction";
    case CrashCapture::kIntegerDivideByZero:
        return "Integer Divide By Zero";
    case CrashCapture::kStackOverflow:
        return "Stack Overflow";
    default:
        // Null makes addErrorText() print the number instead.
        return nullptr;
    }
}

void addErrorText(Text &text, std::uint32_t code)
{
    if (const char *known = codeText(code)) {
        text.add(known);
        return;
    }
    text.add("Exception Code: 0x");
    text.addHex(code, 8);
}

// --- symbols, read from the loaded objects' dynamic symbol tables without the loader's lock --

std::uintptr_t dynamicAddress(std::uintptr_t value, std::uintptr_t base)
{
    // the loader relocates these entries in place, except in read-only dynamic sections
    return value < base ? value + base : value;
}

// The GNU hash table does not store how many symbols there are, so the end is searched for: take
// the highest symbol that starts a bucket and follow its chain to the entry whose low bit is set.
// With offset 10 and buckets 0, 12 and 15, the search starts at chain[5]; if the bit is first set
// in chain[6], the last symbol is 16 and the count 17.
size_t gnuHashSymbolCount(const std::uint32_t *hash)
{
    const std::uint32_t buckets = hash[0];
    const std::uint32_t offset = hash[1];
    const std::uint32_t bloomWords = hash[2];
    // After four header words come the bloom words, each as wide as an address, so two 32-bit
    // steps on a 64-bit system.
    const std::uint32_t *bucket = hash + 4 + bloomWords * (sizeof(ElfW(Addr)) / 4);
    const std::uint32_t *chain = bucket + buckets;
    std::uint32_t last = 0;
    for (std::uint32_t i = 0; i < buckets; ++i)
        last = std::max(last, bucket[i]);
    // No bucket is filled: only the symbols before the hashed ones exist, and chain must not be
    // indexed.
    if (last < offset)
        return offset;
    while ((chain[last - offset] & 1u) == 0)
        ++last;
    return last + 1;
}

// Finds the exported function that contains address. Functions missing from the dynamic table,
// such as static ones, are not found, and the trace then shows the bare address. The name points
// into the loaded object and is not copied.
bool symbolFor(std::uintptr_t address, const char **name, std::uintptr_t *displacement)
{
    dl_find_object object{};
    if (::_dl_find_object(reinterpret_cast<void *>(address), &object) != 0 || !object.dlfo_link_map)
        return false;
    const link_map *map = object.dlfo_link_map;
    const std::uintptr_t base = map->l_addr;
    const ElfW(Sym) *symbols = nullptr;
    const char *strings = nullptr;
    size_t count = 0;
    for (const ElfW(Dyn) *entry = map->l_ld; entry && entry->d_tag != DT_NULL; ++entry) {
        // Computed for each entry, but used only for the tags below, whose values are addresses.
        const std::uintptr_t value = dynamicAddress(entry->d_un.d_ptr, base);
        if (entry->d_tag == DT_SYMTAB)
            symbols = reinterpret_cast<const ElfW(Sym) *>(value);
        else if (entry->d_tag == DT_STRTAB)
            strings = reinterpret_cast<const char *>(value);
        else if (entry->d_tag == DT_HASH)
            count = reinterpret_cast<const std::uint32_t *>(value)[1];
        else if (entry->d_tag == DT_GNU_HASH && count == 0)
            count = gnuHashSymbolCount(reinterpret_cast<const std::uint32_t *>(value));
    }
    if (!symbols || !strings)
        return false;
    for (size_t i = 0; i < count; ++i) {
        const ElfW(Sym) &symbol = symbols[i];
        // Skips data, symbols imported from other objects and entries without an address.
        if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF || symbol.st_value == 0)
            continue;
        const std::uintptr_t start = base + symbol.st_value;
        // A symbol without a size counts as one byte long, so it matches only its exact start.
        if (address >= start && address < start + std::max<std::uintptr_t>(symbol.st_size, 1)) {
            *name = strings + symbol.st_name;
            *displacement = address - start;
            return true;
        }
    }
    return false;
}

void addStackTrace(Text &text, std::uintptr_t faultingInstruction)
{
    // The extra entries make up for the handler frames that are skipped, so the trace can still
    // reach kMaxStackFrames.
    void *frames[CrashCapture::kMaxStackFrames + kHandlerFramesAbove];
    const int captured = ::backtrace(frames, int(std::size(frames)));
    // start at the faulting instruction, not in the handler
    int first = -1;
    for (int i = 0; i < captured && first < 0; ++i) {
        if (reinterpret_cast<std::uintptr_t>(frames[i]) == faultingInstruction)
            first = i;
    }
    if (first < 0) { // the walk did not cross the signal frame: the faulting instruction alone
        frames[0] = reinterpret_cast<void *>(faultingInstruction);
        first = 0;
    }
    const int last = std::min(captured, first + CrashCapture::kMaxStackFrames);
    for (int i = first, n = 0; i < std::max(last, first + 1); ++i, ++n) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        if (address == 0)
            break;
        text.add("[");
        text.addDecimal(std::uint64_t(n));
        text.add("] ");
        const char *name = nullptr;
        std::uintptr_t displacement = 0;
        if (symbolFor(address, &name, &displacement)) {
            text.add(name);
            text.add(" + 0x");
            text.addHex(displacement);
        } else {
            text.add("0x");
            text.addHex(address, 16);
        }
        text.endLine();
    }
}

// --- the crash --------------------------------------------------------------------------

std::uint32_t exceptionCode(int signal, const siginfo_t *info)
{
    switch (signal) {
    case SIGSEGV: {
        const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
        // An overflow faults at or just below the end of the stack. With low at 0x10000000,
        // addresses from 0xFEF0000 up to 0x1000FFFF count as one. When low is 0 the bounds are
        // unknown and the fault stays an access violation.
        const std::uintptr_t low = threadStackLow;
        if (low && address < low + 64 * 1024 && address + kStackGuardReach >= low)
            return CrashCapture::kStackOverflow;
        return CrashCapture::kAccessViolation;
    }
    case SIGBUS:
        return CrashCapture::kAccessViolation;
    case SIGILL:
        return CrashCapture::kIllegalInstruction;
    case SIGFPE:
        // Floating-point faults share this signal; only the integer division has its own text.
        return info->si_code == FPE_INTDIV ? CrashCapture::kIntegerDivideByZero : CrashCapture::kFloatingPoint;
    case SIGTRAP:
        return CrashCapture::kBreakpoint;
    default:
        return CrashCapture::kAbort;
    }
}

// The crashing thread's plug-in call, if any, as UTF-8 (cut at a whole character).
void takeCrashPlugin()
{
    const char16_t *text = pluginCallText;
    const qsizetype length = text ? pluginCallLength : 0;
    size_t size = 0;
    for (qsizetype i = 0; i < length; ++i) {
        char32_t c = text[i];
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The ++i
        // consumes the second half, and the length check keeps a high surrogate at the end from
        // reading past the text.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD; // a lone surrogate
        char bytes[4];
        size_t count;
        if (c < 0x80) {
            bytes[0] = char(c);
            count = 1;
        } else if (c < 0x800) {
            bytes[0] = char(0xC0 | (c >> 6));
            bytes[1] = char(0x80 | (c & 0x3F));
            count = 2;
        } else if (c < 0x10000) {
            bytes[0] = char(0xE0 | (c >> 12));
            bytes[1] = char(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = char(0x80 | (c & 0x3F));
            count = 3;
        } else {
            bytes[0] = char(0xF0 | (c >> 18));
            bytes[1] = char(0x80 | ((c >> 12) & 0x3F));
            bytes[2] = char(0x80 | ((c >> 6) & 0x3F));
            bytes[3] = char(0x80 | (c & 0x3F));
            count = 4;
        }
        // Stops before a character that would not fit as a whole.
        if (size + count > kPathBytes)
            break;
        std::memcpy(crashPlugin + size, bytes, count);
        size += count;
    }
    crashPluginLength = size;
}

// The report is put together in memory and written in one go. Without a file nothing is done, and
// the dump is still tried afterwards.
void writeReport(const LocalTime &time, std::uint32_t code, std::uintptr_t instruction)
{
    Text path;
    addFileStem(path, time);
    path.add(".log");
    const int fd = createFile(path);
    if (fd < 0)
        return;
    Text text;
    text.add("=== VST Host Crash Report ===");
    text.endLine();
    text.add("Time: ");
    addTextDate(text, time);
    text.endLine();
    text.add("Current Plugin: ");
    text.add(crashPlugin, crashPluginLength);
    text.endLine();
    text.add("Error: ");
    addErrorText(text, code);
    text.endLine();
    text.add("Address: 0x");
    text.addHex(instruction);
    text.endLine();
    text.endLine();
    text.add("Stack Trace:");
    text.endLine();
    addStackTrace(text, instruction);
    text.endLine();
    text.add("==============================");
    text.endLine();
    writeAll(fd, text.data, text.size);
    ::close(fd);
}

// The layout is fixed by the order of the writes, in native byte order: magic, signal and code,
// three 64-bit values (fault address, instruction, thread id), registers, memory map, stack.
// Whatever reads dumps must follow a change made here.
void writeDump(const LocalTime &time, int signal, std::uint32_t code, const siginfo_t *info, const ucontext_t *context)
{
    Text path;
    addFileStem(path, time);
    path.add("_");
    path.addDecimal(std::uint64_t(time.millisecond), 3);
    path.add(".dmp");
    const int fd = createFile(path);
    if (fd < 0)
        return;
    const greg_t *registers = context->uc_mcontext.gregs;
    const std::uint32_t header32[] = {std::uint32_t(signal), code};
    const std::uint64_t header64[] = {reinterpret_cast<std::uint64_t>(info->si_addr), std::uint64_t(registers[REG_RIP]),
                                      std::uint64_t(::gettid())};
    // The second word is filler; with it the registers start at offset 48, a multiple of 8.
    const std::uint32_t registerCount[] = {NGREG, 0};
    writeAll(fd, CrashCapture::kDumpMagic, 8);
    writeAll(fd, header32, sizeof header32);
    writeAll(fd, header64, sizeof header64);
    writeAll(fd, registerCount, sizeof registerCount);
    writeAll(fd, registers, sizeof(greg_t) * NGREG);

    // The map is read completely before anything of it is written, because its size comes first in
    // the file. If it cannot be opened, the size is 0 and no text follows.
    std::uint32_t mapsSize = 0;
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        ssize_t got;
        while (mapsSize < kMapsBytes && (got = ::read(maps, mapsBuffer + mapsSize, kMapsBytes - mapsSize)) > 0)
            mapsSize += std::uint32_t(got);
        ::close(maps);
    }
    writeAll(fd, &mapsSize, sizeof mapsSize);
    writeAll(fd, mapsBuffer, mapsSize);

    const auto stackPointer = std::uintptr_t(registers[REG_RSP]);
    // Never beyond the top of the stack when that is known, so a shallow stack gives a short dump.
    std::uintptr_t wanted = CrashCapture::kDumpStackBytes;
    if (threadStackHigh > stackPointer)
        wanted = std::min(wanted, threadStackHigh - stackPointer);
    // Page by page, as far as the memory can be read: a pipe is told a byte of each page, and
    // the kernel refuses, rather than faults on, an address that is not mapped.
    std::uint32_t stackSize = 0;
    // Without a pipe nothing can be probed, and the stack part stays empty.
    int probe[2];
    if (::pipe(probe) == 0) {
        constexpr std::uintptr_t kPage = 4096;
        char byte;
        while (stackSize < wanted && rawWrite(probe[1], reinterpret_cast<const void *>(stackPointer + stackSize), 1) == 1) {
            // Taking the byte out again keeps the pipe from filling up and blocking the next
            // probe.
            [[maybe_unused]] const ssize_t drained = ::read(probe[0], &byte, 1);
            // Advances to the next page boundary. With a stack pointer of 0x10F30 the first probe
            // covers 0xD0 bytes, up to 0x11000, and the second brings the total to 0x10D0, until
            // wanted or an unreadable page ends it.
            const std::uintptr_t pageEnd = ((stackPointer + stackSize) / kPage + 1) * kPage;
            stackSize = std::uint32_t(std::min(wanted, pageEnd - stackPointer));
        }
        ::close(probe[0]);
        ::close(probe[1]);
    }
    const std::uint64_t stackAddress = stackPointer;
    writeAll(fd, &stackAddress, sizeof stackAddress);
    writeAll(fd, &stackSize, sizeof stackSize);
    writeAll(fd, reinterpret_cast<const void *>(stackPointer), stackSize);
    ::close(fd);
}

void writeLastPlugin()
{
    Text path;
    path.add(crashFolder, crashFolderLength.load());
    path.add("/last_crash_plugin.txt");
    const int fd = createFile(path);
    if (fd < 0)
        return;
    // Replaces the note of an earlier crash; the file is left empty when the thread was in no
    // plug-in call.
    writeAll(fd, crashPlugin, crashPluginLength);
    ::close(fd);
}

void crashHandler(int signal, siginfo_t *info, void *rawContext)
{
    const std::uint32_t code = exceptionCode(signal, info);
    // a fault (not a signal sent by someone) inside a guarded call goes back to its caller
    if (activeGuard && signal != SIGABRT && info->si_code > 0) {
        // The code must be stored first, as siglongjmp does not return.
        guardFaultCode = code;
        siglongjmp(*activeGuard, 1);
    }
    // A crash of another thread, or a different signal raised while the files are written, finds
    // the flag set and goes straight to the default action.
    if (!handlerRunning.exchange(true)) {
        const auto *context = static_cast<const ucontext_t *>(rawContext);
        const auto instruction = std::uintptr_t(context->uc_mcontext.gregs[REG_RIP]);
        const LocalTime time = localTimeNow();
        // Must come before writeReport() and writeLastPlugin(), which both print what it stores.
        takeCrashPlugin();
        writeReport(time, code, instruction);
        writeDump(time, signal, code, info, context);
        writeLastPlugin();
        // Last, so the files are already written if the hook itself crashes or hangs.
        if (void (*hook)(const char *) = crashHook.load())
            hook(threadStage);
    }
    // End by the signal itself: pending until this handler returns, then the default action.
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

} // namespace

namespace CrashCapture {

void install(const QString &folder)
{
    static std::once_flag once;
    {
        // Cut to leave room for the file name: the longest, that of a dump, adds 30 bytes.
        const QByteArray encoded = QFile::encodeName(folder).left(int(kPathBytes) - 64);
        std::lock_guard<std::mutex> locker(crashFolderMutex);
        crashFolderLength.store(0);
        std::memcpy(crashFolder, encoded.constData(), size_t(encoded.size()));
        crashFolder[encoded.size()] = '\0';
        crashFolderLength.store(size_t(encoded.size()));
    }
    // A later install() only changes the folder. The handlers go in last, once the offset and the
    // unwinder are ready for them.
    std::call_once(once, [] {
        refreshUtcOffset();
        void *warmUp[2];
        ::backtrace(warmUp, 2); // loads the unwinder now rather than inside the handler
        struct sigaction action{};
        action.sa_sigaction = crashHandler;
        // SA_ONSTACK moves the handler to the thread's signal stack; after a stack overflow there
        // is no room left on the normal one.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (int signal : kSignals)
            ::sigaction(signal, &action, nullptr);
    });
    prepareThread();
}

// Signal stacks belong to a single thread, so each thread that should survive an overflow long
// enough to report it has to call this itself. Repeated calls return at once. After a failure the
// thread stays unprepared, and a later call tries again.
void prepareThread()
{
    if (altStack.memory)
        return;
    void *memory = ::mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
        return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAltStackBytes;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(memory, kAltStackBytes);
        return;
    }
    altStack.memory = memory;
    pthread_attr_t attributes;
    // Asked for now because this query may allocate and read files, which the handler must not do.
    if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
        void *low = nullptr;
        size_t size = 0;
        if (::pthread_attr_getstack(&attributes, &low, &size) == 0) {
            // The stack grows downwards: low is where an overflow happens, high is one past its
            // oldest byte.
            threadStackLow = reinterpret_cast<std::uintptr_t>(low);
            threadStackHigh = threadStackLow + size;
        }
        ::pthread_attr_destroy(&attributes);
    }
}

// Names the plug-in for as long as the object lives. m_path keeps the text alive, and the outer
// values are saved so that nested calls on a thread restore each other. Objects must therefore end
// on the thread that made them, innermost first.
PluginCall::PluginCall(const QString &path)
    : m_path(path)
    , m_outerText(pluginCallText)
    , m_outerLength(pluginCallLength)
{
    // the handler cannot ask for the time zone: keep its offset fresh while plug-ins run
    if (monotonicSeconds() - utcOffsetRefreshedAt.load(std::memory_order_relaxed) >= kUtcOffsetRefreshSeconds)
        refreshUtcOffset();
    // the length first: a crash between the two stores then reads a shorter text, never past it
    pluginCallLength = 0;
    // The handler runs on this same thread, so it is enough to keep the compiler from reordering
    // the stores; no processor barrier is needed.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pluginCallText = reinterpret_cast<const char16_t *>(m_path.constData());
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pluginCallLength = m_path.size();
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

PluginCall::~PluginCall()
{
    // The same order as in the constructor: at no point does a length stand beside a text it does
    // not belong to.
    pluginCallLength = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pluginCallText = m_outerText;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pluginCallLength = m_outerLength;
}

void setThreadStage(const char *stage)
{
    // Only the pointer is kept, so the string must outlive its use here; a literal does.
    threadStage = stage;
}

void setCrashHook(void (*hook)(const char *threadStage))
{
    // The hook runs inside the signal handler and is bound by its limits: no allocation and no
    // locks. Null removes it.
    crashHook.store(hook);
}

QString errorText(std::uint32_t code)
{
    Text text;
    addErrorText(text, code);
    return QString::fromLatin1(text.data, qsizetype(text.size));
}

// Runs function and returns 0, or the code of the fault that stopped it. A fault skips the
// destructors of the frames it leaves and locks taken there stay locked; a PluginCall made inside
// function would not restore the outer name.
std::uint32_t guardedCall(void (*function)(void *), void *context)
{
    sigjmp_buf here;
    // Set before sigsetjmp and not changed after it, so its value is still defined after the jump.
    sigjmp_buf *const outer = activeGuard;
    // The 1 saves the signal mask. The signal is blocked while its handler runs; without restoring
    // the mask it would stay blocked after the jump, and the next such fault would kill the
    // process without a report.
    if (sigsetjmp(here, 1) == 0) {
        activeGuard = &here;
        function(context);
        activeGuard = outer;
        return 0;
    }
    // The outer guard is back in place before returning, since here is about to go out of scope.
    activeGuard = outer;
    return guardFaultCode;
}

} // namespace CrashCapture
