// The editor's values in the engine's fields: each id's bits in the parameter image,
// the tuning and attenuation, the loop and the instrument header, written and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ui/instedit/model/EditParamCodec.h"

namespace {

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
    {1, 2.0, {28, ~0u, 0x04B00000}, 2.0, {}},
    {1, 0.5, {28, ~0u, 0xFB500000}, 0.5, {}},
    {1, 0, {28, ~0u, 0x80000000}, 0, {}},
    {2, 0.005, {32, ~0u, 0xDC2B5F61}, 0.005, {}},
    {17, 3, {48, ~0u, 0x076DF47A}, 3, {}}, // LFO frequencies in hertz
    {5, 30, {80, ~0u, 0x170044CA}, 30, {}},
    {5, 75, {80, ~0u, 0x1BCCE282}, 61, {}}, // beyond 60 s: infinite, kept as 61 s
    {12, 61, {88, ~0u, 0x1BCCE282}, 61, {}},
    // Levels and depths.
    {4, 50, {36, ~0u, 32768000}, 50, {}},
    {4, 33.3333, {36, ~0u, 21845311}, 33.333, {}},
    {0, 100, {84, ~0u, 65536000}, 100, {}},
    {18, -100, {12, ~0u, 0xFF9C0000}, -100, {}},
    {25, 4800, {68, ~0u, 4800u << 16}, 4800, {}},
    // EG3 depth: 12-bit two's complement.
    {15, -1, {116, 0xFFF, 0xFFF}, -1, {}},
    {15, -1200, {116, 0xFFF, 0xB50}, -1200, {}},
    {15, 1200, {116, 0xFFF, 1200}, 1200, {}},
    // Bit fields and flags.
    {3, 1, {128, 0x80000000, 0x80000000}, 1, {}},
    {39, 8, {128, 0xF, 8}, 8, {}},
    {20, 3, {112, 0x0F000000, 0x03000000}, 3, {}},
    {21, 1, {112, 0x80000000, 0x80000000}, 1, {}},
    {22, 1, {112, 0x40000000, 0x40000000}, 1, {}},
    {26, 4, {112, 0x000F0000, 0x00040000}, 4, {}},
    {27, 1, {112, 0x00800000, 0x00800000}, 1, {}},
    {28, 1, {112, 0x00200000, 0x00200000}, 1, {}},
    {32, 2, {112, 0xF, 2}, 2, {}},
    {33, 1, {112, 0x20, 0x20}, 1, {}},
    {36, 127, {96, 0x00FF0000, 0x007F0000}, 127, {}},
    {41, 9, {120, 0xFC, 9 << 2}, 9, {}},
    {42, 1500, {104, ~0u, 1500}, 1500, {}},
    {43, 1, {108, 0xF, 1}, 1, {}},
    {44, 2, {108, 0xF0, 0x20}, 2, {}},
    {46, 1, {112, 0x80, 0x80}, 1, {}},
    {47, 100, {96, 0x7F000000, 100u << 24}, 100, {}},
    {48, 1, {108, 0x10000, 0x10000}, 1, {}},
    {49, 1, {120, 0x200, 0x200}, 1, {}},
    {50, 1, {120, 0x100, 0x100}, 1, {}},
    {62, 127, {132, 0x7F, 127}, 127, {}},
    {63, 20, {132, 0x7F0000, 20 << 16}, 20, {}},
    {64, 100, {136, 0x7F, 100}, 100, {}},
    {66, 1, {136, 0x8000, 0x8000}, 1, {}},
    {67, 60, {136, 0x7F00, 60 << 8}, 60, {}},
    {70, 1, {132, 0x800000, 0x800000}, 1, {}},
    {72, 1, {44, 0x100, 0x100}, 1, {}},
    {73, 3, {44, 0x600, 0x600}, 3, {}},
    {75, 2, {44, 0x6000, 0x4000}, 2, {}},
    {77, 1, {44, 0x1000000, 0x1000000}, 1, {}},
    {80, 3, {44, 0x60000000, 0x60000000}, 3, {}},
    // Curve bytes: curve x 5 + range.
    {34, 2, {96, 0xFF, 10}, 2, {}},
    {35, 4, {96, 0xFF, 4}, 4, {}},
    {37, 1, {96, 0xFF00, 5 << 8}, 1, {}},
    {38, 3, {96, 0xFF00, 3 << 8}, 3, {}},
    {60, 2, {136, 0xF0000, 10 << 16}, 2, {}},
    {61, 3, {136, 0xF0000, 3 << 16}, 3, {}},
    // Pan byte.
    {40, -1, {108, 0xFF00, 64 << 8}, -1, {}},
    {40, -64, {108, 0xFF00, 127 << 8}, -64, {}},
    {40, 63, {108, 0xFF00, 63 << 8}, 63, {}},
    {40, 0, {108, 0xFF00, 0}, 0, {}},
    // Controllers that may be absent (-1).
    {45, 5, {112, 0xFF00, (5 << 9) | 0x100}, 5, {}},
    {45, -1, {112, 0x100, 0}, -1, {}},
    {59, 64, {132, 0xFF00, 0xC000}, 64, {}},
    {59, -1, {132, 0x8000, 0}, -1, {}},
    {69, 2, {112, 0x30400000, 0x20400000}, 2, {}},
    {69, -1, {112, 0x400000, 0}, -1, {}},
    {71, 127, {44, 0xFF, 0xFF}, 127, {}},
    {71, -1, {44, 0x1, 0}, -1, {}},
    {76, 3, {44, 0xFF0000, (3 << 17) | 0x10000}, 3, {}},
    {76, -1, {44, 0x10000, 0}, -1, {}},
    // Filter type: the enable bit and the type byte.
    {58, 2, {132, 0x80, 0x80}, 2, {136, 0xFF000000, 0x02000000}},
    {58, -1, {132, 0x80, 0}, -1, {}},
    // Dynamic resonance is on while bit 7 is clear (the engine then lets the damping
    // follow the cutoff).
    {65, 1, {136, 0x80, 0}, 1, {}},
    {65, 0, {136, 0x80, 0x80}, 0, {}},
    // Turbo low-pass on turns the filter on as a low-pass; off leaves the filter alone.
    {68, 1, {112, 0x40, 0x40}, 1, {132, 0x80, 0x80}},
    {68, 0, {112, 0x40, 0}, 0, {}},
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
            const bool range = c.id == 35 || c.id == 38 || c.id == 61;
            if (fill == 0 || !range) {
                EXPECT_EQ(Word(image, c.field.offset) & c.field.mask, c.field.bits);
            }
            if (c.also.mask) {
                EXPECT_EQ(Word(image, c.also.offset) & c.also.mask, c.also.bits);
            }
            const double back = CEditParamCodec::ReadImage(image, c.id);
            EXPECT_NEAR(back, c.readBack, std::fabs(c.readBack) * 1e-6 + 1e-9);
            // Only the field's bits changed (the turbo low-pass also turns on the filter as
            // a low-pass: type byte 139 and bit 7 of 132).
            for (uint32_t at = 0; at < kParamImageBytes; at += 4) {
                uint32_t mask = at == c.field.offset ? c.field.mask : 0;
                if (c.also.mask && at == c.also.offset)
                    mask |= c.also.mask;
                if (c.id == 68 && c.value != 0 && at == 136)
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
    memcpy(image + 80, &infinite, 4);
    EXPECT_EQ(CEditParamCodec::ReadImage(image, 5), 61);
    image[109] = 200;
    EXPECT_EQ(CEditParamCodec::ReadImage(image, 40), -64);
    const uint32_t depth = 2048;
    memcpy(image + 116, &depth, 4);
    EXPECT_EQ(CEditParamCodec::ReadImage(image, 15), 2048);
    image[113] = 0xFE; // number bits set, present bit 8 clear
    EXPECT_EQ(CEditParamCodec::ReadImage(image, 45), -1);
    // The curve keeps the range and the other way round.
    image[96] = 2 * 5 + 3;
    CEditParamCodec::WriteImage(image, 34, 1);
    EXPECT_EQ(image[96], 1 * 5 + 3);
    CEditParamCodec::WriteImage(image, 35, 0);
    EXPECT_EQ(image[96], 5);
    // Ids without an image field read 0 and write nothing.
    uint8_t blank[kParamImageBytes] = {};
    for (int id : {6, 13, 51, 53, 54, 57, 81, 83, 84, 86, 87, 88, 89, 91, -1}) {
        CEditParamCodec::WriteImage(blank, id, 7);
        EXPECT_EQ(CEditParamCodec::ReadImage(image, id), 0) << id;
    }
    for (uint8_t b : blank)
        EXPECT_EQ(b, 0);
    for (int id : {6, 13, 53, 54, 55, 56, 57, 81, 83, 86, 87, 91})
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
        double attenuationDb; // id 51 read back
    } const cases[] = {
        {51, 12, 12 * 655360, 12},
        {88, -12, 12 * 655360, 12}, // volume is the negative attenuation
        {88, 0, 0, 0},
        {52, 1, -6 * 655360, -6}, // the boost replaces any attenuation
        {52, 0, 0, 0},
    };
    for (const auto& c : cases) {
        attenuation = 3 * 655360;
        CEditParamCodec::WriteSampleInfo(info, c.id, c.value);
        EXPECT_EQ(attenuation, c.attenuation) << c.id << " " << c.value;
        EXPECT_EQ(CEditParamCodec::ReadSampleInfo(info, 51), c.attenuationDb) << c.id;
        EXPECT_EQ(CEditParamCodec::ReadSampleInfo(info, 88), -c.attenuationDb) << c.id;
        EXPECT_EQ(CEditParamCodec::ReadSampleInfo(info, 52), c.attenuationDb < 0 ? 1 : 0) << c.id;
    }
    EXPECT_FALSE(std::signbit(CEditParamCodec::ReadSampleInfo(info, 88)));
    CEditParamCodec::WriteSampleInfo(info, 82, -49);
    EXPECT_EQ(fineTune, -49);
    EXPECT_EQ(CEditParamCodec::ReadSampleInfo(info, 82), -49);
}

TEST(EditParamCodec, LoopEndIsOnePastTheLastFrame)
{
    tLoopFields loop{1000, 500};
    EXPECT_EQ(CEditParamCodec::ReadLoop(loop, 84), 1000);
    EXPECT_EQ(CEditParamCodec::ReadLoop(loop, 85), 1500);
    CEditParamCodec::WriteLoop(&loop, 84, 1200.7); // the start moves, the length stays
    EXPECT_EQ(loop.start, 1200u);
    EXPECT_EQ(loop.length, 500u);
    CEditParamCodec::WriteLoop(&loop, 85, 2000);
    EXPECT_EQ(loop.length, 800u);
    CEditParamCodec::WriteLoop(&loop, 85, 100); // an end before the start: empty, not wrapped
    EXPECT_EQ(loop.length, 0u);
}

TEST(EditParamCodec, InstrumentHeader)
{
    uint8_t header[16] = {};
    const uint16_t flags = uint16_t(36 << 1 | 96 << 8); // keyboard dimension 36..96
    memcpy(header + 10, &flags, 2);
    CEditParamCodec::WriteInstrument(header, 89, 12.9);
    CEditParamCodec::WriteInstrument(header, 90, 1);
    EXPECT_EQ(header[8], 12);
    EXPECT_EQ(header[9], 0);
    EXPECT_EQ(header[10], (36 << 1) | 1);
    EXPECT_EQ(header[11], 96);
    EXPECT_EQ(CEditParamCodec::ReadInstrument(header, 89), 12);
    EXPECT_EQ(CEditParamCodec::ReadInstrument(header, 90), 1);
    EXPECT_EQ(CEditParamCodec::KeyDimLow(header), 36);
    EXPECT_EQ(CEditParamCodec::KeyDimHigh(header), 96);
    CEditParamCodec::WriteInstrument(header, 90, 0);
    EXPECT_EQ(header[10], 36 << 1);
    EXPECT_EQ(CEditParamCodec::ReadInstrument(nullptr, 89), 0);
}

} // namespace
