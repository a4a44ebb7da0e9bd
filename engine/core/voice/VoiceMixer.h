// The voice mixer: the engine's render object. It owns every audio bus and runs on
// the audio thread once per 32-sample block. BeginBlock prepares the buses before the
// voices are added into their strip buses; EndBlock turns the strip buses into sound:
// floats, strip dynamics and EQ, insert effects, the ramped mix of input strips into
// groups, aux buses and outputs, the aux returns, the meters and the hand-over to the
// host port rings.
//
// Gains: strip direct gains are Q14 (16384 = 1.0), aux send gains Q13, aux return
// gains Q14; the current gains follow their targets by 2 units per sample, and the
// targets follow the records on every eighth block, so record changes from other
// threads never click.
#pragma once

#include <cstdint>

#include "engine/core/kernel/EngineRecords.h"
#include "engine/core/dsp/BusRoutines.h"

struct tStripDspBlock;

// Bus areas of the bus block, in channels.
constexpr uint32_t kStripBusChannels = kInputStrips;
constexpr uint32_t kGroupBusChannels = kGroupStrips;
constexpr uint32_t kAuxBusChannels = kAuxBuses * 2;
constexpr uint32_t kOutBusChannels = kHwOutputs;
constexpr uint32_t kBusBlockBytes = 499220;
static_assert((kStripBusChannels + kGroupBusChannels + kAuxBusChannels + kOutBusChannels) *
                  kBusChannelBytes <=
              kBusBlockBytes);
constexpr uint32_t kInputBuffers = 32;

// True when a voice's bus offset leaves room in the strip buses for the channels its
// render code writes (one for the first channel alone, else two).
inline bool VoiceBusHasRoom(const tVoiceRecord& v)
{
    const uint32_t needs = v.wRenderCode == kRenderCodeLeft ? kBusChannelBytes : 2 * kBusChannelBytes;
    return v.dwBusOffset <= kStripBusChannels * kBusChannelBytes - needs &&
           v.dwBusOffset % kBusChannelBytes == 0;
}
constexpr uint32_t kInputBufferBytes = 1152;

// Reset flags of CVoiceMixer::Reset.
enum : uint32_t
{
    kMixResetInputStrips = 0x10000,
    kMixResetAux = 0x20000,
    kMixResetOutputs = 0x1000000,
    kMixResetBindings = 0x4000000,
    kMixResetGroups = 0x8000000,
    kMixResetCounts = 0x80000000,
    kMixResetInitial = 0xF9C30000,
};

constexpr uint32_t kDefaultFader = 14080; // unity through the taper's Q14 reading
constexpr uint32_t kPosStep = 0x4000000;  // one block (128 bytes) at the >> 19 scale
constexpr uint32_t kPosAccumMask = 0x3FFFFFFF;

class CVoiceMixer
{
public:
    explicit CVoiceMixer(tLumoraEngine* engine);
    ~CVoiceMixer();
    CVoiceMixer(const CVoiceMixer&) = delete;
    CVoiceMixer& operator=(const CVoiceMixer&) = delete;

    // False when the buses could not be allocated; such a mixer must not render.
    bool IsValid() const { return pBusBlock != nullptr; }

    // Engine control 0x100: registers the built-in effect types and resets everything.
    void Initialize();
    int Reset(uint32_t flags);
    // Copies a 76-byte effect type entry into the engine's table; 0 when it is full.
    int AddEffectType(const tEffectTypeEntry& entry);
    // Rewinds the ring positions and the block counter.
    void ResetPositions();

    // Audio thread, around each block of voices.
    void BeginBlock();
    uint32_t EndBlock(uint32_t position);

    // Mixes `channels` strip (or group) records from `records` with their buses.
    void MixStrips(tStripRecord* records, uint8_t* buses, uint32_t channels);
    // Walks the host-output list from `first` and copies the output channels at `b`
    // into the rings of the ports that take part; bytes of the last such port.
    uint32_t WriteHostPorts(tHostPortRecord* first, uint32_t b, uint32_t samples);

    // Bus addresses: channel c of each area.
    uint8_t* StripBus(uint32_t c) const { return BusChannel(pStripBus, c); }
    uint8_t* GroupBus(uint32_t c) const { return BusChannel(pGroupBus, c); }
    uint8_t* AuxBus(uint32_t k) const { return BusChannel(pAuxBus, 2 * k); }
    uint8_t* OutBus(uint32_t c) const { return BusChannel(pOutBus, c); }

    tLumoraEngine* pEngine;
    void* pStripDsp; // the strip EQ and dynamics state, owned by that code
    void* pSlotPool; // the effect chain slot pool, owned by that code
    uint32_t dwInputToggle;
    uint8_t bAuxWritten[kAuxBuses];
    uint8_t bRingDone[kHostPorts];
    uint32_t dwBlockCount;
    uint32_t dwPosAccum;
    uint32_t dwRingPos; // position of the block being rendered
    uint32_t dwPosStep;
    uint32_t dwBusRingMask;
    uint32_t dwBlockLength;
    uint32_t dwOutPos;
    uint32_t dwPosAccumX4;
    uint8_t bMeterTick;
    uint8_t* pBusBlock;
    uint8_t* pStripBus;
    uint8_t* pGroupBus;
    uint8_t* pAuxBus;
    uint8_t* pOutBus;
    uint8_t* pInputBuf[kInputBuffers];
    uint32_t dwNoise; // noise register of this engine's noise floor

private:
    // Strip compressor and EQ of four strips (or group strips) from `firstStrip` at
    // ring offset `b`, after one step of the settings updater; then the compressors'
    // gain-reduction meters.
    void ProcessStripGroup(uint32_t firstStrip, bool groups, uint32_t samples, uint32_t b);
    void ResetStripParameters(uint32_t flags);
    tStripDspBlock& StripDsp() const;

    // Stages that later parts of the mixer fill in; until then a strip passes its
    // signal through unchanged at these points.
    void RunChainInserts(uint32_t b);
    void RunInsertSlot(tInsertSlotBytes& slot, uint8_t* bus, uint32_t b);
    void ReadInputs(uint32_t a, uint32_t b);
    uint32_t WriteDeviceOutputs(uint32_t a, uint32_t b);

    void RunFixedSlots(tInsertSlotBytes* slots, uint32_t flags, uint8_t* bus, uint32_t b);
    void MixSends(tStripRecord& rec, const float* s, bool right);
    void ResetStripRecord(tStripRecord& rec, uint32_t index, uint32_t flags, bool group);
    // Output gains of the pair a strip record feeds; false for a destination outside
    // the buses (nothing is mixed then).
    bool DestinationGains(const tStripRecord& rec, int32_t* gL, int32_t* gR) const;
    uint32_t StripLimit() const;
    uint32_t GroupLimit() const;
    uint32_t AuxLimit() const;
    uint32_t OutputChannelLimit() const;
};

// Direct-gain targets of one strip record for the output gains gL and gR (Q15).
void UpdateStripGains(tStripRecord& rec, int32_t gL, int32_t gR);
// The aux return: adds `n` samples of the aux pair into the output pair at `p` with
// the ramped return gains.
int MixSendIntoBus(uint32_t n, tAuxBusRecord& aux, uint8_t* auxBus, uint8_t* outPair, uint32_t p);

// The voice mixer of an engine block, or null.
CVoiceMixer* GetVoiceMixer(tLumoraEngine* engine);
