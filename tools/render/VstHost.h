// A minimal VST 2 host for one plug-in instance: loads the library by path, starts the
// effect the way a host does, hands it a chunk, events and blocks to process, and takes
// it down again. It answers the few host callbacks a plug-in needs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/vst2/VstAbi.h"

class CVstHost
{
public:
    CVstHost() = default;
    ~CVstHost(); // Unload
    CVstHost(const CVstHost&) = delete;
    CVstHost& operator=(const CVstHost&) = delete;

    // Loads the library (by its full path: no search of other folders), calls its
    // "VSTPluginMain" or else "main" entry and checks the effect it hands out.
    // sampleRate and blockSize are the host's answers from the first callback on.
    bool Load(const char* dllPath, uint32_t sampleRate, int32_t blockSize, std::string& error);
    // Starts the effect of an entry linked into the host program itself (a host that
    // carries the plug-in's code, as the tests that look into its objects do); no library
    // is loaded or freed.
    bool Load(VstPluginEntryProc entry, uint32_t sampleRate, int32_t blockSize, std::string& error);
    // The library's 4096-byte product information through its "__productInfo" export;
    // false with all zeros when it has none.
    bool GetProductInfo(uint8_t* block4096) const;

    // effOpen, sample rate, block size, then switched on (effMainsChanged 1).
    void Start();
    // effSetChunk as a project restore (not a preset); the plug-in's answer.
    VstIntPtr SetChunk(const void* data, uint32_t size);
    // Events for the next block (may be null or empty), then processReplacing.
    void Process(VstEvents* events, float** inputs, float** outputs, int32_t frames);
    // Switched off (effMainsChanged 0); Start may follow again.
    void Stop();
    // Stop when started, effClose, FreeLibrary. Safe to call more than once.
    void Unload();

    // What the host answers when the plug-in asks how it is being run
    // (audioMasterGetCurrentProcessLevel): kVstProcessLevelOffline for a render that runs
    // as fast as it goes, as an export does; kVstProcessLevelRealtime for one paced as a
    // live host plays.
    void SetProcessLevel(int32_t level) { m_processLevel = level; }
    // The plug-in's count of what its disk streaming missed (VXI's private protocol):
    // voice blocks played silent for want of data, refills whose read failed, and offline
    // blocks that gave up waiting. False when the plug-in does not answer.
    bool GetStreamStats(uint32_t words3[3]) const;
    // The plug-in's count of the notes that did not sound as the song asked: voices cut
    // short to make room, voices of notes that found none, offline voices ended because
    // their data would not come, and note-ons it refused. False when it does not answer.
    bool GetNoteStats(uint32_t words4[4]) const;

    AEffect* GetEffect() const { return m_effect; }
    int GetOutputCount() const { return m_effect ? m_effect->numOutputs : 0; }
    int GetInputCount() const { return m_effect ? m_effect->numInputs : 0; }
    // Samples by which the plug-in's output lags its events, as the effect reports it.
    int32_t GetInitialDelay() const { return m_effect ? m_effect->initialDelay : 0; }

    // Largest channel counts a loaded effect may report.
    static constexpr int kMaxChannels = 256;

private:
    static VstIntPtr VSTCALLBACK AudioMaster(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                             VstIntPtr value, void* ptr, float opt);
    VstIntPtr Answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    // Calls the entry and checks the effect it hands out; `name` names the plug-in in
    // the error.
    bool StartEntry(VstPluginEntryProc entry, const std::string& name, std::string& error);

    HMODULE m_library = nullptr;
    AEffect* m_effect = nullptr;
    uint32_t m_sampleRate = 44100;
    int32_t m_blockSize = 512;
    bool m_started = false;
    int32_t m_processLevel = kVstProcessLevelOffline;
};
