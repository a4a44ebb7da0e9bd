// A host for RTAS plug-in files, as the tests need one: loads a plug-in file by path,
// opens it and has it make its group, walks the group and its types through the
// library's host routines, and makes processes that it renders, feeds MIDI, keys and
// control changes, meters, and saves and restores chunk by chunk.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtas/PlugInHost.h"

class CRtasTestProcess;

class CRtasTestHost
{
public:
    CRtasTestHost() = default;
    ~CRtasTestHost(); // Close
    CRtasTestHost(const CRtasTestHost&) = delete;
    CRtasTestHost& operator=(const CRtasTestHost&) = delete;

    // LoadLibrary, WinPlugInOpen, NewPlugIn and the routine table. False with a reason.
    bool Open(const std::string& path, std::string& error);
    // WinPlugInClose and FreeLibrary; processes must be gone first.
    void Close();

    int16_t GetNewPlugInResult() const { return m_newPlugInResult; }
    const tPlugInRoutines* Routines() const { return m_routines; }
    tPlugInGroupInfo GroupInfo() const;
    std::vector<tPlugInTypeInfo> Types() const;
    // Index of a type by its id; -1 when the group has none.
    int32_t FindType(OSType id) const;

private:
    HMODULE m_library = nullptr;
    WinPlugInCloseProc m_close = nullptr;
    const tPlugInRoutines* m_routines = nullptr;
    int16_t m_newPlugInResult = 0;
};

class CRtasTestProcess
{
public:
    CRtasTestProcess(const CRtasTestHost& host, OSType typeId, double sampleRate = 44100.0,
                     int32_t blockSize = 256);
    ~CRtasTestProcess();
    CRtasTestProcess(const CRtasTestProcess&) = delete;
    CRtasTestProcess& operator=(const CRtasTestProcess&) = delete;

    ComponentResult GetCreateResult() const { return m_createResult; }
    bool IsValid() const { return m_process != nullptr; }
    const tPlugInRoutines& R() const { return *m_routines; }
    PlugInProcessRef Ref() const { return m_process; }
    tPlugInProcessInfo Info() const;

    // The view's rectangle (a host asks it when it shows the plug-in's window).
    tPlugInRect ViewRect();
    // One block of frames; the outputs are kept per channel and appended to the track
    // of every channel.
    ComponentResult Render(int32_t frames);
    const std::vector<float>& Track(int32_t channel) const { return m_tracks[size_t(channel)]; }
    // Empties the tracks (a long run keeps only the blocks it still checks).
    void ClearTracks()
    {
        for (std::vector<float>& track : m_tracks)
            track.clear();
    }
    uint64_t GetTime() const { return m_time; }
    ComponentResult PostMidi(int32_t node, uint64_t sampleTime, uint8_t status, uint8_t data1, uint8_t data2);
    double ControlValue(int32_t control) const;
    ComponentResult SetControl(int32_t control, double value);
    ComponentResult Key(int16_t what, uint16_t modifiers, int16_t charCode, int32_t* taken);
    int32_t Meter(int32_t channel) const;

    // The whole record of a chunk as the host keeps it; empty with the error in result.
    std::vector<uint8_t> SaveChunk(OSType id, ComponentResult* result = nullptr);
    ComponentResult RestoreChunk(OSType id, const std::vector<uint8_t>& record);

private:
    const tPlugInRoutines* m_routines;
    PlugInProcessRef m_process = nullptr;
    ComponentResult m_createResult = kPlugInNoErr;
    int32_t m_blockSize;
    std::vector<std::vector<float>> m_buffers;
    std::vector<float*> m_outputs;
    std::vector<std::vector<float>> m_inputBuffers;
    std::vector<float*> m_inputs;
    std::vector<std::vector<float>> m_tracks;
    uint64_t m_time = 0;
};

// 'Samp' record around an instrument's own chunk bytes, as the shell writes it.
std::vector<uint8_t> MakeSampRecord(const std::vector<uint8_t>& instrumentChunk);
