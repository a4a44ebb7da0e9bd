// Instruments made from plain RIFF WAVE files, without an instrument file: a
// single-wave instrument (one region at key 63 whose wave can be replaced by another
// file at any time) and a key-mapped instrument (128 regions, one per key, each of
// which can hold a WAVE file of its own). Their records have the playback reader's
// layout with one region and one dimension region per key and default parameters; the
// waves stream straight from the WAVE files, which stay open while they are used.
//
// The engine's load command runs these operations when the request's flag word has
// kLoadWaveCommand; unloading such an instrument first closes its files. A WAVE file
// is outside input: its chunks are walked and checked (WaveFileLayout.h) before any
// record changes.
#pragma once

#include <cstdint>

#include "engine/core/load/FileHandler.h"
#include "engine/core/load/WaveFileLayout.h"

// Flag-word bits of a load request for the wave-file commands.
enum : uint32_t
{
    kLoadWaveBuild = 0x10,   // make a new wave-file instrument
    kLoadWaveCommand = 0x20, // a wave-file command (else an instrument file load)
    kLoadWaveSingle = 0x100, // with kLoadWaveBuild: a single-wave instrument
    kLoadWaveFree = 0x4000,  // free the key's wave (else load the path into the key)
};

// State word of a single-wave instrument.
enum : uint32_t
{
    kWaveStateRun = 0x1,    // a wave command has been run
    kWaveStateFile = 0x2,   // a WAVE file is open
    kWaveStateSource = 0x4, // an instrument file is open as the wave source
};

constexpr uint8_t kFreeAllKeys = 255;
constexpr uint32_t kSingleWaveKey = 63;
constexpr uint32_t kSingleWaveBank = 1000;
constexpr uint32_t kSingleWaveProgram = 128;

class CWaveFileHandler : public CFileHandler
{
public:
    // Works on the open instrument whose 32-bit id is `instrumentId` (0 or unknown: a
    // new one, single-wave when the request's flags have kLoadWaveSingle), with `path`
    // or, without one, the instrument's own path. An instrument that is no wave-file
    // instrument sets error 257.
    CWaveFileHandler(tLumoraEngine* engine, uint32_t instrumentId, const char* path);

    // The load command's wave-file operation on the engine's request; returns the error.
    static uint16_t RunCommand(tLumoraEngine* engine);

    // With `close`: CloseAllWaveFiles. Otherwise kLoadWaveBuild builds an instrument,
    // kLoadWaveFree frees the key's wave (the request's channel field; 255 all keys),
    // else the path is loaded into that key. True when no error was set.
    bool Run(uint32_t flags, bool close);

    bool BuildWaveInstrument();
    bool SetUpKeys(tInstrumentRecord* record);
    // A wave record with heads for `channels` channels of `dataBytes` bytes of
    // `bits`-bit samples (0xFFFFFFFF: the full head), entered at `slot` of the wave
    // array; null (error 5) when the memory cannot be had.
    tWaveRecord* MakeKeyWave(uint32_t slot, uint32_t channels, uint32_t dataBytes, uint32_t bits);
    bool LoadKeyWave(uint32_t key);
    bool AttachKeyWave(tWaveRecord* wave, uint32_t key, const tWaveFileLayout& layout);
    void FreeKeyWave(uint32_t key);
    void CloseAllWaveFiles();
    // A key-mapped instrument's table of the WAVE file paths its keys play (the editor
    // lists its regions by them); made with the instrument, freed when it unloads.
    bool MakeKeyWaveNames();
    void FreeKeyWaveNames();
    bool OpenSourceInstrumentFile(tInstrumentRecord* record, const char* path);

    tInstrumentRecord* GetInstrument() const { return m_instrument; }
    bool IsSingleWave() const { return m_single; }

    // True when the path opens as a RIFF WAVE form; the file is closed again.
    static bool IsWaveFile(const char* path);
    // The parameter image every dimension region of these instruments gets.
    static void DefaultWaveParams(tParamBlock* params);
    // The dimension region of a key of the instrument, or null.
    static tDimRegionRecord* KeyDimRegion(const tInstrumentRecord* record, uint32_t key);

private:
    uint32_t FirstKey() const { return m_single ? kSingleWaveKey : 0; }
    uint32_t Slots() const { return m_single ? 1 : 128; }
    // Takes the wave off its dimension region and stops the voices that play it, with
    // the render held; null: every voice of the instrument and every key.
    void UnlinkWave(const tWaveRecord* wave);
    void CloseWaveHandle(tWaveRecord* wave);

    tInstrumentRecord* m_instrument = nullptr;
    bool m_single = false;
};
