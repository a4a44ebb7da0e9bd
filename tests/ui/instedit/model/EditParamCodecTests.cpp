// The editor's values in the engine's fields: each id's bits in the parameter image,
// the tuning and attenuation, the loop and the instrument header, written and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "instfile/InstrFormat.h"
#include "ui/instedit/model/EditParamCodec.h"

namespace {

namespace Dr = DimRegionLayout;

uint32_t Word(const uint8_t* image, uint32_t offset)
{
    uint32_t v;
    memcpy(&v, image + offset, 4);
    return v;
}

struct tBits
{
    uint32_t offset;
    uint32_t mask;
    uint32_t bits;
};

struct tImageCase
{
    int id;
    double value;
    tBits field;
    double readBack;
    tBits also; // a second field the write sets (mask 0: none)
};

const tImageCase kImageCases[] = {
    // Times: log-cents words, none below a microsecond.
    {kParamEg1Attack, 2.0, {Dr::kEg1Attack, ~0u, 0x04B00000}, 2.0, {}},
    {kParamEg1Attack, 0.5, {Dr::kEg1Attack, ~0u, 0xFB500000}, 0.5, {}},
    {kParamEg1Attack, 0, {Dr::kEg1Attack, ~0u, 0x80000000}, 0, {}},
    {kParamEg1Decay1, 0.005, {Dr::kEg1Decay1, ~0u, 0xDC2B5F61}, 0.005, {}},
    {kParamLfo1Frequency, 3, {Dr::kLfo1Frequency, ~0u, 0x076DF47A}, 3, {}}, // LFO frequencies in hertz
    {kParamEg1Decay2, 30, {Dr::kEg1Decay2, ~0u, 0x170044CA}, 30, {}},
    {kParamEg1Decay2, 75, {Dr::kEg1Decay2, ~0u, 0x1BCCE282}, 61, {}}, // beyond 60 s: infinite, kept as 61 s
    {kParamEg2Decay2, 61, {Dr::kEg2Decay2, ~0u, 0x1BCCE282}, 61, {}},
    // Levels and depths.
    {kParamEg1Sustain, 50, {Dr::kEg1Sustain, ~0u, 32768000}, 50, {}},
    {kParamEg1Sustain, 33.3333, {Dr::kEg1Sustain, ~0u, 21845311}, 33.333, {}},
    {kParamEg1PreAttack, 100, {Dr::kEg1PreAttack, ~0u, 65536000}, 100, {}},
    {kParamLfo1InternalDepth, -100, {Dr::kLfo1InternalDepth, ~0u, 0xFF9C0000}, -100, {}},
    {kParamLfo2ExternalDepth, 4800, {Dr::kLfo2ExternalDepth, ~0u, 4800u << 16}, 4800, {}},
    // EG3 depth: 12-bit two's complement.
    {kParamEg3Depth, -1, {Dr::kEg3DepthWord, 0xFFF, 0xFFF}, -1, {}},
    {kParamEg3Depth, -1200, {Dr::kEg3DepthWord, 0xFFF, 0xB50}, -1200, {}},
    {kParamEg3Depth, 1200, {Dr::kEg3DepthWord, 0xFFF, 1200}, 1200, {}},
    // Bit fields and flags.
    {kParamEg1Hold, 1, {Dr::kHoldWord, 0x80000000, 0x80000000}, 1, {}},
    {kParamReleaseTriggerDecay, 8, {Dr::kHoldWord, 0xF, 8}, 8, {}},
    {kParamLfo1ControlSource, 3, {Dr::kLfoFilterWord, 0x0F000000, 0x03000000}, 3, {}},
    {kParamLfo1PhaseFlip, 1, {Dr::kLfoFilterWord, 0x80000000, 0x80000000}, 1, {}},
    {kParamLfo1Synch, 1, {Dr::kLfoFilterWord, 0x40000000, 0x40000000}, 1, {}},
    {kParamLfo2ControlSource, 4, {Dr::kLfoFilterWord, 0x000F0000, 0x00040000}, 4, {}},
    {kParamLfo2PhaseFlip, 1, {Dr::kLfoFilterWord, 0x00800000, 0x00800000}, 1, {}},
    {kParamLfo2Synch, 1, {Dr::kLfoFilterWord, 0x00200000, 0x00200000}, 1, {}},
    {kParamLfo3ControlSource, 2, {Dr::kLfoFilterWord, 0xF, 2}, 2, {}},
    {kParamLfo3Synch, 1, {Dr::kLfoFilterWord, 0x20, 0x20}, 1, {}},
    {kParamVelocityScaling, 127, {Dr::kCurveWord, 0x00FF0000, 0x007F0000}, 127, {}},
    {kParamChannelOffset, 9, {Dr::kChannelWord, 0xFC, 9 << 2}, 9, {}},
    {kParamSampleStart, 1500, {Dr::kSampleStart, ~0u, 1500}, 1500, {}},
    {kParamPitchTracking, 1, {Dr::kTrackingWord, 0xF, 1}, 1, {}},
    {kParamDimensionBypass, 2, {Dr::kTrackingWord, 0xF0, 0x20}, 2, {}},
    {kParamAttenuationControlInvert, 1, {Dr::kLfoFilterWord, 0x80, 0x80}, 1, {}},
    {kParamAttenuationThreshold, 100, {Dr::kCurveWord, 0x7F000000, 100u << 24}, 100, {}},
    {kParamSelfMask, 1, {Dr::kTrackingWord, 0x10000, 0x10000}, 1, {}},
    {kParamSustainDefeat, 1, {Dr::kChannelWord, 0x200, 0x200}, 1, {}},
    {kParamMidSideDecode, 1, {Dr::kChannelWord, 0x100, 0x100}, 1, {}},
    {kParamFilterCutoff, 127, {Dr::kFilterWord1, 0x7F, 127}, 127, {}},
    {kParamFilterMinCutoff, 20, {Dr::kFilterWord1, 0x7F0000, 20 << 16}, 20, {}},
    {kParamFilterResonance, 100, {Dr::kFilterWord2, 0x7F, 100}, 100, {}},
    {kParamFilterKeyTracking, 1, {Dr::kFilterWord2, 0x8000, 0x8000}, 1, {}},
    {kParamFilterKeyBreakpoint, 60, {Dr::kFilterWord2, 0x7F00, 60 << 8}, 60, {}},
    {kParamFilterControlInvert, 1, {Dr::kFilterWord1, 0x800000, 0x800000}, 1, {}},
    {kParamEg1ModInvert, 1, {Dr::kEnvelopeControls, 0x100, 0x100}, 1, {}},
    {kParamEg1AttackModDepth, 3, {Dr::kEnvelopeControls, 0x600, 0x600}, 3, {}},
    {kParamEg1ReleaseModDepth, 2, {Dr::kEnvelopeControls, 0x6000, 0x4000}, 2, {}},
    {kParamEg2ModInvert, 1, {Dr::kEnvelopeControls, 0x1000000, 0x1000000}, 1, {}},
    {kParamEg2ReleaseModDepth, 3, {Dr::kEnvelopeControls, 0x60000000, 0x60000000}, 3, {}},
    // Curve bytes: curve x 5 + range.
    {kParamVelocityCurve, 2, {Dr::kCurveWord, 0xFF, 10}, 2, {}},
    {kParamVelocityCurveRange, 4, {Dr::kCurveWord, 0xFF, 4}, 4, {}},
    {kParamReleaseCurve, 1, {Dr::kCurveWord, 0xFF00, 5 << 8}, 1, {}},
    {kParamReleaseCurveRange, 3, {Dr::kCurveWord, 0xFF00, 3 << 8}, 3, {}},
    {kParamFilterVelocityCurve, 2, {Dr::kFilterWord2, 0xF0000, 10 << 16}, 2, {}},
    {kParamFilterVelocityRange, 3, {Dr::kFilterWord2, 0xF0000, 3 << 16}, 3, {}},
    // Pan byte.
    {kParamPan, -1, {Dr::kTrackingWord, 0xFF00, 64 << 8}, -1, {}},
    {kParamPan, -64, {Dr::kTrackingWord, 0xFF00, 127 << 8}, -64, {}},
    {kParamPan, 63, {Dr::kTrackingWord, 0xFF00, 63 << 8}, 63, {}},
    {kParamPan, 0, {Dr::kTrackingWord, 0xFF00, 0}, 0, {}},
    // Controllers that may be absent (-1).
    {kParamAttenuationController, 5, {Dr::kLfoFilterWord, 0xFF00, (5 << 9) | 0x100}, 5, {}},
    {kParamAttenuationController, -1, {Dr::kLfoFilterWord, 0x100, 0}, -1, {}},
    {kParamCutoffController, 64, {Dr::kFilterWord1, 0xFF00, 0xC000}, 64, {}},
    {kParamCutoffController, -1, {Dr::kFilterWord1, 0x8000, 0}, -1, {}},
    {kParamResonanceController, 2, {Dr::kLfoFilterWord, 0x30400000, 0x20400000}, 2, {}},
    {kParamResonanceController, -1, {Dr::kLfoFilterWord, 0x400000, 0}, -1, {}},
    {kParamEg1ModSource, 127, {Dr::kEnvelopeControls, 0xFF, 0xFF}, 127, {}},
    {kParamEg1ModSource, -1, {Dr::kEnvelopeControls, 0x1, 0}, -1, {}},
    {kParamEg2ModSource, 3, {Dr::kEnvelopeControls, 0xFF0000, (3 << 17) | 0x10000}, 3, {}},
    {kParamEg2ModSource, -1, {Dr::kEnvelopeControls, 0x10000, 0}, -1, {}},
    // Filter type: the enable bit and the type byte.
    {kParamFilterType, 2, {Dr::kFilterWord1, 0x80, 0x80}, 2, {Dr::kFilterWord2, 0xFF000000, 0x02000000}},
    {kParamFilterType, -1, {Dr::kFilterWord1, 0x80, 0}, -1, {}},
    // Dynamic resonance is on while bit 7 is clear (the engine then lets the damping
    // follow the cutoff).
    {kParamFilterDynamicResonance, 1, {Dr::kFilterWord2, 0x80, 0}, 1, {}},
    {kParamFilterDynamicResonance, 0, {Dr::kFilterWord2, 0x80, 0x80}, 0, {}},
    // Turbo low-pass on turns the filter on as a low-pass; off leaves the filter alone.
    {kParamFilterTurboLowPass, 1, {Dr::kLfoFilterWord, 0x40, 0x40}, 1, {Dr::kFilterWord1, 0x80, 0x80}},
    {kParamFilterTurboLowPass, 0, {Dr::kLfoFilterWord, 0x40, 0}, 0, {}},
};

// Each case is written over an empty image and over one with every bit set: the field
// gets its bits, every other bit stays as it was, and reading answers the value.
TEST(EditParamCodec, ImageFieldsRoundTrip)
{
    for (const tImageCase& c : kImageCases) {
        for (const uint8_t fill : {uint8_t(0), uint8_t(0xFF)}) {
            uint8_t image[kParamImageBytes], before[kParamImageBytes];
            memset(image, fill, sizeof(image));
            memcpy(before, image, sizeof(image));
            EXPECT_EQ(CEditParamCodec::FieldOf(c.id), CEditParamCodec::kImageField) << c.id;
            CEditParamCodec::WriteImage(image, c.id, c.value);
            SCOPED_TRACE(testing::Message()
                         << "id " << c.id << " value " << c.value << " fill " << int(fill));
            // A full byte is no curve byte: a range written into it keeps the largest
            // curve that fits, which the read-back checks.
            const bool range = c.id == kParamVelocityCurveRange || c.id == kParamReleaseCurveRange ||
                               c.id == kParamFilterVelocityRange;
            if (fill == 0 || !range) {
                EXPECT_EQ(Word(image, c.field.offset) & c.field.mask, c.field.bits);
            }
            if (c.also.mask) {
                EXPECT_EQ(Word(image, c.also.offset) & c.also.mask, c.also.bits);
            }
            const double back = CEditParamCodec::ReadImage(image, c.id);
            EXPECT_NEAR(back, c.readBack, std::fabs(c.readBack) * 1e-6 + 1e-9);
            // Only the field's bits changed (the turbo low-pass also turns on the filter as
            // a low-pass: the type byte and the enable bit).
            for (uint32_t at = 0; at < kParamImageBytes; at += 4) {
                uint32_t mask = at == c.field.offset ? c.field.mask : 0;
                if (c.also.mask && at == c.also.offset)
                    mask |= c.also.mask;
                if (c.id == kParamFilterTurboLowPass && c.value != 0 && at == Dr::kFilterWord2)
                    mask |= 0xFF000000;
                EXPECT_EQ(Word(image, at) & ~mask, Word(before, at) & ~mask) << "word " << at;
            }
        }
    }
}

// Decoding rules for bits no edit writes: a second decay stored as infinite, a pan byte
// above 127, an EG3 depth of 2048 and an absent controller with stray number bits.
TEST(EditParamCodec, ReadsStoredOddities)
{
    uint8_t image[kParamImageBytes] = {};
    const uint32_t infinite = 0x7FFFFFFF;
    memcpy(image + Dr::kEg1Decay2, &infinite, 4);
    EXPECT_EQ(CEditParamCodec::ReadImage(image, kParamEg1Decay2), 61);
    Dr::Write(image, Dr::kPanByte, 200);
    EXPECT_EQ(CEditParamCodec::ReadImage(image, kParamPan), -64);
    const uint32_t depth = 2048;
    memcpy(image + Dr::kEg3DepthWord, &depth, 4);
    EXPECT_EQ(CEditParamCodec::ReadImage(image, kParamEg3Depth), 2048);
    Dr::Write(image, Dr::kAttenuationControl, 0xFE); // number bits set, present bit clear
    EXPECT_EQ(CEditParamCodec::ReadImage(image, kParamAttenuationController), -1);
    // The curve keeps the range and the other way round.
    Dr::Write(image, Dr::kVelocityCurve, 2 * 5 + 3);
    CEditParamCodec::WriteImage(image, kParamVelocityCurve, 1);
    EXPECT_EQ(Dr::Read(image, Dr::kVelocityCurve), 1 * 5 + 3);
    CEditParamCodec::WriteImage(image, kParamVelocityCurveRange, 0);
    EXPECT_EQ(Dr::Read(image, Dr::kVelocityCurve), 5);
    // Ids without an image field read 0 and write nothing.
    uint8_t blank[kParamImageBytes] = {};
    for (int id : std::initializer_list<int>{kParamEg1SustainInfinite, kParamEg2SustainInfinite,
                                             kParamAttenuation, kParamReserved, kParamCrossfadeInStart,
                                             kParamCrossfadeOutFinish, kParamUnityNote, kParamLoopEnabled,
                                             kParamLoopStart, kParamLoopLength, kParamVelocitySplitPoint,
                                             kParamVolume, kParamPitchBendRange, kParamCount, -1}) {
        CEditParamCodec::WriteImage(blank, id, 7);
        EXPECT_EQ(CEditParamCodec::ReadImage(image, id), 0) << id;
    }
    for (uint8_t b : blank)
        EXPECT_EQ(b, 0);
    for (int id :
         {kParamEg1SustainInfinite, kParamEg2SustainInfinite, kParamReserved, kParamCrossfadeInStart,
          kParamCrossfadeInFinish, kParamCrossfadeOutStart, kParamCrossfadeOutFinish, kParamUnityNote,
          kParamLoopEnabled, kParamLoopLength, kParamVelocitySplitPoint, kParamCount})
        EXPECT_EQ(CEditParamCodec::FieldOf(id), CEditParamCodec::kNoField) << id;
}

TEST(EditParamCodec, TuningAndAttenuation)
{
    int16_t fineTune = 0;
    int32_t attenuation = 0;
    const tSampleInfoFields info{&fineTune, &attenuation};
    struct
    {
        int id;
        double value;
        int32_t attenuation;
        double attenuationDb; // the attenuation read back
    } const cases[] = {
        {kParamAttenuation, 12, 12 * 655360, 12},
        {kParamVolume, -12, 12 * 655360, 12}, // volume is the negative attenuation
        {kParamVolume, 0, 0, 0},
        {kParamBoost6dB, 1, -6 * 655360, -6}, // the boost replaces any attenuation
        {kParamBoost6dB, 0, 0, 0},
    };
    for (const auto& c : cases) {
        attenuation = 3 * 655360;
        CEditParamCodec::WriteSampleInfo(info, c.id, c.value);
        EXPECT_EQ(attenuation, c.attenuation) << c.id << " " << c.value;
        EXPECT_EQ(CEditParamCodec::ReadSampleInfo(info, kParamAttenuation), c.attenuationDb) << c.id;
        EXPECT_EQ(CEditParamCodec::ReadSampleInfo(info, kParamVolume), -c.attenuationDb) << c.id;
        EXPECT_EQ(CEditParamCodec::ReadSampleInfo(info, kParamBoost6dB), c.attenuationDb < 0 ? 1 : 0) << c.id;
    }
    EXPECT_FALSE(std::signbit(CEditParamCodec::ReadSampleInfo(info, kParamVolume)));
    CEditParamCodec::WriteSampleInfo(info, kParamFineTuning, -49);
    EXPECT_EQ(fineTune, -49);
    EXPECT_EQ(CEditParamCodec::ReadSampleInfo(info, kParamFineTuning), -49);
}

TEST(EditParamCodec, LoopEndIsOnePastTheLastFrame)
{
    tLoopFields loop{1000, 500};
    EXPECT_EQ(CEditParamCodec::ReadLoop(loop, kParamLoopStart), 1000);
    EXPECT_EQ(CEditParamCodec::ReadLoop(loop, kParamLoopEnd), 1500);
    CEditParamCodec::WriteLoop(&loop, kParamLoopStart, 1200.7); // the start moves, the length stays
    EXPECT_EQ(loop.start, 1200u);
    EXPECT_EQ(loop.length, 500u);
    CEditParamCodec::WriteLoop(&loop, kParamLoopEnd, 2000);
    EXPECT_EQ(loop.length, 800u);
    CEditParamCodec::WriteLoop(&loop, kParamLoopEnd, 100); // an end before the start: empty, not wrapped
    EXPECT_EQ(loop.length, 0u);
}

TEST(EditParamCodec, InstrumentHeader)
{
    // The pitch bend range and the key-range word of the instrument parameters.
    constexpr size_t kBend = offsetof(InstrParams, pitchBendRange),
                     kKeys = offsetof(InstrParams, keyRangeWord);
    uint8_t header[16] = {};
    const uint16_t flags = uint16_t(36 << 1 | 96 << 8); // keyboard dimension 36..96
    memcpy(header + kKeys, &flags, 2);
    CEditParamCodec::WriteInstrument(header, kParamPitchBendRange, 12.9);
    CEditParamCodec::WriteInstrument(header, kParamPianoReleaseMode, 1);
    EXPECT_EQ(header[kBend], 12);
    EXPECT_EQ(header[kBend + 1], 0);
    EXPECT_EQ(header[kKeys], (36 << 1) | 1);
    EXPECT_EQ(header[kKeys + 1], 96);
    EXPECT_EQ(CEditParamCodec::ReadInstrument(header, kParamPitchBendRange), 12);
    EXPECT_EQ(CEditParamCodec::ReadInstrument(header, kParamPianoReleaseMode), 1);
    EXPECT_EQ(CEditParamCodec::KeyDimLow(header), 36);
    EXPECT_EQ(CEditParamCodec::KeyDimHigh(header), 96);
    CEditParamCodec::WriteInstrument(header, kParamPianoReleaseMode, 0);
    EXPECT_EQ(header[kKeys], 36 << 1);
    EXPECT_EQ(CEditParamCodec::ReadInstrument(nullptr, kParamPitchBendRange), 0);
}

} // namespace
