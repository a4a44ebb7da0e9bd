/*
 * Describes the built-in effects to the engine and runs them. kBuiltins ties each type id to its
 * sizes, init, process and layout, and RegisterBuiltinQfxEffects turns its rows into engine type
 * records after giving the mixer its own copy of the algorithm tables. Each init clears the state
 * through StartState, then sets starting parameter values. Each process call goes through
 * RunKernel, which converts the float bus to fixed point in place, runs the effect's kernel and
 * converts back. Registration comes before init, because an instance picks up its table pointer
 * there.
 */
#include "engine/core/effects/BuiltinEffects.h"

#include <cstring>
#include <new>
#include <initializer_list>
#include <utility>

#include "engine/core/dsp/BusRoutines.h"
#include "engine/core/effects/QfxKernels.h"
#include "engine/core/voice/VoiceMixer.h"

namespace {

constexpr uint32_t kQfxKind = 3;
constexpr uint32_t kQfxFlags2 = 3;
constexpr uint32_t kDelayLines = kFxDelayLines;
constexpr uint32_t kDelayLineBytes = kFxDelayLineBytes;
constexpr uint32_t kBigLinesOffset = 13772;
constexpr uint32_t kTapLinesOffset = 1564;
// The delay lines close the state, so their offset plus their full length must equal the state
// size exactly.
static_assert(kBigLinesOffset + kDelayLines * kDelayLineBytes == kQfxBigStateBytes);
static_assert(kTapLinesOffset + kDelayLines * kDelayLineBytes == kQfxTapStateBytes);
// The runtime record has one offset for all the effects, so it must end before whatever comes next
// in each state.
static_assert(kFxRuntimeOffset + sizeof(tQfxRuntime) <= kTapLinesOffset);
static_assert(kFxRuntimeOffset + sizeof(tQfxRuntime) <= kQfxEqStateBytes);
static_assert(kFxRuntimeOffset + sizeof(tQfxRuntime) <= kRvRingsOffset);
static_assert(kRvRingsOffset + 3 * 4096 <= kBigLinesOffset);
static_assert(kRvWordCount <= kFxWorkingWords);
static_assert(kChWordCount <= kFxWorkingWords);
static_assert(sizeof(tQfxAlgorithmTables::dwReverb) / sizeof(tQfxAlgorithmTables::dwReverb[0]) == 65);

// The saved parts of the effects whose kernels are not in this file: their records and
// shadows sit where the frame puts them.

struct tBuiltin
{
    uint32_t dwTypeId;
    uint32_t dwStateSize;
    // Goes into the engine's type record. The save and restore calls take their size from
    // pLayout->dwSavedSize, so the two must agree.
    uint32_t dwSavedSize;
    const char* pszName;
    PFN_EFFECT_INIT pfnInit;
    PFN_EFFECT_PROCESS pfnProcess;
    const tQfxLayout* pLayout;
};

// Row order is the type index: the inits pass 0 to 3 as literals and EngineTable picks its table
// by the same numbers, so rows cannot be reordered alone.
const tBuiltin kBuiltins[kQfxTypeCount] = {
    {kQfxReverbTypeId, kQfxBigStateBytes, kFxSavedBytes, "QFX1 Reverb/Multi (Stereo)", QfxReverbInit,
     QfxReverbProcess, &kQfxReverbLayout},
    {kQfxChorusTypeId, kQfxBigStateBytes, kFxSavedBytes, "QFX2 Chorus/Mod (Stereo)", QfxChorusInit,
     QfxChorusProcess, &kQfxChorusLayout},
    {kQfxTapDelayTypeId, kQfxTapStateBytes, kTapSavedBytes, "QFX3 Tap/Delay (Stereo) ", QfxTapDelayInit,
     QfxTapDelayProcess, &kQfxTapDelayLayout},
    {kQfxEqTypeId, kQfxEqStateBytes, kFxSavedBytes, "QFX4 EQ (Stereo Contour)", QfxEqInit, QfxEqProcess,
     &kQfxEqLayout},
};

// The algorithm table of built-in type `index` in an engine's tables.
uint32_t (*EngineTable(void* engine, uint32_t index))[kFxAlgorithmWords]
{
    CVoiceMixer* m = engine ? GetVoiceMixer(static_cast<tLumoraEngine*>(engine)) : nullptr;
    tQfxAlgorithmTables* t = m ? m->pQfxTables : nullptr;
    if (!t)
        return nullptr;
    // Index 3, the EQ, has no table of its own in the engine and gets null.
    return index == 0 ? t->dwReverb : index == 1 ? t->dwChorus : index == 2 ? t->dwTapDelay : nullptr;
}

// Clears the state and sets what every built-in instance starts with: the flags, the
// channel-state block of the engine's MIDI port 0, the delay lines and the engine's
// algorithm table of its type.
uint8_t* StartState(void* engine, void* state, uint32_t bytes, uint32_t linesOffset, uint32_t index)
{
    auto* s = static_cast<uint8_t*>(state);
    memset(s, 0, bytes);
    FxFlags(s) = kFxInitialised;
    tQfxRuntime& rt = FxRuntime(s);
    const auto* e = static_cast<const tLumoraEngine*>(engine);
    rt.pChannelState = e ? e->Ports[0].pChannelBlock : nullptr;
    // An offset of 0 means the effect has no delay lines.
    rt.pLines = linesOffset ? s + linesOffset : nullptr;
    // A bare pointer into the mixer's tables, taken once: the tables must outlive the instance's
    // use of them, and an instance started before they exist keeps null.
    rt.pAlgorithms = EngineTable(engine, index);
    return s;
}

bool OnAux(const tEffectInit* init)
{
    // Tests bit 2 alone, so placements 4 and 6 count and 1 does not. A null `init` counts as not
    // on an aux.
    return init && (init->dwPlacement & 4) != 0;
}

void SetParams(uint8_t* s, const tQfxLayout& l, std::initializer_list<std::pair<uint32_t, uint8_t>> values)
{
    // Records not listed keep the 0 left by StartState's clearing.
    for (const auto& [record, value] : values)
        FxParams(s, l)[record].bValue = value;
}

// Float bus to fixed point, the kernel, and back.
void RunKernel(const tQfxLayout& l, void* state, float* in, uint32_t count,
               void (*kernel)(uint8_t*, int32_t*, uint32_t))
{
    auto* s = static_cast<uint8_t*>(state);
    auto* pair = reinterpret_cast<uint8_t*>(in);
    // The conversions run on whole groups of eight: a count of 30 converts 32 samples, so the
    // buffer must have room up to the rounded number. The kernel still gets 30.
    const uint32_t n = (count + 7) & ~7u;
    BusToFixed(pair, n);
    tQfxCounters& c = FxCounters(s, l);
    c.dwCount[0] = c.dwCount[1] = count;
    // Set again on each call, as it points into the caller's buffer.
    FxRuntime(s).pLeft = reinterpret_cast<int32_t*>(in);
    kernel(s, reinterpret_cast<int32_t*>(in), count);
    FixedToBus(pair, n);
}

} // namespace

tEffectType BuiltinQfxEffectType(uint32_t index)
{
    tEffectType t{};
    if (index >= kQfxTypeCount)
        return t;
    const tBuiltin& b = kBuiltins[index];
    t.dwKind = kQfxKind;
    t.dwStateSize = b.dwStateSize;
    t.dwSavedStateSize = b.dwSavedSize;
    // Copies at most one byte less than the field; the zeroed record supplies the terminator.
    strncpy(t.szName, b.pszName, sizeof(t.szName) - 1);
    t.dwFlags2 = kQfxFlags2;
    t.dwTypeId = b.dwTypeId;
    t.pfnInit = b.pfnInit;
    t.pfnSpare = nullptr;
    t.pfnProcess = b.pfnProcess;
    return t;
}

const tQfxLayout* BuiltinQfxLayout(uint32_t index)
{
    return index < kQfxTypeCount ? kBuiltins[index].pLayout : nullptr;
}

int32_t BuiltinQfxIndex(uint32_t typeId)
{
    for (uint32_t i = 0; i < kQfxTypeCount; ++i)
        if (kBuiltins[i].dwTypeId == typeId)
            return int32_t(i);
    return -1;
}

void FreeBuiltinQfxTables(tQfxAlgorithmTables* tables)
{
    // Null is accepted. The pointer comes by value, so the owner's own copy is not cleared here.
    delete tables;
}

void RegisterBuiltinQfxEffects(CVoiceMixer* mixer)
{
    tLumoraEngine* e = mixer->pEngine;
    // A second registration keeps the existing tables and what they hold.
    if (!mixer->pQfxTables) {
        // Without its own tables (no memory) an engine's instances read the built-in
        // ones and write nothing back.
        mixer->pQfxTables = new (std::nothrow) tQfxAlgorithmTables;
        if (mixer->pQfxTables) {
            // The byte counts come from the engine's arrays, so each layout's built-in table must
            // be at least as large.
            memcpy(mixer->pQfxTables->dwReverb, kQfxReverbLayout.pAlgorithms,
                   sizeof(mixer->pQfxTables->dwReverb));
            memcpy(mixer->pQfxTables->dwChorus, kQfxChorusLayout.pAlgorithms,
                   sizeof(mixer->pQfxTables->dwChorus));
            memcpy(mixer->pQfxTables->dwTapDelay, kQfxTapDelayLayout.pAlgorithms,
                   sizeof(mixer->pQfxTables->dwTapDelay));
        }
    }
    for (uint32_t i = 0; i < kQfxTypeCount; ++i) {
        const tEffectType entry = BuiltinQfxEffectType(i);
        // Read afresh for each type, since adding the previous one may have changed the count, and
        // capped to the array's size.
        const uint32_t count =
            e->dwEffectTypeCount < uint32_t(kEffectTypes) ? e->dwEffectTypeCount : kEffectTypes;
        bool replaced = false;
        for (uint32_t t = 0; t < count && !replaced; ++t) {
            if (e->EffectTypes[t].dwTypeId == entry.dwTypeId) {
                // Overwriting in place keeps the entry's position and makes repeated registration
                // add no duplicates.
                e->EffectTypes[t] = entry;
                replaced = true;
            }
        }
        if (!replaced)
            mixer->AddEffectType(entry); // a full table refuses it; the type is then missing
    }
}

// ---------------------------------------------------------------------------------
// Init

void QfxReverbInit(void* engine, void* state, const tEffectInit* init)
{
    uint8_t* s = StartState(engine, state, kQfxBigStateBytes, kBigLinesOffset, 0);
    // Record 5 starts at 0 on an aux and at 65 elsewhere.
    SetParams(s, kQfxReverbLayout, {{0, 96}, {1, 96}, {2, 96}, {3, 64}, {5, uint8_t(OnAux(init) ? 0 : 65)}});
}

void QfxChorusInit(void* engine, void* state, const tEffectInit* init)
{
    uint8_t* s = StartState(engine, state, kQfxBigStateBytes, kBigLinesOffset, 1);
    SetParams(s, kQfxChorusLayout, {{0, 96}, {1, 96}, {2, 96}, {3, 64}, {5, uint8_t(OnAux(init) ? 0 : 55)}});
}

void QfxTapDelayInit(void* engine, void* state, const tEffectInit* init)
{
    uint8_t* s = StartState(engine, state, kQfxTapStateBytes, kTapLinesOffset, 2);
    // The records sit one place later than in the reverb and chorus, so the placement-dependent
    // one is 6; record 0 stays 0.
    SetParams(s, kQfxTapDelayLayout,
              {{1, 96}, {2, 96}, {3, 96}, {4, 64}, {6, uint8_t(OnAux(init) ? 0 : 65)}});
}

void QfxEqInit(void* engine, void* state, const tEffectInit* init)
{
    // No delay lines, and the starting values are the same for every placement.
    uint8_t* s = StartState(engine, state, kQfxEqStateBytes, 0, 3);
    SetParams(s, kQfxEqLayout, {{0, 96}, {1, 96}, {2, 0}, {3, 64}, {5, 0}});
}

// ---------------------------------------------------------------------------------
// Process

void QfxReverbProcess(void*, void* state, float* in, float*, uint32_t count)
{
    // The result replaces the input in `in`; the second buffer is not written.
    RunKernel(kQfxReverbLayout, state, in, count, QfxReverbKernel);
}

void QfxChorusProcess(void*, void* state, float* in, float*, uint32_t count)
{
    RunKernel(kQfxChorusLayout, state, in, count, QfxChorusKernel);
}

void QfxEqProcess(void*, void* state, float* in, float*, uint32_t count)
{
    RunKernel(kQfxEqLayout, state, in, count, QfxEqKernel);
}

void QfxTapDelayProcess(void*, void* state, float* in, float*, uint32_t count)
{
    RunKernel(kQfxTapDelayLayout, state, in, count, QfxTapDelayKernel);
}
