#include "plugin/PluginChunk.h"

#include <cstring>

#include "engine/core/base/RenderFence.h"
#include "engine/services/access/XSEngine.h"
#include "plugin/PerfStateParser.h"
#include "utils/MessageBox.h"

namespace {

const char kChunkErrorCaption[] = "VexaVi Error";
const char kWrongMagicText[] =
    "This project was probably saved with a previous beta version\r\n of VexaVi. Please re-save and try again.";
const char kOtherProductText[] =
    "This project was probably saved with a pre-alpha version\r\n of VexaVi. Please re-save and try again.";

// A host sends short chunks of its own (a 260-byte instrument path after start):
// anything up to this size is not a saved state.
constexpr uint32_t kLargestIgnoredChunk = 4099;

const tProductInfo* EngineProductInfo(CXSEngine* engine)
{
    return engine && engine->GetEngine() ? &engine->GetEngine()->ProductInfo : nullptr;
}

// Offsets inside the chunk of the compared product fields.
constexpr size_t kIdentityAt = offsetof(tPluginChunk, ProductInfo) + offsetof(tProductInfo, bIdentity);
constexpr size_t kVersionAt = offsetof(tPluginChunk, ProductInfo) + offsetof(tProductInfo, dwEngineVersion);

} // namespace

uint32_t GetPluginChunkSize(CXSEngine* engine, uint32_t uiStateSize)
{
    if (!EngineProductInfo(engine))
        return 0;
    CVexaState state(engine);
    uint32_t stateSize = 0;
    state.GetState(nullptr, &stateSize, true);
    const uint64_t total = uint64_t(kPluginChunkHeadSize) + stateSize + uiStateSize;
    return total > 0xFFFFFFFFu ? 0 : uint32_t(total);
}

uint32_t BuildPluginChunk(CXSEngine* engine, const void* uiRecords, uint32_t uiSize, void* chunk,
                          uint32_t chunkSize, uint32_t* neededOut)
{
    if (neededOut)
        *neededOut = 0;
    const tProductInfo* info = EngineProductInfo(engine);
    if (!chunk || !info)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(chunk);
    memset(out, 0, chunkSize);
    if (chunkSize < kPluginChunkHeadSize) {
        if (neededOut)
            *neededOut = GetPluginChunkSize(engine, uiRecords ? uiSize : 0);
        return 0;
    }

    CVexaState state(engine);
    if (uiRecords && uiSize)
        state.SetUIStateBuffer(const_cast<void*>(uiRecords), uiSize);
    uint32_t stateSize = chunkSize - kPluginChunkHeadSize;
    const bool ok = state.GetState(out + kPluginChunkHeadSize, &stateSize, true);
    // Detached, not released: the records are the caller's.
    state.SetUIStateBuffer(nullptr, 0);
    if (!ok) {
        // Never a chunk with an unwritten or partial state: the host would keep it as if
        // it were the project.
        memset(out, 0, chunkSize);
        if (neededOut && stateSize > chunkSize - kPluginChunkHeadSize) {
            const uint64_t needed = uint64_t(kPluginChunkHeadSize) + stateSize;
            *neededOut = needed > 0xFFFFFFFFu ? 0 : uint32_t(needed);
        }
        return 0;
    }
    PerfWrite32(out, kPluginChunkMagic);
    memcpy(out + offsetof(tPluginChunk, ProductInfo), info, sizeof(tProductInfo));
    return kPluginChunkHeadSize + stateSize;
}

PluginChunkResult RestorePluginChunk(CXSEngine* engine, const void* data, uint32_t size,
                                     PFN_PERF_UI_CALLBACK callback, void* context,
                                     std::vector<uint8_t>* uiRecords)
{
    if (uiRecords)
        uiRecords->clear();
    if (!data || size <= kLargestIgnoredChunk)
        return kChunkIgnored;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (PerfRead32(bytes) != kPluginChunkMagic) {
        ShowMessageBox(kWrongMagicText, kChunkErrorCaption, MB_OK);
        return kChunkWrongMagic;
    }
    const tProductInfo* info = EngineProductInfo(engine);
    if (!info)
        return kChunkNoEngine;
    // The same product, and an engine no newer than this one in either version word.
    const bool sameProduct = memcmp(bytes + kIdentityAt, info->bIdentity, sizeof(info->bIdentity)) == 0;
    const uint32_t word1 = PerfRead32(bytes + kVersionAt);
    const uint32_t word2 = PerfRead32(bytes + kVersionAt + 4);
    if (!sameProduct || word1 > info->dwEngineVersion[0] || word2 > info->dwEngineVersion[1]) {
        ShowMessageBox(kOtherProductText, kChunkErrorCaption, MB_OK);
        return kChunkOtherProduct;
    }

    // The restore replaces all that the render plays, and holds the render while it does
    // (loading holds it for the downloads anyway). Its work on the MIDI processor then runs
    // at once on this thread: with the render running, each piece would wait for a render
    // tick, which comes once a host block while the host renders, and not at all while it
    // is stopped or has suspended the plug-in.
    CRenderHold hold(engine->GetEngine());
    CVexaState state(engine);
    state.RegisterUICallback(callback, context);
    const bool restored = state.SetState(bytes + kPluginChunkHeadSize, size - kPluginChunkHeadSize, true);
    if (restored && uiRecords && state.GetUIStateBuffer() && state.GetUIStateBufferSize()) {
        const uint8_t* ui = static_cast<const uint8_t*>(state.GetUIStateBuffer());
        uiRecords->assign(ui, ui + state.GetUIStateBufferSize());
    }
    state.FinishRestoringPerformance();
    state.ReleaseUIStateBuffer();
    return restored ? kChunkRestored : kChunkStateRefused;
}
