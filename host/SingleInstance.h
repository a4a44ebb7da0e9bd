// One running copy of the program: the first copy holds a named mutex for as long as it
// runs (the system releases it when the process ends, even when it crashes), and stores
// its main window's handle in its profile so that a later copy can bring it forward.
#pragma once

#include <windows.h>

constexpr char kInstanceMutexName[] = "Local\\VexaRackSingleInstance";
// Profile of the program: HKCU\Software\Korvel\VexaRack\Settings.
constexpr char kProfileKey[] = "Software\\Korvel\\VexaRack\\Settings";
constexpr char kProfileWindowValue[] = "VexaRackHWNDB";

class CSingleInstance
{
public:
    CSingleInstance() = default;
    ~CSingleInstance(); // Release
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // Takes the mutex; true when this is the only copy, false when another copy holds it
    // (this object then holds nothing).
    bool Claim(const char* name = kInstanceMutexName);
    void Release();
    bool IsClaimed() const { return m_mutex != nullptr; }

    // The main window's handle in the profile (four bytes, as window handles are on
    // 32-bit Windows; handles of windows fit in that in 64-bit processes too).
    static void StoreWindow(HWND window);
    static HWND ReadStoredWindow();
    // Brings the stored window forward (restored when minimised) when it is still a
    // window of a copy of this program. False when there is none.
    static bool ActivateStoredWindow();

private:
    HANDLE m_mutex = nullptr;
};
