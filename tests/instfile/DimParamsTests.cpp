/*
 * Checks the conversion between the stored dimension region record and its unpacked parameters,
 * the values an editor reads back, and the bit layout both rest on. Pack and Unpack wrap the two
 * converters so a test can edit raw fields, read them as parameters and write them again.
 * Hand-picked edge values cover clamping and sign rules, while generated records cover the
 * settling of repeated rounds. The last test compares the layout constants with literal numbers,
 * since a round trip alone cannot notice a field that moved for reader and writer alike.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "instfile/DimParams.h"
#include "instfile/DimRegion.h"
#include "instfile/UnitConversions.h"

namespace {
// Packs into a fresh local record, so no bits of an earlier stored record can carry over except
// those the parameters themselves hold.
DimRegionParams Pack(const tDimParams& p)
{
    DimRegionParams r;
    PackDimParams(p, r);
    return r;
}

// Passes the full structure size, so the record is read as the long form whatever its size field
// says. The short form needs a direct call with 140, as FormatTwoRecordsHaveNoZoneLimits does.
tDimParams Unpack(const DimRegionParams& r)
{
    tDimParams p;
    UnpackDimParams(&r, sizeof(r), p);
    return p;
}

// Bytes of a record after one more unpack-pack round.
bool StableAfterOneRound(const DimRegionParams& stored)
{
    // The stored record is not compared with the first result, because that round may legitimately
    // change it: out-of-range times are clamped and the word at 124 is cleared. From then on
    // nothing may move, so the second result must match the first byte for byte.
    DimRegionParams once = Pack(Unpack(stored));
    DimRegionParams twice = Pack(Unpack(once));
    return memcmp(&once, &twice, sizeof(once)) == 0;
}

// A record whose every field holds a plausible non-default value.
DimRegionParams BusyRecord(uint32_t seed)
{
    // The generator's state. Unsigned arithmetic wraps modulo 2^32, and the same seed restarts the
    // same sequence, so a failing seed can be run again by itself.
    uint32_t x = seed;
    // Captures x by reference, so each call advances the shared state. Adding, removing or moving
    // a draw therefore changes the values of the fields filled after it.
    auto next = [&]() {
        x = x * 1664525u + 1013904223u;
        return x;
    };
    // Draws 1 to 59999 milliseconds, so the logarithm never sees zero and the result stays below
    // the 61 that stands for an infinite decay. The range still crosses limits of the reader, such
    // as the 0.005 s floor of decay 1 and the 10 s ceiling of EG3 attack.
    auto time = [&]() { return SecondsToTimeCents(0.001 * (1 + next() % 59999)); };
    DimRegionParams r;
    memset(&r, 0, sizeof(r));
    r.size = 148;
    r.lfo3Frequency = time();
    r.eg3Attack = time();
    // The first draw gives a whole part from -4800 to 4800 in units of 65536, the second a
    // fraction below one unit. The extremes, -314572800 and 314638335, both fit in 32 bits.
    r.lfo1InternalDepth = int32_t(next() % 9601) * 65536 - 4800 * 65536 + int32_t(next() % 65536);
    r.lfo3InternalDepth = int32_t(next() % 65536) * 7;
    r.lfo1ExternalDepth = -int32_t(next() % 1000000);
    r.lfo3ExternalDepth = int32_t(next() % 1000000);
    r.eg1Attack = time();
    r.eg1Decay1 = time();
    // The modulus is one above 65536000, so the full sustain level that a default record holds can
    // be drawn too.
    r.eg1Sustain = int32_t(next() % 65536001);
    r.eg1Release = time();
    r.eg1ControlWord = uint16_t(next());
    r.eg2ControlWord = uint16_t(next());
    r.lfo1Frequency = time();
    r.eg2Attack = time();
    r.eg2Decay1 = time();
    r.eg2Sustain = int32_t(next() % 65536001);
    r.eg2Release = time();
    r.lfo2ExternalDepth = int32_t(next() % 300000000) - 150000000;
    r.lfo2Frequency = time();
    r.lfo2InternalDepth = int32_t(next() % 300000000);
    r.eg1Decay2 = time();
    r.eg1PreAttack = int32_t(next() % 65536001);
    r.eg2Decay2 = time();
    r.eg2PreAttack = int32_t(next() % 65536001);
    r.velocityCurve = uint8_t(next());
    r.releaseCurve = uint8_t(next());
    r.velocityScaling = uint8_t(next());
    r.attenuationThreshold = uint8_t(next());
    // From here to filterWord2 whole words are random, so bits outside the named fields are set as
    // well and the round trip must either keep or settle them.
    r.keptValue100 = next();
    r.sampleStart = next();
    r.trackingWord = next();
    r.lfoFilterWord = next();
    r.eg3Depth = next();
    r.channelWord = next();
    r.velocityLimitV2 = next();
    r.holdWord = next();
    r.filterWord1 = next();
    r.filterWord2 = next();
    for (uint8_t& limit : r.upperLimits)
        limit = uint8_t(next() % 128);
    return r;
}
}

TEST(DimParams, EdgeValuesReadAndWriteAsTheRecordSays)
{
    // The three values set here are ones whose stored form differs from the plain number: 61
    // becomes the infinite marker, -1 becomes twelve set bits (4096 - 1 = 4095), and pan -64
    // becomes byte 127.
    tDimParams p;
    p.eg1Decay2 = 61;
    p.eg3Depth = -1;
    p.panByte = EncodePan(-64);
    DimRegionParams r = Pack(p);
    EXPECT_EQ(kDecayInfinite, r.eg1Decay2);
    EXPECT_EQ(0xFFFu, r.eg3Depth);
    EXPECT_EQ(127u, (r.trackingWord >> 8) & 0xFF);
    tDimParams back = Unpack(r);
    EXPECT_EQ(61.0, back.eg1Decay2);
    EXPECT_EQ(-1, back.eg3Depth);
    EXPECT_EQ(-64, DecodePanByte(back.panByte));
    // The two ends of the pan range are 63, stored as 63, and -64, stored as 127.
    EXPECT_EQ(63, DecodePanByte(EncodePan(63)));
    EXPECT_EQ(63, EncodePan(63));

    // Each case changes one raw field of a default record and checks how it reads. EG3 depth is a
    // 12-bit signed value whose midpoint counts as positive: 2048 stays 2048, but 2049 gives 2049
    // - 4096 = -2047. The marker 0x80000000 has no common meaning: it reads 3 Hz for LFO1, 0 for
    // LFO3 and 0.005 s for a decay 1.
    struct
    {
        const char* what;
        // Plain function pointers, so the lambdas in the table must capture nothing.
        void (*set)(DimRegionParams&);
        bool (*check)(const tDimParams&);
    } cases[] = {
        {"LFO1 frequency 0x80000000 reads 3 Hz", [](DimRegionParams& f) { f.lfo1Frequency = kLogCentsZero; },
         [](const tDimParams& q) { return q.lfo1Frequency == 3.0; }},
        {"LFO3 frequency 0x80000000 reads 0", [](DimRegionParams& f) { f.lfo3Frequency = kLogCentsZero; },
         [](const tDimParams& q) { return q.lfo3Frequency == 0.0; }},
        {"EG3 depth 2048 reads +2048", [](DimRegionParams& f) { f.eg3Depth = 2048; },
         [](const tDimParams& q) { return q.eg3Depth == 2048; }},
        {"EG3 depth 2049 reads -2047", [](DimRegionParams& f) { f.eg3Depth = 2049; },
         [](const tDimParams& q) { return q.eg3Depth == -2047; }},
        {"attenuation controller without its present bit reads 0",
         [](DimRegionParams& f) { f.lfoFilterWord = 0x7Fu << 9; },
         [](const tDimParams& q) { return !q.attenuationControlPresent && q.attenuationController == 0; }},
        {"filter word 2 bit 7 clear is dynamic resonance on", [](DimRegionParams& f) { f.filterWord2 = 0; },
         [](const tDimParams& q) { return q.dynamicResonance; }},
        {"decay 1 below 0.005 reads 0.005", [](DimRegionParams& f) { f.eg2Decay1 = kLogCentsZero; },
         [](const tDimParams& q) { return q.eg2Decay1 == 0.005; }},
        {"EG3 attack above 10 s reads 10", [](DimRegionParams& f) { f.eg3Attack = 12 * 65536 * 1200 / 2; },
         [](const tDimParams& q) { return q.eg3Attack == 10.0; }},
        {"decay 2 of 70 s reads 61", [](DimRegionParams& f) { f.eg1Decay2 = SecondsToTimeCents(70); },
         [](const tDimParams& q) { return q.eg1Decay2 == 61.0; }},
        {"LFO2 external depth 0x80000000 reads 0",
         [](DimRegionParams& f) { f.lfo2ExternalDepth = kLogCentsZero; },
         [](const tDimParams& q) { return q.lfo2ExternalDepth == 0; }},
        {"EG controller word: present, row 1, invert, depths 1/2/3",
         [](DimRegionParams& f) { f.eg2ControlWord = 1 | 1 << 1 | 1 << 8 | 1 << 9 | 2 << 11 | 3 << 13; },
         [](const tDimParams& q) {
             // The word under test is 1 + 2 + 256 + 512 + 4096 + 24576 = 0x7303. Bit 0 marks the
             // controller present, bits 1 to 7 give row 1, bit 8 inverts, and three 2-bit depths
             // follow from bit 9.
             const tEnvControl& c = q.eg2Control;
             return c.source == 1 && c.invert && c.attackDepth == 1 && c.decayDepth == 2 &&
                    c.releaseDepth == 3;
         }},
        {"EG controller low byte 0xFF is the velocity", [](DimRegionParams& f) { f.eg1ControlWord = 0xFF; },
         [](const tDimParams& q) { return q.eg1Control.source == kEnvSourceVelocity; }},
        {"EG controller without present bit has no source",
         [](DimRegionParams& f) { f.eg1ControlWord = 0xFE; },
         [](const tDimParams& q) { return q.eg1Control.source == -1; }},
    };
    for (const auto& c : cases) {
        // Packed anew for each case, so a field changed by one case cannot affect the next.
        DimRegionParams packed = Pack(tDimParams());
        c.set(packed);
        EXPECT_TRUE(c.check(Unpack(packed))) << c.what;
    }
}

TEST(DimParams, DefaultsPackToTheNewRecord)
{
    // The packed words can be read through the layout: filterWord1 0x0014017F is cutoff 127 with
    // the enable bit 7 clear, controller number 1 without its present bit, and minimum cutoff 20.
    // In filterWord2 0x00033C80, bit 7 turns dynamic resonance off, 0x3C is breakpoint 60 and the
    // velocity curve is 3.
    DimRegionParams r = Pack(tDimParams());
    EXPECT_EQ(148u, r.size);
    EXPECT_EQ(kLogCentsZero, r.eg1Attack);
    EXPECT_EQ(65536000, r.eg1Sustain);
    EXPECT_EQ(78643200, r.eg2Release);
    EXPECT_EQ(kDecayInfinite, r.eg2Decay2);
    EXPECT_EQ(20, r.velocityScaling);
    EXPECT_EQ(10u, r.keptValue100);
    EXPECT_EQ(3u, r.holdWord);
    EXPECT_EQ(0x0014017Fu, r.filterWord1);
    EXPECT_EQ(0x00033C80u, r.filterWord2);
    EXPECT_EQ(0, r.eg1ControlWord);
}

TEST(DimParams, KeptBitsSurviveAndOffset124IsCleared)
{
    DimRegionParams r = Pack(tDimParams());
    // Sets the unnamed bits 0, 1 and 10 to 15 (0xFC03), the reserved upper half 0x1234, and
    // channel offset 5 in bits 2 to 7, giving 0x1234FC17. The whole word must come back equal, so
    // the parameters have to carry the unnamed bits too.
    r.channelWord = 0x1234FC03u | (5u << 2);
    r.keptValue100 = 0xDEADBEEF;
    r.velocityLimitV2 = 64;
    tDimParams p = Unpack(r);
    EXPECT_EQ(64u, p.velocityLimitV2);
    EXPECT_EQ(5, p.channelOffset);
    EXPECT_EQ(0x1234, p.reserved);
    DimRegionParams back = Pack(p);
    EXPECT_EQ(r.channelWord, back.channelWord);
    EXPECT_EQ(0xDEADBEEFu, back.keptValue100);
    // The word at 124 is read but not written back: 64 reaches the parameters, yet packing them
    // stores 0.
    EXPECT_EQ(0u, back.velocityLimitV2);
}

TEST(DimParams, EveryRecordIsStableAfterOneRound)
{
    // The default record is tried apart from the generated ones because it holds markers, such as
    // the infinite decay, that the generated times do not reach.
    EXPECT_TRUE(StableAfterOneRound(Pack(tDimParams())));
    for (uint32_t seed = 1; seed <= 200; ++seed)
        EXPECT_TRUE(StableAfterOneRound(BusyRecord(seed))) << "seed " << seed;
}

TEST(DimParams, FormatTwoRecordsHaveNoZoneLimits)
{
    DimRegionParams r = Pack(tDimParams());
    // The bytes past 140 are filled with 99 so that a reader ignoring the given size would return
    // 99 instead of 0.
    memset(r.upperLimits, 99, sizeof(r.upperLimits));
    r.size = 140;
    tDimParams p;
    UnpackDimParams(&r, 140, p);
    for (uint8_t limit : p.upperLimits)
        EXPECT_EQ(0, limit);
}

TEST(DimParams, GetParamAnswersEditorValues)
{
    CDimRegion dr;
    // Values are chosen so that the answers differ from the raw storage. Velocity curve 2 * 5 + 3
    // = 13 is answered in two parts, 13 / 5 = 2 for id 34 and 13 % 5 = 3 for id 35.
    dr.params.panByte = EncodePan(-10);
    dr.params.eg1Decay2 = 61;
    dr.params.velocityCurve = 2 * 5 + 3;
    dr.params.filterEnabled = false;
    dr.params.filterType = 2;
    dr.attenuation = -6.0;
    // Start 100 and length 50 make the last looped sample 100 + 50 - 1 = 149, because the reported
    // end is inclusive.
    dr.SetLoop(100, 50, 0);
    struct
    {
        int id;
        double expected;
    } cases[] = {
        {40, -10}, {5, 61},   {6, 1},   {13, 1},   {34, 2},  {35, 3},  {58, -1}, {59, -1},  {45, -1},
        {69, -1},  {71, -1},  {76, -1}, {51, -6},  {52, 1},  {88, 6},  {83, 1},  {84, 100}, {85, 149},
        {86, 50},  {87, 127}, {36, 20}, {62, 127}, {63, 20}, {67, 60}, {60, 0},  {61, 3},   {89, 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.expected, dr.GetParam(c.id)) << "id " << c.id;
    // The type 2 was set while the filter was off; enabling the filter is enough for the query to
    // answer it.
    dr.params.filterEnabled = true;
    EXPECT_EQ(2, dr.GetParam(kParamFilterType));
    // With a default loop the end must answer 0, not the -1 that start + length - 1 would give for
    // zeros.
    dr.SetLoop(WaveLoop());
    EXPECT_EQ(0, dr.GetParam(kParamLoopEnd));
}

// The layout stated a second time, by hand, as files have always held it: a field moved in
// the named description moves every reader with it, and only this table notices.
TEST(DimRegionLayout, EveryWordAndFieldSitsWhereFilesHoldIt)
{
    namespace Dr = DimRegionLayout;
    // Each row pairs a layout constant with its literal byte offset; the last two rows are record
    // sizes. The short record's 140 bytes end exactly where the upper limits begin, and the eight
    // limit bytes make up the difference to 148.
    const uint32_t words[][2] = {
        {Dr::kSize, 0},
        {Dr::kLfo3Frequency, 4},
        {Dr::kEg3Attack, 8},
        {Dr::kLfo1InternalDepth, 12},
        {Dr::kLfo3InternalDepth, 16},
        {Dr::kLfo1ExternalDepth, 20},
        {Dr::kLfo3ExternalDepth, 24},
        {Dr::kEg1Attack, 28},
        {Dr::kEg1Decay1, 32},
        {Dr::kEg1Sustain, 36},
        {Dr::kEg1Release, 40},
        {Dr::kEnvelopeControls, 44},
        {Dr::kEg2ControlWord, 46},
        {Dr::kLfo1Frequency, 48},
        {Dr::kEg2Attack, 52},
        {Dr::kEg2Decay1, 56},
        {Dr::kEg2Sustain, 60},
        {Dr::kEg2Release, 64},
        {Dr::kLfo2ExternalDepth, 68},
        {Dr::kLfo2Frequency, 72},
        {Dr::kLfo2InternalDepth, 76},
        {Dr::kEg1Decay2, 80},
        {Dr::kEg1PreAttack, 84},
        {Dr::kEg2Decay2, 88},
        {Dr::kEg2PreAttack, 92},
        {Dr::kCurveWord, 96},
        {Dr::kKeptValue100, 100},
        {Dr::kSampleStart, 104},
        {Dr::kTrackingWord, 108},
        {Dr::kLfoFilterWord, 112},
        {Dr::kEg3DepthWord, 116},
        {Dr::kChannelWord, 120},
        {Dr::kVelocityLimitV2, 124},
        {Dr::kHoldWord, 128},
        {Dr::kFilterWord1, 132},
        {Dr::kFilterWord2, 136},
        {Dr::kUpperLimits, 140},
        {Dr::kRecordBytes, 148},
        {Dr::kRecordBytesV2, 140},
    };
    for (const auto& w : words)
        EXPECT_EQ(w[1], w[0]) << "word at " << w[1];

    // Shifts count from bit 0 of the 32-bit word at the offset. Both envelope controls are
    // described from offset 44, so EG2 fields sit 16 bits above their EG1 counterparts: source at
    // 17 rather than 1. Some rows overlap on purpose: the attenuation control byte at shift 8,
    // width 8, spans the present bit at 8 and the controller in bits 9 to 15.
    struct
    {
        const char* name;
        Dr::tField field;
        uint32_t offset, shift, width;
    } fields[] = {
        {"EG1 control present", Dr::kEg1Control.present, 44, 0, 1},
        {"EG1 control source", Dr::kEg1Control.source, 44, 1, 7},
        {"EG1 control invert", Dr::kEg1Control.invert, 44, 8, 1},
        {"EG1 attack influence", Dr::kEg1Control.attack, 44, 9, 2},
        {"EG1 decay influence", Dr::kEg1Control.decay, 44, 11, 2},
        {"EG1 release influence", Dr::kEg1Control.release, 44, 13, 2},
        {"EG2 control present", Dr::kEg2Control.present, 44, 16, 1},
        {"EG2 control source", Dr::kEg2Control.source, 44, 17, 7},
        {"EG2 control invert", Dr::kEg2Control.invert, 44, 24, 1},
        {"EG2 attack influence", Dr::kEg2Control.attack, 44, 25, 2},
        {"EG2 decay influence", Dr::kEg2Control.decay, 44, 27, 2},
        {"EG2 release influence", Dr::kEg2Control.release, 44, 29, 2},
        {"velocity curve", Dr::kVelocityCurve, 96, 0, 8},
        {"release curve", Dr::kReleaseCurve, 96, 8, 8},
        {"velocity scaling", Dr::kVelocityScaling, 96, 16, 8},
        {"attenuation threshold", Dr::kAttenuationThreshold, 96, 24, 7},
        {"pitch tracking", Dr::kPitchTracking, 108, 0, 4},
        {"dimension bypass", Dr::kDimensionBypass, 108, 4, 4},
        {"pan byte", Dr::kPanByte, 108, 8, 8},
        {"self mask", Dr::kSelfMask, 108, 16, 1},
        {"LFO3 control source", Dr::kLfo3ControlSource, 112, 0, 4},
        {"LFO3 synch", Dr::kLfo3Synch, 112, 5, 1},
        {"turbo low-pass", Dr::kFilterTurboLowPass, 112, 6, 1},
        {"attenuation control invert", Dr::kAttenuationControlInvert, 112, 7, 1},
        {"attenuation control present", Dr::kAttenuationControlPresent, 112, 8, 1},
        {"attenuation controller", Dr::kAttenuationController, 112, 9, 7},
        {"attenuation control byte", Dr::kAttenuationControl, 112, 8, 8},
        {"LFO2 control source", Dr::kLfo2ControlSource, 112, 16, 4},
        {"LFO2 synch", Dr::kLfo2Synch, 112, 21, 1},
        {"resonance control present", Dr::kResonanceControlPresent, 112, 22, 1},
        {"LFO2 phase flip", Dr::kLfo2PhaseFlip, 112, 23, 1},
        {"LFO1 control source", Dr::kLfo1ControlSource, 112, 24, 4},
        {"resonance controller", Dr::kResonanceController, 112, 28, 2},
        {"LFO1 synch", Dr::kLfo1Synch, 112, 30, 1},
        {"LFO1 phase flip", Dr::kLfo1PhaseFlip, 112, 31, 1},
        {"EG3 depth", Dr::kEg3Depth, 116, 0, 12},
        {"channel offset", Dr::kChannelOffset, 120, 2, 6},
        {"mid/side decode", Dr::kMidSideDecode, 120, 8, 1},
        {"sustain defeat", Dr::kSustainDefeat, 120, 9, 1},
        {"reserved", Dr::kChannelReserved, 120, 16, 16},
        {"release trigger decay", Dr::kReleaseTriggerDecay, 128, 0, 4},
        {"EG1 hold", Dr::kEg1Hold, 128, 31, 1},
        {"cutoff", Dr::kCutoff, 132, 0, 7},
        {"filter enabled", Dr::kFilterEnabled, 132, 7, 1},
        {"cutoff controller", Dr::kCutoffController, 132, 8, 7},
        {"cutoff control present", Dr::kCutoffControlPresent, 132, 15, 1},
        {"minimum cutoff", Dr::kMinimumCutoff, 132, 16, 7},
        {"filter control invert", Dr::kFilterControlInvert, 132, 23, 1},
        {"resonance", Dr::kResonance, 136, 0, 7},
        {"dynamic resonance off", Dr::kDynamicResonanceOff, 136, 7, 1},
        {"key-track breakpoint", Dr::kKeyTrackBreakpoint, 136, 8, 7},
        {"key tracking", Dr::kKeyTracking, 136, 15, 1},
        {"filter velocity curve", Dr::kFilterVelocityCurve, 136, 16, 4},
        {"filter type", Dr::kFilterType, 136, 24, 8},
        {"resonance byte", Dr::kResonanceByte, 136, 0, 8},
        {"key-track byte", Dr::kKeyTrackByte, 136, 8, 8},
    };
    for (const auto& f : fields) {
        EXPECT_EQ(f.offset, f.field.offset) << f.name;
        EXPECT_EQ(f.shift, f.field.shift) << f.name;
        EXPECT_EQ(f.width, f.field.width) << f.name;
    }
    // The kept bits are what the channel word's named fields leave over: offset takes bits 2 to 7,
    // the two flags 8 and 9, and reserved 16 to 31. A new field in this word must also be taken
    // out of this mask.
    EXPECT_EQ(0x0000FC03u, Dr::kChannelKeptBits);
    // These are stored filter type numbers, so changing one would alter what existing records
    // mean.
    EXPECT_EQ(0u, Dr::kFilterLowPass);
    EXPECT_EQ(3u, Dr::kFilterBandReject);
}
