// velmorix-installer: the installer that the update server serves. It appends the path it was
// started from to the file named by VELMORIX_INSTALLER_RECORD (one line a run) and exits.
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

int main()
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 2;
    self[length] = '\0';
    const char *record = std::getenv("VELMORIX_INSTALLER_RECORD");
    if (!record || !*record)
        return 0;
    std::FILE *file = std::fopen(record, "a");
    if (!file)
        return 3;
    std::fprintf(file, "%s\n", self);
    return std::fclose(file) == 0 ? 0 : 3;
}
