/*
 * Prepares the buses for each block of audio, mixes strips, groups and aux buses down to the
 * output buses, and hands the result to the host's ports or the device. BeginBlock readies the
 * buses; EndBlock then runs filters, inserts, MixStrips with its sends, group strips, aux returns
 * and the writer, in that order. The buses are channels of one allocation, each a ring addressed
 * by a byte offset. Gains are held as current and target words: strip and send targets are
 * refreshed on meter ticks, and the current words ramp towards them sample by sample.
 */
#include "engine/core/voice/VoiceMixer.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

#include "engine/core/base/AlignedAlloc.h"
#include "engine/core/dsp/GainTables.h"
#include "engine/core/dsp/StripDsp.h"
#include "utils/Settings.h"

namespace {

// The ceiling of a gain word, 32766. Direct and return gains count 16384 as 1.0, so they stop just
// short of 2.0; send gains count 8192 as 1.0 and stop just short of 4.0.
constexpr uint16_t kGainLimit = 0x7FFE;

bool AnyNonZero(const uint16_t* w, int n)
{
    for (int i = 0; i < n; ++i)
        if (w[i])
            return true;
    return false;
}

bool AllSet(const uint8_t* flags, int n)
{
    for (int i = 0; i < n; ++i)
        if (!flags[i])
            return false;
    return true;
}

// The offset b is in bytes, not samples, so b = 8 gives the channel's third float; it has to be a
// multiple of 4.
float* Samples(uint8_t* bus, uint32_t b)
{
    return reinterpret_cast<float*>(bus + b);
}

// A meter reading as a saturated integer; a NaN reads as silence.
int32_t MeterInt(double v)
{
    if (!(v == v))
        return 0;
    // Clamping comes before the cast because converting a double that int32_t cannot hold is
    // undefined.
    return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : int32_t(v);
}

} // namespace

// Gives null while the engine has no kernel, even if a mixer is already attached to it.
CVoiceMixer* GetVoiceMixer(tLumoraEngine* engine)
{
    return engine && engine->pKernel ? engine->pVoiceMixer : nullptr;
}

// ---------------------------------------------------------------------------------
// Life cycle

CVoiceMixer::CVoiceMixer(tLumoraEngine* engine)
    : pEngine(engine), pStripDsp(nullptr), pSlotPool(nullptr), dwInputToggle(0), dwBlockCount(0),
      dwPosAccum(0), dwRingPos(0), dwPosStep(kPosStep), dwBusRingMask(kBusRingMask),
      dwBlockLength(kBlockSamples), dwOutPos(0), dwPosAccumX4(0), bMeterTick(0), pBusBlock(nullptr),
      pStripBus(nullptr), pGroupBus(nullptr), pAuxBus(nullptr), pOutBus(nullptr), dwNoise(kNoiseSeed)
{
    memset(bAuxWritten, 0, sizeof(bAuxWritten));
    memset(bRingDone, 0, sizeof(bRingDone));
    memset(pInputBuf, 0, sizeof(pInputBuf));
    memset(m_instances, 0, sizeof(m_instances));
    InitializeCriticalSection(&m_csControl);
    pSlotPool = new (std::nothrow) CEffectSlotPool(engine);
    // pBusBlock doubles as the sign that construction succeeded: if the strip DSP block, an input
    // buffer or the slot pool cannot be had, the bus block is given back and the pointer is null.
    // The constructor itself reports nothing, and whatever else was allocated stays for the
    // destructor.
    pBusBlock = static_cast<uint8_t*>(AllocAligned("Bus ", kBusBlockBytes, true));
    tStripDspBlock* dsp = static_cast<tStripDspBlock*>(AllocAligned("SDsp", sizeof(tStripDspBlock), true));
    if (dsp) {
        InitStripDspBlock(*dsp);
        pStripDsp = dsp;
    } else {
        FreeAligned(pBusBlock);
        pBusBlock = nullptr;
    }
    for (uint8_t*& buf : pInputBuf) {
        buf = static_cast<uint8_t*>(AllocAligned("Inpt", kInputBufferBytes, true));
        if (!buf) {
            FreeAligned(pBusBlock);
            pBusBlock = nullptr;
        }
    }
    if (!pSlotPool) {
        FreeAligned(pBusBlock);
        pBusBlock = nullptr;
    }
    if (!pBusBlock)
        return;
    // The four bus areas lie end to end in the one block, in the order strips, groups, aux buses,
    // outputs. A channel's partner is therefore kBusChannelBytes further on, which the stereo
    // mixing below relies on. After a failed construction these pointers stay null.
    pStripBus = pBusBlock;
    pGroupBus = pStripBus + kStripBusChannels * kBusChannelBytes;
    pAuxBus = pGroupBus + kGroupBusChannels * kBusChannelBytes;
    pOutBus = pAuxBus + kAuxBusChannels * kBusChannelBytes;
}

CVoiceMixer::~CVoiceMixer()
{
    // Nothing renders any more: the instances go with the mixer.
    for (tInstanceEntry& inst : m_instances)
        FreeAligned(inst.pState);
    delete static_cast<CEffectSlotPool*>(pSlotPool);
    DeleteCriticalSection(&m_csControl);
    FreeAligned(pStripDsp);
    FreeAligned(pBusBlock);
    for (uint8_t* buf : pInputBuf)
        FreeAligned(buf);
}

void CVoiceMixer::Initialize()
{
    Reset(kMixResetInitial);
}

int CVoiceMixer::AddEffectType(const tEffectType& entry)
{
    tLumoraEngine* e = pEngine;
    if (e->dwEffectTypeCount >= uint32_t(kEffectTypes))
        return 0;
    e->EffectTypes[e->dwEffectTypeCount] = entry;
    ++e->dwEffectTypeCount;
    return 1;
}

// The ring position and the position accumulator go back together: BeginBlock clears the buses at
// dwRingPos while EndBlock reads them at an offset taken from dwPosAccum, so resetting one alone
// would shift the two against each other.
void CVoiceMixer::ResetPositions()
{
    dwBlockCount = 0;
    dwPosAccum = 0;
    dwRingPos = 0;
    dwOutPos = 0;
    dwPosAccumX4 = 0;
}

// ---------------------------------------------------------------------------------
// Limits: the counts are set by the engine client; a count beyond the records never
// walks past them.

uint32_t CVoiceMixer::StripLimit() const
{
    return pEngine->dwStripCount < kStripBusChannels ? pEngine->dwStripCount : kStripBusChannels;
}
uint32_t CVoiceMixer::GroupLimit() const
{
    return pEngine->dwGroupCount < kGroupBusChannels ? pEngine->dwGroupCount : kGroupBusChannels;
}
uint32_t CVoiceMixer::AuxLimit() const
{
    return pEngine->dwAuxCount < uint32_t(kAuxBuses) ? pEngine->dwAuxCount : kAuxBuses;
}
uint32_t CVoiceMixer::OutputChannelLimit() const
{
    // The pair count is compared before it is doubled, so a huge count cannot overflow into a
    // small one.
    const uint32_t pairs = pEngine->dwOutputPairs;
    return pairs < kOutBusChannels / 2 ? pairs * 2 : kOutBusChannels;
}

// ---------------------------------------------------------------------------------
// Reset

void CVoiceMixer::ResetStripRecord(tStripRecord& rec, uint32_t index, uint32_t flags, bool group)
{
    // Without kMixResetBindings a slot keeps its binding bits and only gains kParamSlotFull; with
    // it, the whole byte is replaced and the binding is gone.
    const bool dropBindings = (flags & kMixResetBindings) != 0;
    auto mark = [dropBindings](tParamSlot& slot) {
        slot.bBinding = uint8_t(dropBindings ? kParamSlotFull : (slot.bBinding | kParamSlotFull));
    };
    rec.dwDestination = 0;
    if (!group) {
        rec.dwInputSource = 0;
        rec.dwFlags &= ~0xE000u;
        rec.dwFlags |= kStripInputMissing;
    }
    rec.dwFlags |= kStripEqOn;
    rec.dwFlags &= ~(kStripInsertsBypassed | kStripToGroup);
    rec.dwFlags |= kStripLinked;
    rec.bMode = 58;
    rec.Fader.dwValue = kDefaultFader;
    // Even strips go to one end of the pan range and odd strips to the other, so a strip pair
    // starts as a stereo pair: UpdateStripGains sends pan 0 to the left and kGainMax to the right.
    rec.Pan.dwValue = (index & 1) ? kGainMax : 0;
    mark(rec.Fader);
    mark(rec.Pan);
    for (int k = 0; k < 8; ++k) {
        rec.Sends[k].dwValue = 0;
        rec.bSendFlags[k] = kSendFromFader;
        mark(rec.Sends[k]);
    }
    if (flags & kMixResetCounts)
        for (tEffectSlot& slot : rec.Inserts)
            ClearSlot(slot);
}

// The order of the steps matters: the counts come first because the channel routing is derived
// from them, and the direct gains come last because they are computed from the faders, pans and
// destinations set before. The control lock is held throughout.
int CVoiceMixer::Reset(uint32_t flags)
{
    CControlLock lock(&m_csControl);
    tLumoraEngine* e = pEngine;
    if (flags & kMixResetCounts) {
        e->dwStripCount = 64;
        e->dwGroupCount = 0;
        e->dwAuxCount = 0;
    }
    if (flags & kMixResetBindings) {
        for (tEnginePort& port : e->Ports)
            if (port.pCcBindings)
                memset(port.pCcBindings, 0, kCcBindingBytes);
    }
    // Every channel is routed anew whatever the flags say. Channel c gets strip pair c while that
    // pair exists and pair 0 otherwise: with 8 strips there are 4 pairs, so channel 3 plays
    // through strips 6 and 7 and channel 4 falls back to strips 0 and 1. In the plug-in all
    // channels start on pair 0.
    const uint32_t pairs = e->dwStripCount / 2;
    for (tEnginePort& port : e->Ports) {
        for (uint32_t c = 0; c < uint32_t(kMidiChannels); ++c) {
            port.bChannelStrip[c] = (e->dwHostOptions & kHostOptInProcess) ? 0 : uint8_t(c < pairs ? c : 0);
            port.dwChannelSlotFlags[c] &= 0x8;
        }
    }
    if (flags & kMixResetInputStrips)
        for (uint32_t i = 0; i < uint32_t(kInputStrips); ++i)
            ResetStripRecord(e->Strips[i], i, flags, false);
    if (flags & kMixResetGroups)
        for (uint32_t i = 0; i < uint32_t(kGroupStrips); ++i)
            ResetStripRecord(e->Strips[kInputStrips + i], i, flags, true);
    if (flags & kMixResetAux) {
        for (tAuxBusRecord& aux : e->AuxBuses) {
            aux.dwDestination = 0;
            aux.dwFlags &= ~(kStripInsertsBypassed | kStripToGroup);
            aux.dwFlags |= kStripLinked;
            aux.Left.dwValue = kDefaultFader;
            aux.Right.dwValue = kDefaultFader;
            for (tParamSlot* slot : {&aux.Left, &aux.Right})
                slot->bBinding =
                    uint8_t((flags & kMixResetBindings) ? kParamSlotFull : (slot->bBinding | kParamSlotFull));
            aux.bAfterReturn = 0;
            if (flags & kMixResetCounts)
                for (tEffectSlot& slot : aux.Inserts)
                    ClearSlot(slot);
        }
    }
    ResetStripParameters(flags);
    if (flags & kMixResetOutputs) {
        for (tHwOutputRecord& out : e->HwOutputs) {
            out.dwFlags |= 0x80;
            out.Fader.dwValue = kGainMax;
            out.Fader.bBinding =
                uint8_t((flags & kMixResetBindings) ? kParamSlotFull : (out.Fader.bBinding | kParamSlotFull));
        }
    }
    if (e->dwHostOptions & kHostOptInProcess) {
        // In the plug-in each of the host's active output pairs starts fed by its own
        // strip pair.
        uint32_t outs = ReadSettingDword(SettingId::NActiveOuts50, 2);
        if (outs > uint32_t(kInputStrips))
            outs = kInputStrips;
        // An odd count leaves its last output without a pair: 5 outputs give pairs 0 and 1, so
        // only strips 0 to 3 are set here.
        for (uint32_t p = 0; p < outs / 2; ++p) {
            e->Strips[2 * p].dwDestination = p;
            e->Strips[2 * p + 1].dwDestination = p;
        }
    }
    e->dwOutputPairs = e->dwStripCount / 2;
    e->dwOutputLayout = 1;
    e->dwOutputPosMask = 8191;
    e->dwOutputBits = 32;
    for (uint32_t i = 0; i < uint32_t(kInputStrips); ++i) {
        tStripRecord& rec = e->Strips[i];
        int32_t gL = 0, gR = 0;
        // Both strips of a pair follow the even strip's destination, as MixStrips does when it
        // mixes them.
        const tStripRecord& first = e->Strips[i & ~1u];
        if (DestinationGains(first, &gL, &gR)) {
            UpdateStripGains(rec, gL, gR);
        } else {
            rec.wDirectGain[2] = rec.wDirectGain[3] = 0;
        }
        // The current gains are set equal to the targets, so the first block after a reset starts
        // at its final level instead of ramping there from the old one.
        rec.wDirectGain[0] = rec.wDirectGain[2];
        rec.wDirectGain[1] = rec.wDirectGain[3];
    }
    MarkProcessingStrips();
    return 1;
}

// ---------------------------------------------------------------------------------
// Strip DSP

tStripDspBlock& CVoiceMixer::StripDsp() const
{
    // Precondition: the DSP block was allocated. When it was not, the constructor has left
    // pBusBlock null as well.
    return *static_cast<tStripDspBlock*>(pStripDsp);
}

// Filters the group of strips that holds firstStrip, in place on their buses. Group strips follow
// the input strips in the record array but have their own bus area: for firstStrip 5 with groups
// set, the records start at kInputStrips + 4 and the buses at group channel 4.
void CVoiceMixer::ProcessStripGroup(uint32_t firstStrip, bool groups, uint32_t samples, uint32_t b)
{
    tStripDspBlock& dsp = StripDsp();
    const uint32_t strip = (groups ? kInputStrips : 0) + (firstStrip & ~3u);
    // The group's strips are brought up to date before the group is filtered, so an
    // edit or a restored mixer is heard from the next block on.
    UpdateStripGroup(dsp, pEngine->Strips, strip);
    float* lanes[kStripDspLanes];
    for (uint32_t n = 0; n < kStripDspLanes; ++n)
        lanes[n] = Samples(groups ? GroupBus(strip - kInputStrips + n) : StripBus(strip + n), b);
    // The cascade runs unless a setting masked the vector unit at start-up.
    tStripDspGroup& g = StripDspGroup(dsp, strip);
    FilterStripGroup(g, lanes, samples, (pEngine->dwStateFlags & kStateSse) != 0);
    if (g.bCompressorOn)
        for (uint32_t n = 0; n < kStripDspLanes; ++n)
            pEngine->Strips[strip + n].fDynMeter = g.fBlockMin[n];
}

// The leading :: selects the free function of the same name, which this member would otherwise
// hide; the flags reach it as three separate choices.
void CVoiceMixer::ResetStripParameters(uint32_t flags)
{
    ::ResetStripParameters(StripDsp(), *pEngine, (flags & kMixResetInputStrips) != 0,
                           (flags & kMixResetGroups) != 0, (flags & kMixResetBindings) != 0);
}

// ---------------------------------------------------------------------------------
// Block processing

void CVoiceMixer::BeginBlock()
{
    // Activity is decided anew for each block: a strip with processing starts active even if
    // nothing plays into it, so that EndBlock still takes it through the mix.
    tLumoraEngine* e = pEngine;
    const uint32_t strips = StripLimit();
    for (uint32_t i = 0; i < strips; ++i)
        e->Strips[i].bActive = (e->Strips[i].dwFlags & kStripHasProcessing) ? 1 : 0;
    memset(bRingDone, 0, sizeof(bRingDone));
    dwBlockLength = kBlockSamples;

    const uint32_t p = dwRingPos & kBusRingMask;
    const uint32_t outs = OutputChannelLimit();
    // The output buses start from silence or from dither noise, and everything mixed later adds to
    // that, so this must precede any mixing. The noise is converted to float because the mix adds
    // floats to it. The aux buses are not touched here; MixSends clears each on its first use in a
    // block.
    if (e->wEngineFlags & kEngineFlagNoDither) {
        ClearBusBuffers(outs, pOutBus + p, kBlockSamples, kBusChannelBytes);
    } else {
        FillNoiseBuffers(outs, pOutBus + p, kBlockSamples, kBusChannelBytes,
                         (e->wEngineFlags & kEngineFlagDitherType) != 0, &dwNoise);
        ConvertBusToFloat(outs, pOutBus + p, kBlockSamples, kBusChannelBytes);
    }
    ClearBusBuffers(strips, pStripBus + p, kBlockSamples, kBusChannelBytes);
    ClearBusBuffers(GroupLimit(), pGroupBus + p, kBlockSamples, kBusChannelBytes);
}

uint32_t CVoiceMixer::EndBlock(uint32_t a)
{
    // dwPosAccum is stepped only at the very end, since MixStrips and MixSends derive their bus
    // offset from it again; stepping it earlier would make them work on a different part of the
    // ring than the filters and inserts did.
    tLumoraEngine* e = pEngine;
    e->dwSampleClock += kBlockSamples;
    ++dwBlockCount;
    dwRingPos = (dwRingPos + 4 * dwBlockLength) & dwBusRingMask;
    // True on every eighth block, when the meters move and strip and send gains take up new fader,
    // pan and send values. A change can thus wait up to eight blocks before its ramp begins.
    bMeterTick = (dwBlockCount & 7) == 0;
    const uint32_t b = (dwPosAccum >> 19) & kBusRingMask;
    dwPosAccumX4 = dwPosAccum * 4;
    dwOutPos = b & 0x7FC;

    // While rendering is held, the clock and ring positions still advance but nothing is mixed or
    // written, so the output position goes back unchanged. The state bit is set with an
    // interlocked operation so that a simultaneous interlocked change to another bit of the word
    // is not lost.
    if (e->wRenderHold) {
        InterlockedOr(reinterpret_cast<volatile LONG*>(&e->dwStateFlags), LONG(kStateMixerEnd));
        dwPosAccum = (dwPosAccum + dwPosStep) & kPosAccumMask;
        return a;
    }

    // Strips are filtered, given their inserts and only then mixed. The group strips follow
    // because the strip mix is what fills their buses, and the aux inserts come after both because
    // strips and groups alike send to the aux buses.
    const uint32_t strips = StripLimit();
    for (uint32_t i = 0; i + 1 < strips; i += 2)
        if (e->Strips[i].bActive)
            FixedToBus(StripBus(i) + b, kBlockSamples);

    ReadInputs(a, b);
    memset(bAuxWritten, 0, sizeof(bAuxWritten));

    for (uint32_t s = 0; s < strips; s += 4)
        ProcessStripGroup(s, false, kBlockSamples, b);
    RunChainInserts(b);
    // A slot runs on its strip pair: the odd strip's slots get the even strip's bus.
    for (uint32_t i = 0; i < uint32_t(kInputStrips); ++i)
        RunFixedSlots(kInputSlotBase + i * kFixedSlotsPerRecord, e->Strips[i].dwFlags, StripBus(i & ~1u), b);
    MixStrips(e->Strips, pStripBus, strips);

    const uint32_t groups = GroupLimit();
    for (uint32_t s = 0; s < groups; s += 4)
        ProcessStripGroup(s, true, kBlockSamples, b);
    for (uint32_t i = 0; i < groups; ++i) {
        tStripRecord& rec = e->Strips[kInputStrips + i];
        RunFixedSlots(kGroupSlotBase + i * kFixedSlotsPerRecord, rec.dwFlags, GroupBus(i & ~1u), b);
    }
    if (groups)
        MixStrips(e->Strips + kInputStrips, pGroupBus, groups);

    const uint32_t auxes = AuxLimit();
    for (uint32_t k = 0; k < auxes; ++k) {
        tAuxBusRecord& aux = e->AuxBuses[k];
        if (aux.dwFlags & kStripInsertsBypassed)
            continue;
        for (uint32_t n = 0; n < kFixedSlotsPerRecord; ++n)
            RunSlot(kAuxSlotBase + k * kFixedSlotsPerRecord + n, AuxBus(k), b);
    }

    const uint32_t outs = OutputChannelLimit();
    for (uint32_t k = 0; k < auxes; ++k) {
        tAuxBusRecord& aux = e->AuxBuses[k];
        const uint32_t d = aux.dwDestination;
        if (d >= kOutBusChannels / 2)
            continue;
        // Multiplies two gains of 15 fractional bits, then caps the result and clears its low two
        // bits. For example, 16384 and 16384 give 8192, which MixSendIntoBus applies as 0.5; the
        // largest result is 32764.
        auto target = [](int32_t fader, int32_t level) {
            int32_t g = (fader * level) >> 15;
            if (g > kGainLimit)
                g = kGainLimit;
            return uint16_t(g & 0x7FFC);
        };
        // Word 2 is the target of the right channel and word 3 that of the left, the reverse of a
        // strip's wDirectGain. MixSendIntoBus reads them in this order, so both places must change
        // together.
        aux.wReturnGain[2] =
            target(GainTaper(e->HwOutputs[2 * d + 1].Fader.dwValue), GainTaper(aux.Right.dwValue));
        aux.wReturnGain[3] =
            target(GainTaper(e->HwOutputs[2 * d].Fader.dwValue), GainTaper(aux.Left.dwValue));
        // An aux bus that no strip touched in this block still holds old ring contents, so it is
        // not returned to the output.
        if (bAuxWritten[k])
            MixSendIntoBus(kBlockSamples, aux, AuxBus(k), OutBus(2 * d), dwOutPos);
    }

    if (bMeterTick) {
        for (uint32_t c = 0; c < outs; ++c) {
            // Four samples of the block are summed on a scale where four samples of 1.0 give 16
            // after the shift. The meter then moves a quarter of the way to the curve's value:
            // from 0 towards 100 it reads 25, then 43, then 57.
            const float* s = Samples(OutBus(c), b);
            int32_t v = MeterInt((double(s[0]) + s[2] + s[4] + s[6]) * 67108864.0) >> 24;
            if (v < 0)
                v = -v;
            uint8_t& meter = e->HwOutputs[c].bMeter;
            meter = uint8_t((3 * meter + OutputMeterCurve(uint32_t(v))) >> 2);
        }
    }

    uint32_t g;
    if (e->dwStateFlags & kStateDiskWorker)
        g = WriteHostPorts(e->pHostOutList, b, kBlockSamples);
    else
        g = WriteDeviceOutputs(a, b);

    dwPosAccum = (dwPosAccum + dwPosStep) & kPosAccumMask;
    // The position wraps by mask, which needs a power of two less one: with the mask of 8191 that
    // Reset sets, 8000 plus 256 becomes 64.
    return (a + g) & e->dwOutputPosMask;
}

// Finds the output faders' gains for a strip's destination pair. A strip routed to a group gets a
// fixed 0x7FFF instead, because the output fader is applied when the group itself is mixed. False
// means the destination is out of range; gL and gR are then left as the caller set them.
bool CVoiceMixer::DestinationGains(const tStripRecord& rec, int32_t* gL, int32_t* gR) const
{
    const uint32_t d = rec.dwDestination;
    if (rec.dwFlags & kStripToGroup) {
        if (d >= kGroupBusChannels / 2)
            return false;
        *gL = *gR = 0x7FFF;
        return true;
    }
    if (d >= kOutBusChannels / 2)
        return false;
    *gL = GainTaper(pEngine->HwOutputs[2 * d].Fader.dwValue);
    *gR = GainTaper(pEngine->HwOutputs[2 * d + 1].Fader.dwValue);
    return true;
}

void CVoiceMixer::MixStrips(tStripRecord* R, uint8_t* B, uint32_t n)
{
    const uint32_t b = (dwPosAccum >> 19) & kBusRingMask;

    // Strips are mixed directly in pairs, so with an odd count the last strip reaches only the aux
    // sends below: with n = 5 that is strip 4. The even strip's flags, destination and bActive
    // decide for the whole pair.
    for (uint32_t i = 0; 2 * i + 1 < n; ++i) {
        tStripRecord& r0 = R[2 * i];
        tStripRecord& r1 = R[2 * i + 1];
        // A silent pair between meter ticks only lets its gains settle.
        if (!bMeterTick && !r0.bActive) {
            for (tStripRecord* rec : {&r0, &r1}) {
                rec->wDirectGain[0] = rec->wDirectGain[2];
                rec->wDirectGain[1] = rec->wDirectGain[3];
            }
            continue;
        }
        int32_t gL = 0, gR = 0;
        const bool routed = DestinationGains(r0, &gL, &gR);
        uint8_t* dest = nullptr;
        if (routed) {
            const uint32_t d = r0.dwDestination;
            dest = (r0.dwFlags & kStripToGroup) ? GroupBus(2 * d) : OutBus(2 * d);
        }

        if (bMeterTick) {
            if (routed) {
                UpdateStripGains(r0, gL, gR);
                UpdateStripGains(r1, gL, gR);
            }
            for (uint32_t c = 0; c < 2; ++c) {
                tStripRecord& rec = R[2 * i + c];
                // The strip meter samples just the first value of the block, scaled by the fader.
                // A sample of 0.5 with a fader gain of 16384 gives v = 8 and level 72, and a meter
                // at 0 then moves an eighth of the way, to 9.
                const float first = *Samples(BusChannel(B, 2 * i + c), b);
                const int32_t s = MeterInt(double(first) * 268435456.0);
                int32_t v = int32_t((int64_t(s >> 16) * GainTaper(rec.Fader.dwValue)) >> 22);
                // The shift rounds downwards, so a tiny negative sample becomes -1 where a tiny
                // positive one becomes 0; both should read as silence.
                if (v == -1)
                    v = 0;
                if (v < 0)
                    v = -v;
                int32_t level = (v & ~1) + 8 * v;
                if (level > 127)
                    level = 127;
                rec.bMeter = uint8_t((7 * rec.bMeter + level) >> 3);
            }
        }

        if (!r0.bActive) {
            for (tStripRecord* rec : {&r0, &r1}) {
                rec->wDirectGain[0] = rec->wDirectGain[2];
                rec->wDirectGain[1] = rec->wDirectGain[3];
            }
        } else if (dest && !(r0.dwFlags & kStripNoDirectOut) &&
                   (AnyNonZero(r0.wDirectGain, 4) || AnyNonZero(r1.wDirectGain, 4))) {
            // This is reached while any current or target gain is nonzero, so a strip faded to
            // zero keeps being mixed until its ramp has run out and is not cut off.
            const float* s0 = Samples(BusChannel(B, 2 * i), b);
            const float* s1 = Samples(BusChannel(B, 2 * i + 1), b);
            float* outL = Samples(dest, b);
            float* outR = Samples(dest + kBusChannelBytes, b);
            // Unity pair with nothing left to ramp: the strip pair goes straight through.
            const bool unity = r0.wDirectGain[0] == 16384 && r0.wDirectGain[1] == 0 &&
                               r1.wDirectGain[0] == 0 && r1.wDirectGain[1] == 16384 &&
                               r0.wDirectGain[2] == 16384 && r0.wDirectGain[3] == 0 &&
                               r1.wDirectGain[2] == 0 && r1.wDirectGain[3] == 16384;
            if (unity) {
                for (uint32_t k = 0; k < kBlockSamples; ++k) {
                    outL[k] += s0[k];
                    outR[k] += s1[k];
                }
            } else {
                // Both strips' gains step once per sample before they are used, and the stepped
                // words stay in the records, so a ramp longer than one block carries on in the
                // next. Word 0 feeds the left output and word 1 the right.
                for (uint32_t k = 0; k < kBlockSamples; ++k) {
                    for (tStripRecord* rec : {&r0, &r1}) {
                        rec->wDirectGain[0] = RampGain(rec->wDirectGain[0], rec->wDirectGain[2]);
                        rec->wDirectGain[1] = RampGain(rec->wDirectGain[1], rec->wDirectGain[3]);
                    }
                    const float k14 = 1.0f / 16384.0f;
                    outL[k] += (s0[k] * float(r0.wDirectGain[0]) + s1[k] * float(r1.wDirectGain[0])) * k14;
                    outR[k] += (s0[k] * float(r0.wDirectGain[1]) + s1[k] * float(r1.wDirectGain[1])) * k14;
                }
            }
        }
    }

    for (uint32_t j = 0; j < n; ++j)
        MixSends(R[j], Samples(BusChannel(B, j), b), (j & 1) != 0);
}

// Adds one strip to one side of the aux buses: even strips feed the left channels and odd strips
// the right. Each set of wSendGain covers four sends, with current gains in words 0 to 3 and
// targets in 4 to 7; send 5 uses words 1 and 5 of set 1.
void CVoiceMixer::MixSends(tStripRecord& rec, const float* s, bool right)
{
    // A silent strip between meter ticks has nothing to do once every aux bus has been
    // started in this block.
    if (!bMeterTick && !rec.bActive && AllSet(bAuxWritten, kAuxBuses))
        return;
    const uint32_t b = (dwPosAccum >> 19) & kBusRingMask;
    if (bMeterTick) {
        const int32_t fader = GainTaper(rec.Fader.dwValue);
        for (int k = 0; k < 8; ++k) {
            // A send that is off gets target 0 and so fades out. A send taken from the fader uses
            // the squared fader gain and ignores its own value: 16384 gives 8192, which is 1.0 on
            // the send scale.
            int32_t g = 0;
            if (rec.bSendFlags[k] & kSendOn)
                g = (rec.bSendFlags[k] & kSendFromFader) ? (fader * fader) >> 15
                                                         : GainTaper(rec.Sends[k].dwValue);
            uint16_t* set = rec.wSendGain[k / 4];
            set[4 + k % 4] = uint16_t(g & kGainLimit);
            // A silent strip has nothing to ramp, so its gains jump to the targets and it starts
            // at the right level when it next plays.
            if (!rec.bActive)
                set[k % 4] = set[4 + k % 4];
        }
    }
    for (int set = 0; set < 2; ++set) {
        uint16_t* g = rec.wSendGain[set];
        const bool sending = rec.bActive && AnyNonZero(g, 8);
        // The clearing happens even if this strip sends nothing, so after the first strip of a
        // block all eight buses are started and later strips can simply add.
        for (int k = 0; k < 4; ++k) {
            const uint32_t aux = uint32_t(set * 4 + k);
            if (!bAuxWritten[aux]) {
                // The first touch of an aux bus in a block starts both its channels from
                // silence; every send then adds.
                ClearBusBuffers(2, AuxBus(aux) + b, kBlockSamples, kBusChannelBytes);
                bAuxWritten[aux] = 1;
            }
        }
        if (!sending)
            continue;
        float* out[4];
        for (int k = 0; k < 4; ++k)
            out[k] = Samples(AuxBus(uint32_t(set * 4 + k)) + (right ? kBusChannelBytes : 0), b);
        for (uint32_t i = 0; i < kBlockSamples; ++i) {
            for (int k = 0; k < 4; ++k) {
                g[k] = RampGain(g[k], g[4 + k]);
                out[k][i] += s[i] * float(g[k]) * (1.0f / 8192.0f);
            }
        }
    }
}

// Writes n samples to every open port in the list and returns the byte count of the last port
// written, not a sum; 0 means no port took the block. A float port receives one output channel,
// scaled and clamped to the range -1 to 1; any other port receives two channels interleaved,
// without scaling.
uint32_t CVoiceMixer::WriteHostPorts(tHostPortRecord* first, uint32_t b, uint32_t n)
{
    tLumoraEngine* e = pEngine;
    const float gain = (e->dwHostOptions & kHostOptFloatOut) ? 2.0f : 0.5f;
    uint32_t result = 0;
    // The list links entries of the engine's own table; a walk never visits more.
    int visits = 0;
    for (tHostPortRecord* port = first; port && visits < kHostPorts; port = port->pNextPort, ++visits) {
        if ((port->dwFlags & (kPortInUse | kPortOpen)) != (kPortInUse | kPortOpen))
            continue;
        const bool floats = (port->dwFlags & kPortFloat) != 0;
        const uint32_t bytes = n * (floats ? 4 : 8);
        const int32_t owner = port->lOwner;
        uint8_t* ring = port->pBufferMapped[0];
        // Widened to 64 bits so that a mask of 0xFFFFFFFF gives the full ring size instead of
        // wrapping to 0.
        const uint64_t ringBytes = uint64_t(port->dwRingMask) + 1;
        // A port whose owner, buffer or ring cannot take this block is left alone.
        if (owner < 0 || uint32_t(owner) + (floats ? 0u : 1u) >= kOutBusChannels || !ring ||
            ringBytes < bytes)
            continue;
        // A block is never split across the ring's end. With a 1024-byte ring and 256-byte blocks,
        // a position of 896 restarts at 0, while 768 fits exactly and wraps after the write.
        if (uint64_t(port->dwPosition) + bytes > ringBytes)
            port->dwPosition = 0;
        const float* l = Samples(OutBus(uint32_t(owner)), b);
        if (floats) {
            float* dst = reinterpret_cast<float*>(ring + port->dwPosition);
            for (uint32_t i = 0; i < n; ++i) {
                float v = l[i] * gain;
                dst[i] = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
            }
        } else {
            const float* r = Samples(OutBus(uint32_t(owner) + 1), b);
            float* dst = reinterpret_cast<float*>(ring + port->dwPosition);
            for (uint32_t i = 0; i < n; ++i) {
                dst[2 * i] = l[i];
                dst[2 * i + 1] = r[i];
            }
        }
        port->dwPosition += bytes;
        port->dwValue52 += bytes;
        if (port->dwPosition > port->dwRingMask)
            port->dwPosition = 0;
        result = bytes;
    }
    return result;
}

// ---------------------------------------------------------------------------------

void UpdateStripGains(tStripRecord& rec, int32_t gL, int32_t gR)
{
    const uint32_t pan = rec.Pan.dwValue > kGainMax ? kGainMax : rec.Pan.dwValue;
    const int32_t fader = GainTaper(rec.Fader.dwValue);
    // Makes up for what the truncating shifts lose, so that unity stays exact: a pan gain of
    // 32767, a fader gain of 16384 and a destination gain of 0x7FFF come to 16382, which becomes
    // 16384, the value MixStrips tests for its straight path. Zero is left alone so that a muted
    // side stays truly silent.
    auto finish = [](int32_t g) {
        if (g)
            g += 2;
        if (g > kGainLimit)
            g = kGainLimit;
        return uint16_t(g & ~1);
    };
    rec.wDirectGain[2] = finish((((PanLaw(kGainMax - pan) * fader) >> 15) * gL) >> 15);
    rec.wDirectGain[3] = finish((((PanLaw(pan) * fader) >> 15) * gR) >> 15);
}

// Adds an aux bus pair to an output pair, with p as the byte offset in both. The return gains ramp
// once per sample in the record, words 0 and 2 for the right side and 1 and 3 for the left. The
// result is always 0.
int MixSendIntoBus(uint32_t n, tAuxBusRecord& aux, uint8_t* auxBus, uint8_t* outPair, uint32_t p)
{
    const float* inL = reinterpret_cast<const float*>(auxBus + p);
    const float* inR = reinterpret_cast<const float*>(auxBus + kBusChannelBytes + p);
    float* outL = reinterpret_cast<float*>(outPair + p);
    float* outR = reinterpret_cast<float*>(outPair + kBusChannelBytes + p);
    for (uint32_t i = 0; i < n; ++i) {
        aux.wReturnGain[0] = RampGain(aux.wReturnGain[0], aux.wReturnGain[2]);
        aux.wReturnGain[1] = RampGain(aux.wReturnGain[1], aux.wReturnGain[3]);
        outR[i] += inR[i] * float(aux.wReturnGain[0]) * (1.0f / 16384.0f);
        outL[i] += inL[i] * float(aux.wReturnGain[1]) * (1.0f / 16384.0f);
    }
    return 0;
}
