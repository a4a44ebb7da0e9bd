// Processor identification, the variant waterfall and the thunks of the signal-routine
// dispatch.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fx/convolution/engine/SignalDispatch.h"
#include "tests/support/MessageBoxRecorder.h"

namespace {

// Checks how cpuid answers become feature flags, how those flags pick one variant from a table of
// routines, and how calls made through the resulting slots behave. The slots and the selected
// variant are static state shared by the tests, so the fixture starts each test from the generic
// routines and ends it with a real selection for this processor. The selection tests work on a
// private copy of the library's table, where they can knock out entries to force a fallback.
constexpr uint32_t kEdxMmx = 1u << 23, kEdxSse = 1u << 25, kEdxSse2 = 1u << 26, kExtEdx3DNow = 1u << 31;

TEST(CpuFeatures, FlagsFromCpuidAnswers)
{
    struct tCase
    {
        tCpuidAnswers answers;
        uint32_t flags;
    };
    const tCase cases[] = {
        {{false, kEdxMmx | kEdxSse | kEdxSse2, 0x80000008u, kExtEdx3DNow}, 0}, // no cpuid: nothing
        {{true, 0, 0, 0}, 0},
        {{true, kEdxMmx, 0, 0}, kCpuMmx},
        {{true, kEdxMmx | kEdxSse, 0, 0}, kCpuMmx | kCpuSse},
        {{true, kEdxMmx | kEdxSse | kEdxSse2, 0x80000004u, 0}, kCpuMmx | kCpuSse | kCpuSse2},
        {{true, kEdxMmx, 0x80000001u, kExtEdx3DNow}, kCpuMmx | kCpu3DNow},
        // A processor whose highest extended leaf is 0x80000000 has no leaf 0x80000001:
        // whatever was read for it says nothing.
        {{true, kEdxMmx, 0x80000000u, kExtEdx3DNow}, kCpuMmx},
        // Leaf 0 answers below 0x80000000 mean no extended leaves at all.
        {{true, kEdxMmx, 0x0000000Du, kExtEdx3DNow}, kCpuMmx},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(c.flags, CpuFeaturesFrom(c.answers))
            << c.answers.hasCpuid << " " << std::hex << c.answers.leaf1Edx << " "
            << c.answers.maxExtendedLeaf;
}

TEST(CpuFeatures, ThisProcessorHasSse2)
{
    // Every processor that runs the x86-64 test build has MMX, SSE and SSE2.
    const uint32_t flags = DetectCpuFeatures();
    // The mask drops other flags such as 3DNow, which may differ between test machines.
    EXPECT_EQ(kCpuMmx | kCpuSse | kCpuSse2, flags & (kCpuMmx | kCpuSse | kCpuSse2));
}

class SignalDispatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMessageBoxRecorder::Reset();
        CSignalDispatch::ResetToGeneric();
        const tSigVariantRow* lib = CSignalDispatch::LibraryVariants();
        // Copied row by row, so a test that nulls an entry leaves the library's own table intact
        // for the next one.
        rows.assign(lib, lib + kSigSlotCount);
    }
    void TearDown() override
    {
        // Selection outlives the fixture, so the slots are filled again from the real processor
        // rather than left as a test's altered table set them.
        SelectIppVariant();
        CMessageBoxRecorder::Reset();
    }
    // The slots hold exactly the given column.
    static bool SlotsHold(int column)
    {
        const tSigEntry* e = SigColumn(column);
        for (int s = 0; s < kSigSlotCount; ++s)
            if (CSignalDispatch::Slot(s) != e[s])
                return false;
        return true;
    }
    std::vector<tSigVariantRow> rows;
};

TEST_F(SignalDispatchTest, EverySlotIsFilledInEveryVariant)
{
    // The table has exactly kSigSlotCount rows, so if every slot is seen, none can appear twice.
    bool seen[kSigSlotCount] = {};
    for (const tSigVariantRow& r : rows) {
        // The range checks must stop the test, because the slot number indexes seen just below.
        ASSERT_GE(r.slot, 0);
        ASSERT_LT(r.slot, kSigSlotCount);
        seen[r.slot] = true;
        for (int v = 0; v < kSigVariantCount; ++v)
            EXPECT_NE(nullptr, r.variant[v]) << "slot " << r.slot << " variant " << v;
    }
    for (int s = 0; s < kSigSlotCount; ++s)
        EXPECT_TRUE(seen[s]) << s;
}

TEST_F(SignalDispatchTest, WaterfallPicksTheVariantOfTheProcessor)
{
    struct tCase
    {
        uint32_t features;
        int variant;
        int column;
    };
    // SSE2 alone is enough for the SSE2 variant; the lower flags need not be set. The SSE and MMX
    // cases expect the same column, so only the variant number tells them apart.
    const tCase cases[] = {
        // The SSE2 level is the widest column of it this processor runs.
        {kCpuMmx | kCpuSse | kCpuSse2, kSigVariantSse2, SigBestColumn()},
        {kCpuSse2, kSigVariantSse2, SigBestColumn()},
        {kCpuMmx | kCpuSse, kSigVariantSse, kSigColumnGeneric},
        {kCpuMmx, kSigVariantMmx, kSigColumnGeneric},
        {0, kSigVariantMmx, kSigColumnGeneric}, // no cpuid
    };
    for (const tCase& c : cases) {
        // Each case starts from the same state, so a column left by the previous case cannot
        // affect it.
        CSignalDispatch::ResetToGeneric();
        EXPECT_EQ(c.variant, CSignalDispatch::SelectFor(c.features, rows.data())) << c.features;
        EXPECT_EQ(c.variant, CSignalDispatch::SelectedVariant());
        EXPECT_TRUE(SlotsHold(c.column)) << c.features;
    }
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(SignalDispatchTest, With3DNowTheGenericRoutinesStay)
{
    // Even a complete SSE2 column is not copied.
    EXPECT_EQ(kSigVariantGeneric,
              CSignalDispatch::SelectFor(kCpu3DNow | kCpuMmx | kCpuSse | kCpuSse2, rows.data()));
    // SetUp already put the generic column in place, so this shows that the selection did not
    // overwrite it.
    EXPECT_TRUE(SlotsHold(kSigColumnGeneric));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(SignalDispatchTest, AnIncompleteVariantIsSkipped)
{
    // A single null entry is enough to rule out a whole variant, even though its other routines
    // are present.
    rows[kSigSlotMulPerm].variant[kSigVariantSse2] = nullptr;
    rows[kSigSlotCopy].variant[kSigVariantSse] = nullptr;
    // SSE2 preferred: 3 and 2 are incomplete, 1 is taken.
    EXPECT_EQ(kSigVariantMmx, CSignalDispatch::SelectFor(kCpuMmx | kCpuSse | kCpuSse2, rows.data()));
    EXPECT_TRUE(SlotsHold(kSigColumnGeneric));
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(SignalDispatchTest, NoCompleteVariantTellsTheUserAndKeepsTheSlots)
{
    // Makes a successful selection first, so the checks at the end can tell a kept state from a
    // reset to generic.
    ASSERT_EQ(kSigVariantSse2, CSignalDispatch::SelectFor(kCpuSse2, rows.data()));
    // Each variant loses one entry, each in a different row: variant 1 in row 5, variant 2 in row
    // 10. The table must have more than 5 * (kSigVariantCount - 1) rows for the index to stay in
    // range.
    for (int v = 0; v < kSigVariantCount; ++v)
        rows[size_t(v) * 5].variant[v] = nullptr;
    EXPECT_EQ(-1, CSignalDispatch::SelectFor(kCpuMmx | kCpuSse | kCpuSse2, rows.data()));
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    const tRecordedBox& box = CMessageBoxRecorder::Boxes()[0];
    EXPECT_EQ(" No IPP matching to CPU was found during the Waterfall", box.text);
    EXPECT_EQ("Set IPP library error", box.caption);
    // The style may also carry button bits, so only the icon part is compared.
    EXPECT_EQ(UINT(MB_ICONERROR), box.style & MB_ICONMASK);
    EXPECT_EQ(kSigVariantSse2, CSignalDispatch::SelectedVariant());
    EXPECT_TRUE(SlotsHold(SigBestColumn()));
}

TEST_F(SignalDispatchTest, SelectIppVariantSelectsSse2HereAndTheThunksUseIt)
{
    // The call answers 1287 even though the next two checks show that the selection took effect.
    EXPECT_EQ(1287, SelectIppVariant());
    EXPECT_EQ(kSigVariantSse2, CSignalDispatch::SelectedVariant());
    EXPECT_TRUE(SlotsHold(SigBestColumn()));

    // A round trip through the thunks: transform, product with a unit spectrum, inverse.
    tSigFftSpec* spec = nullptr;
    // Order 9 means 2^9 = 512 points, the length of the buffers below. The inverse divides by N,
    // so the round trip gives back x without further scaling.
    ASSERT_EQ(kSigOk, DspFftCreate(&spec, 9, kSigFftDivInvByN, kSigHintFast));
    int bytes = 0;
    ASSERT_EQ(kSigOk, DspFftWorkSize(spec, &bytes));
    auto* work = static_cast<uint8_t*>(DspMalloc(bytes));
    auto* x = static_cast<float*>(DspMalloc(512 * sizeof(float)));
    auto* one = static_cast<float*>(DspMalloc(512 * sizeof(float)));
    auto* y = static_cast<float*>(DspMalloc(512 * sizeof(float)));
    ASSERT_NE(nullptr, work);
    // The ramp runs from -1 in steps of 1/256, up to 511/256 - 1, about 0.996.
    ASSERT_EQ(kSigOk, DspRamp(x, 512, -1.0f, 1.0f / 256));
    ASSERT_EQ(kSigOk, DspZero(one, 512));
    one[0] = 1.0f; // the spectrum of a unit impulse: every bin 1
    // In the Perm layout the first two floats are the real bins 0 and 256; bins 1 to 255 follow as
    // real and imaginary pairs. The loop sets the real parts at indices 2 to 510, and DspZero has
    // already cleared the imaginary ones.
    one[1] = 1.0f;
    for (int k = 1; k < 256; ++k)
        one[2 * k] = 1.0f;
    ASSERT_EQ(kSigOk, DspFftFwdPerm(x, y, spec, work));
    ASSERT_EQ(kSigOk, DspMulPerm(y, one, y, 512));
    ASSERT_EQ(kSigOk, DspFftInvPerm(y, y, spec, work));
    // Subtracts x from y in place, leaving the round-trip error in y, which should be near zero.
    ASSERT_EQ(kSigOk, DspSubI(x, y, 512));
    for (int i = 0; i < 512; ++i)
        EXPECT_NEAR(0.0f, y[i], 1e-5f) << i;
    EXPECT_EQ(0, FreeFftSpec(spec));
    EXPECT_EQ(kSigUnsupported, DspFlushDenormals(1));
    DspFree(y);
    DspFree(one);
    DspFree(x);
    DspFree(work);
}

TEST_F(SignalDispatchTest, CheckedFormsAnswer1287OnAnyLayerStatus)
{
    float a[3] = {1, 2, 3}, b[3] = {};
    EXPECT_EQ(0, CopySignal(a, b, 3));
    EXPECT_EQ(3.0f, b[2]);
    // A length of zero is reported as a failure, not treated as an empty copy.
    EXPECT_EQ(kDspFailed, CopySignal(a, b, 0));
    EXPECT_EQ(kDspFailed, FreeFftSpec(nullptr));
    // A full convolution of 3 by 3 samples yields 3 + 3 - 1 = 5 values.
    float out[5] = {};
    EXPECT_EQ(0, ConvolveSignal(a, 3, a, 3, out));
    EXPECT_EQ(10.0f, out[2]); // 1*3 + 2*2 + 3*1
    EXPECT_EQ(kDspFailed, ConvolveSignal(nullptr, 3, a, 3, out));
}

} // namespace
