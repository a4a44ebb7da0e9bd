// The steps of the voice start on their own: each from its inputs, against figures
// worked out by hand; and the parameter view against the bytes the instrument format
// lays out.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/midi/MidiProcessor.h"
#include "engine/core/note/VoiceStartSteps.h"
#include "instfile/InstrFormat.h"

namespace Dr = DimRegionLayout;

namespace {

// An image with the plain values of a dimension region: no times, linear curves.
struct tImage
{
    // The bytes start at zero, and a test patches single offsets before it asks for the view. An
    // offset plus 1 or 2 reaches the second or third byte of a little-endian word.
    uint8_t b[CDimRegionParams::kImageBytes] = {};
    tImage()
    {
        b[Dr::kCurveWord] = 5;     // the linear level curve
        b[Dr::kCurveWord + 1] = 5; // the linear time curve
    }
    CDimRegionParams View() const { return CDimRegionParams(b); }
};

// Channel rows with every row at its reset value 0 but the ones a test sets.
struct tRows
{
    tChannelRows rows{};
    // The result points at this object's rows, so the object has to live as long as the channel is
    // used. A null pointer in its place stands for a voice without channel rows.
    tNoteChannel Channel(uint32_t ch = 0) const { return {&rows, ch}; }
};

} // namespace

// The format's struct is filled, copied to plain bytes and read back through the view, so the two
// must agree on each offset. Nearly every field has a value of its own, which makes a swapped pair
// of fields show up.
TEST(DimRegionParams, ReadsTheFieldsTheFormatLaysOut)
{
    DimRegionParams f{};
    // Many fields are written with 16 fraction bits. Some accessors return them as stored, such as
    // this frequency and the sustain levels, while the depths and pre-attacks are returned as
    // whole numbers: 7 << 16 is read as 7.
    f.lfo3Frequency = 100 << 16;
    f.eg3Attack = -1200 << 16;
    f.lfo1InternalDepth = 7 << 16;
    f.lfo3InternalDepth = -9 << 16;
    f.lfo1ExternalDepth = 11 << 16;
    f.lfo3ExternalDepth = 13 << 16;
    f.eg1Attack = 1;
    f.eg1Decay1 = 2;
    f.eg1Sustain = 500 << 16;
    f.eg1Release = 3;
    f.eg1ControlWord = 0x1234;
    f.eg2ControlWord = 0x5678;
    f.lfo1Frequency = 4;
    f.eg2Attack = 5;
    f.eg2Decay1 = 6;
    f.eg2Sustain = 300 << 16;
    f.eg2Release = 7;
    f.lfo2ExternalDepth = 15 << 16;
    f.lfo2Frequency = 8;
    f.lfo2InternalDepth = 17 << 16;
    // The format's mark for an endless second decay has to come back as the engine's own constant,
    // not as a plain number of time units.
    f.eg1Decay2 = kDecayInfinite;
    f.eg1PreAttack = 40 << 16;
    f.eg2Decay2 = 9;
    f.eg2PreAttack = 60 << 16;
    f.velocityCurve = 3;
    f.releaseCurve = 4;
    f.velocityScaling = 19;
    // Only the low seven bits are the threshold, so 0x80 | 33 is read as 33.
    f.attenuationThreshold = 0x80 | 33;
    f.sampleStart = 1234;
    // The low byte is 0x12: its low bits turn key tracking off and its upper half is the
    // controller gate, 1. The second byte is the pan, 100, and bit 16 is the self mask.
    f.trackingWord = 0x2 | (0x1 << 4) | (100u << 8) | 0x10000;
    // Several small fields share this word: the three LFO modes start at bits 0, 16 and 24 (3, 2
    // and 4), the attenuation controller is the second byte (0x84) and the resonance controller
    // starts at bit 28. The single bits between them are switches.
    f.lfoFilterWord = 0x3 | 0x20 | 0x40 | (0x84u << 8) | (2u << 16) | 0x200000 | 0x400000 | 0x800000 |
                      (4u << 24) | (1u << 28) | 0x40000000 | 0x80000000u;
    // The depth is a signed 12-bit number, so 0xFFF has to be sign-extended to -1 and not read as
    // 4095.
    f.eg3Depth = 0xFFF; // -1 cent
    f.channelWord = (5u << 2) | 0x200;
    f.velocityLimitV2 = 77;
    f.holdWord = 0x80000000u | 6;
    // Each of the three bytes has a switch in its top bit and a value below it: filter on with
    // cutoff 90, controlled by controller 64, inverted with minimum 20.
    f.filterWord1 = 0x80 | 90 | ((0x80u | 64) << 8) | ((0x80u | 20) << 16);
    // The lowest byte keeps its top bit when read as the resonance, and the resonance word is the
    // two lower bytes together. In the third byte only the low part, 3, is the curve; the 9 above
    // it must not leak in.
    f.filterWord2 = 0x80 | 99 | (0x80u | 60) << 8 | (0x3u | (9u << 4)) << 16 | 2u << 24;
    for (uint8_t s = 0; s < 8; ++s)
        f.upperLimits[s] = uint8_t(10 * s + 1);
    uint8_t image[sizeof(f)];
    memcpy(image, &f, sizeof(f));
    const CDimRegionParams p(image);

    EXPECT_EQ(100 << 16, p.Lfo3Frequency());
    EXPECT_EQ(-1200 << 16, p.Eg3Attack());
    EXPECT_EQ(7, p.Lfo1InternalDepth());
    EXPECT_EQ(-9, p.Lfo3InternalDepth());
    EXPECT_EQ(11, p.Lfo1ControlDepth());
    EXPECT_EQ(13, p.Lfo3ControlDepth());
    EXPECT_EQ(15, p.Lfo2ControlDepth());
    EXPECT_EQ(17, p.Lfo2InternalDepth());
    EXPECT_EQ(4, p.Lfo1Frequency());
    EXPECT_EQ(8, p.Lfo2Frequency());
    // The flag picks the envelope: false reads the fields of EG1 and true those of EG2.
    const CDimRegionParams::tEnvelope eg1 = p.Envelope(false), eg2 = p.Envelope(true);
    EXPECT_EQ(1, eg1.lAttack);
    EXPECT_EQ(2, eg1.lDecay1);
    EXPECT_EQ(500u << 16, eg1.dwSustain);
    EXPECT_EQ(3, eg1.lRelease);
    EXPECT_EQ(kParamInfinite, eg1.lDecay2);
    EXPECT_EQ(40u, eg1.dwPreAttack);
    EXPECT_EQ(0x1234, eg1.wControl);
    EXPECT_EQ(5, eg2.lAttack);
    EXPECT_EQ(6, eg2.lDecay1);
    EXPECT_EQ(300u << 16, eg2.dwSustain);
    EXPECT_EQ(7, eg2.lRelease);
    EXPECT_EQ(9, eg2.lDecay2);
    EXPECT_EQ(60u, eg2.dwPreAttack);
    EXPECT_EQ(0x5678, eg2.wControl);
    // Both control words are packed into one value, EG1 in the lower half and EG2 in the upper
    // half.
    EXPECT_EQ(0x56781234u, p.EnvelopeControls());
    EXPECT_EQ(3, p.VelocityCurve());
    EXPECT_EQ(4, p.ReleaseCurve());
    EXPECT_EQ(19, p.VelocityScaling());
    EXPECT_EQ(33u, p.AttenuationThreshold());
    EXPECT_EQ(1234u, p.SampleStart());
    EXPECT_FALSE(p.KeyTracking());
    EXPECT_EQ(1u, p.ControllerGate());
    EXPECT_EQ(100u, p.Pan());
    EXPECT_TRUE(p.SelfMask());
    EXPECT_EQ(3u, p.Lfo3Mode());
    EXPECT_TRUE(p.Lfo3Sync());
    EXPECT_TRUE(p.TwoStageFilter());
    EXPECT_EQ(0x84, p.AttenuationController());
    EXPECT_EQ(2u, p.Lfo2Mode());
    EXPECT_TRUE(p.Lfo2Sync());
    EXPECT_TRUE(p.ResonanceByController());
    EXPECT_NE(0u, p.Lfo2Flip());
    EXPECT_EQ(4u, p.Lfo1Mode());
    EXPECT_EQ(1u, p.ResonanceController());
    EXPECT_TRUE(p.Lfo1Sync());
    EXPECT_NE(0u, p.Lfo1Flip());
    EXPECT_EQ(-1, p.Eg3Depth());
    EXPECT_EQ(5u, p.StripOffset());
    EXPECT_TRUE(p.SustainDefeat());
    EXPECT_EQ(77, p.VelocityLimitV2());
    EXPECT_TRUE(p.HoldAtLoop());
    EXPECT_EQ(6u, p.ReleaseTriggerDecay());
    EXPECT_TRUE(p.FilterOn());
    EXPECT_EQ(90u, p.Cutoff());
    EXPECT_TRUE(p.CutoffControlled());
    EXPECT_EQ(64u, p.CutoffController());
    EXPECT_EQ(20u, p.CutoffMinimum());
    EXPECT_TRUE(p.CutoffInverted());
    EXPECT_EQ(0x80 | 99, p.Resonance());
    EXPECT_EQ(uint16_t((0x80 | 99) | (0x80 | 60) << 8), p.ResonanceWord());
    EXPECT_EQ(3u, p.Eg2VelocityCurve());
    EXPECT_EQ(2u, p.FilterType());
    for (uint8_t s = 0; s < 8; ++s)
        EXPECT_EQ(10 * s + 1, p.UpperLimit(s));
}

TEST(VoiceStartSteps, VelocityScalesFollowTheScaling)
{
    // The linear curve gives m = velocity; scaling s divides by 20, less towards the top
    // when s is below 20.
    const struct
    {
        uint8_t scaling, velocity;
        // The divisions are in integers: at velocity 100, 10 x 36 / 63 is 5, so 1000 / 15 gives
        // 66. Below 64 nothing is taken off the 20, so 48 x 10 / 20 = 24. Scaling 0 means no
        // scaling, not silence.
        uint32_t level;
    } cases[] = {
        {0, 100, 100},  // no scaling
        {20, 100, 100}, // 20 leaves m
        {10, 48, 24},   // below 64: halved
        {10, 100, 66},  // 100 x 10 / (20 - 10 x 36 / 63)
        {40, 100, 127}, // never above 127
        {40, 0, 0},
    };
    for (const auto& c : cases) {
        tImage image;
        image.b[Dr::kCurveWord + 2] = c.scaling;
        const VoiceStart::tVelocityScales s = VoiceStart::VelocityScales(image.View(), c.velocity);
        EXPECT_EQ(c.level, s.dwLevel) << int(c.scaling) << " " << int(c.velocity);
        // The scaling changes the level only. The time scale comes from its own linear curve and
        // so stays equal to the velocity.
        EXPECT_EQ(c.velocity, s.dwTime);
    }
}

TEST(VoiceStartSteps, RenderCodeOfEachRecord)
{
    const struct
    {
        bool pair;
        // The number of the record within the note. In a pair only 0 and 1 take a side; a third
        // record is panned like a mono voice.
        uint32_t number;
        // 15 still counts as open and 14 as closed. A closed gate changes the code instead of
        // stopping the voice: 240 becomes 252, and a right channel gets 260.
        uint8_t gate;
        uint16_t code;
    } cases[] = {
        {false, 0, 127, kRenderCodePanned},
        {false, 1, 127, kRenderCodePanned},
        {true, 0, 127, kRenderCodeLeft},
        {true, 1, 127, kRenderCodeRight},
        {true, 2, 127, kRenderCodePanned},
        {false, 0, 15, 240},
        {false, 0, 14, 252}, // a closed gate: no channel takes it
        {true, 1, 0, 260},
    };
    for (const auto& c : cases) {
        tRows rows;
        // The gate is set on channel 3 alone, so reading another channel's row would find 0 and
        // give the closed code.
        rows.rows.bRenderGate[3] = c.gate;
        EXPECT_EQ(c.code, VoiceStart::RenderCode(c.pair, c.number, rows.Channel(3)))
            << c.pair << " " << c.number << " " << int(c.gate);
    }
    // Without channel rows the gate is open.
    EXPECT_EQ(kRenderCodePanned, VoiceStart::RenderCode(false, 0, tNoteChannel{nullptr, 0}));
}

TEST(VoiceStartSteps, PanPositionUnderTheRegionsPan)
{
    const struct
    {
        // The region's value selects the rule and the result is kept within 0 to 127. 120 + 10
        // stops at 127, 64 - (74 - 64) is 54, 5 - 10 stops at 0, and region 127 gives 2 x 100 -
        // 127 = 73.
        uint32_t channel, region, pan;
    } cases[] = {
        {64, 0, 64},    {64, 10, 74},   {120, 10, 127}, // adds below 63
        {40, 63, 80},   {100, 63, 127},                 // 63 doubles
        {64, 64, 64},   {64, 74, 54},   {5, 74, 0},     // 64..126 subtract
        {100, 127, 73}, {50, 127, 0},                   // 127: 2p - 127
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.pan, VoiceStart::PanPosition(c.channel, c.region)) << c.channel << " " << c.region;
}

TEST(VoiceStartSteps, StartGainOfAChannelPairTakesItsSide)
{
    // A voice outside a pair ignores both side gains. In a pair, record 0 takes the first one and
    // record 1 the second, with 16384 as a factor of one: 0x4000 x 8192 >> 14 = 0x2000.
    EXPECT_EQ(0x4000, VoiceStart::StartGain(0x4000, false, 1, 100, 200));
    EXPECT_EQ(0x7FFF, VoiceStart::StartGain(0x8000, false, 0, 100, 200)); // negative: full
    EXPECT_EQ(0x2000, VoiceStart::StartGain(0x4000, true, 0, 8192, 16384));
    EXPECT_EQ(0x4000, VoiceStart::StartGain(0x4000, true, 1, 8192, 16384));
    EXPECT_EQ(0x7FFF, VoiceStart::StartGain(0x7000, true, 1, 8192, 0xFFFF)); // at most 0x7FFF
}

TEST(VoiceStartSteps, BasePitchRate)
{
    const struct
    {
        const char* name;
        // 8192 is the rate of a sample played at its own pitch. An octave doubles it, and 72 keys
        // below is six octaves, 8192 / 64 = 128. At 36 keys above, 8 x 8192 = 65536 no longer fits
        // in 16 bits and becomes 65535.
        uint32_t key;
        uint16_t unity;
        // The two fine tunes are added in cents: 50 + 50 is one semitone, and 8192 x 1.05946 gives
        // 8679.
        int16_t fine, instrumentFine;
        // The rates enter as sample rate over engine rate, so 22050 / 44100 halves the result. A
        // zero on either side is replaced before the division: 44100 / 22050 gives 16384 for an
        // engine without a rate.
        uint32_t sampleRate, engineRate;
        uint8_t tracking;
        uint16_t rate;
    } cases[] = {
        {"unity", 60, 60, 0, 0, 44100, 44100, 0, 8192},
        {"an octave up", 72, 60, 0, 0, 44100, 44100, 0, 16384},
        {"36 above", 96, 60, 0, 0, 44100, 44100, 0, 65535}, // 8 x: saturates the word
        {"37 above plays at unity", 97, 60, 0, 0, 44100, 44100, 0, 8192},
        {"72 below", 0, 72, 0, 0, 44100, 44100, 0, 128},
        {"no key tracking", 72, 60, 0, 0, 44100, 44100, 1, 8192},
        {"fine tunes add", 60, 60, 50, 50, 44100, 44100, 0, 8679},
        {"a 22050 Hz sample", 60, 60, 0, 0, 22050, 44100, 0, 4096},
        {"a sample without a rate counts as 44100", 60, 60, 0, 0, 0, 44100, 0, 8192},
        {"an engine at 48 kHz", 60, 60, 0, 0, 48000, 48000, 0, 8192},
        {"an engine without a rate divides by 22050", 60, 60, 0, 0, 44100, 0, 0, 16384},
    };
    for (const auto& c : cases) {
        tImage image;
        image.b[Dr::kTrackingWord] = c.tracking;
        tParamBlock params{};
        params.wUnityNote = c.unity;
        params.sFineTune = c.fine;
        params.dwSampleRate = c.sampleRate;
        EXPECT_EQ(c.rate,
                  VoiceStart::BasePitchRate(image.View(), &params, c.instrumentFine, c.key, c.engineRate))
            << c.name;
    }
}

TEST(VoiceStartSteps, AttenuationControllerThroughTheCrossfade)
{
    // Controller byte 6: row 3 of the channel state (the foot controller), with crossfade
    // points in 20, in 40, out 80, out 100.
    const uint32_t crossfade = 20u | 40u << 8 | 80u << 16 | 100u << 24;
    const struct
    {
        uint8_t value;
        uint32_t points;
        bool invert;
        // Value 30 is halfway into the fade-in: 10 x 127 / 20 = 63. Value 90 is halfway out: 127 -
        // 63 = 64. Inverting takes the result from 127, so 63 becomes 64. Points of 0 mean no
        // crossfade, and equal points must not lead to a division by zero.
        int32_t d; // the index into the attenuation curve
    } cases[] = {
        {10, crossfade, false, 0},
        {20, crossfade, false, 0},
        {30, crossfade, false, 63},
        {40, crossfade, false, 127},
        {80, crossfade, false, 127},
        {90, crossfade, false, 64},
        {100, crossfade, false, 0},
        {110, crossfade, false, 0},
        {64, 0, false, 64},
        {64, 0, true, 63},
        {30, crossfade, true, 64},
        {50, 50u | 50u << 8 | 60u << 16 | 60u << 24, false, 127}, // no fade-in
        {60, 50u | 50u << 8 | 60u << 16 | 60u << 24, false, 127}, // out-start = out-end
    };
    for (const auto& c : cases) {
        tImage image;
        // The controller byte is twice the row number, so row 3 is written as 6.
        image.b[Dr::kLfoFilterWord + 1] = 3 * 2; // row 3
        image.b[Dr::kLfoFilterWord] = c.invert ? 0x80 : 0;
        tRows rows;
        rows.rows.bFoot[0] = c.value;
        // The curve value is added to the attenuation passed in, 1000 here, in units of 65536; it
        // does not replace it.
        const int32_t a = VoiceStart::AttenuationControl(1000, image.View(), c.points, 0, rows.Channel());
        EXPECT_EQ(1000 + int32_t(VoiceMath::AttenuationCurve(uint32_t(c.d))) * 65536, a)
            << int(c.value) << " " << c.points << " " << c.invert;
    }
    // Without a controller the attenuation stays; the velocity as controller.
    tImage image;
    tRows rows;
    EXPECT_EQ(5, VoiceStart::AttenuationControl(5, image.View(), 0, 90, rows.Channel()));
    // 0xFF selects the velocity as the controller. The release mark 0x8000 is dropped before the
    // lookup, so a release voice with velocity 90 uses entry 90.
    image.b[Dr::kLfoFilterWord + 1] = 0xFF;
    EXPECT_EQ(5 + int32_t(VoiceMath::AttenuationCurve(90)) * 65536,
              VoiceStart::AttenuationControl(5, image.View(), 0, 0x8000 | 90, rows.Channel()));
}

TEST(VoiceStartSteps, CutoffControllerRowsAndPressure)
{
    const struct
    {
        uint8_t controller;
        bool invert;
        uint8_t minimum;
        // A controller that has a row is noted by its number, shifted up by 4. One without a row
        // sets the pressure flag instead, and the value is then the pressure passed in, 99.
        uint32_t flags, value;
    } cases[] = {
        {1, false, 0, 1u << 4, 11},              // mod wheel
        {4, false, 0, 4u << 4, 33},              // foot controller
        {64, false, 0, 64u << 4, 44},            // sustain pedal
        {7, false, 0, kVf2CutoffController, 99}, // no row: channel pressure
        {1, true, 0, 1u << 4, 116},              // inverted
        {1, false, 50, 1u << 4, 50},             // raised to the minimum
        {7, true, 40, kVf2CutoffController, 40}, // 127 - 99 = 28, then the minimum
    };
    for (const auto& c : cases) {
        tImage image;
        image.b[Dr::kFilterWord1 + 1] = uint8_t(0x80 | c.controller);
        // The third byte holds the inversion bit and the minimum together. Inversion comes first,
        // 127 - 11 = 116, and the minimum is applied to its result.
        image.b[Dr::kFilterWord1 + 2] = uint8_t((c.invert ? 0x80 : 0) | c.minimum);
        tRows rows;
        rows.rows.bModWheel[2] = 11;
        rows.rows.bFoot[2] = 33;
        rows.rows.bSustain[2] = 44;
        const VoiceStart::tCutoffControl got = VoiceStart::CutoffControl(image.View(), rows.Channel(2), 99);
        EXPECT_EQ(c.flags, got.dwFlags) << int(c.controller);
        EXPECT_EQ(c.value, got.dwValue) << int(c.controller);
    }
}

TEST(VoiceStartSteps, VolumeGainOfTheChannelAndAttenuation)
{
    tRows rows;
    rows.rows.wVolume[0] = 127;
    rows.rows.wExpression[0] = 127;
    // The loudest gain of the channel, with volume and expression at 127, is kept as the reference
    // for the attenuated gains below.
    const uint16_t full = VoiceStart::VolumeGain(rows.Channel(), 0, 0);
    EXPECT_EQ(uint16_t((uint32_t(CMidiProcessor::VolumeCurve(127)) * CMidiProcessor::HeadroomGain(0)) >> 15),
              full);
    // 119 steps of attenuation and more silence; a negative attenuation leaves the gain.
    EXPECT_EQ(0, VoiceStart::VolumeGain(rows.Channel(), int64_t(119) << 19, 0));
    // A negative attenuation must not raise the gain above this reference.
    EXPECT_EQ(full, VoiceStart::VolumeGain(rows.Channel(), -(int64_t(5) << 19), 0));
    EXPECT_LT(VoiceStart::VolumeGain(rows.Channel(), int64_t(10) << 19, 0), full);
    // Without channel rows the voice is silent.
    EXPECT_EQ(0, VoiceStart::VolumeGain(tNoteChannel{nullptr, 0}, 0, 0));
    // The region's gain counts unless both it and the instrument's attenuation are negative.
    EXPECT_EQ(0xA0000 + 7, VoiceStart::RegionAttenuation(1, 7));
    // The first argument counts in units of 0xA0000. A second argument of 7 is added beside 1 and
    // -1 alike, while -7 is left out beside both -1 and 0.
    EXPECT_EQ(-0xA0000 + 7, VoiceStart::RegionAttenuation(-1, 7));
    EXPECT_EQ(-0xA0000, VoiceStart::RegionAttenuation(-1, -7));
    EXPECT_EQ(0, VoiceStart::RegionAttenuation(0, -7));
}

TEST(VoiceStartSteps, RateInfluenceOfTheEnvelopeControllerWord)
{
    // Word: bit 0 follows a controller, bits 1-7 its row (127 the velocity), bit 8
    // inverts, bits 9-10 / 11-12 / 13-14 the influence on attack / decay / release.
    const uint16_t velocity = 1 | 127 << 1;
    const struct
    {
        const char* name;
        uint16_t word;
        uint32_t velocity;
        // Stage -1 is the attack, 0 and 1 are the decays and 2 is the release. The figures follow
        // rate x 128 / (128 + e x k), where e is the controller value: in the first decay case e x
        // 2 = 128, so 256 x 128 / 256 = 128. Inverted, e is 127 - 64 = 63, and 254 x 128 / 254 is
        // 128 again. A negative rate keeps its sign.
        int32_t stage, rate, result;
    } cases[] = {
        {"no controller", 127 << 1 | 1 << 9, 64, -1, 777, 777},
        {"attack, influence 1: e x 4", velocity | 1 << 9, 64, -1, -3000, -1000},
        {"attack, influence 2: e x 16", velocity | 2 << 9, 64, -1, 9216, 1024},
        {"attack, influence 3: divisor doubled", velocity | 3 << 9, 64, -1, 2176, 128},
        {"decay, influence 1: e x 2", velocity | 1 << 11, 64, 0, 256, 128},
        {"release, influence 2: e x 4", velocity | 2 << 13, 64, 2, 384, 128},
        {"influence 0 leaves the rate", velocity, 64, 0, 500, 500},
        {"inverted", velocity | 1 << 8 | 1 << 11, 64, 0, 254, 128},
        {"the release voice's velocity counts without its mark", velocity | 1 << 11, 0x8000 | 64, 0, 256,
         128},
        {"a row past the channel state", 1 | 30 << 1 | 1 << 9, 64, -1, 777, 777},
        {"the foot controller's row", 1 | 3 << 1 | 1 << 11, 0, 1, 328, 128},
    };
    tRows rows;
    // The foot controller is row 3, with e = 100 here: 328 x 128 / (128 + 200) = 128.
    rows.rows.bFoot[0] = 100;
    for (const auto& c : cases)
        EXPECT_EQ(c.result, VoiceStart::RateInfluence(c.word, c.velocity, rows.Channel(), c.rate, c.stage))
            << c.name;
}

TEST(VoiceStartSteps, Eg2LevelScaledByTheMinimumCutoffWithoutAController)
{
    const struct
    {
        bool controlled;
        uint8_t minimum;
        // Without a controller the minimum cutoff acts as a scale with 20 as one: 100 x 10 / 20 =
        // 50, 40 would give 200 and stops at 127, and 0 gives 0. With a controller the minimum has
        // another use, so the level follows the velocity alone.
        uint32_t velocity, level;
    } cases[] = {
        {false, 20, 100, 100}, {false, 10, 100, 50}, {false, 40, 100, 127},
        {false, 0, 100, 0},    {true, 10, 100, 100}, {true, 0, 64, 64},
    };
    for (const auto& c : cases) {
        tImage image;
        image.b[Dr::kFilterWord2 + 2] = 5; // the linear curve
        image.b[Dr::kFilterWord1 + 1] = c.controlled ? 0x80 : 0;
        image.b[Dr::kFilterWord1 + 2] = c.minimum;
        EXPECT_EQ(c.level, VoiceStart::Eg2Level(image.View(), c.velocity))
            << c.controlled << " " << int(c.minimum) << " " << c.velocity;
    }
}
