// A small program for tests of process handling; what it does is chosen by its arguments:
//   sleep                 waits until it is killed
//   exit <code>           ends at once with that exit code
//   zombie <code> <file>  starts a child that ends with <code> at once and is never reaped,
//                         writes the child's id to <file>, then waits until it is killed
//   connect <socket>      connects to a local socket, then waits until it is killed
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Tests end this process with signals and read its exit code: in the sanitizer build the
// AddressSanitizer must not take a SIGSEGV sent to it for a fault and exit with its own code.
extern "C" const char *__asan_default_options()
{
    return "handle_segv=0";
}

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "sleep";
    if (std::strcmp(mode, "exit") == 0 && argc > 2)
        return std::atoi(argv[2]);
    if (std::strcmp(mode, "zombie") == 0 && argc > 3) {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(std::atoi(argv[2]));
        FILE *file = std::fopen(argv[3], "w");
        if (!file)
            return 1;
        std::fprintf(file, "%d\n", int(child));
        std::fclose(file);
    } else if (std::strcmp(mode, "connect") == 0 && argc > 2) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, argv[2], sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return 1;
    }
    for (;;)
        ::pause();
}
