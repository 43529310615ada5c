#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class RegistryKey;

// The facts about a process and about the installed programs that tell who a process is.
// Plain C++ interface; every function is safe from any thread.
//
// Places come from one settings file, a JSON object named by VELMORIX_IDENTITY (default:
// "velmorix/identity.json" in the user's configuration folder). Every key is optional:
//
//   {
//     "desktop":        "/home/u/Desktop",                   shortcut folders
//     "publicDesktop":  "/home/u/.local/share/velmorix/PublicDesktop",
//     "commonPrograms": "/home/u/.local/share/velmorix/Programs",
//     "packages": [ { "displayName": "Notes", "installedLocation": "/opt/notes" } ],
//     "iconFolders": [ "/usr/share/pixmaps" ],
//     "windowsFolder": "/usr/lib/systemd/", "system32": "/usr/sbin/", "sysWow64": "/usr/libexec/",
//     "windowsVersion": "10.0.19045"
//   }
//
// A shortcut folder given as "" cannot be found; "packages" that is not an array is a failed
// package query, and a package whose location or display name is not a text has that property
// fail. The defaults are shown above (folders under the user's home; no packages; the icon
// folders of the desktop's icon theme and /usr/share/pixmaps).
namespace ProcessIdentity {

std::string settingsFilePath();
// A larger settings file reads as none; a larger icon file as no icon; neither is read unless
// it is a regular file.
constexpr int64_t kMaxSettingsBytes = 1024 * 1024;
constexpr int64_t kMaxIconFileBytes = 4 * 1024 * 1024;

// The path of a process's executable (whole, however long); false when it cannot be read
// (no such process, process 0, another user's process).
bool imagePath(int64_t processId, std::wstring *path);

enum class KnownFolder { Desktop, PublicDesktop, CommonPrograms };
bool knownFolderPath(KnownFolder folder, std::wstring *path);

// The "*.lnk" entries of a folder (the folder itself, no subfolders; the extension compared
// without regard to case; directories passed over), as full paths in name order.
std::vector<std::wstring> shortcutFiles(const std::wstring &folder);

// A shortcut is a symbolic link: its target made absolute. False when the entry cannot be
// read as one.
bool shortcutTarget(const std::wstring &shortcutPath, std::wstring *target);

struct AppPackage
{
    bool hasInstalledLocation = false;
    std::wstring installedLocation;
    bool hasDisplayName = false;
    std::wstring displayName;
};
// The app packages of the user in their order; false when the list cannot be had.
bool appPackages(std::vector<AppPackage> *packages);

// The executables (regular files with an execute bit) directly in a folder, counted up to
// stopAt; 0 when the folder cannot be listed.
int countExecutables(const std::wstring &folder, int stopAt);

// An icon: a square image of kIconSize pixels, ARGB32 (0xAARRGGBB, not premultiplied),
// row by row.
constexpr int kIconSize = 32;
struct Icon
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
};
using IconHandle = std::unique_ptr<Icon>;

// The icon of an executable: "<file name>.png" or "<file name>.svg" in the first icon folder
// that holds one, brought to kIconSize; null when there is none or it cannot be read.
IconHandle executableIcon(const std::wstring &executablePath);

// Texts whose presence in an image path marks a system program; an empty one marks nothing.
struct SystemFolders
{
    std::wstring windows;
    std::wstring system32;
    std::wstring sysWow64;
};
SystemFolders systemFolders();

struct OsVersion
{
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
};
// The configured version of the operating system (by default one before Windows 11).
OsVersion osVersion();

// Equality of two texts without regard to letter case.
bool equalIgnoringCase(const std::wstring &a, const std::wstring &b);

// A registry key opened read-only through the registry stand-in, with the Windows calls' codes.
enum class RegistryRoot { LocalMachine, CurrentUser };
class RegistryReader
{
public:
    static constexpr long kSuccess = 0;
    static constexpr long kNoMoreItems = 259;

    RegistryReader();
    ~RegistryReader();
    RegistryReader(const RegistryReader &) = delete;
    RegistryReader &operator=(const RegistryReader &) = delete;

    long open(RegistryRoot root, const std::wstring &path);
    long open(const RegistryReader &parent, const std::wstring &subKey);
    // The index-th subkey's name, in sorted order; kNoMoreItems past the last.
    long enumSubKey(uint32_t index, std::wstring *name) const;
    // A text value read into a buffer of bufferBytes bytes (UTF-16 with its terminator); a
    // value that does not fit fails as on Windows.
    long queryString(const std::wstring &name, uint32_t bufferBytes, std::wstring *text) const;

private:
    std::unique_ptr<RegistryKey> m_key;
};

} // namespace ProcessIdentity
