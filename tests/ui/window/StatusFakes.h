// Stand-ins for the engine's figures and the loader, as the status bar and the loading
// progress window see them. The loader can be made to block inside GetProgress until the
// test lets it go, to catch a stop that races an update.
#pragma once

#include <windows.h>
#include <cstring>
#include <string>
#include <vector>

#include "ui/window/StatusSources.h"

class CFakeLoader : public ILoadProgress
{
public:
    CFakeLoader()
    {
        entered = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
        release = ::CreateEvent(nullptr, TRUE, TRUE, nullptr);
    }
    virtual ~CFakeLoader()
    {
        ::CloseHandle(entered);
        ::CloseHandle(release);
    }
    bool GetProgress(char* name, int32_t* index, uint32_t* value) override
    {
        InterlockedIncrement(&calls);
        // Only a query that is about to wait says so: one that passed the gate before
        // Block cannot leave `entered` set for a wait that never comes, nor have it reset
        // under a wait that is under way.
        if (::WaitForSingleObject(release, 0) != WAIT_OBJECT_0) {
            ::SetEvent(entered);
            ::WaitForSingleObject(release, INFINITE);
        }
        if (!reports)
            return false;
        if (*index != itemIndex) {
            lstrcpynA(name, itemPath.c_str(), MAX_PATH);
            *index = itemIndex;
        }
        *value = progress;
        return true;
    }
    int GetQueuedCount() override { return count; }
    const char* GetFilePath() override { return filePath.c_str(); }
    void Cancel(uint32_t word) override { cancels.push_back(word); }

    // Makes the next GetProgress wait until Release; `entered` is set when one waits.
    void Block()
    {
        ::ResetEvent(entered);
        ::ResetEvent(release);
    }
    void Release() { ::SetEvent(release); }

    bool reports = true;
    int32_t itemIndex = 0;
    std::string itemPath;
    uint32_t progress = 0;
    int count = 0;
    std::string filePath;
    std::vector<uint32_t> cancels;
    volatile LONG calls = 0;
    HANDLE entered;
    HANDLE release;
};

class CFakeStatusEngine : public IStatusEngine
{
public:
    virtual ~CFakeStatusEngine() = default;
    void GetStatusText(char* text, uint32_t size) override { lstrcpynA(text, statusText.c_str(), int(size)); }
    bool GetCpuLoad(int* percent, int* peakVoices, int* voices) override
    {
        *percent = cpu;
        *peakVoices = peak;
        *voices = active;
        return true;
    }
    int GetFreeMemoryPercent() override { return freeMemory; }
    void GetLevels(uint32_t outputMask, uint32_t busMask, int* left, int* right) override
    {
        *left = levelLeft;
        *right = levelRight;
    }
    bool GetPortMap(uint8_t* out) override
    {
        memcpy(out, map, sizeof(map));
        return true;
    }
    void SetPortMap(const uint8_t* in) override { memcpy(map, in, sizeof(map)); }
    void TakePortActivity(uint8_t* out) override
    {
        memcpy(out, activity, sizeof(activity));
        memset(activity, 0, sizeof(activity));
    }
    bool IsPortOpen(int port) override { return port < 2; }
    bool AreMidiInputsOpen() override { return inputsOpen; }
    void SetMidiInputsOpen(bool open) override { inputsOpen = open; }
    int GetPolyphonyRoof() override { return roof; }
    void Reset(uint32_t flags) override { resets.push_back(flags); }

    std::string statusText = "44100 Hz - 512 samples";
    int cpu = 23, peak = 40, active = 12, freeMemory = 70, levelLeft = 0, levelRight = 0, roof = 128;
    uint8_t map[8] = {0x00, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
    uint8_t activity[8] = {};
    bool inputsOpen = true;
    std::vector<uint32_t> resets;
};
