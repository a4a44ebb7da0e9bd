// What the status bar and the loading progress window read: the engine's figures and
// the loader's progress, behind two small interfaces so that the windows never reach
// into the engine services themselves (and tests can stand in for both).
//
// Both are called from the status thread or the progress window's polling thread:
// implementations must not call window functions.
#pragma once

#include <cstdint>

class CXSEngine;
class CXSLoader;

// The loader's progress. The progress value runs from 0 to 200.
class ILoadProgress
{
public:
    // The current item's file path (MAX_PATH characters), its index in the queue and its
    // progress value; false when there is nothing to report. `name` and `index` are
    // written only when the item changed since the index passed in.
    virtual bool GetProgress(char* name, int32_t* index, uint32_t* value) = 0;
    // Items in the queue.
    virtual int GetQueuedCount() = 0;
    // The file the load was started for; empty for a state restore.
    virtual const char* GetFilePath() = 0;
    // 0 resume, kLoaderPause or kLoaderStop.
    virtual void Cancel(uint32_t word) = 0;

    static constexpr uint32_t kLoaderResume = 0;
    static constexpr uint32_t kLoaderPause = 0x80000001u;
    static constexpr uint32_t kLoaderStop = 0x80000002u;

protected:
    ~ILoadProgress() = default;
};

// The engine's figures shown in the status bar.
class IStatusEngine
{
public:
    static constexpr int kPorts = 8;

    // The audio status text, cut to `size` characters with its terminator.
    virtual void GetStatusText(char* text, uint32_t size) = 0;
    // CPU percent, peak and current voice count; false without figures.
    virtual bool GetCpuLoad(int* percent, int* peakVoices, int* voices) = 0;
    // The free share of the sample memory pool in whole percent: 100 with nothing in use,
    // at most 99 as soon as anything is.
    virtual int GetFreeMemoryPercent() = 0;
    // The largest left and right level (0 to 127) of the output pairs whose bit is set in
    // `outputMask` and of the effects buses whose bit is set in `busMask`.
    virtual void GetLevels(uint32_t outputMask, uint32_t busMask, int* left, int* right) = 0;
    // The 8-byte port map: byte 0 a mask, bytes 1 to 7 one byte per port.
    virtual bool GetPortMap(uint8_t* map) = 0;
    virtual void SetPortMap(const uint8_t* map) = 0;
    // The per-port activity bytes; a set byte is cleared as it is read.
    virtual void TakePortActivity(uint8_t* activity) = 0;
    virtual bool IsPortOpen(int port) = 0;
    virtual bool AreMidiInputsOpen() = 0;
    virtual void SetMidiInputsOpen(bool open) = 0;
    // The ceiling of the voices meter: the "PolyphonyRoof" setting, else the engine's voice count.
    virtual int GetPolyphonyRoof() = 0;
    virtual void Reset(uint32_t flags) = 0;

protected:
    ~IStatusEngine() = default;
};

// The loader of an engine client.
class CXSLoaderProgress : public ILoadProgress
{
public:
    explicit CXSLoaderProgress(CXSLoader* loader) : m_loader(loader) {}
    virtual ~CXSLoaderProgress() = default;
    bool GetProgress(char* name, int32_t* index, uint32_t* value) override;
    int GetQueuedCount() override;
    const char* GetFilePath() override;
    void Cancel(uint32_t word) override;

private:
    CXSLoader* m_loader;
};

// The figures of an engine client.
class CXSEngineStatus : public IStatusEngine
{
public:
    explicit CXSEngineStatus(CXSEngine* engine) : m_engine(engine) {}
    virtual ~CXSEngineStatus() = default;
    void GetStatusText(char* text, uint32_t size) override;
    bool GetCpuLoad(int* percent, int* peakVoices, int* voices) override;
    int GetFreeMemoryPercent() override;
    void GetLevels(uint32_t outputMask, uint32_t busMask, int* left, int* right) override;
    bool GetPortMap(uint8_t* map) override;
    void SetPortMap(const uint8_t* map) override;
    void TakePortActivity(uint8_t* activity) override;
    bool IsPortOpen(int port) override;
    bool AreMidiInputsOpen() override;
    void SetMidiInputsOpen(bool open) override;
    int GetPolyphonyRoof() override;
    void Reset(uint32_t flags) override;

private:
    CXSEngine* m_engine;
};
