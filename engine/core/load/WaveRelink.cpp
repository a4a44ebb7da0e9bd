#include "engine/core/load/WaveRelink.h"

#include <windows.h>

#include "engine/core/base/LiveEngines.h"
#include "engine/core/base/MemMgr.h"
#include "engine/core/base/RenderFence.h"
#include "engine/core/base/DimRegionParams.h"
#include "instfile/DimRegion.h"

namespace {

constexpr uint32_t kNoPoolWave = 0xFFFFFFFFu;

// Calls `visit` for every dimension-region record of the instrument (of one region
// only when `only` is set) until it answers true.
template <typename F> bool AnyDimRegion(const tInstrumentRecord* rec, const tRegionRecord* only, F visit)
{
    const uint32_t slots = (rec->wFlags & kInstrCurrentFormat) ? kRegionSlots : kRegionSlotsV2;
    for (const tRegionRecord* region : rec->pKeyRegions) {
        if (!region || (only && region != only))
            continue;
        const uint32_t count = region->dwDimRegionCount < slots ? region->dwDimRegionCount : slots;
        for (uint32_t i = 0; i < count; ++i)
            if (region->Slots[i].pUser && visit(*region->Slots[i].pUser))
                return true;
    }
    return false;
}

bool HoldsDimRegion(const tInstrumentRecord* rec, const tDimRegionRecord* dim, const tRegionRecord* only)
{
    return AnyDimRegion(rec, only, [dim](const tDimRegionRecord& d) { return &d == dim; });
}

// Whether a region of a loaded instrument plays the wave with a loop unrolled into its
// head: the bytes after the wave's samples then hold that loop.
bool HeadHoldsUnrolledLoop(const tLumoraEngine* e, const tWaveRecord* wave)
{
    for (auto* rec = static_cast<const tInstrumentRecord*>(e->pFirstInstrument); rec; rec = rec->pNext)
        if (AnyDimRegion(rec, nullptr, [wave](const tDimRegionRecord& d) {
                return d.pWave == wave && (d.wFlags & kDimLoopInHead);
            }))
            return true;
    return false;
}

struct tRelinkRequest
{
    const tRegionRecord* region;
    tDimRegionRecord* dim;
    uint32_t poolIndex;
    int result;
};

bool RelinkInEngine(tLumoraEngine* e, void* context)
{
    auto* request = static_cast<tRelinkRequest*>(context);
    for (auto* rec = static_cast<tInstrumentRecord*>(e->pFirstInstrument); rec; rec = rec->pNext) {
        if (HoldsDimRegion(rec, request->dim, request->region)) {
            request->result = RelinkDimRegionWave(e, rec, request->dim, request->poolIndex);
            return true;
        }
    }
    return false;
}

bool RelinkForModel(void* region, void* dim, int32_t poolIndex)
{
    return RelinkLinkedDimRegion(region, dim, poolIndex < 0 ? kNoPoolWave : uint32_t(poolIndex)) ==
           kRelinkDone;
}

} // namespace

int RelinkDimRegionWave(tLumoraEngine* e, tInstrumentRecord* rec, tDimRegionRecord* dim, uint32_t poolIndex)
{
    if (!e || !rec || !dim || !dim->pParams || (rec->wFlags & kInstrLoading) ||
        !HoldsDimRegion(rec, dim, nullptr))
        return kRelinkNotLoaded;
    tParamBlock* params = dim->pParams;
    uint16_t flags = uint16_t(dim->wFlags & ~(kDimNoWave | kDimHasLoop | kDimLoopInHead | kDimShortLoop));
    tWaveRecord* wave = nullptr;
    if (poolIndex == kNoPoolWave) {
        flags |= kDimNoWave;
    } else {
        tWavePoolFile* pool = rec->pPool;
        if (!pool || !pool->pWaves || !rec->pPoolLinks || poolIndex >= pool->dwPoolCount ||
            poolIndex >= rec->dwPoolCount || !pool->pWaves[poolIndex].pWave)
            return kRelinkNoSuchWave;
        wave = pool->pWaves[poolIndex].pWave;
        // A loop played from the old wave's head was unrolled there and lengthened.
        if (dim->wFlags & kDimLoopInHead)
            return kRelinkLoopInHead;
        const bool wide = (wave->wFlags & kWave24Bit) != 0;
        const uint32_t sampleBytes = wide ? 4 : 2;
        if (params->dwLoopCount && params->pLoops) {
            const tLoopRecord& loop = params->pLoops[0];
            const uint64_t end = uint64_t(loop.dwStart) + loop.dwLength;
            if (loop.dwLength == 0 || end > WaveFramesPerChannel(*wave))
                return kRelinkLoopPastEnd;
            // Unrolling it into the head would change samples other regions may be
            // playing from that head.
            if (end < wave->dwHeadBytes / sampleBytes)
                return kRelinkLoopInHead;
            flags |= kDimHasLoop;
            if (loop.dwLength < e->dwStreamRingBytes / (wide ? 8 : 4))
                flags |= kDimShortLoop;
        } else if ((wave->wFlags & kWaveInHead) && HeadHoldsUnrolledLoop(e, wave)) {
            // The voice reads past the samples into the head's guard, which must be
            // silence; another region's loop is unrolled there.
            return kRelinkHeadInUse;
        }
    }

    // Published while no render runs: a note that starts afterwards sees the whole
    // change, one that started before keeps the wave its streams hold.
    CRenderHold hold(e);
    if (wave) {
        const uint32_t bit = 1u << (poolIndex % 8);
        if (!(rec->pPoolLinks[poolIndex / 8] & bit)) {
            rec->pPoolLinks[poolIndex / 8] |= uint8_t(bit);
            ++rec->pPool->pWaves[poolIndex].dwUseCount;
            ++rec->dwWaveUses;
        }
        rec->wFlags |= (wave->wFlags & kWave24Bit) ? kInstrHas24Bit : kInstrHas16Bit;
        params->dwSampleRate = wave->dwSampleRate;
    }
    dim->pWave = wave;
    dim->pWaveK = wave ? static_cast<tWaveRecord*>(CMemMgr(e).TranslateAddress(wave)) : nullptr;
    dim->wFlags = flags;
    MemoryBarrier();
    return kRelinkDone;
}

int RelinkLinkedDimRegion(void* region, void* dim, uint32_t poolIndex)
{
    tRelinkRequest request = {static_cast<const tRegionRecord*>(region), static_cast<tDimRegionRecord*>(dim),
                              poolIndex, kRelinkNotLoaded};
    if (!dim)
        return kRelinkNotLoaded;
    VisitLiveEngines(RelinkInEngine, &request);
    return request.result;
}

void InstallWaveRelinkHandler()
{
    CDimRegion::SetEngineWaveRelink(RelinkForModel);
    CDimRegion::SetEngineImageBounds(CDimRegionParams::BoundTimes);
}
