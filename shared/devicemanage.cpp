#include "devicemanage.h"

using namespace ProcessIdentity;

namespace {

// Registry values are read into buffers of this many bytes: 259 characters and a terminator.
constexpr uint32_t kValueBufferBytes = 520;

constexpr uint32_t kWindows11FirstBuild = 22000;

struct UninstallKey
{
    RegistryRoot root;
    const wchar_t *path;
};
const UninstallKey kUninstallKeys[] = {
    {RegistryRoot::LocalMachine, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {RegistryRoot::LocalMachine, L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    {RegistryRoot::CurrentUser, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
};

bool contains(const std::wstring &text, const std::wstring &part)
{
    return text.find(part) != std::wstring::npos;
}

} // namespace

std::wstring DeviceManage::GetProcessDisplayName(uint32_t processId)
{
    std::wstring exePath;
    if (!imagePath(processId, &exePath))
        return {};
    const std::wstring fallback = exePath.substr(exePath.rfind(L'/') + 1);
    for (const KnownFolder folder : {KnownFolder::Desktop, KnownFolder::PublicDesktop, KnownFolder::CommonPrograms}) {
        std::wstring name = FindShortcutName(folder, exePath);
        if (!name.empty())
            return name;
    }
    std::wstring name = FindInstalledAppName(exePath);
    return name.empty() ? fallback : name;
}

std::wstring DeviceManage::FindShortcutName(KnownFolder folder, const std::wstring &exePath)
{
    std::wstring folderPath;
    if (!knownFolderPath(folder, &folderPath))
        return {};
    for (const std::wstring &shortcut : shortcutFiles(folderPath)) {
        std::wstring target;
        if (!shortcutTarget(shortcut, &target) || !equalIgnoringCase(target, exePath))
            continue;
        const std::wstring fileName = shortcut.substr(shortcut.rfind(L'/') + 1);
        return fileName.size() < 4 ? fileName : fileName.substr(0, fileName.size() - 4);
    }
    return {};
}

std::wstring DeviceManage::FindInstalledAppName(const std::wstring &exePath)
{
    // A failure anywhere in the package query ends the package step as finding nothing.
    std::vector<AppPackage> packages;
    if (appPackages(&packages)) {
        for (const AppPackage &package : packages) {
            if (!package.hasInstalledLocation)
                break;
            // An empty location would be contained in every path.
            if (package.installedLocation.empty() || !contains(exePath, package.installedLocation))
                continue;
            if (!package.hasDisplayName)
                break;
            return package.displayName;
        }
    }
    for (const UninstallKey &key : kUninstallKeys) {
        std::wstring name = FindUninstallDisplayName(key.root, key.path, exePath);
        if (!name.empty())
            return name;
    }
    return {};
}

std::wstring DeviceManage::FindUninstallDisplayName(RegistryRoot root, const std::wstring &keyPath,
                                                    const std::wstring &exePath)
{
    RegistryReader key;
    if (key.open(root, keyPath) != RegistryReader::kSuccess)
        return {};
    std::wstring subKey;
    for (uint32_t index = 0; key.enumSubKey(index, &subKey) == RegistryReader::kSuccess; ++index) {
        RegistryReader entry;
        std::wstring location;
        if (entry.open(key, subKey) != RegistryReader::kSuccess
            || entry.queryString(L"InstallLocation", kValueBufferBytes, &location) != RegistryReader::kSuccess
            || location.empty() || !contains(exePath, location))
            continue;
        // A folder of several programs cannot name one of them; this key gives up.
        if (countExecutables(location, 2) >= 2)
            return {};
        std::wstring name;
        if (entry.queryString(L"DisplayName", kValueBufferBytes, &name) == RegistryReader::kSuccess)
            return name;
    }
    return {};
}

DeviceManage::Icon DeviceManage::GetProcessIcon(uint32_t processId)
{
    std::wstring path;
    if (!imagePath(processId, &path))
        return nullptr;
    return executableIcon(path);
}

bool DeviceManage::IsSystemProcess(uint32_t processId)
{
    std::wstring path;
    if (!imagePath(processId, &path))
        return false;
    const SystemFolders folders = systemFolders();
    for (const std::wstring *folder : {&folders.windows, &folders.system32, &folders.sysWow64}) {
        if (!folder->empty() && contains(path, *folder))
            return true;
    }
    return false;
}

bool IsWindows11()
{
    const OsVersion version = osVersion();
    return version.major == 10 && version.minor == 0 && version.build >= kWindows11FirstBuild;
}
