// vaVaza: stands in for the outside DSP upgrade program. Command line: "0x3A9E", the product id
// in lower-case hexadecimal, "-s", "-b", the image path. It writes its progress to standard output
// as CR-separated pieces "[current/total] ", a few pieces per write, and exits.
//
// Environment (all optional):
//   VELMORIX_DSP_TOOL_TOTAL      the total it counts to (default 100)
//   VELMORIX_DSP_TOOL_EXIT_CODE  its exit code after a run (default 0)
//   VELMORIX_DSP_TOOL_STEP_MS    the time per step (default 1)
//   VELMORIX_DSP_TOOL_RECORD     a file to which it appends its arguments, one a line, then a "--" line
// A wrong command line or an unreadable image ends it with exit code 2 and nothing on standard output.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

constexpr int kPiecesPerWrite = 4;

int knob(const char *name, int fallback)
{
    const char *value = std::getenv(name);
    if (!value || !*value)
        return fallback;
    char *end = nullptr;
    const long parsed = std::strtol(value, &end, 10);
    return *end == '\0' ? int(parsed) : fallback;
}

void record(int argc, char *argv[])
{
    const char *path = std::getenv("VELMORIX_DSP_TOOL_RECORD");
    if (!path || !*path)
        return;
    if (std::FILE *file = std::fopen(path, "a")) {
        for (int i = 1; i < argc; ++i)
            std::fprintf(file, "%s\n", argv[i]);
        std::fprintf(file, "--\n");
        std::fclose(file);
    }
}

bool isLowerHex(const char *text)
{
    if (!*text || (text[0] == '0' && text[1] != '\0'))
        return false;
    for (; *text; ++text) {
        if (!std::isdigit(static_cast<unsigned char>(*text)) && !(*text >= 'a' && *text <= 'f'))
            return false;
    }
    return true;
}

void writeAll(const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    record(argc, argv);
    if (argc != 6 || std::strcmp(argv[1], "0x3A9E") != 0 || !isLowerHex(argv[2]) || std::strcmp(argv[3], "-s") != 0
        || std::strcmp(argv[4], "-b") != 0) {
        std::fprintf(stderr, "usage: vaVaza 0x3A9E <pid> -s -b <image>\n");
        return 2;
    }
    std::FILE *image = std::fopen(argv[5], "rb");
    if (!image) {
        std::fprintf(stderr, "cannot read %s\n", argv[5]);
        return 2;
    }
    std::fclose(image);

    const int total = knob("VELMORIX_DSP_TOOL_TOTAL", 100);
    const int stepMs = knob("VELMORIX_DSP_TOOL_STEP_MS", 1);
    std::string pending;
    int pieces = 0;
    for (int current = 0; current <= total; ++current) {
        pending += "[" + std::to_string(current) + "/" + std::to_string(total) + "] \r";
        if (++pieces == kPiecesPerWrite || current == total) {
            writeAll(pending);
            pending.clear();
            pieces = 0;
        }
        if (stepMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    writeAll("done\r\n");
    return knob("VELMORIX_DSP_TOOL_EXIT_CODE", 0);
}
