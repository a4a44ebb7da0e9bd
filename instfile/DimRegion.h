// One dimension region: the synthesis parameters of one zone combination of a region,
// with its tuning, attenuation, crossfades and loop.
#pragma once

#include <cstdint>

#include "instfile/DimParams.h"
#include "instfile/InstrParamIds.h"
#include "instfile/InstrWave.h"

class CInstrRegion;
class CRiffFile;
class CReadLayout;

class CDimRegion
{
public:
    explicit CDimRegion(CInstrRegion* region = nullptr);
    CDimRegion(const CDimRegion&) = delete;
    CDimRegion& operator=(const CDimRegion&) = delete;

    // Copies every parameter, crossfade, tuning, loop and limit; the owning region and
    // the engine links stay, the slot index is reset.
    void CopyFrom(const CDimRegion& other);

    // A dimension-region parameter (tInstrParamId up to kLastDimRegionParam) in editor
    // units; a parameter that is not present (a controller not in use, the filter type of
    // a disabled filter) answers -1; the instrument's ids answer 0.
    double GetParam(int id) const;

    // '3lxa' image to model and back (see DimParams.h).
    void UnpackParams(const void* record, uint32_t size) { UnpackDimParams(record, size, params); }
    void PackParams(DimRegionParams& record) const { PackDimParams(params, record); }

    bool HasLoop() const { return loop.length != 0; }
    void SetLoop(const WaveLoop& newLoop) { loop = newLoop; }
    void SetLoop(uint32_t firstFrame, uint32_t length, uint32_t type);

    // The crossfade bytes as one word (in start, in end, out start, out end from bit 0).
    uint32_t GetCrossfadeWord() const;
    void SetCrossfadeWord(uint32_t word);

    // Reading, inside LIST '3lxl'. 0 when the file is damaged.
    int Read(CRiffFile& file, CReadLayout& layout);
    // LIST '3lxl' with 'wsmp' and '3lxa'. 1 on success.
    int Write(CRiffFile& file) const;
    // The 36-byte 'wsmp' of the dimension region (a region's mirror leaves out the
    // crossfades and the loop's place).
    tWaveSample MakeWaveSample(bool regionMirror) const;

    // Writes tuning, attenuation, crossfades, loop and parameters into the linked engine
    // record (engineRecord: the engine's dimension-region record of a loaded instrument).
    // The parameters go in through the bounds the engine puts on envelope times and LFO
    // rates when it loads them (installed where the engine starts).
    // False without a link, and when the loop could not follow: the engine has a loop
    // and this region none or the other way round, or the new loop does not fit the
    // engine's wave or is held unrolled in its sample head.
    bool PushToEngine();
    typedef void (*PFN_ENGINE_IMAGE_BOUNDS)(uint8_t* image);
    static void SetEngineImageBounds(PFN_ENGINE_IMAGE_BOUNDS bounds);

    // Points the linked engine record at the wave with this pool index (-1: none) of the
    // loaded file, through the engine's own operation (installed where the engine
    // starts). False without a link or an engine, or when the engine refused the wave
    // (not loaded, the loop does not fit it); the engine record is then unchanged.
    bool PushWaveToEngine(int32_t wave);
    typedef bool (*PFN_ENGINE_WAVE_RELINK)(void* engineRegion, void* engineRecord, int32_t wave);
    static void SetEngineWaveRelink(PFN_ENGINE_WAVE_RELINK relink);

    CInstrRegion* GetRegion() const { return region; }
    void SetRegion(CInstrRegion* owner) { region = owner; }

    tDimParams params;
    uint8_t crossfade[4]; // in start, in end, out start, out end
    int16_t unityNote;    // 60
    int16_t fineTune;     // cents
    double attenuation;   // dB
    WaveLoop loop;
    void* engineRegion; // set only by callers that tie the model to the engine:
    void* engineRecord; // the engine's region record and its dimension-region record
    int slotIndex;      // -1
    int32_t sampleMode; // loop mode an import carries over; 0 when new

private:
    CInstrRegion* region;
};
