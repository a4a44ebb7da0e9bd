// Pushing a dimension region's edits into the engine's record of a loaded instrument, so
// that the next note it starts plays them. Only the records are written: the engine
// reads them when a voice starts, so a sounding voice keeps what it started with.
#include <cmath>
#include <cstring>

#include "engine/core/base/EngineRecords.h"
#include "instfile/DimRegion.h"
#include "instfile/InstrFormat.h"

namespace {

// Moves the engine's loop to `loop`. A loop the engine plays from the sample head has
// been unrolled into the head, and one past the engine wave's end would be read past its
// data: both are left as they are.
bool PushLoop(tDimRegionRecord& dim, tParamBlock& block, const WaveLoop& loop)
{
    tLoopRecord* record = block.pLoops;
    const tWaveRecord* wave = dim.pWave;
    if (!record || !wave || (dim.wFlags & kDimLoopInHead))
        return false;
    if (uint64_t(loop.firstFrame) + loop.length > WaveFramesPerChannel(*wave))
        return false;
    record->dwSize = sizeof(tLoopRecord);
    record->dwStart = loop.firstFrame;
    record->dwLength = loop.length;
    return true;
}

// Set once where the engine starts; read-only after that.
CDimRegion::PFN_ENGINE_IMAGE_BOUNDS g_imageBounds = nullptr;

} // namespace

void CDimRegion::SetEngineImageBounds(PFN_ENGINE_IMAGE_BOUNDS bounds)
{
    g_imageBounds = bounds;
}

bool CDimRegion::PushToEngine()
{
    auto* dim = static_cast<tDimRegionRecord*>(engineRecord);
    if (!dim || !dim->pParams)
        return false;
    tParamBlock& block = *dim->pParams;
    block.wUnityNote = uint16_t(unityNote);
    block.sFineTune = fineTune;
    block.lGain = int32_t(std::lround(attenuation * 655360.0));
    block.dwWsmpOptions = GetCrossfadeWord();

    const bool engineLoops = block.dwLoopCount != 0;
    bool pushed = engineLoops == HasLoop();
    if (pushed && HasLoop())
        pushed = PushLoop(*dim, block, loop);

    DimRegionParams image;
    memset(&image, 0, sizeof(image));
    PackParams(image);
    image.size = kSize3lxaV3;
    image.velocityLimitV2 = 0;
    static_assert(sizeof(image) == sizeof(block.Image));
    // Bounded before it goes in: a voice starting meanwhile never reads an unbounded time.
    if (g_imageBounds)
        g_imageBounds(reinterpret_cast<uint8_t*>(&image));
    memcpy(block.Image, &image, sizeof(block.Image));
    return pushed;
}

namespace {
// Set once where the engine starts; read-only after that.
CDimRegion::PFN_ENGINE_WAVE_RELINK g_waveRelink = nullptr;
} // namespace

void CDimRegion::SetEngineWaveRelink(PFN_ENGINE_WAVE_RELINK relink)
{
    g_waveRelink = relink;
}

bool CDimRegion::PushWaveToEngine(int32_t wave)
{
    if (!engineRecord || !g_waveRelink)
        return false;
    return g_waveRelink(engineRegion, engineRecord, wave < 0 ? -1 : wave);
}
