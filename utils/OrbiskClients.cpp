#include "utils/OrbiskClients.h"

#include <cstdint>

#include "utils/Settings.h"

namespace {

// User handles fit in 32 bits on every Windows; the registry keeps the low 32 bits
// and a handle is rebuilt sign-extended, as the system does between 32- and 64-bit
// processes.
uint32_t HandleBits(HWND window)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}

HWND HandleFromBits(uint32_t bits)
{
    return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(bits)));
}

struct tClientEntry
{
    char letter[2];
    bool present;
    uint32_t handle;
};

void ReadEntry(char letter, tClientEntry* entry)
{
    entry->letter[0] = letter;
    entry->letter[1] = '\0';
    entry->handle = 0;
    DWORD size = sizeof(entry->handle);
    entry->present = ReadSetting(SettingId::OrbiskClient, &entry->handle, &size, entry->letter) != FALSE;
}

// Tells a running browser to read its clients again. The message is posted: the
// browser is another program, and a hung one must not stop our window.
void NotifyBrowser()
{
    HWND browser = FindWindowA(nullptr, kOrbiskWindowTitle);
    if (browser)
        PostMessageA(browser, kOrbiskClientsChanged, 0, 0);
}

} // namespace

bool RegisterOrbiskClient(HWND window)
{
    if (!window || !IsWindow(window))
        return false;
    const uint32_t mine = HandleBits(window);

    // First pass: keep the first letter that holds this window, drop later copies and
    // the entries of windows that are gone.
    tClientEntry entries[26];
    int held = -1;
    for (int i = 0; i < 26; ++i) {
        tClientEntry& entry = entries[i];
        ReadEntry(char('A' + i), &entry);
        if (!entry.present)
            continue;
        if (entry.handle == mine) {
            if (held < 0) {
                held = i;
                continue;
            }
        } else if (IsWindow(HandleFromBits(entry.handle))) {
            continue;
        }
        DeleteSetting(SettingId::OrbiskClient, entry.letter);
        entry.present = false;
    }

    // Second pass: a window without a letter takes the first free one.
    for (int i = 0; held < 0 && i < 26; ++i) {
        if (entries[i].present)
            continue;
        WriteSetting(SettingId::OrbiskClient, &mine, sizeof(mine), entries[i].letter);
        tClientEntry check;
        ReadEntry(entries[i].letter[0], &check);
        if (check.present && check.handle == mine)
            held = i;
    }

    NotifyBrowser();
    return held >= 0;
}

void UnregisterOrbiskClient(HWND window)
{
    const uint32_t mine = HandleBits(window);
    for (int i = 0; i < 26; ++i) {
        tClientEntry entry;
        ReadEntry(char('A' + i), &entry);
        if (entry.present && (entry.handle == mine || !IsWindow(HandleFromBits(entry.handle))))
            DeleteSetting(SettingId::OrbiskClient, entry.letter);
    }
    NotifyBrowser();
}
