// Voice start figures for hand-computed cases.
#include "tests/engine/core/note/NoteFixture.h"

#include <functional>

#include "engine/core/stream/StreamAccess.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/base/VoiceRegionView.h"

// Checks the figures a voice record holds right after a note starts, against integers worked out
// by hand. Tests mostly go through Start, which builds a region, lets a callback edit its
// parameter block and raw image bytes, and only then plays the note, because the edits have to be
// in place when the voice is set up. Start returns a copy of the record; tests that send further
// messages or play a second note read the live entry in the engine's voice table instead.
// Controller values, instrument parameters and the sample rate belong to the fixture and last for
// the whole test, so the order of cases matters. The VoiceMath tests need no engine and check the
// conversion functions alone.
class CVoiceStartTest : public CNoteEngineTest
{
protected:
    // Plays one note on a fresh region that `arrange` adjusts, and returns its voice.
    tVoiceRecord Start(const std::function<void(tRegionRecord*, uint8_t*)>& arrange, uint8_t key = 60,
                       uint8_t velocity = 127, uint32_t waveRate = 44100)
    {
        // Voices of an earlier call are freed first, so that Sounding() finds only the new note
        // and a loop over cases can expect exactly one voice each time.
        for (uint32_t i = 0; i < 16; ++i)
            e->pVoiceTable[i].wState = int16_t(kVoiceFree);
        tRegionRecord* r = NewRegion(0, 127, {}, NewWave(1000, waveRate));
        arrange(r, Image(r, 0));
        Note(key, velocity);
        const auto on = Sounding();
        EXPECT_EQ(1u, on.size());
        // The record is copied, so later notes and controllers don't alter it. If nothing sounds,
        // the failed count is reported and a zeroed record comes back, which lets the caller's
        // comparisons run without reading a voice that isn't there.
        return on.empty() ? tVoiceRecord{} : e->pVoiceTable[on[0]];
    }
    static tParamBlock* Params(tRegionRecord* r) { return r->Slots[0].pKernel->pParams; }
};

TEST(VoiceMath, Cents2RatioAndStageRate)
{
    // A ratio of 8192 is unity and 1200 cents double it: 1300 cents give 2 x 8679 = 17358. At
    // -30000 cents, 25 octaves down, the true value is far below one, yet the expected result is
    // 1, so a ratio never becomes zero there.
    const struct
    {
        int32_t cents;
        uint32_t ratio;
    } cases[] = {
        {0, 8192},     {1200, 16384}, {-1200, 4096}, {2400, 32768},
        {-2400, 2048}, {100, 8679},   {1300, 17358}, {-30000, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.ratio, VoiceMath::Cents2Ratio(c.cents)) << c.cents;
    // The argument is a time in cents relative to one second, with 16 fraction bits, and each 1200
    // cents more halve the rate: 1024 becomes 512.
    EXPECT_EQ(1024u, VoiceMath::StageRate(0));                   // one second
    EXPECT_EQ(512u, VoiceMath::StageRate(uint32_t(1200) << 16)); // two seconds
    EXPECT_EQ(65535u, VoiceMath::ResonanceGain(50));
    EXPECT_EQ(25341u, VoiceMath::ResonanceGain(127));
    // The velocity curves pass through their given points.
    EXPECT_EQ(66, VoiceMath::LevelCurve(0, 96));
    EXPECT_EQ(54, VoiceMath::LevelCurve(3, 48)); // index 3 is curve 4
    EXPECT_EQ(80, VoiceMath::TimeCurve(0, 80));  // index 0 is curve 3
}

TEST_F(CVoiceStartTest, PitchFromUnityNoteFineTuneAndSampleRate)
{
    // The expected base is 8192 x 2^(cents / 1200) x waveRate / 44100. The last row would need
    // 8192 x 4 x 96000 / 44100, about 71331, which doesn't fit the 16-bit field and is held at
    // 0xFFFF. A tracking byte of 1 takes the key out of the sum, so key 72 stays at unity.
    const struct
    {
        const char* name;
        uint8_t key;
        uint16_t unity;
        int16_t fine;
        int16_t instrumentFine;
        uint32_t waveRate;
        uint8_t tracking;
        uint16_t base;
    } cases[] = {
        {"unity", 60, 60, 0, 0, 44100, 0, 8192},
        {"an octave up", 72, 60, 0, 0, 44100, 0, 16384},
        {"an octave down", 48, 60, 0, 0, 44100, 0, 4096},
        {"37 above the unity note plays at unity", 97, 60, 0, 0, 44100, 0, 8192},
        {"fine tune +100 cents", 60, 60, 100, 0, 44100, 0, 8679},
        {"instrument and region fine tune add", 60, 60, 50, 50, 44100, 0, 8679},
        {"a 22050 Hz sample", 60, 60, 0, 0, 22050, 0, 4096},
        {"no key tracking", 72, 60, 0, 0, 44100, 1, 8192},
        {"two octaves of a 96 kHz sample saturate", 84, 60, 0, 0, 96000, 0, 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The instrument's parameters outlive the iteration, so each case writes its value even
        // when it is zero. The last case leaves zero behind, which the bend check after the loop
        // relies on for its base of 8192.
        memcpy(instrument->Params + 6, &c.instrumentFine, 2);
        const tVoiceRecord v = Start(
            [&](tRegionRecord* r, uint8_t* image) {
                Params(r)->wUnityNote = c.unity;
                Params(r)->sFineTune = c.fine;
                image[Dr::kTrackingWord] = c.tracking;
            },
            c.key, 100, c.waveRate);
        EXPECT_EQ(c.base, v.wBasePitchRate);
        EXPECT_EQ(c.base, v.dwPitchRate) << "no tuning or bend";
    }
    // A bend of a whole tone up scales the rate, not the base.
    Rows().wBendFactor[0] = 18390;
    // The factor has 14 fraction bits: 18390 / 16384 is about 1.1224, two semitones. 8192 x 18390
    // >> 14 gives a pitch rate of 9195 while the base stays 8192.
    const tVoiceRecord v = Start([](tRegionRecord*, uint8_t*) {});
    EXPECT_EQ(8192, v.wBasePitchRate);
    EXPECT_EQ((8192u * ((16384u * 18390u) >> 14)) >> 14, v.dwPitchRate);
}

TEST_F(CVoiceStartTest, AmplitudeEnvelopeStages)
{
    // Velocity 127 on the linear curves: m = t = 127.
    const struct
    {
        const char* name;
        int32_t attack, decay1, decay2;
        uint32_t sustain; // per mille
        uint16_t preAttack;
        int16_t state;
        int32_t rate;
        int16_t attackStep;
        uint16_t decay1Rate, decay2Rate;
    } cases[] = {
        // Attack 1 s: N = 1024, f = 127 x 1024 / 2 = 65024, rate -f | 1.
        {"attack", 0, note_test::kNone, note_test::kNone, 1000, 0, -1, -65023, -254, 0xFFFF, 0xFFFF},
        // Pre-attack 1000: P = 127 x 1000 x 28 >> 7 = 27781 is below the peak 28447.
        {"attack from the pre-attack level", 0, note_test::kNone, note_test::kNone, 1000, 1000, -1, -65023,
         -254, 0xFFFF, 0xFFFF},
        // Pre-attack 1100: P = 30559 reaches the peak: no attack, no decay: sustain.
        // The held stage takes the second-decay rate word x 16 (0xFFFF: none).
        {"pre-attack above the peak", 0, note_test::kNone, note_test::kNone, 1000, 1100, 2, 0xFFFF * 16, -254,
         0xFFFF, 0xFFFF},
        // Decay 1 s to 50 %: (1024 x 127 >> 1) x ((0x3F20000 - 0x1F40000) >> 10) >> 16 = 32385.
        {"first decay", note_test::kNone, 0, note_test::kNone, 500, 0, 0, 32385, 0, 506, 0xFFFF},
        // At 930 per mille the first decay is skipped.
        {"first decay skipped near full sustain", note_test::kNone, 0, note_test::kNone, 930, 0, 2,
         0xFFFF * 16, 0, 0xFFFF, 0xFFFF},
        // Second decay 1 s: (1024 x 127 >> 6) x 1.5 = 3048; the rate is that x 16.
        {"second decay", note_test::kNone, note_test::kNone, 0, 1000, 0, 1, 48768, 0, 0xFFFF, 3048},
        {"infinite second decay", note_test::kNone, note_test::kNone, 0x7FFFFFFF, 1000, 0, 1, 0, 0, 0xFFFF,
         0},
        // Above 60 s a second decay is infinite however it is stored: 61 s as its time.
        {"second decay of 61 s", note_test::kNone, note_test::kNone, 466412162, 1000, 0, 1, 0, 0, 0xFFFF, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stage times are signed cents, while sustain is per mille in the upper 16 bits of its
        // word. Pre-attack is written as a 16-bit value two bytes in, into the upper half of its
        // word.
        const tVoiceRecord v = Start([&](tRegionRecord*, uint8_t* image) {
            Put32(image, Dr::kEg1Attack, uint32_t(c.attack));
            Put32(image, Dr::kEg1Decay1, uint32_t(c.decay1));
            Put32(image, Dr::kEg1Decay2, uint32_t(c.decay2));
            Put32(image, Dr::kEg1Sustain, c.sustain << 16);
            Put16(image, Dr::kEg1PreAttack + 2, c.preAttack);
            Put32(image, Dr::kEg1Release, 0); // release 1 s
        });
        EXPECT_EQ(c.state, v.wState);
        EXPECT_EQ(c.rate, v.lEg1Rate);
        EXPECT_EQ(c.attackStep, v.wEg1AttackStep);
        EXPECT_EQ(c.decay1Rate, v.wEg1Decay1Rate);
        EXPECT_EQ(c.decay2Rate, v.wEg1Decay2Rate);
        EXPECT_EQ(1016, v.wEg1ReleaseRate); // 1024 x 127 >> 7
        EXPECT_EQ(28447, v.wEg1Peak);       // 127 x 0x6FFF >> 7
        // At 1000 per mille this is 127 x 1000 >> 2 = 31750, and at 500 it is 15875, so the
        // sustain level follows the velocity as the peak does.
        EXPECT_EQ(uint16_t(127 * c.sustain >> 2), v.wEg1Sustain);
        EXPECT_EQ(1, v.wKeyState);
        // The product needs 64 bits: the held stage's rate of 0xFFFF x 16 times a 16-bit gain can
        // pass the 32-bit range before the shift by 13 brings it back.
        EXPECT_EQ(int32_t((int64_t(v.lEg1Rate) * v.wGain) >> 13), v.lEg1GainStep);
    }
}

// 60 s is the longest second decay that still runs out.
TEST_F(CVoiceStartTest, SixtySecondDecayRunsOut)
{
    const tVoiceRecord v = Start([](tRegionRecord*, uint8_t* image) {
        Put32(image, Dr::kEg1Attack, uint32_t(note_test::kNone));
        Put32(image, Dr::kEg1Decay1, uint32_t(note_test::kNone));
        Put32(image, Dr::kEg1Decay2, uint32_t(kLongestFiniteDecay2));
        Put32(image, Dr::kEg1Sustain, 1000u << 16);
    });
    // Both special values have to be ruled out: 0 would mean the decay never falls, and 0xFFFF
    // that the region has no second decay.
    EXPECT_NE(0, v.wEg1Decay2Rate);
    EXPECT_NE(0xFFFF, v.wEg1Decay2Rate);
}

TEST_F(CVoiceStartTest, RatesScaleWithTheEngineRateAndTheController)
{
    // At a higher output rate each step must be smaller for the stage to last as long: 1016 x
    // 44100 / 48000 = 933.
    e->dwSampleRate = 48000;
    tVoiceRecord v = Start([](tRegionRecord*, uint8_t* image) { Put32(image, Dr::kEg1Release, 0); });
    EXPECT_EQ(1016u * 44100 / 48000, v.wEg1ReleaseRate);
    // The rate goes back to 44100 because the attack figures below start from the unscaled -65024.
    e->dwSampleRate = 44100;

    // Attack influenced by the mod wheel (row 1) with depth 2: e = 100 x 16, rate x 128 / 1728.
    Send(0xB0, 1, 100);
    // Bit 0 and the row number from bit 1 pick the controller, and the depth sits from bit 9. The
    // attack becomes -65024 x 128 / 1728 = -4816, cut towards zero, and setting the low bit makes
    // it -4815, so the stage runs 13.5 times slower.
    v = Start([](tRegionRecord*, uint8_t* image) {
        Put32(image, Dr::kEg1Attack, 0);
        Put16(image, Dr::kEnvelopeControls, uint16_t(1 | (1 << 1) | (2 << 9)));
    });
    EXPECT_EQ(int32_t((int64_t(-65024) << 7) / (1600 + 128)) | 1, v.lEg1Rate);
    // Velocity as the source, inverted: e = 127 - 127 = 0 leaves the rate.
    v = Start([](tRegionRecord*, uint8_t* image) {
        Put32(image, Dr::kEg1Attack, 0);
        Put16(image, Dr::kEnvelopeControls, uint16_t(0xFF | 0x100 | (2 << 9)));
    });
    EXPECT_EQ(-65023, v.lEg1Rate);
}

TEST_F(CVoiceStartTest, FilterSetUp)
{
    // In word1 the low seven bits are the cutoff, 0x80 turns the filter on, 0x8000 hands the
    // cutoff to a controller, bits from 16 hold its minimum and 0x800000 inverts it. The voice's
    // cutoff is the seven-bit value x 64: 127 gives 8128, and an inverted wheel of 100 gives (127
    // - 100) x 64 = 1728.
    const struct
    {
        const char* name;
        uint32_t word1, word2;
        uint8_t type;
        uint32_t flags2; // bits 0x4..0x7FFC
        uint16_t cutoff, resonanceGain;
    } cases[] = {
        {"filter off", 127, 127, 0, 0, 0, 0xFFFF},
        {"open, resonance 127", 0x80 | 127 | (20u << 16), 127, 1, 0x4 | 0x1000, 8128, 25341},
        {"resonance 50: no gain correction", 0x80 | 64 | (20u << 16), 50 | 0x80, 0, 0x4 | 0x8 | 0x800, 4096,
         0xFFFF},
        // Key tracking around key 48 for key 60: 8 x 64 x 16 = 8192, capped at 8128.
        {"key tracking", 0x80 | 64 | (20u << 16), 0x8000 | (48 << 8), 0, 0x4 | 0x800, 8128, 0xFFFF},
        // The mod wheel (row 1 = 100) as cutoff controller, minimum 20.
        {"cutoff controller", 0x80 | 0x8000 | (1 << 8) | (20u << 16), 0, 0, 0x4 | 0x10 | 0x800, 6400, 0xFFFF},
        {"cutoff controller inverted", 0x80 | 0x8000 | (1 << 8) | (20u << 16) | 0x800000, 0, 0,
         0x4 | 0x10 | 0x800, 27 * 64, 0xFFFF},
    };
    // The wheel is set once for all cases; those without 0x8000 in word1 must still get the cutoff
    // from their own low bits.
    Send(0xB0, 1, 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const tVoiceRecord v = Start([&](tRegionRecord*, uint8_t* image) {
            Put32(image, Dr::kFilterWord1, c.word1);
            Put32(image, Dr::kFilterWord2, c.word2);
            // The type is the top byte of the second filter word, so it has to be written after
            // the whole word, which would otherwise overwrite it.
            image[Dr::kFilterWord2 + 3] = c.type;
        });
        EXPECT_EQ(c.flags2, v.dwVoiceFlags2 & 0x7FFC);
        EXPECT_EQ(c.cutoff, v.wCutoff);
        EXPECT_EQ(c.resonanceGain, v.wResonanceGain);
        // Even the full gain 0xFFFF isn't exactly one: a base of 10000 becomes 65535 x 10000 >> 16
        // = 9999. The comparison is therefore made only where the filter is on and the
        // multiplication applies.
        if (c.word1 & 0x80) {
            EXPECT_EQ((uint32_t(c.resonanceGain) * v.wGainBase) >> 16, v.wGain);
        }
        EXPECT_EQ(0xFFFF0000FFFF0000ull, v.qwPanMask);
    }
}

TEST_F(CVoiceStartTest, TheResonanceANoteTakesFromAControllerIsTheVoicesNotTheRegions)
{
    // Resonance from general purpose row 2 (flag word bit 22, selector 0) over the
    // image's 10 with the bit 7 flag; a second note with another controller value.
    uint8_t* image = nullptr;
    // The controller has to hold 99 before the note, since the voice takes its resonance at the
    // start. Setting it to 50 afterwards must reach only the second note.
    Rows().bGeneral1[2][0] = 99;
    const tVoiceRecord first = Start([&](tRegionRecord*, uint8_t* im) {
        image = im;
        uint32_t flags;
        memcpy(&flags, im + Dr::kLfoFilterWord, 4);
        Put32(im, Dr::kLfoFilterWord, (flags & ~0x30000000u) | 0x400000);
        Put32(im, Dr::kFilterWord1, 0x80 | 64 | (20u << 16));
        Put32(im, Dr::kFilterWord2, 0x80 | 10);
    });
    ASSERT_NE(nullptr, image);
    Rows().bGeneral1[2][0] = 50;
    Note(72, 127);
    const auto on = Sounding();
    ASSERT_EQ(2u, on.size());
    // The position in the voice table says nothing about which note came first, so the two are
    // told apart by key. Both names refer to live entries, unlike the copy in first, and must be
    // checked before the next Start frees and may reuse them.
    const tVoiceRecord& second =
        e->pVoiceTable[on[0]].wKey == 72 ? e->pVoiceTable[on[0]] : e->pVoiceTable[on[1]];
    const tVoiceRecord& firstNow =
        e->pVoiceTable[on[0]].wKey == 72 ? e->pVoiceTable[on[1]] : e->pVoiceTable[on[0]];

    EXPECT_EQ(0x80 | 10, image[Dr::kFilterWord2]) << "a note wrote its resonance into the region's image";
    EXPECT_EQ(0x80 | 99, VoiceResonance(first, image));
    EXPECT_EQ(0x80 | 99, VoiceResonance(firstNow, image)) << "the second note changed the first's resonance";
    EXPECT_EQ(0x80 | 50, VoiceResonance(second, image));
    EXPECT_TRUE(second.dwVoiceFlags2 & 0x8);
    tVoiceRegionView view;
    ASSERT_TRUE(ReadVoiceRegion(&firstNow, &view));
    EXPECT_EQ(99, view.bResonance);
    ASSERT_TRUE(ReadVoiceRegion(&second, &view));
    EXPECT_EQ(50, view.bResonance);

    // A cutoff controller makes this note's resonance static (bit 7 off); the image keeps it.
    const tVoiceRecord third = Start([&](tRegionRecord*, uint8_t* im) {
        image = im;
        Put32(im, Dr::kFilterWord1, 0x80 | 0x8000 | (1 << 8) | (20u << 16));
        Put32(im, Dr::kFilterWord2, 0x80 | 10);
    });
    EXPECT_EQ(0x80 | 10, image[Dr::kFilterWord2]);
    EXPECT_EQ(10, VoiceResonance(third, image));
    EXPECT_FALSE(third.dwVoiceFlags2 & 0x8);
}

TEST_F(CVoiceStartTest, RenderCodePanAndGain)
{
    // The byte q shifts the channel's pan. The rows with 10 and 63 add it, while those with 70, 90
    // and 127 subtract q - 64: pan 64 with 70 gives 58. The sum is held to 0..127, so 100 + 63
    // becomes 127 and 20 - 26 becomes 0. The left side uses 127 - p.
    struct
    {
        uint8_t gate;
        uint8_t pan, q;
        uint16_t code;
        uint32_t p;
    } cases[] = {
        {14, 64, 0, 252, 64},  {15, 64, 0, 240, 64}, {64, 64, 10, 240, 74}, {64, 100, 63, 240, 127},
        {64, 64, 127, 240, 1}, {64, 20, 90, 240, 0}, {64, 64, 70, 240, 58},
    };
    for (const auto& c : cases) {
        Send(0xB0, 91, c.gate);
        Send(0xB0, 10, c.pan);
        const tVoiceRecord v =
            Start([&](tRegionRecord*, uint8_t* image) { image[Dr::kTrackingWord + 1] = c.q; });
        EXPECT_EQ(c.code, v.wRenderCode) << int(c.gate);
        EXPECT_EQ(CMidiProcessor::PanGain(c.p), v.wPanRight) << int(c.q);
        EXPECT_EQ(CMidiProcessor::PanGain(127 - c.p), v.wPanLeft) << int(c.q);
        EXPECT_EQ(0, Rows().bProgramChanged[0]);
    }
    // Volume 90, expression 127: level 90; 6 dB of dimension-region attenuation more
    // lowers the gain by the table's steps.
    const tVoiceRecord plain = Start([](tRegionRecord*, uint8_t*) {});
    // The attenuation word counts 655360 per dB, and the table index is that word >> 19, or steps
    // of 0.8 dB. The plain case has 0x3C0000, which is 6 dB and index 7; adding 6 dB gives index
    // 15.
    const uint32_t g = (uint32_t(CMidiProcessor::VolumeCurve(90)) * CMidiProcessor::AttenuationGain(7)) >> 14;
    EXPECT_EQ((g * CMidiProcessor::HeadroomGain(e->wMasterAttn)) >> 15, plain.wVolumeGain);
    EXPECT_EQ(plain.wVolumeGain, plain.wGain);
    const tVoiceRecord quieter = Start([](tRegionRecord* r, uint8_t*) { Params(r)->lGain = 6 * 655360; });
    const uint32_t s = (0x3C0000 + 6 * 655360) >> 19;
    // Each product is shifted down before the next multiplication, as in the plain case. Merging
    // the shifts would keep fraction bits that are dropped here and could change the last digit.
    EXPECT_EQ(((uint32_t(CMidiProcessor::VolumeCurve(90)) * CMidiProcessor::AttenuationGain(s) >> 14) *
               CMidiProcessor::HeadroomGain(e->wMasterAttn)) >>
                  15,
              quieter.wVolumeGain);
}

TEST_F(CVoiceStartTest, VelocityScaling)
{
    // The expected levels fit velocity x scaling / 20: 50 x 10 / 20 = 25, and 127 x 40 / 20 is
    // capped at 127. A scaling of 0 leaves the velocity alone instead of silencing the note.
    const struct
    {
        uint8_t velocity, scaling;
        uint32_t level;
    } cases[] = {
        {100, 20, 100},
        {50, 10, 25},
        {100, 0, 100},
        {127, 40, 127},
    };
    for (const auto& c : cases) {
        const tVoiceRecord v = Start(
            [&](tRegionRecord*, uint8_t* image) { image[Dr::kCurveWord + 2] = c.scaling; }, 60, c.velocity);
        // The level sits in the top byte with its lowest bit forced on, so 100 is stored as 101
        // and even a level of 0 would leave that byte nonzero. The added 0x800000 is half a step.
        EXPECT_EQ(int32_t(((c.level | 1) << 24) | 0x800000), v.lEg1Level) << int(c.velocity);
    }
}

TEST_F(CVoiceStartTest, StreamedLoopedWaveSetsUpItsStream)
{
    // The stream buffers must exist before the note starts, as the voice takes its stream and ring
    // during set-up. Start isn't used because its short wave is made inside it and can't be given
    // a head and a loop beyond it.
    ASSERT_TRUE(CStreamAccess(e).AllocStreamBuffers());
    tWaveRecord* wave = NewWave(100000);
    wave->wFlags &= ~kWaveInHead;
    wave->dwHeadBytes = 8192;
    wave->dwOverlapBytes = 4096;
    wave->dwReadPos = wave->dwDataOffset + 8192;
    tRegionRecord* r = NewRegion(0, 127, {}, wave);
    tDimRegionRecord* dr = r->Slots[0].pKernel;
    tLoopRecord* loop = Make<tLoopRecord>();
    loop->dwStart = 50000;
    loop->dwLength = 20000;
    dr->pParams->pLoops = dr->pParams->pLoopsK = loop;
    dr->pParams->dwLoopCount = 1;
    dr->wFlags |= kDimHasLoop;
    Note(60, 100);
    const auto on = Sounding();
    ASSERT_EQ(1u, on.size());
    const tVoiceRecord& v = e->pVoiceTable[on[0]];
    EXPECT_EQ((0x0073 | 0x4000) & ~0x40, v.wVoiceFlags) << "streams, first channel, loop, set-up done";
    EXPECT_EQ(0x7FFFFFFF, v.lEndOffset);
    const tStreamRecord* s = v.pStreamRecord;
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(wave, s->pWave);
    EXPECT_EQ(wave->dwReadPos, s->dwFilePos);
    EXPECT_EQ(wave->dwDataBytes - 8192, s->dwBytesLeft);
    EXPECT_EQ(uint32_t(kStreamLoops), s->dwStreamFlags & (kStreamLoops | kStreamLoopReached));
    EXPECT_EQ(20000u, s->dwLoopLength);
    // The 4096 here counts samples: the 8192 head bytes at two bytes per sample. It only happens
    // to equal the overlap, which is in bytes. The loop start is a byte position, 50000 x 2 =
    // 100000 past the data offset.
    EXPECT_EQ(50000u - 4096, s->dwLoopCount) << "samples from the stream start to the loop start";
    EXPECT_EQ(wave->dwDataOffset + 100000u, s->dwLoopStartPos);
    ASSERT_NE(0u, v.dwRingBytes);
    // Both masks wrap a position with a single AND, which works only if the ring size is a power
    // of two. The phase mask covers 12 more bits than the byte mask, hence the factor 4096.
    EXPECT_EQ(v.dwRingBytes - 1, v.dwRingMask);
    EXPECT_EQ(v.dwRingBytes * 4096 - 1, v.dwPhaseMask);
    EXPECT_EQ(8192u - wave->dwOverlapBytes, v.dwRefillMark) << "the head up to its stream overlap";
}

TEST_F(CVoiceStartTest, ControllersMoveLfoDepthsAndCutoff)
{
    // Filter LFO on the mod wheel (controller depth 1000), pitch LFO on pressure (depth
    // 256), cutoff on the mod wheel.
    Start([](tRegionRecord*, uint8_t* image) {
        Put32(image, Dr::kLfoFilterWord, (1u << 16) | 2u);
        Put16(image, Dr::kLfo2ExternalDepth + 2, 1000);
        Put16(image, Dr::kLfo3ExternalDepth + 2, 256);
        Put32(image, Dr::kFilterWord1, 0x80 | 0x8000 | (1 << 8) | (20u << 16));
    });
    // The live record is needed here, since the returned copy wouldn't show what the two messages
    // change.
    const tVoiceRecord& v = e->pVoiceTable[Sounding()[0]];
    EXPECT_EQ(16, v.wLfo2Shift) << "no depth while the wheel rests";
    EXPECT_EQ(20 * 64, v.wCutoff) << "the minimum cutoff";
    Send(0xB0, 1, 127);
    // 1000 x 127 / 128 = 992: 11 - 9 = 2, applied at once for the filter LFO.
    EXPECT_EQ(2, v.bLfo2ShiftTarget);
    EXPECT_EQ(2, v.wLfo2Shift);
    EXPECT_EQ(127 * 64, v.wCutoff);
    Send(0xD0, 64, 0);
    // 256 x 64 / 128 = 128: 11 - 7 = 4, as the pitch LFO's target.
    EXPECT_EQ(4, v.bLfo3ShiftTarget);
    // The pitch LFO keeps its old shift of 16, no depth, and only its target moves, whereas the
    // filter LFO above takes the new shift with the message itself.
    EXPECT_EQ(16, v.wLfo3Shift);
}

TEST_F(CVoiceStartTest, StackLayerValuesReachTheNewVoiceAtOnce)
{
    // The plain voice is the yardstick for the layer's volume. It is a copy, so freeing the table
    // and letting the next note take its place doesn't disturb it.
    const tVoiceRecord plain = Start([](tRegionRecord*, uint8_t*) {});
    for (uint32_t i = 0; i < 16; ++i)
        e->pVoiceTable[i].wState = int16_t(kVoiceFree);
    tStackMember layer{};
    layer.pInstrument = instrument;
    layer.dwValues[kMemberFlags] = kMemberEnabled;
    layer.dwValues[kMemberVolume] = 64;
    layer.dwValues[kMemberPan] = 100;
    layer.dwValues[kMemberFine] = 64;
    layer.dwValues[kMemberTranspose] = 64;
    proc->MakeMessage(0, 0, 0x90, 60, 127, 0);
    // The note goes straight through ProcessMessage because this call takes the layer. The voice
    // keeps the layer's address, so the layer has to stay alive as long as the voice is used.
    proc->ProcessMessage(instrument, &layer, false);
    const auto on = Sounding();
    ASSERT_EQ(1u, on.size());
    const tVoiceRecord& v = e->pVoiceTable[on[0]];
    EXPECT_EQ(&layer, v.pLayer);
    EXPECT_EQ(CMidiProcessor::PanGain(100), v.wPanRight);
    // The current pan values must already equal their targets; a difference would make the new
    // note glide to its position from somewhere else.
    EXPECT_EQ(v.wPanRight, v.wPanRightNow);
    EXPECT_EQ(v.wPanLeft, v.wPanLeftNow);
    EXPECT_LT(v.wGain, plain.wGain) << "the layer's volume";
    EXPECT_EQ(v.wGain, v.wVolume);
}

// Stage times far beyond any real envelope (up to the largest 32-bit word) give a rate
// of at most the one of the next shorter time and never divide by zero; very short
// times saturate at the fastest rate.
TEST(VoiceMath, StageRateOfExtremeTimesIsBoundedAndNeverDividesByZero)
{
    // 12000 cents are ten octaves, 1024 seconds, where 1024 / 1024 leaves a rate of about 1, so
    // longer times fall towards 0. The list must stay in rising order because each rate is
    // compared with the one before.
    const uint32_t times[] = {uint32_t(12000) << 16, uint32_t(19199) << 16, uint32_t(19200) << 16,
                              uint32_t(21000) << 16, 0x7FFF0000u,           0x7FFFFFFFu};
    uint32_t previous = VoiceMath::StageRate(uint32_t(11999) << 16);
    for (uint32_t t : times) {
        const uint32_t rate = VoiceMath::StageRate(t);
        EXPECT_LE(rate, previous) << std::hex << t;
        previous = rate;
    }
    EXPECT_EQ(0u, VoiceMath::StageRate(0x7FFFFFFFu));
    // Read as signed, this word is -32768 cents, over 27 octaves shorter than a second. The result
    // stops at 2^23, 13 octaves above the one-second rate of 1024.
    EXPECT_EQ(0x4000000u / 8, VoiceMath::StageRate(0x80000000u));
}

// Envelope times of hours or more in every time word still start a voice.
TEST_F(CVoiceStartTest, VeryLongEnvelopeTimesStillStartAVoice)
{
    // 21000 cents are 17.5 octaves, roughly 51 hours; the second value is the longest whole number
    // of cents the word can hold.
    for (uint32_t time : {uint32_t(21000) << 16, 0x7FFF0000u}) {
        const tVoiceRecord v = Start([&](tRegionRecord*, uint8_t* image) {
            for (uint32_t off :
                 {Dr::kEg1Attack, Dr::kEg1Decay1, Dr::kEg1Release, Dr::kEg2Attack, Dr::kEg2Decay1,
                  Dr::kEg2Release, Dr::kEg1Decay2, Dr::kEg2Decay2, Dr::kEg3Attack})
                Put32(image, off, time);
            image[Dr::kEg3DepthWord] = 1; // a pitch envelope depth, so that its attack is used
        });
        EXPECT_NE(int16_t(kVoiceFree), v.wState) << std::hex << time;
        EXPECT_EQ(0, v.wEg1ReleaseRate) << "a release this long does not advance";
    }
}

// The filter and amplitude LFOs start in their start phase with the depth of their
// internal depth; a synced LFO takes the phase and direction of the channel's first
// sounding voice whose LFO runs, turned round when the two regions' flip bits differ.
TEST_F(CVoiceStartTest, FilterAndAmplitudeLfoStartAndSync)
{
    // Pointers to members let one test body check both LFOs. They point to const, which is why the
    // phase and direction are later written through const_cast; the voice record itself isn't
    // const.
    struct tLfo
    {
        const char* name;
        uint32_t modeShift, syncBit, flipBit;
        uint32_t depthOffset, frequencyOffset;
        uint32_t running;
        const int16_t tVoiceRecord::*phase;
        const uint8_t tVoiceRecord::*direction;
        const int16_t tVoiceRecord::*on;
        const uint16_t tVoiceRecord::*shift;
        const uint16_t tVoiceRecord::*rate;
    };
    const tLfo lfos[] = {
        {"filter LFO", 16, 0x200000, 0x800000, Dr::kLfo2InternalDepth + 2, Dr::kLfo2Frequency,
         kVf2Lfo2Running, &tVoiceRecord::wLfo2Phase, &tVoiceRecord::bLfo2Direction, &tVoiceRecord::wLfo2On,
         &tVoiceRecord::wLfo2Shift, &tVoiceRecord::wLfo2Rate},
        {"amplitude LFO", 24, 0x40000000, 0x80000000u, Dr::kLfo1InternalDepth + 2, Dr::kLfo1Frequency,
         kVf2Lfo1Running, &tVoiceRecord::wLfo1Phase, &tVoiceRecord::bLfo1Direction, &tVoiceRecord::wLfo1On,
         &tVoiceRecord::wLfo1Shift, &tVoiceRecord::wLfo1Rate},
    };
    const struct
    {
        bool firstFlip, secondFlip;
    } flips[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const tLfo& lfo : lfos) {
        for (const auto& f : flips) {
            SCOPED_TRACE(testing::Message() << lfo.name << " flips " << f.firstFlip << f.secondFlip);
            // Synchronisation looks for the channel's first sounding voice, so voices left from
            // the previous combination would be picked up as the source.
            for (uint32_t i = 0; i < 16; ++i)
                e->pVoiceTable[i].wState = int16_t(kVoiceFree);
            // Mode 0 with an internal depth of 256 cents, 0 cents of frequency.
            auto arrange = [&](tRegionRecord* r, bool flip, bool sync) {
                uint8_t* image = Image(r, 0);
                Put16(image, lfo.depthOffset, 256);
                Put32(image, lfo.frequencyOffset, 0);
                Put32(image, Dr::kLfoFilterWord, (flip ? lfo.flipBit : 0) | (sync ? lfo.syncBit : 0));
            };
            // Splitting the keyboard lets key 60 play the unsynced region and key 72 the synced
            // one, each with its own flip bit.
            arrange(NewRegion(0, 63, {}), f.firstFlip, false);
            arrange(NewRegion(64, 127, {}), f.secondFlip, true);
            Note(60, 100);
            auto on = Sounding();
            ASSERT_EQ(1u, on.size());
            tVoiceRecord& first = e->pVoiceTable[on[0]];
            EXPECT_EQ(1, first.*lfo.on);
            EXPECT_NE(0u, first.dwVoiceFlags2 & lfo.running);
            EXPECT_EQ(3, first.*lfo.shift) << "11 - log2 256";
            EXPECT_EQ(8192 / 86, first.*lfo.rate);
            EXPECT_EQ(0, first.*lfo.phase);
            EXPECT_EQ(f.firstFlip ? 1 : 0, first.*lfo.direction) << "the flip bit is the start direction";
            // A phase of 1000 can't be mistaken for the fresh start at 0. The direction is set to
            // 0 whatever the first flip bit was, so the expected values depend only on whether the
            // bits differ: two set bits give 1000 and 0, one set bit gives -1000 and 1.
            const_cast<int16_t&>(first.*lfo.phase) = 1000;
            const_cast<uint8_t&>(first.*lfo.direction) = 0;

            Note(72, 100);
            on = Sounding();
            ASSERT_EQ(2u, on.size());
            const tVoiceRecord& second =
                e->pVoiceTable[on[0]].wKey == 72 ? e->pVoiceTable[on[0]] : e->pVoiceTable[on[1]];
            const bool turned = f.firstFlip != f.secondFlip;
            EXPECT_EQ(turned ? -1000 : 1000, second.*lfo.phase);
            EXPECT_EQ(turned ? 1 : 0, second.*lfo.direction);
        }
    }
    // Mode 0 without an internal depth: the LFO is off and its bit clear.
    for (uint32_t i = 0; i < 16; ++i)
        e->pVoiceTable[i].wState = int16_t(kVoiceFree);
    const tVoiceRecord off = Start([](tRegionRecord*, uint8_t*) {});
    EXPECT_EQ(0, off.wLfo1On);
    EXPECT_EQ(0, off.wLfo2On);
    EXPECT_EQ(0u, off.dwVoiceFlags2 & (kVf2Lfo1Running | kVf2Lfo2Running));
}
