/*
 * Checks the per-block control work of a voice: envelope stages, gain steps, loop wraps, LFOs and
 * the smoothing of volume, pan and filter values. StepVoiceControls runs before each rendered
 * block, updates the voice record and hands back the start offset in bytes and the phase; a voice
 * it leaves in kEgDone is not rendered. The gain moves only when the kernel applies the step, so
 * tests over several blocks either imitate that with KernelGain or call RenderVoice.
 * PrepareVoiceBlock advances the LFOs by a number of blocks at once and sets the pitch rate and
 * the targets that the steps then approach.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/voice/VoiceRenderPass.h"
#include "tests/engine/core/voice/VoiceFixture.h"

namespace {

// A voice as the render pass sees it: unity pitch and volume, envelope in its attack.
tVoiceRecord MakeVoice()
{
    tVoiceRecord v;
    // Zero also means no dimension region, so envelope rates stay unscaled, and no loop length, so
    // reaching the end offset would end the voice.
    memset(&v, 0, sizeof(v));
    v.dwPitchRateOut = kPhaseOne;
    v.dwPitchRate = kPhaseOne;
    v.dwRateFactor = kRateFactorOne;
    // With all bits set the mask never folds the phase; the ring test narrows it to its buffer
    // size.
    v.dwPhaseMask = 0xFFFFFFFFu;
    v.lEndOffset = 0x7FFFFFFF;
    v.wVolume = v.wVolumeTarget = 8192;
    v.wState = kEgAttack;
    v.wKeyState = 1;
    return v;
}

// What the kernel does to the gain in one block.
void KernelGain(tVoiceRecord& v)
{
    // The step is subtracted, so a negative step raises the gain: -0x10000 over 32 samples adds
    // 0x200000. The unsigned arithmetic keeps a wrap past the int32 range defined.
    v.lEg1Gain = int32_t(uint32_t(v.lEg1Gain) - 32u * uint32_t(v.lEg1GainStep));
}

// An ADSR run: every stage change falls on the block the rates predict.
TEST(VoiceRenderPass, AdsrRunEndsOnThePredictedBlock)
{
    tVoiceRecord v = MakeVoice();
    v.wEg1AttackStep = -0x100; // 0x10000 per sample: 0x200000 per block
    v.lEg1Rate = -0x10000;
    // The peak counts in units of 0x10000 of the level, so 0x4000 means 0x40000000, and 0x40000000
    // / 0x200000 gives the 512 blocks.
    v.wEg1Peak = 0x4000;       // reached after 512 blocks
    // Decay rates are positive because they lower the level. The stored value is shifted left by
    // 6, and the fall from 0x40000000 to 0x20000000 at 0x80000 per block takes 1024 blocks.
    v.wEg1Decay1Rate = 0x100;  // 0x4000 per sample: 0x80000 per block
    v.wEg1Sustain = 0x2000;    // reached after 1024 more blocks
    v.wEg1Decay2Rate = 0;      // holds the sustain level
    v.wEg1ReleaseRate = 0x200; // 0x8000 per sample: 0x100000 per block, 512 blocks
    v.lEg1Gain = 0;

    // Late enough that the second decay already holds the sustain level, so the release starts
    // from exactly 0x20000000.
    const uint32_t release = 2000;
    std::vector<int> stageAt(3000, 99);
    uint32_t endedAt = 0;
    for (uint32_t call = 1; call < 3000 && !endedAt; ++call) {
        // The key goes up before the step, so this same call must already report the release
        // stage.
        if (call == release)
            v.wKeyState = 0;
        uint32_t phase = 0;
        StepVoiceControls(&v, &phase);
        stageAt[call] = v.wState;
        if (v.wState == kEgDone)
            endedAt = call;
        else
            KernelGain(v);
        // The gain may dip a little below 0, because a fading step is rounded up and then applied
        // 32 times.
        ASSERT_GE(v.lEg1Gain, -64) << call;
        ASSERT_LE(v.lEg1Gain, kEgLevelMax) << call;
    }
    // A stage ends on the call after the one that reached its level. Calls 1 to 512 climb to the
    // peak, and call 513 sees it and makes the first decay step; 1024 such steps end with call
    // 1536. The release likewise steps in calls 2000 to 2511 and ends at 2512.
    EXPECT_EQ(kEgAttack, stageAt[512]);
    EXPECT_EQ(kEgDecay1, stageAt[513]);
    EXPECT_EQ(kEgDecay1, stageAt[1536]);
    EXPECT_EQ(kEgDecay2, stageAt[1537]);
    EXPECT_EQ(kEgDecay2, stageAt[release - 1]);
    EXPECT_EQ(kEgRelease, stageAt[release]);
    EXPECT_EQ(release + 512, endedAt);
    EXPECT_EQ(0, v.wVoiceFlags);
}

// A voice whose level reaches 0 while its gain is still up fades within one block and
// ends at the next.
TEST(VoiceRenderPass, FadeWithinOneBlockThenEnd)
{
    tVoiceRecord v = MakeVoice();
    v.wState = kEgRelease;
    v.wKeyState = 0;
    v.lEg1Level = 0;
    v.lEg1Gain = 0x12345678;
    v.dwVoiceFlags2 = kVf2Held | kVf2OneShot;
    v.wVoiceFlags = kVfStreams;
    uint32_t phase = 0;
    StepVoiceControls(&v, &phase);
    EXPECT_EQ(kEgRelease, v.wState);
    // The extra 1 makes up for the bits lost in the shift. The low five bits of the gain are 24,
    // so 32 steps take it to 24 - 32 = -8; without the 1 it would stay at 24 and the voice would
    // not end on the next call.
    EXPECT_EQ((0x12345678 >> 5) + 1, v.lEg1GainStep);
    KernelGain(v);
    EXPECT_LE(v.lEg1Gain, 0);
    StepVoiceControls(&v, &phase);
    EXPECT_EQ(kEgDone, v.wState);
    // The end clears the voice flags entirely, but of the second set only the one-shot bit goes;
    // kVf2Held has to survive.
    EXPECT_EQ(0, v.wVoiceFlags);
    EXPECT_EQ(kVf2Held, v.dwVoiceFlags2);
}

TEST(VoiceRenderPass, LoopWrap)
{
    struct tCase
    {
        const char* name;
        bool isFloat, oneShot;
        uint32_t phase;      // in samples, at the start of the block
        int32_t end, length; // bytes
        bool ends;
        uint32_t phaseAfter; // in samples
    };
    // Phases are in samples and loop bounds in bytes, 2 per sample or 4 for kVf2Float. In
    // "forward", 103 samples are byte 206, past 200, and a loop of 50 samples brings 103 back to
    // 53. A far overshoot drops several loops at once: 130 with a loop of one sample lands on 99.
    // Standing exactly on the end already counts as reaching it.
    const tCase cases[] = {
        {"before the end", false, false, 99, 200, 100, false, 99},
        {"forward", false, false, 103, 200, 100, false, 53},
        {"one-shot", false, true, 100, 200, 100, true, 0},
        {"length of one", false, false, 130, 200, 2, false, 99},
        {"length of zero", false, false, 100, 200, 0, true, 0},
        {"longer than the sample", false, false, 100, 200, 400, true, 0},
        {"float", false, false, 60, 100, 40, false, 40},
        {"float forward", true, false, 60, 200, 80, false, 40},
    };
    for (const tCase& c : cases) {
        tVoiceRecord v = MakeVoice();
        // The envelope is held well above zero, so a kEgDone result can only come from the loop
        // handling.
        v.wState = kEgDecay2;
        v.lEg1Level = 0x40000000;
        v.lEg1Gain = 0x40000000;
        if (c.isFloat)
            v.dwVoiceFlags2 |= kVf2Float;
        if (c.oneShot)
            v.dwVoiceFlags2 |= kVf2OneShot;
        // The 777 is a fraction of a sample; a wrap must keep it, or the loop would click or drift
        // in pitch.
        v.dwPhase = c.phase * kPhaseOne + 777;
        v.lEndOffset = c.end;
        v.lLoopLength = c.length;
        uint32_t phase = 0;
        const uint32_t start = StepVoiceControls(&v, &phase);
        EXPECT_EQ(c.ends, v.wState == kEgDone) << c.name;
        // An ended voice has no meaningful position, so its phaseAfter entry is just a filler.
        if (c.ends)
            continue;
        EXPECT_EQ(c.phaseAfter * kPhaseOne + 777, v.dwPhase) << c.name;
        EXPECT_EQ(v.dwPhase, phase) << c.name;
        EXPECT_EQ(c.phaseAfter * (c.isFloat ? 4u : 2u), start) << c.name;
        EXPECT_LT(start, uint32_t(c.end)) << c.name;
    }
}

// A streamed loop's second end lies in the ring; once the voice has played past the
// loop start it jumps back by the loop length, across the ring's start if need be.
TEST(VoiceRenderPass, SecondLoopEndInTheRing)
{
    tRegionStub region;
    // The start is in samples while dwSamplesPlayed counts 4 per sample, so the loop start is
    // reached at 4000; 3996 is one sample short.
    region.view.dwFirstLoopStart = 1000;
    struct tCase
    {
        uint32_t played;
        uint32_t offset;
        uint32_t offsetAfter;
        bool on;
    };
    // The jump depends on the offset, the flag only on the samples played: at offset 18 the loop
    // is switched on without a jump. From 24, 24 - 40 = -16 becomes 240 in the 256-byte ring. From
    // 100, the 80 bytes past the end are two whole loops, so the voice lands on the loop start at
    // -20, which is 236.
    const tCase cases[] = {
        {3996, 24, 24, false}, // the loop start has not been played yet
        {4000, 24, 240, true}, // back by 40 bytes, across the ring's start
        {4000, 18, 18, true},  // before the loop end
        {8000, 100, 20 - 40 + 256 + (100 - 20) % 40, true},
    };
    for (const tCase& c : cases) {
        tVoiceRecord v = MakeVoice();
        v.pDimRegion = &region;
        v.wVoiceFlags = kVfStreams | kVfSecondLoopEnd;
        v.wState = kEgDecay2;
        v.lEg1Level = v.lEg1Gain = 0x40000000;
        v.dwPhaseMask = 128 * kPhaseOne - 1; // a ring of 256 bytes
        v.dwPhase = c.offset / 2 * kPhaseOne + 99;
        v.lLoopEnd2 = 20;
        v.lLoopLength = 40;
        v.dwSamplesPlayed = c.played;
        uint32_t phase = 0;
        EXPECT_EQ(c.offsetAfter, StepVoiceControls(&v, &phase)) << c.offset;
        EXPECT_EQ(c.on, (v.wVoiceFlags & kVfSecondLoopOn) != 0) << c.offset;
        EXPECT_EQ(c.offsetAfter / 2 * kPhaseOne + 99, v.dwPhase) << c.offset;
    }
}

// A looped voice rendered block by block sounds exactly like its loop written out.
TEST(VoiceRenderPass, LoopPlaysLikeItsUnrolledForm)
{
    const uint32_t loopStart = 100, loopLen = 37, total = 4000;
    const std::vector<int16_t> wave = Sine16(loopStart + loopLen, 37.0 / 4.0, 20000);
    std::vector<int16_t> unrolled(wave.begin(), wave.end());
    while (unrolled.size() < total)
        unrolled.push_back(wave[loopStart + (unrolled.size() - loopStart) % loopLen]);
    // The looped sample holds one loop's worth of data after its end for the windows and
    // the block that runs past the end before the wrap.
    std::vector<int16_t> looped(unrolled.begin(), unrolled.begin() + loopStart + 3 * loopLen + 64);

    tVoiceRig a, b;
    a.Samples16(looped);
    b.Samples16(unrolled);
    // Bytes, not samples: the loop ends at sample 137, so at byte 274, and goes back 74 bytes.
    a.v.lEndOffset = int32_t((loopStart + loopLen) * 2);
    a.v.lLoopLength = int32_t(loopLen * 2);
    std::vector<int32_t> outA, outB;
    for (tVoiceRig* r : {&a, &b}) {
        // This rate is no whole number of samples per output sample, so the wraps happen at
        // changing fractions and would expose any that get lost.
        r->v.dwPitchRate = 9000;
        r->v.wState = kEgDecay2;
        r->v.wKeyState = 1;
        r->v.lEg1Level = 0x7FFF0000;
        r->v.wVolume = r->v.wVolumeTarget = 8192;
        std::vector<int32_t>& out = r == &a ? outA : outB;
        for (int block = 0; block < 100; ++block) {
            uint32_t phase = 0;
            const uint32_t start = StepVoiceControls(&r->v, &phase);
            // A voice that ended would leave both outputs silent and equal, so the comparison
            // alone would not notice it.
            ASSERT_NE(kEgDone, r->v.wState);
            RenderVoice(&r->ks, kRenderModeSingle, 0, start, &r->v, r->bus, &phase);
            for (uint32_t i = 0; i < kKernelBlock; ++i)
                out.push_back(r->Slot(0, i));
            // The kernel adds into the bus, so it must be cleared or each block would contain the
            // ones before.
            memset(r->bus, 0, sizeof(r->bus));
        }
    }
    EXPECT_EQ(outB, outA);
}

TEST(VoiceRenderPass, LfoStepsReflectsAndSwitchesToItsRunningValues)
{
    struct tCase
    {
        int16_t phase;
        uint8_t direction;
        uint16_t rate;
        uint32_t blocks;
        int16_t phaseAfter;
        uint8_t directionAfter;
        bool running;
    };
    // The phase moves by rate times blocks: -1000 + 100 * 4 = -600. Past the top, 33000 reflects
    // to 65535 - 33000 = 32535; past the bottom, -33000 reflects to -65536 + 33000 = -32536.
    const tCase cases[] = {
        {-1000, 0, 100, 4, -600, 0, false},
        {-100, 0, 50, 4, 100, 0, true},       // reaches 0 rising: the running LFO
        {32000, 0, 250, 4, 32535, 1, true},   // reflects at the top
        {-32000, 1, 250, 4, -32536, 0, true}, // reflects at the bottom
        {100, 1, 50, 4, -100, 1, true},       // reaches 0 falling
    };
    for (const tCase& c : cases) {
        tVoiceRecord v = MakeVoice();
        // PrepareVoiceBlock leaves the LFO phases alone without this bit.
        v.wVoiceFlags = kVfStreams;
        v.wLfo3Phase = c.phase;
        v.bLfo3Direction = c.direction;
        v.wLfo3Rate = c.rate;
        v.wLfo3Shift = 16;
        // These two values replace the rate and shift once the LFO runs. The block in which it
        // switches still moves at the old rate, as the expected phases show.
        v.wLfo3RateStart = 77;
        v.bLfo3ShiftTarget = 3;
        PrepareVoiceBlock(c.blocks, &v, 1);
        EXPECT_EQ(c.phaseAfter, v.wLfo3Phase) << c.phase;
        EXPECT_EQ(c.directionAfter, v.bLfo3Direction) << c.phase;
        EXPECT_EQ(c.running, (v.dwVoiceFlags2 & kVf2Lfo3Running) != 0) << c.phase;
        EXPECT_EQ(c.running ? 77 : c.rate, v.wLfo3Rate) << c.phase;
        EXPECT_EQ(c.running ? 3 : 16, v.wLfo3Shift) << c.phase;
    }
}

TEST(VoiceRenderPass, PitchCutoffAndVolumeFollowTheirLfos)
{
    tVoiceRecord v = MakeVoice();
    v.wVoiceFlags = kVfStreams;
    v.dwVoiceFlags2 = kVf2Lfo3Running | kVf2Lfo2Running | kVf2Lfo1Running;
    v.dwPitchRateOut = 16384;
    v.wLfo3Phase = 16384;
    v.wLfo3Shift = 1; // + a quarter: x 1.25
    v.wLfo2On = 1;
    v.wCutoff = 40000;
    v.wLfo2Phase = -16384;
    v.wLfo2Shift = 2; // - an eighth
    v.wLfo1On = 1;
    v.wGain = 8000;
    v.wLfo1Phase = 8192;
    v.wLfo1Shift = 1;
    PrepareVoiceBlock(4, &v, 1);
    // The phase shifted right is added to 0x4000 as a factor. For the pitch that is (0x4000 +
    // 8192) / 0x4000 = 1.5, giving 24576; the cutoff falls to 30000 and the volume rises to 10000.
    EXPECT_EQ((8192u * (0x4000 + 8192)) >> 13, v.dwPitchRate);
    EXPECT_EQ(uint16_t((40000 * (0x4000 - 4096)) >> 14), v.wCutoffTarget);
    EXPECT_EQ(uint16_t((8000 * (0x4000 + 4096)) >> 14), v.wVolumeTarget);

    // A falling amplitude LFO uses its lowest position.
    v.bLfo1Direction = 1;
    v.wLfo1Phase = 0;
    PrepareVoiceBlock(4, &v, 1);
    // The lowest position, -32768 shifted by 1, is -16384, so the factor and the target are both 0
    // although the phase itself is 0.
    EXPECT_EQ(uint16_t((8000 * (0x4000 - 16384)) >> 14), v.wVolumeTarget);

    // Without the stream bit only the base pitch is set.
    tVoiceRecord w = MakeVoice();
    w.dwPitchRateOut = 24576;
    w.wLfo3Phase = 30000;
    w.wLfo3Rate = 100;
    PrepareVoiceBlock(4, &w, 1);
    EXPECT_EQ(24576u, w.dwPitchRate);
    EXPECT_EQ(30000, w.wLfo3Phase);
}

TEST(VoiceRenderPass, EnvelopeControllerScaling)
{
    tRegionStub region;
    uint8_t channelRows[kChannelBlockBytes] = {};
    channelRows[8 * 16 + 5] = 127; // row 8 (controller 16), channel 5
    channelRows[8 * 16 + 6] = 32;
    struct tCase
    {
        uint32_t word;
        int16_t stage;
        uint16_t channel;
        int16_t velocity;
        int32_t rate;
        int32_t expect;
    };
    const uint32_t row8 = 8 << 1 | 1;
    // The new rate is rate * 128 / (value * weight + 128). Influences 1 and 3 weigh 4 and 32 in
    // the attack; 1, 2 and 3 weigh 2, 4 and 8 elsewhere. With value 32 and weight 4 the divisor is
    // 256, which halves the rate. A low byte of 0xFF takes the velocity instead of a channel row,
    // and bit 0x100 inverts it: 127 - 100 = 27.
    const tCase cases[] = {
        {row8 | 3 << 9, kEgAttack, 5, 0, -0x100000, int32_t((-0x100000LL * 128) / (127 * 32 + 128))},
        {row8 | 1 << 9, kEgAttack, 6, 0, 0x8000, (0x8000 * 128) / (32 * 4 + 128)},
        {row8 | 2 << 11, kEgDecay2, 6, 0, 0x8000, (0x8000 * 128) / (32 * 4 + 128)},
        {row8 | 3 << 13, kEgRelease, 6, 0, 0x8000, (0x8000 * 128) / (32 * 8 + 128)},
        {row8 | 3 << 13, kEgDecay1, 6, 0, 0x8000, 0x8000}, // influence 0 there
        {0xFF | 1 << 11, kEgDecay1, 0, 100, 0x8000, (0x8000 * 128) / (100 * 2 + 128)},
        {0xFF | 0x100 | 1 << 11, kEgDecay1, 0, 100, 0x8000, (0x8000 * 128) / (27 * 2 + 128)},
        {(row8 & ~1u) | 3 << 9, kEgAttack, 5, 0, 0x8000, 0x8000}, // not enabled
    };
    for (const tCase& c : cases) {
        tVoiceRecord v = MakeVoice();
        v.pDimRegion = &region;
        v.pChannelBlock = channelRows;
        v.wChannel = c.channel;
        v.wVelocity = c.velocity;
        v.wState = c.stage;
        v.wEg2State = uint16_t(c.stage);
        region.view.dwControllerWord = c.word;
        EXPECT_EQ(c.expect, ScaleEg1Rate(&v, c.rate)) << std::hex << c.word;
        // The second envelope reads the same layout from the upper half of the word.
        region.view.dwControllerWord = c.word << 16;
        EXPECT_EQ(c.expect, ScaleEg2Rate(&v, c.rate)) << std::hex << c.word;
    }
    // Influence 3 in the attack with the controller at 127: 32.75 times slower.
    tVoiceRecord v = MakeVoice();
    v.pDimRegion = &region;
    v.pChannelBlock = channelRows;
    v.wChannel = 5;
    region.view.dwControllerWord = row8 | 3 << 9;
    EXPECT_NEAR(32.75, double(-0x100000) / ScaleEg1Rate(&v, -0x100000), 0.01);
    // No dimension record: unchanged.
    v.pDimRegion = nullptr;
    EXPECT_EQ(-0x100000, ScaleEg1Rate(&v, -0x100000));
}

TEST(VoiceRenderPass, GainStepTargetsTheBlockEndSmoothly)
{
    tVoiceRecord v = MakeVoice();
    v.wState = kEgDecay1;
    v.lEg1Level = 0x40000000;
    v.lEg1Gain = 0x40000000;
    v.wVolume = 4096; // half
    UpdateEg1GainStep(&v, 0x1000);
    // The aim is the level one block ahead, scaled by the volume with 8192 as unity: 0x3FFE0000
    // halved is 0x1FFF0000.
    const int32_t target = int32_t(((0x40000000LL - 32 * 0x1000) * 4096) >> 13);
    const int32_t exact = (0x40000000 - target) >> 5;
    EXPECT_EQ(exact >> 3, v.lEg1GainStep); // one eighth new, seven eighths old (0)
    UpdateEg1GainStep(&v, 0x1000);
    // The gain was not moved in between, so the exact step is the same and only the old step's
    // share is added.
    EXPECT_EQ((exact >> 3) + 7 * ((exact >> 3) >> 3), v.lEg1GainStep);

    // The attack never aims above 0x6FFF0000; a step that would overshoot is exact.
    v.wState = kEgAttack;
    v.lEg1Level = kEgLevelMax;
    v.wVolume = 8192;
    v.lEg1Gain = 0x7FFE0000;
    v.lEg1GainStep = 0x8000000;
    UpdateEg1GainStep(&v, -0x10000);
    // Smoothing would keep seven eighths of the large old step and take the gain below the cap
    // within the block, so the exact distance over 32 samples is used instead.
    EXPECT_EQ((0x7FFE0000 - 0x6FFF0000) >> 5, v.lEg1GainStep);
}

TEST(VoiceRenderPass, FilterEnvelopeEndForcesAFastRelease)
{
    tVoiceRecord v = MakeVoice();
    v.dwVoiceFlags2 = kVf2Filter;
    v.wState = kEgDecay2;
    v.lEg1Level = 0x40000000;
    v.lEg1Gain = 0x40000000;
    v.lEg1Rate = 0;
    v.wEg2State = uint16_t(kEgDecay2);
    // An exhausted second envelope in its last decay is what triggers the release.
    v.lEg2Level = 0;
    uint32_t phase = 0;
    StepVoiceControls(&v, &phase);
    EXPECT_EQ(kEgDone, int16_t(v.wEg2State));
    EXPECT_EQ(kForcedReleaseRate, v.lEg1Rate);
    EXPECT_EQ(0x1800, v.wEg1ReleaseRate);
    EXPECT_TRUE(v.dwVoiceFlags2 & kVf2FastRelease);
    EXPECT_EQ(kEgRelease, v.wState);

    // The release runs to its end even with the key held.
    uint32_t blocks = 0;
    while (v.wState != kEgDone && blocks < 10000) {
        KernelGain(v);
        StepVoiceControls(&v, &phase);
        ++blocks;
    }
    EXPECT_EQ(kEgDone, v.wState);
    // The level falls by 32 times the forced rate per block; the 3 allows for rounding and the
    // calls that start and end the release.
    EXPECT_LT(blocks, 0x40000000u / (32u * kForcedReleaseRate) + 3);

    // With only the expression filter on the envelope, the voice carries on.
    tVoiceRecord w = MakeVoice();
    w.dwExpressionFlags = kExprUsesEg2;
    w.wState = kEgDecay2;
    w.lEg1Level = 0x40000000;
    w.wEg2State = uint16_t(kEgDecay2);
    StepVoiceControls(&w, &phase);
    EXPECT_EQ(kEgDecay2, int16_t(w.wEg2State));
    EXPECT_FALSE(w.dwVoiceFlags2 & kVf2FastRelease);
}

TEST(VoiceRenderPass, SmoothingOfVolumePanCutoffAndDamping)
{
    tVoiceRecord v = MakeVoice();
    v.wVolume = 1000;
    v.wVolumeTarget = 9000;
    v.wVoiceFlags = kVfPanMoves;
    v.wPanLeftNow = 100;
    v.wPanLeft = 110;
    v.wPanRightNow = 500;
    v.wPanRight = 300;
    v.dwVoiceFlags2 = kVf2Filter;
    v.wCutoffNow = 1000;
    v.wCutoffTarget = 3000;
    v.lDamping = 0x4000;
    v.wDamping = 0x2000;
    v.wState = kEgDecay2;
    v.lEg1Level = 0x40000000;
    v.lEg2Level = 0x40000000;
    v.wEg2State = uint16_t(kEgDecay2);
    uint32_t phase = 0;
    StepVoiceControls(&v, &phase);
    EXPECT_EQ(1000, v.wVolumePrev);
    // Upward the step follows the distance: 8000 gives 1001, then 251, so the volume becomes 1251.
    // Setting the lowest bit keeps a small distance from rounding to no movement.
    EXPECT_EQ(1000 + ((((8000 >> 3) | 1) >> 2) | 1), v.wVolume);
    EXPECT_EQ(101, v.wPanLeftNow);
    EXPECT_EQ(483, v.wPanRightNow);
    const uint32_t s = (2000 >> 3) | 1;
    // The distance of 2000 gives s = 251, and 31 + 15 with the lowest bit set is 47, so the cutoff
    // moves to 1047.
    EXPECT_EQ(1000 + (((s >> 3) + (s >> 4)) | 1), v.wCutoffNow);
    EXPECT_EQ(0x2000 + ((0x2000 >> 3) | 1), v.wDamping);
    EXPECT_EQ(kFloatFilterScale, v.fSampleScale);

    // Down: a small step, halved without a fast amplitude LFO.
    v.wVolume = 9000;
    v.wVolumeTarget = 1000;
    StepVoiceControls(&v, &phase);
    // Downward the step follows the current volume, not the distance: 9000 gives 2251, then 140,
    // then 71, leaving 8929.
    EXPECT_EQ(9000 - (((((9000 >> 2) | 1) >> 4) >> 1) | 1), v.wVolume);
}

TEST(VoiceRenderPass, PeakOfTheAttack)
{
    tRegionStub region;
    struct tCase
    {
        const char* name;
        uint16_t flags;
        uint32_t sustainWord;
        uint16_t decay2;
        uint32_t played; // dwSamplesPlayed (4 per sample)
        int16_t stage;
        int32_t rate;
    };
    // The stages have different rates, so the expected rate also tells which one was loaded: the
    // first decay and the release are shifted by 6, the second decay by 4. A second decay of
    // 0xFFFF means there is none. The loop start of 100 samples is reached at 400 played.
    const tCase cases[] = {
        {"first decay", kVfStreams, 900u << 16, 0x20, 0, kEgDecay1, 0x30 << 6},
        {"high sustain skips the first decay", kVfStreams, 930u << 16, 0x20, 0, kEgDecay2, 0x20 << 4},
        {"and goes to release without a second decay", kVfStreams, 930u << 16, 0xFFFF, 0, kEgRelease,
         0x50 << 6},
        {"held before the loop start", kVfStreams | kVfHoldAttack, 0, 0x20, 399, kEgAttack, 0},
        {"released at the loop start", kVfStreams | kVfHoldAttack, 0, 0x20, 400, kEgDecay1, 0x30 << 6},
    };
    for (const tCase& c : cases) {
        tVoiceRecord v = MakeVoice();
        v.pDimRegion = &region;
        region.view.dwEg1Sustain = c.sustainWord;
        region.view.dwFirstLoopStart = 100;
        v.wVoiceFlags = c.flags;
        v.wEg1Peak = 0x4000;
        v.lEg1Level = 0x40000000;
        v.lEg1Gain = 0x30000000;
        // A nonzero attack rate, so that the 0 expected while holding shows it was really stopped.
        v.lEg1Rate = -0x1000;
        v.wEg1Decay1Rate = 0x30;
        v.wEg1Decay2Rate = c.decay2;
        v.wEg1ReleaseRate = 0x50;
        v.wGain = 8192;
        v.dwSamplesPlayed = c.played;
        uint32_t phase = 0;
        StepVoiceControls(&v, &phase);
        EXPECT_EQ(c.stage, v.wState) << c.name;
        EXPECT_EQ(c.rate, v.lEg1Rate) << c.name;
        if (c.stage == kEgAttack) {
            EXPECT_EQ(0, v.lEg1GainStep) << c.name;
            EXPECT_EQ(0x40000000, v.lEg1Level) << c.name;
        } else {
            // The new stage already takes its first block in the call that left the attack: 0x30
            // << 6 is 0xC00, which lowers the level by 0x18000.
            EXPECT_EQ(0x40000000 - 32 * c.rate, v.lEg1Level) << c.name;
        }
        EXPECT_EQ((c.flags & kVfHoldAttack) && c.stage != kEgAttack, (v.wVoiceFlags & kVfHoldReleased) != 0)
            << c.name;
    }
}

} // namespace
