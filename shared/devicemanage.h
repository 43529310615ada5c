#pragma once

#include "processidentity.h"

#include <cstdint>
#include <string>

// The audio-session service's view of processes: who a process is (display name, icon,
// system process). Static, stateless, callable from any thread.
class DeviceManage
{
public:
    // An icon owned by the caller; freed with it.
    using Icon = ProcessIdentity::IconHandle;

    // The name under which a process is shown: a shortcut's name, an app package's or an
    // installed program's display name, else the executable's file name; empty when the
    // process cannot be read.
    static std::wstring GetProcessDisplayName(uint32_t processId);
    static Icon GetProcessIcon(uint32_t processId);
    static bool IsSystemProcess(uint32_t processId);

    // The steps of the name search; each is empty when it finds nothing.
    static std::wstring FindShortcutName(ProcessIdentity::KnownFolder folder, const std::wstring &exePath);
    static std::wstring FindInstalledAppName(const std::wstring &exePath);
    static std::wstring FindUninstallDisplayName(ProcessIdentity::RegistryRoot root,
                                                 const std::wstring &keyPath, const std::wstring &exePath);
};

// True on Windows 11 (version 10.0, build 22000 or later).
bool IsWindows11();
