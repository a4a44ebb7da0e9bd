#include "host/SingleInstance.h"

#include <cstdint>
#include <cstring>

#include "utils/Settings.h"

namespace {

// The file name of a process's program, without its folder; "" when it cannot be read.
void ProcessImageName(DWORD processId, char* name, DWORD size)
{
    name[0] = 0;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr)
        return;
    char path[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    if (QueryFullProcessImageNameA(process, 0, path, &length) && length < MAX_PATH) {
        const char* slash = strrchr(path, '\\');
        lstrcpynA(name, slash != nullptr ? slash + 1 : path, int(size));
    }
    CloseHandle(process);
}

} // namespace

CSingleInstance::~CSingleInstance()
{
    Release();
}

bool CSingleInstance::Claim(const char* name)
{
    if (m_mutex != nullptr)
        return true;
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (mutex == nullptr)
        return true; // without the object no copy can be found: this one runs
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    m_mutex = mutex;
    return true;
}

void CSingleInstance::Release()
{
    if (m_mutex != nullptr)
        CloseHandle(m_mutex);
    m_mutex = nullptr;
}

void CSingleInstance::StoreWindow(HWND window)
{
    const uint32_t value = uint32_t(uintptr_t(window));
    RegWriteBinary(HKEY_CURRENT_USER, kProfileKey, kProfileWindowValue, &value, sizeof(value));
}

HWND CSingleInstance::ReadStoredWindow()
{
    uint32_t value = 0;
    DWORD size = sizeof(value);
    if (!RegReadBinary(HKEY_CURRENT_USER, kProfileKey, kProfileWindowValue, &value, &size) ||
        size != sizeof(value))
        return nullptr;
    // Window handles are sign-extended from their 32 bits.
    return reinterpret_cast<HWND>(intptr_t(int32_t(value)));
}

bool CSingleInstance::ActivateStoredWindow()
{
    HWND window = ReadStoredWindow();
    if (window == nullptr || !IsWindow(window))
        return false;
    // A handle left from an earlier run may by now name another program's window.
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    char theirs[MAX_PATH];
    char ours[MAX_PATH];
    ProcessImageName(processId, theirs, MAX_PATH);
    ProcessImageName(GetCurrentProcessId(), ours, MAX_PATH);
    if (theirs[0] == 0 || lstrcmpiA(theirs, ours) != 0)
        return false;
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
    return true;
}
