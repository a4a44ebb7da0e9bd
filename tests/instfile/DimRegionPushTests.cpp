// A dimension region pushed into hand-built engine records: what it writes, and what it
// refuses to write.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/base/EngineRecords.h"
#include "instfile/DimRegion.h"
#include "instfile/InstrFormat.h"

namespace {

// One engine dimension region with its parameter block, one loop and a PCM wave of 1000
// 16-bit frames, its loop streamed.
struct tEngineDim
{
    tEngineDim()
    {
        memset(&block, 0xCD, sizeof(block));
        block.dwLoopCount = 1;
        block.pLoops = block.pLoopsK = &loop;
        loop = {16, 0, 10, 20};
        memset(&wave, 0, sizeof(wave));
        wave.dwLengthPerChannel = 2000;
        memset(&dim, 0, sizeof(dim));
        dim.wFlags = kDimHasLoop;
        dim.pParams = dim.pParamsK = &block;
        dim.pWave = dim.pWaveK = &wave;
    }
    tParamBlock block;
    tLoopRecord loop;
    tWaveRecord wave;
    tDimRegionRecord dim;
};

} // namespace

TEST(DimRegionPush, WritesTuningLevelCrossfadesLoopAndTheParameterImage)
{
    tEngineDim engine;
    CDimRegion dr;
    dr.engineRecord = &engine.dim;
    dr.unityNote = 49;
    dr.fineTune = -30;
    dr.attenuation = 1.5;
    dr.SetCrossfadeWord(0x04030201);
    dr.SetLoop(100, 900, 0);
    dr.params.eg1Attack = 0.25;
    dr.params.upperLimits[0] = 64;
    EXPECT_TRUE(dr.PushToEngine());

    EXPECT_EQ(49, engine.block.wUnityNote);
    EXPECT_EQ(-30, engine.block.sFineTune);
    EXPECT_EQ(983040, engine.block.lGain); // 1/655360 dB
    EXPECT_EQ(0x04030201u, engine.block.dwWsmpOptions);
    EXPECT_EQ(16u, engine.loop.dwSize);
    EXPECT_EQ(100u, engine.loop.dwStart);
    EXPECT_EQ(900u, engine.loop.dwLength);
    // The image is the record a save writes.
    DimRegionParams image;
    memset(&image, 0, sizeof(image));
    dr.PackParams(image);
    image.size = kSize3lxaV3;
    image.velocityLimitV2 = 0;
    EXPECT_EQ(0, memcmp(&image, engine.block.Image, sizeof(image)));
    EXPECT_EQ(64, engine.block.Image[DimRegionLayout::kUpperLimits]);
}

TEST(DimRegionPush, WithoutALinkNothingIsWritten)
{
    CDimRegion dr;
    EXPECT_FALSE(dr.PushToEngine());
}

// The loop stays as the engine has it when it cannot follow; the rest is still written.
TEST(DimRegionPush, ALoopTheEngineCannotTakeIsLeftAndReported)
{
    const struct
    {
        const char* what;
        uint32_t first, length; // 0 length: the model has no loop
        uint16_t engineLoops;   // loop count of the engine record
        uint16_t dimFlags;
    } cases[] = {
        {"the model has no loop, the engine one", 0, 0, 1, kDimHasLoop},
        {"the model has a loop, the engine none", 100, 900, 0, 0},
        {"the loop runs past the engine's wave", 100, 901, 1, kDimHasLoop},
        {"the engine plays the loop unrolled in its sample head", 100, 900, 1, kDimHasLoop | kDimLoopInHead},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tEngineDim engine;
        engine.block.dwLoopCount = c.engineLoops;
        engine.dim.wFlags = c.dimFlags;
        CDimRegion dr;
        dr.engineRecord = &engine.dim;
        dr.unityNote = 70;
        dr.SetLoop(c.first, c.length, 0);
        EXPECT_FALSE(dr.PushToEngine());
        EXPECT_EQ(70, engine.block.wUnityNote);
        EXPECT_EQ(c.engineLoops, engine.block.dwLoopCount);
        EXPECT_EQ(10u, engine.loop.dwStart);
        EXPECT_EQ(20u, engine.loop.dwLength);
    }
}
