#include "engine/core/voice/VoiceRenderPass.h"

#include "engine/core/base/SharedVoiceWords.h"

#include <cstdlib>

#include "engine/core/base/StreamWindow.h"
#include "engine/core/base/VoiceStages.h"
#include "engine/core/voice/LiveVoices.h"
#include "engine/core/voice/VoiceMixer.h"
#include "engine/core/base/VoiceRegionView.h"
#include "engine/core/dsp/VoiceKernels.h"

const uint16_t kEnvCurve[kEnvCurveEntries] = {8192,  10042, 11892, 13742, 15592, 17442, 19292, 21142, 22992,
                                              24842, 26692, 28542, 30392, 32242, 34092, 35942, 37792, 39642,
                                              41492, 43342, 45192, 47042, 48892, 50742, 52592, 54442, 56292,
                                              58142, 59992, 61842, 63692, 65535, 65535};

namespace {

// The filter envelope's stage is kept in an unsigned word.
inline int16_t Eg2Stage(const tVoiceRecord* v)
{
    return int16_t(v->wEg2State);
}

int32_t ClampLevel(int64_t x)
{
    return x > kEgLevelMax ? kEgLevelMax : x < INT32_MIN ? INT32_MIN : int32_t(x);
}

// ---------------------------------------------------------------------------------
// LFOs: a signed 16-bit position reflecting at +-32767, stepped once per chunk.
struct tLfoFields
{
    uint16_t* rate;
    int16_t* phase;
    uint8_t* direction;
    uint16_t* shift;
    uint8_t shiftTarget;
    uint16_t rateStart;
    uint32_t runningBit;
};

void StepLfo(const tLfoFields& lfo, uint32_t blocks, uint32_t* flags2)
{
    const int32_t delta = int32_t(uint16_t(blocks * *lfo.rate));
    int32_t p;
    bool started;
    if (*lfo.direction == 0) {
        p = *lfo.phase + delta;
        started = p >= 0;
        if (p > 32767) {
            p = 0x7FFF - (p & 0x7FFF);
            *lfo.direction = 1;
        }
    } else {
        p = *lfo.phase - delta;
        started = p <= 0;
        if (p < -32768) {
            const uint16_t wrapped = uint16_t(p);
            p = int16_t(uint16_t(0x8001 + (0x7FFF - wrapped)));
            *lfo.direction = 0;
        }
    }
    // The start phase has its own rate and depth; the running values take over once.
    if (started && !(*flags2 & lfo.runningBit)) {
        *flags2 |= lfo.runningBit;
        *lfo.shift = lfo.shiftTarget;
        *lfo.rate = lfo.rateStart;
    }
    *lfo.phase = int16_t(p);
}

inline int32_t LfoOffset(int32_t position, uint32_t shift)
{
    return (position >> (shift > 16 ? 16 : shift)) + 0x4000;
}

uint32_t ModulatedPitch(uint32_t pitchOut, int32_t position, uint32_t shift)
{
    const uint32_t base = uint16_t(pitchOut >> 1);
    return (base * uint16_t(LfoOffset(position, shift))) >> 13;
}

uint16_t Modulated(uint16_t base, int32_t position, uint32_t shift)
{
    const int64_t v = (int64_t(base) * LfoOffset(position, shift)) >> 14;
    return uint16_t(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
}

// ---------------------------------------------------------------------------------
// Envelope controller scaling. `word` is the 16-bit half of the controller word that
// belongs to the envelope; bit 0 enables it.
int32_t ScaleRate(const tVoiceRecord* v, int32_t r, bool hasRegion, uint32_t word, int16_t stage)
{
    if (!hasRegion || !(word & 1))
        return r;
    uint32_t value;
    if ((word & 0xFF) == 0xFF) {
        value = uint32_t(v->wVelocity) & 0x7F;
    } else {
        const uint32_t row = (word >> 1) & 31;
        value = v->pChannelBlock ? v->pChannelBlock[row * 16 + (v->wChannel & 15)] & 0x7F : 0;
    }
    if (word & 0x100)
        value = 127 - value;
    const uint32_t bits = stage == kEgAttack ? 9 : stage == kEgRelease ? 13 : 11;
    const uint32_t influence = (word >> bits) & 3;
    int64_t k = 0;
    if (influence)
        k = int64_t(value) << (stage == kEgAttack ? (influence == 1   ? 2
                                                     : influence == 2 ? 4
                                                                      : 5)
                                                  : influence);
    return int32_t((int64_t(r) * 128) / (k + 128));
}

// The rate a stage starts from, before scaling.
int32_t Eg1Source(const tVoiceRecord* v, int16_t stage)
{
    switch (stage) {
    case kEgAttack:
        return int32_t(v->wEg1AttackStep) * 256;
    case kEgDecay1:
        return int32_t(v->wEg1Decay1Rate) << 6;
    case kEgDecay2:
        return int32_t(v->wEg1Decay2Rate) << 4;
    default:
        return int32_t(v->wEg1ReleaseRate) << 6;
    }
}

int32_t Eg2Source(const tVoiceRecord* v, int16_t stage)
{
    switch (stage) {
    case kEgAttack:
        return int32_t(v->wEg2AttackStep) * 256;
    case kEgDecay1:
        return int32_t(v->wEg2Decay1Rate) << 6;
    case kEgDecay2:
        return int32_t(v->wEg2Decay2Rate) << 4;
    default:
        return int32_t(v->wEg2ReleaseRate) << 6;
    }
}

struct tRegionCtx
{
    bool has;
    tVoiceRegionView view;

    int32_t Scale1(const tVoiceRecord* v, int32_t r, int16_t stage) const
    {
        return ScaleRate(v, r, has, view.dwControllerWord & 0xFFFF, stage);
    }
    int32_t Scale2(const tVoiceRecord* v, int32_t r, int16_t stage) const
    {
        return ScaleRate(v, r, has, view.dwControllerWord >> 16, stage);
    }
    bool LoopStartReached(const tVoiceRecord* v) const
    {
        // A region without a loop has nothing to wait for.
        return view.dwFirstLoopStart == kNoLoopStart || v->dwSamplesPlayed / 4 >= view.dwFirstLoopStart;
    }
};

int32_t CurvedRate(int32_t level, uint32_t rate)
{
    return int32_t((uint32_t(kEnvCurve[level >> 24]) * rate) >> 10);
}

// The voice is finished: it renders nothing more and counts as free.
void EndVoice(tVoiceRecord* v)
{
    v->wState = kEgDone;
    SharedStore(v->wEmptySegments, uint16_t(0));
    if (!(v->wVoiceFlags & kVfSettingUp)) {
        SharedStore(v->wVoiceFlags, uint16_t(0));
        SharedAnd(v->dwVoiceFlags2, uint32_t(kVf2Held));
    }
}

// A gain step that takes the gain to 0 within the block.
inline int32_t FadeStep(int32_t gain)
{
    return (gain >> 5) + 1;
}

// Whether moving `level` by 32 x `rate` would overflow or reach 0.
inline bool FallsToZero(int32_t level, int32_t rate)
{
    const int64_t drop = int64_t(rate) * 32;
    return drop > INT32_MAX || drop < INT32_MIN || int64_t(level) - drop <= 0;
}

// EG1 has reached its peak (or the loop start it waited for).
void Eg1AtPeak(tVoiceRecord* v, const tRegionCtx& rc)
{
    if ((v->wVoiceFlags & kVfStreams) && (rc.view.dwEg1Sustain >> 16) >= 930) {
        if (v->wEg1Decay2Rate != 0xFFFF)
            v->wState = kEgDecay2;
        else
            v->wState = kEgRelease;
        v->lEg1Rate = rc.Scale1(v, Eg1Source(v, v->wState), v->wState);
        UpdateEg1GainStep(v, v->lEg1Rate);
    } else {
        v->wState = kEgDecay1;
        v->lEg1Rate = rc.Scale1(v, Eg1Source(v, kEgDecay1), kEgDecay1);
        v->lEg1GainStep = int32_t((int64_t(v->lEg1Rate) * v->wGain) >> 13);
    }
}

// Returns false when the voice ended.
bool StepEg1(tVoiceRecord* v, const tRegionCtx& rc)
{
    UpdateEg1GainStep(v, v->lEg1Rate);
    bool skipFade = false;
    bool holding = false;

    if (v->lEg1Level <= 0 && v->wState != kEgAttack) {
        v->lEg1Level = 0;
        v->lEg1Rate = 0;
        if (v->lEg1Gain <= 0) {
            EndVoice(v);
            return false;
        }
        v->lEg1GainStep = FadeStep(v->lEg1Gain);
        skipFade = true; // the fade step is already set
    } else {
        const bool waiting = (v->wVoiceFlags & kVfHoldAttack) && !(v->wVoiceFlags & kVfHoldReleased);
        if (v->wState == kEgAttack && (v->dwVoiceFlags2 & kVf2FastRelease))
            v->wState = kEgRelease;
        if (v->wState == kEgAttack) {
            if ((v->lEg1Level >> 16) >= v->wEg1Peak) {
                if (waiting && !rc.LoopStartReached(v)) {
                    holding = true;
                } else {
                    if (waiting)
                        SharedOr(v->wVoiceFlags, uint16_t(kVfHoldReleased));
                    Eg1AtPeak(v, rc);
                    skipFade = true;
                }
            }
        } else if (waiting && !(v->dwVoiceFlags2 & kVf2FastRelease)) {
            // A voice being released fast never waits for its loop.
            if (rc.LoopStartReached(v)) {
                SharedOr(v->wVoiceFlags, uint16_t(kVfHoldReleased));
                Eg1AtPeak(v, rc);
                skipFade = true;
            } else {
                holding = true;
            }
        } else if (v->wState == kEgDecay1) {
            if (v->wVoiceFlags && (v->lEg1Level >> 24) <= 32) {
                v->lEg1Rate = rc.Scale1(v, CurvedRate(v->lEg1Level, v->wEg1Decay1Rate), kEgDecay1);
                UpdateEg1GainStep(v, v->lEg1Rate);
            }
            if ((v->lEg1Level >> 16) <= v->wEg1Sustain) {
                v->wState = kEgDecay2;
                v->lEg1Rate = rc.Scale1(v, Eg1Source(v, kEgDecay2), kEgDecay2);
            }
        }

        if (holding) {
            v->lEg1Rate = 0;
            v->lEg1GainStep = 0;
            skipFade = true;
        } else if (!skipFade) {
            // Key state. A voice under fast release stays in release.
            if (v->wKeyState != 0) {
                if (v->wState == kEgRelease && !(v->dwVoiceFlags2 & kVf2FastRelease)) {
                    v->wState = kEgDecay2;
                    v->lEg1Rate = rc.Scale1(v, Eg1Source(v, kEgDecay2), kEgDecay2);
                }
            } else if (v->lEg1Level > 0) {
                v->wState = kEgRelease;
                int32_t r = Eg1Source(v, kEgRelease);
                if (v->wVoiceFlags && !(v->dwVoiceFlags2 & kVf2FastRelease) && (v->lEg1Level >> 24) <= 32)
                    r = CurvedRate(v->lEg1Level, v->wEg1ReleaseRate);
                v->lEg1Rate = rc.Scale1(v, r, kEgRelease);
                UpdateEg1GainStep(v, v->lEg1Rate);
            }
        }
    }

    if (v->wState != kEgAttack && !skipFade && FallsToZero(v->lEg1Level, v->lEg1Rate) && v->lEg1Gain >= 0)
        v->lEg1GainStep = FadeStep(v->lEg1Gain);
    v->lEg1Level = ClampLevel(int64_t(v->lEg1Level) - int64_t(v->lEg1Rate) * 32);
    if (!holding && (!rc.has || (rc.view.dwControllerWord & 1)) && v->wState <= kEgDecay2 &&
        !(v->wState == kEgDecay1 && v->wVoiceFlags && (v->lEg1Level >> 24) <= 32))
        v->lEg1Rate = rc.Scale1(v, Eg1Source(v, v->wState), v->wState);
    return true;
}

void StepEg2(tVoiceRecord* v, const tRegionCtx& rc, bool filter)
{
    const bool fastLfo = v->wLfo2On && v->wLfo2Shift <= 4;
    if (filter) {
        const int32_t d = int32_t(v->wCutoffTarget) - int32_t(v->wCutoffNow);
        if (d > 0) {
            const uint32_t s = fastLfo ? uint32_t(d) : ((uint32_t(d) >> 3) | 1);
            v->wCutoffNow = uint16_t(v->wCutoffNow + (((s >> 3) + (s >> 4)) | 1));
        } else if (d < 0) {
            const uint32_t s = fastLfo ? uint32_t(-d) : ((uint32_t(-d) >> 3) | 1);
            v->wCutoffNow = uint16_t(v->wCutoffNow - ((s >> 2) | 1));
        }
        const int32_t dd = int32_t(uint16_t(v->lDamping)) - int32_t(v->wDamping);
        if (dd != 0) {
            const uint32_t a = uint32_t(std::abs(dd));
            const uint32_t s = fastLfo ? ((a >> 1) | 1) : ((a >> 3) | 1);
            v->wDamping = uint16_t(dd > 0 ? v->wDamping + s : v->wDamping - s);
        }
    }
    UpdateEg2GainStep(v, v->lEg2Rate);

    bool skipFade = false;
    if (v->lEg2Level <= 0 && Eg2Stage(v) != kEgAttack) {
        v->lEg2Level = 0;
        v->lEg2Rate = 0;
        v->lEg2GainStep = 0;
        if (filter) {
            v->wEg2State = uint16_t(kEgDone);
            // The filter envelope has closed: the voice is released fast. Its amplitude
            // envelope moves to release so that no decay rate takes over again.
            if (v->lEg1Rate < kForcedReleaseRate) {
                v->lEg1Rate = kForcedReleaseRate;
                v->wEg1ReleaseRate = 0x1800;
                SharedOr(v->dwVoiceFlags2, uint32_t(kVf2FastRelease));
                if (v->wState == kEgDecay1 || v->wState == kEgDecay2)
                    v->wState = kEgRelease;
                UpdateEg1GainStep(v, v->lEg1Rate);
            }
        }
        return;
    }
    if (Eg2Stage(v) == kEgAttack) {
        if ((v->lEg2Level >> 16) >= v->wEg2Peak) {
            if ((rc.view.dwEg2Sustain >> 16) >= 930)
                v->wEg2State = uint16_t(v->wEg2Decay2Rate != 0xFFFF ? kEgDecay2 : kEgRelease);
            else
                v->wEg2State = uint16_t(kEgDecay1);
            v->lEg2Rate = rc.Scale2(v, Eg2Source(v, Eg2Stage(v)), Eg2Stage(v));
            UpdateEg2GainStep(v, v->lEg2Rate);
            skipFade = true;
        }
    } else if (Eg2Stage(v) == kEgDecay1) {
        if (v->wVoiceFlags && (v->lEg2Level >> 24) <= 32) {
            v->lEg2Rate = rc.Scale2(v, CurvedRate(v->lEg2Level, v->wEg2Decay1Rate), kEgDecay1);
            UpdateEg2GainStep(v, v->lEg2Rate);
        }
        if ((v->lEg2Level >> 16) <= v->wEg2Sustain) {
            v->wEg2State = uint16_t(kEgDecay2);
            v->lEg2Rate = rc.Scale2(v, Eg2Source(v, kEgDecay2), kEgDecay2);
        }
    }
    if (!skipFade && v->wKeyState == 0 && v->lEg2Level > 0 && Eg2Stage(v) != kEgDone) {
        v->wEg2State = uint16_t(kEgRelease);
        int32_t r = Eg2Source(v, kEgRelease);
        if (v->wVoiceFlags && !(v->dwVoiceFlags2 & kVf2FastRelease) && (v->lEg2Level >> 24) <= 32)
            r = CurvedRate(v->lEg2Level, v->wEg2ReleaseRate);
        v->lEg2Rate = rc.Scale2(v, r, kEgRelease);
        UpdateEg2GainStep(v, v->lEg2Rate);
    }
    if (Eg2Stage(v) != kEgAttack && !skipFade && FallsToZero(v->lEg2Level, v->lEg2Rate) && v->lEg2Gain >= 0)
        v->lEg2GainStep = FadeStep(v->lEg2Gain);
    v->lEg2Level = ClampLevel(int64_t(v->lEg2Level) - int64_t(v->lEg2Rate) * 32);
    if ((!rc.has || (rc.view.dwControllerWord & 0x10000)) && Eg2Stage(v) <= kEgDecay2 &&
        !(Eg2Stage(v) == kEgDecay1 && v->wVoiceFlags && (v->lEg2Level >> 24) <= 32))
        v->lEg2Rate = rc.Scale2(v, Eg2Source(v, Eg2Stage(v)), Eg2Stage(v));
}

// Silence kept after a sample's end (in a head, or in a stream ring after the wave's
// last sample) that a block may read before its voice ends.
constexpr uint32_t kSilenceAfterEnd = 1024;

// True when the block starting at `offset` would read past the silence after `end`: at
// many times the sample's speed a block reaches far ahead.
bool ReadsPastSilence(const tVoiceRecord* v, uint32_t offset, uint32_t end, bool isFloat)
{
    const uint64_t inc = (uint64_t(v->dwPitchRate) * v->dwRateFactor) >> 23;
    const uint64_t reach = ((inc * kBlockSamples >> 13) + 8) * (isFloat ? 4 : 2);
    return uint64_t(offset) + reach > uint64_t(end) + kSilenceAfterEnd;
}

// Moves the phase back by whole loops until its offset lies before `end`; false when
// there is no loop to go back into. A loop in memory must lie inside the data before
// it; a loop in the stream ring may run across the ring's start.
bool WrapBack(tVoiceRecord* v, uint32_t offset, uint32_t end, uint32_t shift, bool inRing)
{
    const uint32_t length = uint32_t(v->lLoopLength);
    if (length == 0)
        return false;
    const uint64_t back = (uint64_t(offset - end) / length + 1) * length;
    if (!inRing && back > offset)
        return false;
    v->dwPhase = uint32_t(v->dwPhase - (uint32_t(back) << shift)) & v->dwPhaseMask;
    return true;
}

// A voice that plays its stream ring reads it only where the disk worker has put its
// note's data; where it has not yet (a slow disk, a starved worker), the block plays
// silence and the voice moves on, keeping its place in the wave. Such blocks are counted.
void CheckStreamBlock(tVoiceRecord* v, uint32_t offset)
{
    const bool starved = VoiceReadsRing(*v) && !RingBlockFed(*v, offset, BlockReachBytes(*v));
    if (starved != ((v->dwVoiceFlags2 & kVf2Starved) != 0)) {
        if (starved)
            SharedOr(v->dwVoiceFlags2, uint32_t(kVf2Starved));
        else
            SharedAnd(v->dwVoiceFlags2, uint32_t(~kVf2Starved));
    }
    if (starved && v->pEngine)
        InterlockedIncrement(&v->pEngine->lStreamUnderruns);
}

// ---------------------------------------------------------------------------------
// Voices in groups. The voice walk steps and renders one voice at a time; a filtered
// voice spends most of its block waiting on its filter's serial chain. So when the
// walk renders a voice that takes the grouped kernel and the next voices in the table
// do too, the render stage steps up to three of them ahead of their turn, renders all
// the blocks in one pass and keeps the later blocks back. When the walk reaches a held
// voice, its control step returns the results kept from before and its render adds the
// kept block into the bus: the bus sees the same additions in the same order, and what
// the walk does in between (meters and stream bookkeeping of the voices before) touches
// neither the held voices' records nor their samples.

uint32_t EngineStageStep(tLumoraEngine* e, tVoiceRecord* v, uint32_t* phase);

// Whether `next`, the voice after one being rendered, may be rendered ahead of its turn,
// and the mode the walk will render it in.
bool MayRenderAhead(tVoiceRecord* next, uint32_t* mode)
{
    // The walk runs an expression step before the control step of such a voice.
    if (next->wState == int16_t(kVoiceFree) || next->dwExpressionFlags || !VoiceRendersPaired(next))
        return false;
    // The walk renders a voice only into a bus that has room for its channels.
    const uint32_t code = next->wRenderCode;
    if (code != kRenderCodePanned && code != kRenderCodeLeft && code != kRenderCodeRight)
        return false;
    if (!VoiceBusHasRoom(*next))
        return false;
    *mode = code == kRenderCodePanned ? kRenderModePanned : kRenderModeSingle;
    return true;
}

// How many voices after `v` in the table (at most kMaxHeldVoices) may join its group.
uint32_t GroupCandidates(tLumoraEngine* e, tVoiceRecord* v)
{
    // Only while the walk runs this pass's own control step.
    if (e->pVoiceStages->pfnStepVoiceControls != EngineStageStep || !VoiceRendersPaired(v))
        return 0;
    tVoiceRecord* table = e->pVoiceTable;
    if (!table || reinterpret_cast<uintptr_t>(v) < reinterpret_cast<uintptr_t>(table))
        return 0;
    const uint32_t count = e->wVoiceCount < e->dwVoiceTableCount ? e->wVoiceCount : e->dwVoiceTableCount;
    const uintptr_t at = reinterpret_cast<uintptr_t>(v) - reinterpret_cast<uintptr_t>(table);
    if (at % sizeof(tVoiceRecord) != 0 || at / sizeof(tVoiceRecord) >= count)
        return 0;
    const uint32_t after = count - 1 - uint32_t(at / sizeof(tVoiceRecord));
    return after < kMaxHeldVoices ? after : kMaxHeldVoices;
}

void EngineStagePrepare(tLumoraEngine* e, uint32_t blocks)
{
    const uint32_t count = e->wVoiceCount < e->dwVoiceTableCount ? e->wVoiceCount : e->dwVoiceTableCount;
    tHeldVoices& held = e->pKernelState->Held;
    held.dwCount = held.dwNext = 0;
    held.pSteppedVoice = nullptr;
    tVoiceRecord* table = e->pVoiceTable;
    if (!table)
        return;
    // The sounding records only: a free record's pitch rate is written afresh when a
    // voice starts on it, so what the step would leave there is never read.
    ForLiveVoices(e, count, [&](uint32_t i) {
        if (table[i].wState != int16_t(kVoiceFree))
            PrepareVoice(blocks, &table[i]);
    });
}

uint32_t EngineStageStep(tLumoraEngine* e, tVoiceRecord* v, uint32_t* phase)
{
    tHeldVoices& held = e->pKernelState->Held;
    if (held.dwNext < held.dwCount) {
        tVoiceBlockJob& job = held.Jobs[held.dwNext];
        if (job.pVoice == v && job.dwStepped) {
            job.dwStepped = 0;
            *phase = job.dwPhase;
            return job.dwStart;
        }
    }
    // Anything held that the walk did not reach in order is dropped.
    held.dwCount = held.dwNext = 0;
    // The render of this voice, next in the walk, takes the view instead of reading it.
    held.pSteppedVoice = v;
    return StepVoiceControls(v, phase, &held.SteppedView);
}

uint32_t EngineStageRender(tLumoraEngine* e, uint32_t ringPos, uint32_t start, tVoiceRecord* v, uint8_t* bus,
                           uint32_t phase, int mode)
{
    tVoiceKernelState* ks = e->pKernelState;
    tHeldVoices& held = ks->Held;
    // The view of this block's own control step only: a walk with another step stage
    // leaves the kernel to read it.
    const tVoiceRegionView* view =
        held.pSteppedVoice == v && e->pVoiceStages->pfnStepVoiceControls == EngineStageStep
            ? &held.SteppedView
            : nullptr;
    held.pSteppedVoice = nullptr;
    if (held.dwNext < held.dwCount && held.Jobs[held.dwNext].pVoice == v) {
        const tVoiceBlockJob& job = held.Jobs[held.dwNext++];
        if (held.dwNext == held.dwCount)
            held.dwCount = held.dwNext = 0;
        if (!job.dwStepped && job.dwMode == uint32_t(mode) && job.dwBusPos == ringPos) {
            EmitVoiceBlock(&job.Out, bus, ringPos, ks->dwSimdLevel);
            return job.Out.dwNextOffset;
        }
    }
    held.dwCount = held.dwNext = 0;

    const uint32_t candidates = GroupCandidates(e, v);
    uint32_t n = 0;
    for (uint32_t k = 1; k <= candidates; ++k) {
        // The stream bookkeeping of the first voice of a stereo pair changes its partner:
        // the voice after such a voice waits for its own turn.
        if (v[k - 1].dwVoiceFlags2 & kVf2ChannelPair)
            break;
        tVoiceRecord* next = v + k;
        uint32_t nextMode = 0;
        if (!MayRenderAhead(next, &nextMode))
            break;
        uint32_t nextPhase = 0;
        tVoiceBlockJob& job = held.Jobs[n];
        const uint32_t nextStart = StepVoiceControls(next, &nextPhase, &job.View);
        // A voice that ends in its control step is skipped by the walk: the group ends.
        if (next->wState == int16_t(kVoiceFree))
            break;
        ++n;
        job.dwHasView = 1;
        job.pVoice = next;
        job.dwMode = nextMode;
        job.dwStart = nextStart;
        job.dwPhase = nextPhase;
        job.dwStepped = 1;
        job.dwBusPos = ringPos;
    }
    if (!n)
        return RenderVoice(ks, uint32_t(mode), ringPos, start, v, bus, &phase, view);
    held.dwCount = n;
    held.dwNext = 0;
    return RenderVoiceGroup(ks, uint32_t(mode), ringPos, start, v, bus, &phase, held.Jobs, n, view);
}

} // namespace

void PrepareVoiceBlock(uint32_t blocks, tVoiceRecord* table, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        PrepareVoice(blocks, &table[i]);
}

void PrepareVoice(uint32_t blocks, tVoiceRecord* v)
{
    if (!(v->wVoiceFlags & kVfStreams)) {
        v->dwPitchRate = ModulatedPitch(v->dwPitchRateOut, 0, 0);
        return;
    }
    StepLfo({&v->wLfo3Rate, &v->wLfo3Phase, &v->bLfo3Direction, &v->wLfo3Shift, v->bLfo3ShiftTarget,
             v->wLfo3RateStart, kVf2Lfo3Running},
            blocks, &v->dwVoiceFlags2);
    v->dwPitchRate = ModulatedPitch(v->dwPitchRateOut, v->wLfo3Phase, v->wLfo3Shift);

    if (v->wLfo2On == 0) {
        v->wCutoffTarget = v->wCutoff;
    } else {
        StepLfo({&v->wLfo2Rate, &v->wLfo2Phase, &v->bLfo2Direction, &v->wLfo2Shift, v->bLfo2ShiftTarget,
                 v->wLfo2RateStart, kVf2Lfo2Running},
                blocks, &v->dwVoiceFlags2);
        v->wCutoffTarget = Modulated(v->wCutoff, v->wLfo2Phase, v->wLfo2Shift);
    }

    if (v->wLfo1On == 0) {
        v->wVolumeTarget = v->wGain;
    } else {
        StepLfo({&v->wLfo1Rate, &v->wLfo1Phase, &v->bLfo1Direction, &v->wLfo1Shift, v->bLfo1ShiftTarget,
                 v->wLfo1RateStart, kVf2Lfo1Running},
                blocks, &v->dwVoiceFlags2);
        const int32_t position = v->bLfo1Direction ? -32767 : v->wLfo1Phase;
        v->wVolumeTarget = Modulated(v->wGain, position, v->wLfo1Shift);
    }
}

uint32_t StepVoiceControls(tVoiceRecord* v, uint32_t* phase, tVoiceRegionView* view)
{
    // 1. Volume towards its target.
    v->wVolumePrev = v->wVolume;
    const bool fastAmp = v->wLfo1On && v->wLfo1Shift <= 2;
    const uint16_t vol = v->wVolume, target = v->wVolumeTarget;
    if (target > vol) {
        const uint16_t d = uint16_t(target - vol);
        const uint16_t s = fastAmp ? d : uint16_t((d >> 3) | 1);
        v->wVolume = uint16_t(vol + ((s >> 2) | 1));
    } else if (target < vol) {
        uint16_t s = uint16_t(((vol >> 2) | 1) >> 4);
        if (!fastAmp)
            s >>= 1;
        s |= 1;
        v->wVolume = uint16_t(s < vol - target ? vol - s : vol - 1);
    }

    // 2. Pan.
    if ((v->wVoiceFlags & kVfPanMoves) && !(v->dwVoiceFlags2 & kVf2ChannelPair)) {
        auto toward = [](uint16_t now, uint16_t to) -> uint16_t {
            if (now == to)
                return now;
            const uint16_t step = (now > to ? now - to : to - now) <= 17 ? 1 : 17;
            return uint16_t(now < to ? now + step : now - step);
        };
        v->wPanLeftNow = toward(v->wPanLeftNow, v->wPanLeft);
        v->wPanRightNow = toward(v->wPanRightNow, v->wPanRight);
    }

    tRegionCtx rc;
    rc.has = ReadVoiceRegion(v, &rc.view);

    // 3-5. Amplitude envelope.
    if (!StepEg1(v, rc))
        return 0;

    // 6. Filter envelope.
    const bool filter = (v->dwVoiceFlags2 & kVf2Filter) != 0;
    if (filter || (v->dwExpressionFlags & kExprUsesEg2))
        StepEg2(v, rc, filter);

    // 7. Loop wrap.
    const bool isFloat = (v->dwVoiceFlags2 & kVf2Float) != 0;
    const uint32_t shift = isFloat ? 11 : 12;
    const uint32_t offsetMask = isFloat ? kOffsetMaskFloat : kOffsetMask16;
    uint32_t offset = (v->dwPhase >> shift) & offsetMask;
    const uint32_t end = uint32_t(v->lEndOffset);
    if (offset >= end || ((v->dwVoiceFlags2 & kVf2OneShot) && ReadsPastSilence(v, offset, end, isFloat))) {
        // A one-shot voice, or a loop that cannot be played, ends with its sample.
        if ((v->dwVoiceFlags2 & kVf2OneShot) || !WrapBack(v, offset, end, shift, false)) {
            EndVoice(v);
            return 0;
        }
        offset = (v->dwPhase >> shift) & offsetMask;
    }
    if (v->wVoiceFlags & kVfSecondLoopEnd) {
        if (!(v->wVoiceFlags & kVfSecondLoopOn) && rc.view.dwFirstLoopStart != kNoLoopStart &&
            v->dwSamplesPlayed / 4 >= rc.view.dwFirstLoopStart)
            SharedOr(v->wVoiceFlags, uint16_t(kVfSecondLoopOn));
        const uint32_t end2 = uint32_t(v->lLoopEnd2);
        if ((v->wVoiceFlags & kVfSecondLoopOn) && offset >= end2 && WrapBack(v, offset, end2, shift, true))
            offset = (v->dwPhase >> shift) & offsetMask;
    }

    // 8. Hand-over to the kernel.
    CheckStreamBlock(v, offset);
    v->fSampleScale = (filter || (v->dwExpressionFlags & (kExprFilterA | kExprFilterB))) ? kFloatFilterScale
                                                                                         : kFloatPanScale;
    *phase = v->dwPhase;
    // Copied last: the reader's narrow stores are long done by now, so the wide copy does
    // not wait on them.
    if (view)
        *view = rc.view;
    return offset;
}

void UpdateEg1GainStep(tVoiceRecord* v, int32_t rate)
{
    int64_t t = int64_t(v->lEg1Level) - int64_t(rate) * 32;
    if (t < 0)
        t = 0;
    int64_t target = (t * v->wVolume) >> 13;
    if (target > kEgLevelMax)
        target = kEgLevelMax;
    if (v->wState == kEgAttack && target > 0x6FFF0000)
        target = 0x6FFF0000;
    const int32_t exact = int32_t((int64_t(v->lEg1Gain) - target) >> 5);
    const int32_t step = (exact >> 3) + 7 * (v->lEg1GainStep >> 3);
    const int64_t reached = int64_t(v->lEg1Gain) - int64_t(step) * 32;
    v->lEg1GainStep = (step == 0 || reached < 0 || reached > 0x7FFEFFFF) ? exact : step;
}

void UpdateEg2GainStep(tVoiceRecord* v, int32_t rate)
{
    int64_t t = int64_t(v->lEg2Level) - int64_t(rate) * 32;
    if (t < 0)
        t = 0;
    int64_t target = (t * v->wCutoffNow) >> 13;
    if (target > kEgLevelMax)
        target = kEgLevelMax;
    if (Eg2Stage(v) == kEgAttack && target > 0x6FFF0000)
        target = 0x6FFF0000;
    const int32_t exact = int32_t((int64_t(v->lEg2Gain) - target) >> 5);
    const int32_t step = (exact >> 3) + 7 * (v->lEg2GainStep >> 3);
    const int64_t reached = int64_t(v->lEg2Gain) - int64_t(step) * 32;
    v->lEg2GainStep = (step == 0 || reached < 0 || reached > 0x7FFEFFFF) ? exact : step;
}

int32_t ScaleEg1Rate(const tVoiceRecord* v, int32_t rate)
{
    tRegionCtx rc;
    rc.has = ReadVoiceRegion(v, &rc.view);
    return rc.Scale1(v, rate, v->wState);
}

int32_t ScaleEg2Rate(const tVoiceRecord* v, int32_t rate)
{
    tRegionCtx rc;
    rc.has = ReadVoiceRegion(v, &rc.view);
    return rc.Scale2(v, rate, Eg2Stage(v));
}

void InstallVoiceRenderStages(tVoiceStages* stages)
{
    stages->pfnPrepareVoiceBlock = EngineStagePrepare;
    stages->pfnStepVoiceControls = EngineStageStep;
    stages->pfnRenderVoice = EngineStageRender;
}
