#include <gtest/gtest.h>

#include <cstring>

#include "instfile/DimParams.h"
#include "instfile/DimRegion.h"
#include "instfile/UnitConversions.h"

namespace {
DimRegionParams Pack(const tDimParams& p)
{
    DimRegionParams r;
    PackDimParams(p, r);
    return r;
}

tDimParams Unpack(const DimRegionParams& r)
{
    tDimParams p;
    UnpackDimParams(&r, sizeof(r), p);
    return p;
}

// Bytes of a record after one more unpack-pack round.
bool StableAfterOneRound(const DimRegionParams& stored)
{
    DimRegionParams once = Pack(Unpack(stored));
    DimRegionParams twice = Pack(Unpack(once));
    return memcmp(&once, &twice, sizeof(once)) == 0;
}

// A record whose every field holds a plausible non-default value.
DimRegionParams BusyRecord(uint32_t seed)
{
    uint32_t x = seed;
    auto next = [&]() {
        x = x * 1664525u + 1013904223u;
        return x;
    };
    auto time = [&]() { return SecondsToTimeCents(0.001 * (1 + next() % 59999)); };
    DimRegionParams r;
    memset(&r, 0, sizeof(r));
    r.size = 148;
    r.lfo3Frequency = time();
    r.eg3Attack = time();
    r.lfo1InternalDepth = int32_t(next() % 9601) * 65536 - 4800 * 65536 + int32_t(next() % 65536);
    r.lfo3InternalDepth = int32_t(next() % 65536) * 7;
    r.lfo1ExternalDepth = -int32_t(next() % 1000000);
    r.lfo3ExternalDepth = int32_t(next() % 1000000);
    r.eg1Attack = time();
    r.eg1Decay1 = time();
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
    EXPECT_EQ(63, DecodePanByte(EncodePan(63)));
    EXPECT_EQ(63, EncodePan(63));

    struct
    {
        const char* what;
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
        DimRegionParams packed = Pack(tDimParams());
        c.set(packed);
        EXPECT_TRUE(c.check(Unpack(packed))) << c.what;
    }
}

TEST(DimParams, DefaultsPackToTheNewRecord)
{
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
    EXPECT_EQ(0u, back.velocityLimitV2);
}

TEST(DimParams, EveryRecordIsStableAfterOneRound)
{
    EXPECT_TRUE(StableAfterOneRound(Pack(tDimParams())));
    for (uint32_t seed = 1; seed <= 200; ++seed)
        EXPECT_TRUE(StableAfterOneRound(BusyRecord(seed))) << "seed " << seed;
}

TEST(DimParams, FormatTwoRecordsHaveNoZoneLimits)
{
    DimRegionParams r = Pack(tDimParams());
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
    dr.params.panByte = EncodePan(-10);
    dr.params.eg1Decay2 = 61;
    dr.params.velocityCurve = 2 * 5 + 3;
    dr.params.filterEnabled = false;
    dr.params.filterType = 2;
    dr.attenuation = -6.0;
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
    dr.params.filterEnabled = true;
    EXPECT_EQ(2, dr.GetParam(58));
    dr.SetLoop(WaveLoop());
    EXPECT_EQ(0, dr.GetParam(85));
}
