// The saved edit block of an open instrument (engine controls 0x2801 and 0x2802) on the
// golden instrument: its bytes as laid out for the 32-bit records, a round trip into a
// freshly loaded copy of the instrument, and the blobs a restore must refuse without
// changing anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/base/DimRegionParams.h"
#include "engine/core/load/InstrumentStateBlob.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/note/NoteHandler.h"
#include "tests/engine/core/EngineBlockFixture.h"
#include "utils/MemoryReader.h"

namespace Dr = DimRegionLayout;

namespace {

constexpr uint32_t kUntouched = 0xA5A5A5A5u;
// The golden instrument: two regions of two dimension regions each.
constexpr uint32_t kGoldenBlobBytes = 18333 + 2 * 2116 + 4 * 222;

uint32_t Get32(const uint8_t* p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
uint16_t Get16(const uint8_t* p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
void Put32(uint8_t* p, uint32_t v)
{
    memcpy(p, &v, 4);
}

// The golden file under another instrument id, so that the engine opens it as a second
// instrument instead of finding the one already open.
std::vector<uint8_t> WithOtherId(std::vector<uint8_t> file, uint8_t last)
{
    const std::vector<uint8_t> id(golden::kInstrumentGuid, golden::kInstrumentGuid + 16);
    for (auto at = std::search(file.begin(), file.end(), id.begin(), id.end()); at != file.end();
         at = std::search(at + 16, file.end(), id.begin(), id.end()))
        at[15] = last;
    return file;
}

bool AllZero(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

class CInstrumentStateTest : public CEngineBlockTest
{
protected:
    CInstrumentStateTest() { loadGolden = true; }

    // Size query, then the blob written through a cursor.
    std::vector<uint8_t> Save(tInstrumentRecord* from)
    {
        uint32_t size = 0, written = kUntouched;
        EngineControl(e, kCtlSaveInstrumentState, &written, from, nullptr, &size);
        EXPECT_EQ(0u, written) << "a size query writes nothing";
        std::vector<uint8_t> blob(size);
        CMemoryReader cursor;
        cursor.Init(blob.data(), size);
        EngineControl(e, kCtlSaveInstrumentState, &written, from, &cursor, &size);
        EXPECT_EQ(size, written);
        EXPECT_EQ(size, cursor.Consumed());
        return blob;
    }
    uint32_t Restore(tInstrumentRecord* into, const uint8_t* blob, uint32_t size,
                     tInstrumentRecord* copy = nullptr)
    {
        uint32_t consumed = kUntouched;
        EngineControl(e, kCtlRestoreInstrumentState, &consumed, into, blob, size, copy);
        return consumed;
    }
    // Everything a restore may change, and what it must never change.
    std::vector<uint8_t> Snapshot(const tInstrumentRecord* r) const
    {
        std::vector<uint8_t> s(reinterpret_cast<const uint8_t*>(r),
                               reinterpret_cast<const uint8_t*>(r) + sizeof(*r));
        for (uint32_t k = 0; k < 128; ++k) {
            const tRegionRecord* region = r->pKeyRegionsK[k];
            if (!region || (k && region == r->pKeyRegionsK[k - 1]))
                continue;
            const auto* rb = reinterpret_cast<const uint8_t*>(region);
            s.insert(s.end(), rb, rb + offsetof(tRegionRecord, Slots));
            for (uint32_t i = 0; i < region->dwDimRegionCount; ++i) {
                const tDimRegionRecord* dim = region->Slots[i].pKernel;
                const auto* db = reinterpret_cast<const uint8_t*>(dim);
                const auto* pb = reinterpret_cast<const uint8_t*>(dim->pParamsK);
                s.insert(s.end(), db, db + sizeof(*dim));
                s.insert(s.end(), pb, pb + sizeof(tParamBlock));
            }
        }
        return s;
    }
    tParamBlock* Params(tInstrumentRecord* r, uint32_t key, uint32_t i) const
    {
        return r->pKeyRegionsK[key]->Slots[i].pKernel->pParamsK;
    }
};

TEST_F(CInstrumentStateTest, BlobLaysTheRecordsOutAsOnThe32BitBuildWithoutPointers)
{
    uint32_t size = 0;
    uint32_t written = kUntouched;
    EngineControl(e, kCtlSaveInstrumentState, &written, ins, nullptr, &size);
    EXPECT_EQ(kGoldenBlobBytes, size);
    EXPECT_EQ(0u, written);

    // A size given smaller than the blob writes nothing but still reports the size.
    std::vector<uint8_t> blob(size, 0xEE);
    CMemoryReader cursor;
    cursor.Init(blob.data(), size);
    uint32_t small = size - 1;
    EngineControl(e, kCtlSaveInstrumentState, &written, ins, &cursor, &small);
    EXPECT_EQ(0u, written);
    EXPECT_EQ(size, small);
    EXPECT_EQ(0xEE, blob[0]);

    blob = Save(ins);
    ASSERT_EQ(kGoldenBlobBytes, blob.size());
    const uint8_t* b = blob.data();
    EXPECT_EQ(0x305u, Get32(b));
    EXPECT_EQ(kGoldenBlobBytes, Get32(b + 4));
    EXPECT_EQ(2u, Get32(b + 18325)) << "R";
    EXPECT_EQ(4u, Get32(b + 18329)) << "D";

    // The instrument image: flags, name, id, bank, program and the parameter image at
    // their 32-bit offsets; every link zero.
    const uint8_t* img = b + 8;
    EXPECT_EQ(ins->wFlags, Get16(img));
    EXPECT_STREQ(golden::kInstrumentName, reinterpret_cast<const char*>(img + 2));
    EXPECT_EQ(0, memcmp(golden::kInstrumentGuid, img + 514, 16));
    EXPECT_EQ(golden::kBank, Get32(img + 554));
    EXPECT_EQ(golden::kProgram, Get32(img + 558));
    EXPECT_EQ(0, memcmp(ins->Params, img + 562, sizeof(ins->Params)));
    EXPECT_EQ(0u, Get32(img + 534)) << "file table";
    EXPECT_EQ(0u, Get32(img + 546)) << "wave array";
    EXPECT_TRUE(AllZero(img + 16978, 2 * 128 * 4)) << "region links";
    EXPECT_TRUE(AllZero(img + 18003, 20)) << "self and list links, pool links";

    // Region sections: count, dimension definitions, zeroed slot links; then per
    // dimension region its record (key range at 10) and parameter block.
    struct
    {
        uint32_t at;
        uint8_t type;
        uint16_t keyLow, keyHigh;
    } regions[] = {
        {18333, 0x82, 0, 59},
        {18333 + 2116 + 2 * 222, 0x80, 60, 127},
    };
    for (const auto& r : regions) {
        SCOPED_TRACE(r.at);
        const tRegionRecord* live = ins->pKeyRegionsK[r.keyLow];
        EXPECT_EQ(2u, Get32(b + r.at));
        EXPECT_EQ(r.type, b[r.at + 4]);
        EXPECT_EQ(1, b[r.at + 5]);
        EXPECT_EQ(0, memcmp(live->Dims, b + r.at + 4, 64));
        EXPECT_TRUE(AllZero(b + r.at + 68, 2048));
        for (uint32_t i = 0; i < 2; ++i) {
            const uint8_t* rec = b + r.at + 2116 + i * 222;
            const uint8_t* par = rec + 30;
            const tDimRegionRecord* dim = live->Slots[i].pKernel;
            EXPECT_EQ(dim->wFlags, Get16(rec));
            EXPECT_EQ(0u, Get32(rec + 2));
            EXPECT_EQ(0u, Get32(rec + 6));
            EXPECT_EQ(r.keyLow, Get16(rec + 10));
            EXPECT_EQ(r.keyHigh, Get16(rec + 12));
            EXPECT_EQ(0u, Get32(rec + 22));
            EXPECT_EQ(0u, Get32(rec + 26));
            EXPECT_EQ(dim->pParamsK->wUnityNote, Get16(par + 4));
            EXPECT_EQ(dim->pParamsK->dwLoopCount, Get32(par + 16));
            EXPECT_EQ(0u, Get32(par + 20)) << "loop array";
            EXPECT_EQ(0u, Get32(par + 24));
            EXPECT_EQ(golden::kSampleRate, Get32(par + 40));
            EXPECT_EQ(0, memcmp(dim->pParamsK->Image, par + 44, 148));
        }
    }
}

TEST_F(CInstrumentStateTest, EditsComeBackIntoAFreshlyLoadedInstrument)
{
    // Edits through the engine controls: the name, the key-switch word of the
    // instrument parameters and the preview parameters of region 0's blocks; and the
    // tuning and gain words an editor changes in place.
    char name[256] = "Edited Keys";
    EngineControl(e, kCtlSetName, nullptr, ins, name);
    EngineControl(e, kCtlPreviewControl, nullptr, ins);
    EngineControl(e, kCtlPreviewParams, nullptr, ins, 0, 1);
    Params(ins, 70, 1)->sFineTune = -7;
    Params(ins, 70, 1)->lGain = 0x12345;
    const std::vector<uint8_t> blob = Save(ins);

    tInstrumentRecord* fresh = Load(WithOtherId(BuildGoldenInstrumentFile(), 0x51));
    ASSERT_NE(nullptr, fresh);
    ASSERT_NE(ins, fresh);
    ASSERT_STREQ(golden::kInstrumentName, fresh->szName);
    const tRegionRecord* regionBefore = fresh->pKeyRegionsK[0];
    const tParamBlock* blockBefore = Params(fresh, 0, 0);
    const tLoopRecord* loopsBefore = blockBefore->pLoopsK;
    const uint32_t loopCount = blockBefore->dwLoopCount;

    std::vector<uint8_t> copy(sizeof(tInstrumentRecord));
    EXPECT_EQ(kGoldenBlobBytes, Restore(fresh, blob.data(), uint32_t(blob.size()),
                                        reinterpret_cast<tInstrumentRecord*>(copy.data())));
    EXPECT_STREQ("Edited Keys", fresh->szName);
    EXPECT_EQ(10, fresh->Params[10] | fresh->Params[11] << 8);
    EXPECT_EQ(0, memcmp(ins->Params, fresh->Params, sizeof(ins->Params)));
    for (uint32_t i = 0; i < 2; ++i) {
        uint32_t word;
        memcpy(&word, Params(fresh, 0, i)->Image + CDimRegionParams::kFilterWord, 4);
        EXPECT_EQ(0x8281FFu, word) << i;
    }
    EXPECT_EQ(-7, Params(fresh, 70, 1)->sFineTune);
    EXPECT_EQ(0x12345, Params(fresh, 70, 1)->lGain);
    // Links and the loop array stay the fresh instrument's own.
    EXPECT_EQ(regionBefore, fresh->pKeyRegionsK[0]);
    EXPECT_EQ(blockBefore, Params(fresh, 0, 0));
    EXPECT_EQ(loopsBefore, Params(fresh, 0, 0)->pLoopsK);
    EXPECT_EQ(loopCount, Params(fresh, 0, 0)->dwLoopCount);
    EXPECT_EQ(0, memcmp(copy.data(), fresh, sizeof(tInstrumentRecord))) << "the record copy";

    // Restored into the instrument it came from: the bytes written.
    EXPECT_EQ(kGoldenBlobBytes, Restore(ins, blob.data(), uint32_t(blob.size())));
}

TEST_F(CInstrumentStateTest, FormatTwoInstrumentsRoundTripWithinTheirShortRegionRecords)
{
    tInstrumentRecord* v2 = Load(WithOtherId(BuildGoldenInstrumentFileV2(), 0x52));
    ASSERT_NE(nullptr, v2);
    ASSERT_EQ(0, v2->wFlags & kInstrCurrentFormat);
    Params(v2, 0, 1)->wUnityNote = 72;
    const std::vector<uint8_t> blob = Save(v2);
    ASSERT_EQ(kGoldenBlobBytes, blob.size());
    tInstrumentRecord* fresh = Load(WithOtherId(BuildGoldenInstrumentFileV2(), 0x53));
    ASSERT_NE(v2, fresh);
    EXPECT_EQ(kGoldenBlobBytes, Restore(fresh, blob.data(), uint32_t(blob.size())));
    EXPECT_EQ(72, Params(fresh, 0, 1)->wUnityNote);
}

TEST_F(CInstrumentStateTest, BlobsThatDoNotFitTheInstrumentChangeNothing)
{
    char name[256] = "Edited Keys";
    EngineControl(e, kCtlSetName, nullptr, ins, name);
    EngineControl(e, kCtlPreviewParams, nullptr, ins, 0, 1);
    const std::vector<uint8_t> good = Save(ins);
    tInstrumentRecord* fresh = Load(WithOtherId(BuildGoldenInstrumentFile(), 0x54));
    ASSERT_NE(ins, fresh);
    const std::vector<uint8_t> before = Snapshot(fresh);

    const uint32_t region0 = 18333, region1 = 18333 + 2116 + 2 * 222;
    struct
    {
        const char* what;
        uint32_t at; // word to overwrite (0xFFFFFFFF: none)
        uint32_t value;
        int32_t sizeDelta; // bytes cut from (negative) or added to the blob
        uint32_t at2 = 0xFFFFFFFF, value2 = 0;
    } cases[] = {
        {"wrong tag", 0, 0x306, 0},
        {"total word not the size", 4, kGoldenBlobBytes + 1, 0},
        {"truncated", 0xFFFFFFFF, 0, -1},
        {"one byte too many", 0xFFFFFFFF, 0, 1},
        {"R not the instrument's", 18325, 3, 0},
        {"D not the instrument's", 18329, 5, 0},
        {"regions split 1 + 3", region0, 1, 0, region1 - 222, 3},
        {"dimension type differs", region1 + 4, 0x82 | 0x100, 0},
        {"dimension bits differ", region0 + 4, 0x82 | 0x200, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        if (c.at != 0xFFFFFFFF)
            Put32(bad.data() + c.at, c.value);
        if (c.at2 != 0xFFFFFFFF)
            Put32(bad.data() + c.at2, c.value2);
        bad.resize(size_t(int64_t(bad.size()) + c.sizeDelta));
        EXPECT_EQ(0u, Restore(fresh, bad.data(), uint32_t(bad.size())));
        EXPECT_TRUE(before == Snapshot(fresh));
    }

    // A blob of another shape with consistent framing: the golden file with its second
    // region cut away.
    std::vector<uint8_t> oneRegion(good.begin(), good.begin() + region1);
    Put32(oneRegion.data() + 4, uint32_t(oneRegion.size()));
    Put32(oneRegion.data() + 18325, 1);
    Put32(oneRegion.data() + 18329, 2);
    InstrumentStateBlob::tBlobView view;
    EXPECT_TRUE(InstrumentStateBlob::Parse(oneRegion.data(), uint32_t(oneRegion.size()), &view));
    EXPECT_FALSE(InstrumentStateBlob::Matches(view, fresh));
    EXPECT_EQ(0u, Restore(fresh, oneRegion.data(), uint32_t(oneRegion.size())));
    EXPECT_EQ(0u, Restore(fresh, nullptr, uint32_t(good.size())));
    EXPECT_TRUE(before == Snapshot(fresh));

    // Neither control acts on a record that is not open.
    std::vector<uint8_t> bogus(sizeof(tInstrumentRecord));
    uint32_t size = kUntouched, written = kUntouched;
    EngineControl(e, kCtlSaveInstrumentState, &written, bogus.data(), nullptr, &size);
    EXPECT_EQ(0u, written);
    EXPECT_EQ(kUntouched, size);
    EXPECT_EQ(
        0u, Restore(reinterpret_cast<tInstrumentRecord*>(bogus.data()), good.data(), uint32_t(good.size())));
}

} // namespace

// A saved state is outside input: envelope times far beyond the longest the engine
// plays are kept to that bound as the state is applied, as they are when a file loads.
TEST_F(CInstrumentStateTest, RestoredEnvelopeTimesGetTheBoundsOfALoad)
{
    const int32_t endless = 0x7FFF0000;
    memcpy(Params(ins, 0, 0)->Image + Dr::kEg1Attack, &endless, 4);
    const std::vector<uint8_t> blob = Save(ins);
    tInstrumentRecord* fresh = Load(WithOtherId(BuildGoldenInstrumentFile(), 0x52));
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(kGoldenBlobBytes, Restore(fresh, blob.data(), uint32_t(blob.size())));
    int32_t attack = 0;
    memcpy(&attack, Params(fresh, 0, 0)->Image + Dr::kEg1Attack, 4);
    EXPECT_EQ(kLongestStageTimeCents * 65536, attack);
}
