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

#include <windows.h>

#include "engine/core/base/EffectRecordMap.h"
#include "engine/core/base/EngineRecords.h"
#include "engine/core/dsp/BusRoutines.h"
#include "engine/core/voice/EffectSlotPool.h"
#include "engine/core/base/EngineControlInserts.h"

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

static_assert(uint64_t(kEffectRecordBase) + uint64_t(kEffectSlotCount) * kEffectRecordSpan <= 0xFFFFFFFFu);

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

// Flags of CVoiceMixer::ResetState beyond those of Reset.
enum : uint32_t
{
    kMixStatePoolWith = 0x2, // with kMixStatePool: empty the chain slot pool
    kMixStateInputSlots = 0x400000,
    kMixStateAuxSlots = 0x800000,
    kMixStatePositions = 0x2000000,
    kMixStateGroupSlots = 0x10000000,
    kMixStatePool = 0x20000000,
};

constexpr uint32_t kDefaultFader = 14080; // unity through the taper's Q14 reading
constexpr uint32_t kPosStep = 0x4000000;  // one block (128 bytes) at the >> 19 scale
constexpr uint32_t kPosAccumMask = 0x3FFFFFFF;

class CVoiceMixer final : public CEffectRecordMap
{
public:
    explicit CVoiceMixer(tLumoraEngine* engine);
    ~CVoiceMixer();
    CVoiceMixer(const CVoiceMixer&) = delete;
    CVoiceMixer& operator=(const CVoiceMixer&) = delete;

    // False when the buses could not be allocated; such a mixer must not render.
    bool IsValid() const { return pBusBlock != nullptr; }

    // Engine control 0x100, after the kernel registered the built-in effect types:
    // resets everything.
    void Initialize();
    int Reset(uint32_t flags);
    // Copies a 76-byte effect type entry into the engine's table; 0 when it is full.
    int AddEffectType(const tEffectType& entry);
    // Rewinds the ring positions and the block counter.
    void ResetPositions();

    // Insert slots, chains and routing (VoiceMixerInserts.cpp). Control operations run
    // on the caller's thread, one at a time, while the render reads the same records.
    // Inserts the effect with `typeId` (create) or a ring insert into fixed slot
    // `slotNumber` of the record of `kind` (no owner) or into a chain slot of the
    // owner's channel; the slot, or null.
    tEffectSlot* InsertEffect(uint32_t typeId, uint32_t* strip, uint32_t* kind, void* owner, bool create,
                              uint32_t port, uint32_t channel, uint32_t pairOffset, uint32_t slotNumber);
    // Takes the effect out of the render, then (free) drops its bindings and frees its
    // instance, and (unless keep) gives a chain slot back to the pool; 1, 0 for a slot
    // that is none of this mixer's.
    int RemoveEffect(tEffectSlot* slot, bool keep, bool freeInstance);
    void InitEffectInstance(tEffectSlot* slot, uint32_t type, uint32_t strip);
    int MoveChainEffect(tEffectSlot* slot, uint32_t fromPair, uint32_t toPair);
    // Recomputes which strips have processing (flag 0x1000) after a change of slots or
    // routing; each record's flag word is written once, with its final value.
    void MarkProcessingStrips();
    void DropBindingsInBlock(const void* block, uint32_t bytes);
    int ResetState(uint32_t flags);
    // The insert and routing opcodes; false for any other opcode.
    bool InsertControl(uint32_t opcode, const uintptr_t* args, int argCount, void* result);

    // Slot numbers and handles (EffectSlotPool.h): the number of a slot address of this
    // mixer, -1 for any other address; the slot of a number, null out of range.
    int32_t SlotNumber(const void* p) const;
    tEffectSlot* SlotAt(uint32_t number);
    // The instance state of a slot, null when it holds none.
    void* SlotInstance(const tEffectSlot* slot) const;
    // The effect type of the instance in a slot, null when it holds none.
    const tEffectType* SlotType(const tEffectSlot* slot) const;
    // The map of the parameter records inside instance states (EffectRecordMap.h).
    uint32_t EffectRecordOffset(const void* record) const override;
    tParamSlot* EffectRecordAt(uint32_t offset) const override;
    CEffectSlotPool& SlotPool() const { return *static_cast<CEffectSlotPool*>(pSlotPool); }

    // Device mode (VoiceMixerDevice.cpp): the device layer's buffers. Output positions
    // and the hardware output records' offsets address `output`; input positions and
    // the device input records' offsets address `input`. Nothing outside them is read
    // or written; null buffers take no data and write none.
    void SetDeviceBuffers(uint8_t* output, uint32_t outputBytes, const uint8_t* input, uint32_t inputBytes);
    // Copies the device data of the output channels into the tap port rings.
    void WriteOutputTaps(uint32_t base, uint32_t bytes);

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
    // The built-in effects' algorithm tables of this engine, which their write-back
    // changes (BuiltinEffects.cpp makes them; the kernel frees them with the mixer).
    struct tQfxAlgorithmTables* pQfxTables = nullptr;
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
    // An inserted instance, by slot number. The render takes the process callback from
    // here, never from the slot's flag word, so flags a caller writes can enable or
    // disable a slot but never run one type's code on another type's state.
    struct tInstanceEntry
    {
        void* pState;
        PFN_EFFECT_PROCESS pfnProcess;
        uint32_t dwType;
        uint32_t dwStateSize;
        uint32_t dwMaxChannels; // channels a multi-channel instance spans, else 0
    };
    tInstanceEntry m_instances[kEffectSlotCount];
    // Every slot's flag word as the render reads it. The slot records are packed and
    // their words unaligned, where a store may be seen half done; these words are
    // aligned, written with one store, and the record words mirror them.
    volatile LONG m_slotFlags[kEffectSlotCount] = {};
    uint32_t Flags(uint32_t number) const { return uint32_t(m_slotFlags[number]); }
    void SetFlags(uint32_t number, uint32_t flags);
    CRITICAL_SECTION m_csControl; // control operations take turns; the render never
    class CControlLock
    {
    public:
        explicit CControlLock(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
        ~CControlLock() { LeaveCriticalSection(m_cs); }
        CControlLock(const CControlLock&) = delete;
        CControlLock& operator=(const CControlLock&) = delete;

    private:
        CRITICAL_SECTION* m_cs;
    };

    // Runs slot `number` on the pair whose left channel is `bus`.
    void RunSlot(uint32_t number, uint8_t* bus, uint32_t b);
    void ClearSlot(tEffectSlot& slot);
    // Frees the instance of slot `number` (the slot is out of the render) with its
    // controller bindings.
    void FreeInstance(uint32_t number);
    tEffectSlot* FixedSlot(uint32_t kind, uint32_t index, uint32_t slotNumber);
    void SetDestination(uint32_t index, uint32_t kind, uint32_t value, uint32_t groupBase, void* result);
    uint32_t SetInputSource(uint32_t index, uint32_t kind, uint32_t type, uint32_t source);
    uint32_t SpanOf(uint32_t number) const;

    uint8_t* m_pDeviceOut = nullptr;
    uint32_t m_dwDeviceOutBytes = 0;
    const uint8_t* m_pDeviceIn = nullptr;
    uint32_t m_dwDeviceInBytes = 0;
    // Bytes between two samples of one channel in the device buffers.
    uint32_t DeviceStride() const;
    // Sample `index` of device channel `channel` whose record holds `offset`, at
    // position `a` of a buffer of `bytes`; null unless `count` samples from there lie
    // inside it.
    uint8_t* DeviceSample(uint8_t* base, uint32_t bytes, uint32_t a, uint32_t offset, uint32_t channel,
                          uint32_t index, uint32_t count) const;
    uint32_t OutputOffset(uint32_t k) const;
    uint32_t InputOffset(uint32_t c) const;

    // Strip compressor and EQ of four strips (or group strips) from `firstStrip` at
    // ring offset `b`, after one step of the settings updater; then the compressors'
    // gain-reduction meters.
    void ProcessStripGroup(uint32_t firstStrip, bool groups, uint32_t samples, uint32_t b);
    void ResetStripParameters(uint32_t flags);
    tStripDspBlock& StripDsp() const;

    // The insert stages of EndBlock (VoiceMixerInserts.cpp) and the device stages.
    void RunChainInserts(uint32_t b);
    void RunRingInsert(uint32_t b, uint32_t port, uint8_t* bus, uint32_t stride);
    void ReadInputs(uint32_t a, uint32_t b);
    uint32_t WriteDeviceOutputs(uint32_t a, uint32_t b);

    void RunFixedSlots(uint32_t firstNumber, uint32_t flags, uint8_t* bus, uint32_t b);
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

// Device output at 2 or 4 times the engine rate: `n` samples of the bus ring from byte
// position `p`, each becoming 2 or 4 device samples of `bits` bits `s` bytes apart; the
// output lags the bus by four engine samples.
void UpsampleOutput2(uint8_t* bus, uint32_t p, uint8_t* dst, uint32_t s, uint32_t bits, uint32_t n);
void UpsampleOutput4(uint8_t* bus, uint32_t p, uint8_t* dst, uint32_t s, uint32_t bits, uint32_t n);
// Device input at 2 or 4 times the engine rate: `n` input samples from 32 samples after
// `src` (the 32 before them are the filter's history) to n >> shift bus samples.
void DecimateInput(const float* src, float* dst, uint32_t n, uint32_t shift);
// 32-bit device words to floats, 2^31 = 1.0.
void FixedToFloat(const int32_t* src, float* dst, uint32_t n);

// The voice mixer of an engine block, or null.
CVoiceMixer* GetVoiceMixer(tLumoraEngine* engine);
