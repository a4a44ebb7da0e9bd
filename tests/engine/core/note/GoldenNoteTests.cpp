// Notes on the hand-built golden instrument as the playback reader loads it: the
// dimension definitions and parameter images are read in place exactly as the file
// carries them.
#include "tests/engine/core/note/NoteFixture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include "engine/core/kernel/EngineKernel.h"

class CGoldenNoteTest : public CNoteEngineTest
{
protected:
    // The file opened under program 0 of bank 0, onto channel 0 of port 0.
    tInstrumentRecord* LoadGolden(const std::vector<uint8_t>& bytes)
    {
        EXPECT_EQ(kCommandDone, OpenInstrument(Write("Golden.vxi", bytes), -1, 0, 0));
        auto* loaded = static_cast<tInstrumentRecord*>(e->pFirstInstrument);
        e->Ports[0].pChannelInstrument[0] = loaded;
        return loaded;
    }
};

TEST_F(CGoldenNoteTest, VelocitySplitAndStereoPairOfBothFormats)
{
    const std::vector<uint8_t> files[] = {BuildGoldenInstrumentFile(), BuildGoldenInstrumentFileV2()};
    for (const auto& bytes : files) {
        tInstrumentRecord* loaded = LoadGolden(bytes);
        ASSERT_NE(nullptr, loaded);
        SCOPED_TRACE((loaded->wFlags & kInstrCurrentFormat) ? "current format" : "format 2");
        tRegionRecord* low = loaded->pKeyRegionsK[0];
        tRegionRecord* high = loaded->pKeyRegionsK[60];
        struct
        {
            uint8_t key, velocity;
            const tRegionRecord* region;
            int32_t choice;
        } cases[] = {
            {40, 1, low, 0},
            {40, 63, low, 0},
            {40, 64, low, 1},
            {59, 127, low, 1},
        };
        for (const auto& c : cases) {
            Note(c.key, c.velocity);
            const auto on = Sounding();
            ASSERT_EQ(1u, on.size()) << int(c.velocity);
            tVoiceRecord& v = e->pVoiceTable[on[0]];
            EXPECT_EQ(c.region, v.pRegion);
            EXPECT_EQ(c.choice, ChoiceOf(v)) << int(c.velocity);
            if (c.choice == 0) {
                // Attack 0.5 s, pan -10 of the soft dimension region.
                EXPECT_EQ(-1, v.wState);
                EXPECT_EQ(CMidiProcessor::PanGain(55), v.wPanRight);
            } else {
                // Full sustain skips the first decay; the second is infinite.
                EXPECT_EQ(1, v.wState);
                EXPECT_EQ(0, v.wEg1Decay2Rate);
            }
            // The whole loop lies in the head: it plays from memory.
            EXPECT_EQ(0x0C00, v.wVoiceFlags & 0x0C10);
            EXPECT_EQ(int32_t(golden::kMonoLoopStart + golden::kMonoLoopLength) * 2, v.lEndOffset);
            EXPECT_EQ(int32_t(golden::kMonoLoopLength) * 2, v.lLoopLength);
            v.wState = int16_t(kVoiceFree);
        }
        Note(64, 100);
        const auto on = Sounding();
        ASSERT_EQ(2u, on.size());
        const tVoiceRecord& left = e->pVoiceTable[on[0]];
        const tVoiceRecord& right = e->pVoiceTable[on[1]];
        EXPECT_EQ(high, left.pRegion);
        EXPECT_EQ(int32_t(on[1]), left.lNextLinkedVoice);
        EXPECT_EQ(1u, left.dwKeyGroup);
        EXPECT_TRUE(right.wVoiceFlags & 0x400);
        const auto* wave = static_cast<const tDimRegionRecord*>(left.pDimRegion)->pWaveK;
        EXPECT_EQ(wave->pHeadLeftK, left.pSampleBase);
        EXPECT_EQ(wave->pHeadRightK, right.pSampleBase);
        EXPECT_EQ(244, left.wRenderCode);
        EXPECT_EQ(248, right.wRenderCode);
        for (uint32_t i : on)
            e->pVoiceTable[i].wState = int16_t(kVoiceFree);
        e->Ports[0].pChannelInstrument[0] = nullptr;
        CFileHandler::UnloadAll(e, 4);
    }
}

// From note-on to the host's ring: the golden instrument's looped mono wave sounds on
// the first output pair, keeps sounding past its head through the loop while the key is
// held, and dies away after its release once the key goes up.
TEST_F(CGoldenNoteTest, ANoteOfTheGoldenInstrumentReachesTheHostOutputs)
{
    ASSERT_NE(nullptr, LoadGolden(BuildGoldenInstrumentFile()));
    std::vector<float> rings[2] = {std::vector<float>(4096, 0.0f), std::vector<float>(4096, 0.0f)};
    LinkFloatOutputs(rings);

    // The loudest sample that one tick leaves in the rings.
    uint32_t pos = 0;
    auto tick = [&]() {
        for (auto& ring : rings)
            std::fill(ring.begin(), ring.end(), 0.0f);
        pos = e->pKernel->RenderTick(pos, 128);
        float peak = 0.0f;
        for (const auto& ring : rings)
            for (float s : ring)
                peak = std::max(peak, std::fabs(s));
        return peak;
    };

    Note(40, 100);
    ASSERT_EQ(1u, Sounding().size());
    float peak = 0.0f;
    for (int t = 0; t < 64; ++t) // about 0.19 s: the loop has come round twice
        peak = tick();
    EXPECT_GT(peak, 0.001f) << "the last tick of a held looped note is silent";
    EXPECT_EQ(1u, Sounding().size()) << "a looped voice keeps sounding while the key is held";

    // Release 0.3 s: the voice still sounds right after the note-off and ends well
    // within a second, leaving the outputs silent.
    Off(40);
    EXPECT_GT(tick(), 0.001f);
    int ticks = 1;
    while (!Sounding().empty() && ticks < 345)
        tick(), ++ticks;
    EXPECT_TRUE(Sounding().empty()) << "the voice outlived its release";
    EXPECT_GT(ticks, 10);
    EXPECT_EQ(0.0f, tick());
}

// An instrument file whose envelope times are far beyond any real envelope: the reader
// keeps them to the longest time it plays, and notes on both regions render.
TEST_F(CGoldenNoteTest, EnvelopeTimesBeyondTheLongestAreBoundedAtLoadAndNotesRender)
{
    std::vector<uint8_t> bytes = BuildGoldenInstrumentFile();
    uint32_t patched = 0;
    for (size_t at = 0; at + 8 + 92 <= bytes.size(); ++at) {
        if (memcmp(&bytes[at], "3lxa", 4) != 0)
            continue;
        for (uint32_t off : {8u, 28u, 32u, 40u, 52u, 56u, 64u, 80u, 88u})
            memcpy(&bytes[at + 8 + off], "\x00\x00\xFF\x7F", 4); // 0x7FFF0000
        ++patched;
    }
    ASSERT_EQ(4u, patched);
    tInstrumentRecord* loaded = LoadGolden(bytes);
    ASSERT_NE(nullptr, loaded);
    const uint8_t* image = loaded->pKeyRegionsK[0]->Slots[0].pKernel->pParams->Image;
    int32_t attack = 0;
    memcpy(&attack, image + Dr::kEg1Attack, 4);
    EXPECT_EQ(int32_t(kLongestStageTimeCents << 16), attack);

    std::vector<float> rings[2] = {std::vector<float>(4096, 0.0f), std::vector<float>(4096, 0.0f)};
    LinkFloatOutputs(rings);
    Note(40, 100);
    Note(64, 100);
    EXPECT_EQ(3u, Sounding().size());
    // The looped mono voice keeps sounding; the short stereo pair plays out.
    uint32_t pos = 0;
    float peak = 0.0f;
    for (int t = 0; t < 32; ++t) {
        for (auto& ring : rings)
            std::fill(ring.begin(), ring.end(), 0.0f);
        pos = e->pKernel->RenderTick(pos, 128);
        for (const auto& ring : rings)
            for (float x : ring)
                peak = std::max(peak, std::fabs(x));
    }
    EXPECT_EQ(1u, Sounding().size());
    EXPECT_GT(peak, 0.001f) << "the held looped note is silent";
}
