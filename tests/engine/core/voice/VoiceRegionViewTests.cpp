// The render pass sees a voice's dimension region through the playback reader's record.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/base/VoiceRegionView.h"

namespace Dr = DimRegionLayout;

namespace {

// Copies the value in host byte order; memcpy lets the offset fall on any byte of the image.
void PutWord(uint8_t* image, uint32_t offset, uint32_t value)
{
    memcpy(image + offset, &value, 4);
}

} // namespace

TEST(VoiceRegionView, ReadsTheDimensionRegionRecordOfTheVoice)
{
    // The image starts zeroed, so the exact match on dwFlags below also shows that untouched bytes
    // raise no other flag.
    tParamBlock params = {};
    PutWord(params.Image, Dr::kEg1Sustain, 0x03A20000);       // amplitude sustain 930
    PutWord(params.Image, Dr::kEg2Sustain, 0x01000000);       // filter sustain 256
    PutWord(params.Image, Dr::kEnvelopeControls, 0x00FF0103); // EG1 word 0x0103, EG2 word 0x00FF
    PutWord(params.Image, Dr::kChannelWord, 0x00000100);      // invert the right channel
    params.Image[Dr::kFilterWord2] = 0x80 | 0x55;             // key tracking bit above the resonance
    // Two loops with different starts show which one is reported: 1200 from the first record, not
    // 50 from the second.
    tLoopRecord loops[2] = {{16, 0, 1200, 300}, {16, 0, 50, 10}};
    params.dwLoopCount = 2;
    params.pLoops = params.pLoopsK = loops;
    tDimRegionRecord record = {};
    record.pParams = record.pParamsK = &params;

    tVoiceRecord voice = {};
    voice.pDimRegion = &record;
    tVoiceRegionView view;
    ASSERT_TRUE(ReadVoiceRegion(&voice, &view));
    EXPECT_EQ(kRegionInvertRight, view.dwFlags);
    EXPECT_EQ(930u, view.dwEg1Sustain >> 16);
    EXPECT_EQ(256u, view.dwEg2Sustain >> 16);
    EXPECT_EQ(0x0103u, view.dwControllerWord & 0xFFFF);
    EXPECT_EQ(0x00FFu, view.dwControllerWord >> 16);
    EXPECT_EQ(1200u, view.dwFirstLoopStart);
    EXPECT_EQ(0x55, view.bResonance);

    // The count decides, not the pointer: pLoops still points at the records, yet the start
    // becomes kNoLoopStart.
    params.dwLoopCount = 0;
    ASSERT_TRUE(ReadVoiceRegion(&voice, &view));
    EXPECT_EQ(kNoLoopStart, view.dwFirstLoopStart);

    // Either missing link makes the read fail, and the reused view must not keep
    // kRegionInvertRight from the earlier reads.
    record.pParams = record.pParamsK = nullptr;
    EXPECT_FALSE(ReadVoiceRegion(&voice, &view));
    voice.pDimRegion = nullptr;
    EXPECT_FALSE(ReadVoiceRegion(&voice, &view));
    EXPECT_EQ(0u, view.dwFlags);
}
