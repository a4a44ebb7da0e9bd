// Engine control on an instrument the playback reader opened from the golden file:
// lookups, preview data, the instrument list and data, and the loop record. Every
// opcode is also sent with a pointer or index the kernel does not own, which must leave
// both the result and the records alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/base/DimRegionParams.h"
#include "tests/engine/core/EngineBlockFixture.h"

namespace {

// Preset in result variables, as a number or cast to a pointer, so that an opcode which stores
// nothing can be told from one that stores 0 or null.
constexpr uint32_t kUntouched = 0xA5A5A5A5u;

uint32_t Get32(const void* p)
{
    // Copies the bytes because the callers pass offsets into byte arrays, which promise no
    // alignment for a 32-bit read.
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

class CInstrumentControlTest : public CEngineBlockTest
{
protected:
    // GoogleTest constructs the fixture before it calls SetUp, so the flag is in place before any
    // set-up step runs.
    CInstrumentControlTest() { loadGolden = true; }

    tRegionRecord* Region(uint32_t key) const { return ins->pKeyRegionsK[key]; }
    // Needs a key whose slot is filled, since an empty slot holds a null region, and an index
    // below the region's dwDimRegionCount.
    tDimRegionRecord* Dim(uint32_t key, uint32_t i) const { return Region(key)->Slots[i].pKernel; }
};

TEST_F(CInstrumentControlTest, LookupsByProgramAndId)
{
    std::vector<uint8_t> otherId(golden::kInstrumentGuid, golden::kInstrumentGuid + 16);
    // One changed bit in the last byte makes an identifier that matches only if the comparison
    // stops short of 16 bytes.
    otherId[15] ^= 1;
    struct
    {
        uint32_t op;
        uintptr_t a0, a1;
        const void* expect;
        bool stored;
        const char* what;
    } cases[] = {
        {kCtlFindByProgram, golden::kBank, golden::kProgram, ins, true, "bank and program"},
        {kCtlFindByProgram, golden::kBank, golden::kProgram + 1, nullptr, false, "other program"},
        {kCtlFindByProgram, golden::kBank + 1, golden::kProgram, nullptr, false, "other bank"},
        {kCtlFindById, uintptr_t(golden::kInstrumentGuid), 0, ins, true, "identifier"},
        {kCtlFindById, uintptr_t(otherId.data()), 0, nullptr, true, "unknown identifier"},
        {kCtlFindById, 0, 0, nullptr, false, "no identifier"},
    };
    // The two lookups report a miss differently: an unknown bank or program leaves the result
    // alone, while an unknown identifier stores null. A null identifier pointer stores nothing.
    // The stored column keeps these cases apart.
    for (const auto& c : cases) {
        void* out = reinterpret_cast<void*>(uintptr_t(kUntouched));
        EngineControl(e, c.op, &out, c.a0, c.a1);
        EXPECT_EQ(c.stored ? c.expect : reinterpret_cast<void*>(uintptr_t(kUntouched)), out) << c.what;
    }
    // The drum bit of the stored bank is not part of the match.
    ins->dwBank |= 0x80000000u;
    void* out = nullptr;
    EngineControl(e, kCtlFindByProgram, &out, golden::kBank, golden::kProgram);
    EXPECT_EQ(ins, out);
}

TEST_F(CInstrumentControlTest, PreviewFamily)
{
    // Info record: name, sample count and the first region's first wave.
    uint8_t info[276];
    memset(info, 0xCC, sizeof(info));
    EngineControl(e, kCtlPreviewInfo, nullptr, ins, info);
    EXPECT_STREQ(golden::kInstrumentName, reinterpret_cast<char*>(info));
    // A count of 0 wave uses is reported as 1.
    EXPECT_EQ(ins->dwWaveUses ? ins->dwWaveUses : 1u, Get32(info + 256));
    EXPECT_EQ(golden::kSampleRate, Get32(info + 260));
    EXPECT_EQ(16u, Get32(info + 264));
    // The wave's size in bytes: two for each frame of the mono wave.
    EXPECT_EQ(golden::kMonoFrames * 2, Get32(info + 268));
    EXPECT_EQ(1u, Get32(info + 272));

    // Large enough to be read as a record, but not one the kernel has opened, so a refusal has to
    // come from the pointer and not from a crash or a null check.
    uint8_t bogus[sizeof(tInstrumentRecord)] = {};
    memset(info, 0xCC, sizeof(info));
    EngineControl(e, kCtlPreviewInfo, nullptr, bogus, info);
    EXPECT_EQ(0xCC, info[0]) << "a record that is not open";

    EngineControl(e, kCtlPreviewControl, nullptr, ins);
    // The bytes are joined low byte first, so the sum is 10 only if Params[10] is 10 and
    // Params[11] is 0.
    EXPECT_EQ(10, ins->Params[10] | ins->Params[11] << 8);

    // Preview parameters on, then off, for every dimension region of the region: words
    // of the parameter image (176 and 112 of the i686 parameter block), on every build.
    using P = CDimRegionParams;
    struct
    {
        uintptr_t mode;
        uint32_t filter, lfo2Depth;
    } modes[] = {{1, 0x8281FF, 0x4B00000}, {0, 0x14017F, 0x80000000}};
    // The order matters: mode 0 runs on the words mode 1 has just written, so it must really
    // replace them to pass.
    for (const auto& m : modes) {
        EngineControl(e, kCtlPreviewParams, nullptr, ins, 0, m.mode);
        for (uint32_t i = 0; i < Region(0)->dwDimRegionCount; ++i) {
            const uint8_t* image = Dim(0, i)->pParamsK->Image;
            EXPECT_EQ(m.filter, Get32(image + P::kFilterWord)) << i;
            // Reads the same word through the parameter class as well, which ties its accessor to
            // the raw offset.
            EXPECT_EQ(m.filter, P(image).FilterWord()) << i;
            EXPECT_EQ(m.lfo2Depth, Get32(image + P::kLfo2DepthWord)) << i;
        }
    }
    // A region index outside the table, and an empty slot, change nothing.
    const uint8_t* high = Dim(60, 0)->pParamsK->Image;
    const uint32_t before = Get32(high + P::kFilterWord);
    // Index 128 is the first past the key table. 0x10000 + 60 would become 60 if it were cut to 16
    // bits, and mode 1 would then change the filter word of key 60, which serves as the witness.
    EngineControl(e, kCtlPreviewParams, nullptr, ins, 128, 1);
    EngineControl(e, kCtlPreviewParams, nullptr, ins, 0x10000 + 60, 1);
    EXPECT_EQ(before, Get32(high + P::kFilterWord));

    struct
    {
        void* target;
        uint32_t expect;
    } notify[] = {{ins, 1}, {bogus, 0}};
    // Here a record that is not open gets a stored 0, unlike the opcodes that leave the result
    // untouched. The value and window are checked at the end of the test, after the refused call,
    // so they also show that it did not disturb them.
    for (const auto& n : notify) {
        uint32_t out = kUntouched;
        EngineControl(e, kCtlNotifyWindow, &out, n.target, 77, 0x1234);
        EXPECT_EQ(n.expect, out);
    }
    // Sounding: decided by the first voice record the instrument started.
    ASSERT_NE(nullptr, e->pVoiceTable);
    ASSERT_GE(e->dwVoiceTableCount, 2u);
    struct
    {
        int16_t first, second;
        uint32_t expect;
    } voices[] = {
        {int16_t(kVoiceFree), int16_t(kVoiceFree), 0},
        {-1, int16_t(kVoiceFree), 1},
        {int16_t(kVoiceFree), 2, 0},
    };
    // Both voices belong to the instrument. In the last row the second is in state 2 while the
    // first is free, and the answer is still 0, because the search ends at the first voice of the
    // instrument.
    for (const auto& v : voices) {
        e->pVoiceTable[0].pInstrument = ins;
        e->pVoiceTable[0].wState = v.first;
        e->pVoiceTable[1].pInstrument = ins;
        e->pVoiceTable[1].wState = v.second;
        uint32_t out = kUntouched;
        EngineControl(e, kCtlPreviewSounding, &out, ins);
        EXPECT_EQ(v.expect, out);
        out = kUntouched;
        EngineControl(e, kCtlPreviewSounding, &out, bogus);
        EXPECT_EQ(kUntouched, out);
    }
    // The last row leaves the second voice in state 2 and both pointing at the instrument, so the
    // table is put back to free voices without an owner.
    e->pVoiceTable[0].wState = e->pVoiceTable[1].wState = int16_t(kVoiceFree);
    e->pVoiceTable[0].pInstrument = e->pVoiceTable[1].pInstrument = nullptr;

    EXPECT_EQ(77u, ins->dwNotifyValue);
    EXPECT_EQ(reinterpret_cast<HWND>(0x1234), ins->hNotifyWnd);
}

TEST_F(CInstrumentControlTest, InstrumentListAndData)
{
    // A second instrument needs an identifier of its own: the reader refuses a copy.
    std::vector<uint8_t> file = BuildGoldenInstrumentFileV2();
    // The identifier is found by its bytes, so the test does not depend on where the file layout
    // puts it.
    auto at = std::search(file.begin(), file.end(), golden::kInstrumentGuid, golden::kInstrumentGuid + 16);
    ASSERT_NE(file.end(), at);
    at[15] ^= 1;
    tInstrumentRecord* second = Load(file);
    ASSERT_NE(nullptr, second);
    ASSERT_NE(ins, second);

    uint32_t count = kUntouched;
    EngineControl(e, kCtlListCount, &count);
    EXPECT_EQ(2u, count);
    // The third entry is a guard: the opcode gets no buffer size and must stop after the two
    // instruments it counted.
    void* list[3] = {nullptr, nullptr, reinterpret_cast<void*>(uintptr_t(kUntouched))};
    EngineControl(e, kCtlList, list);
    EXPECT_EQ(ins, list[0]); // kernel-side list order: oldest first
    EXPECT_EQ(second, list[1]);
    EXPECT_EQ(reinterpret_cast<void*>(uintptr_t(kUntouched)), list[2]) << "written past the count";

    std::vector<uint8_t> copy(sizeof(tInstrumentRecord), 0xCC);
    // The result pointer itself is the destination here, and the whole record is copied into it,
    // so the buffer must hold a full tInstrumentRecord.
    EngineControl(e, kCtlInstrumentRecord, copy.data(), ins);
    EXPECT_EQ(0, memcmp(copy.data(), ins, copy.size()));
    std::vector<uint8_t> bogus(sizeof(tInstrumentRecord), 0);
    std::fill(copy.begin(), copy.end(), 0xCC);
    EngineControl(e, kCtlInstrumentRecord, copy.data(), bogus.data());
    EXPECT_EQ(0xCC, copy[0]);

    // Dimension definitions by key slot.
    std::vector<uint8_t> defs(8192, 0xCC);
    EngineControl(e, kCtlDimensionDefs, nullptr, ins, defs.data(), 0);
    EXPECT_EQ(0, memcmp(defs.data(), Region(0)->Dims, 64));
    EXPECT_EQ(0, memcmp(defs.data() + 60 * 64, Region(60)->Dims, 64));
    uint32_t emptySlot = 0;
    // Stops at 128 if every key has a region, in which case there is no empty slot to check.
    while (emptySlot < 128 && ins->pKeyRegionsK[emptySlot])
        ++emptySlot;
    if (emptySlot < 128) {
        // The buffer was filled with 0xCC, so a 0 shows that the opcode clears the entry of an
        // empty slot rather than skipping it.
        EXPECT_EQ(0, defs[emptySlot * 64]);
    }
    std::fill(defs.begin(), defs.end(), 0xCC);
    EngineControl(e, kCtlDimensionDefs, nullptr, ins, defs.data(), 1);
    EXPECT_EQ(0xCC, defs[0]) << "the third argument must be 0";

    // Zone limits of the first region's dimension 0; a dimension index of 8 or more is
    // refused.
    uint8_t zones[256];
    memset(zones, 0xCC, sizeof(zones));
    EngineControl(e, kCtlZoneLimits, nullptr, ins, 0, zones);
    // A dimension of b bits has 2^b zones, so 2 bits give 4.
    const uint32_t n = 1u << Region(0)->Dims[0].bBits;
    for (uint32_t z = 0; z < n && z < Region(0)->dwDimRegionCount; ++z) {
        // The low three bits of bKept[0] are the position of this dimension's bits in the
        // dimension region index. With a shift of 1, zone 3 is read from dimension region 6.
        const uint32_t index = z << (Region(0)->Dims[0].bKept[0] & 7);
        EXPECT_EQ(CDimRegionParams(Dim(0, index)->pParamsK->Image).UpperLimit(0), zones[z]) << z;
    }
    memset(zones, 0xCC, sizeof(zones));
    EngineControl(e, kCtlZoneLimits, nullptr, ins, 8, zones);
    // The low byte of 0x1000 is 0, so an index cut to a byte would pass as dimension 0 and write
    // the zones.
    EngineControl(e, kCtlZoneLimits, nullptr, ins, 0x1000, zones);
    EXPECT_EQ(0xCC, zones[0]);

    // Bank, program and name; a record that is not open keeps its own.
    EngineControl(e, kCtlSetProgram, nullptr, ins, 3, 9);
    EXPECT_EQ(3u, ins->dwBank);
    EXPECT_EQ(9u, ins->dwProgram);
    char name[256];
    memset(name, 'x', sizeof(name)); // no terminator: the copy ends the name itself
    EngineControl(e, kCtlSetName, nullptr, ins, name);
    // 255 characters and the terminator fill a name of 256 bytes.
    EXPECT_EQ(255u, strlen(ins->szName));
    EngineControl(e, kCtlSetName, nullptr, bogus.data(), name);
    EngineControl(e, kCtlSetProgram, nullptr, bogus.data(), 3, 9);
    EXPECT_EQ(0, bogus[2]);
    EXPECT_EQ(0u, reinterpret_cast<tInstrumentRecord*>(bogus.data())->dwProgram);
}

TEST_F(CInstrumentControlTest, KeyMap)
{
    uint8_t keys[128], controllers[128];
    // Keyswitch range 10..20 in the keyswitch word.
    const uint16_t word = uint16_t((10 << 1) | (20 << 8));
    memcpy(ins->Params + 10, &word, 2);
    // The keyswitch range is set in both passes. The first shows that the range alone marks no
    // key; it counts only once a region has a dimension of type 0x85.
    for (bool withKeyswitchDim : {false, true}) {
        if (withKeyswitchDim)
            Region(60)->Dims[4].bType = 0x85;
        memset(keys, 0xCC, sizeof(keys));
        memset(controllers, 0xCC, sizeof(controllers));
        EngineControl(e, kCtlKeyMap, nullptr, ins, keys, controllers, 0);
        for (uint32_t k = 0; k < 128; ++k) {
            const tRegionRecord* region = ins->pKeyRegionsK[k];
            uint8_t expect = region ? 0x1 : 0;
            // Both ends belong to the range, and a key in it is marked even if it has no region,
            // so its byte is then 0x40 alone.
            if (withKeyswitchDim && k >= 10 && k <= 20)
                expect |= 0x40;
            // Compares region pointers, so each key that shares the region of key 60 gets the bit,
            // not just key 60.
            if (withKeyswitchDim && region == Region(60))
                expect |= 0x10;
            // Type 0x80 adds 0x2 and type 0x82 adds 0x20 for each key of the region; other types
            // add nothing here.
            if (region)
                for (const tDimDef& d : region->Dims)
                    expect |= d.bType == 0x80 ? 0x2 : d.bType == 0x82 ? 0x20 : 0;
            EXPECT_EQ(expect, keys[k]) << k << (withKeyswitchDim ? " keyswitch" : "");
        }
        EXPECT_EQ(0, controllers[0]);
    }
    // The golden high region is a stereo pair.
    EXPECT_TRUE(keys[60] & 0x2);
    memset(keys, 0xCC, sizeof(keys));
    EngineControl(e, kCtlKeyMap, nullptr, ins, keys, controllers, 1);
    EXPECT_EQ(0xCC, keys[0]) << "the fourth argument must be 0";
}

TEST_F(CInstrumentControlTest, LoopRecord)
{
    tDimRegionRecord* dim = Dim(0, 0);
    tLoopRecord loop{};
    uint32_t out = kUntouched;
    // The last argument is 0 to read the loop into the record and 1 to set it from the record.
    EngineControl(e, kCtlLoopRecord, &out, dim, &loop, 0);
    EXPECT_EQ(1u, out);
    EXPECT_EQ(golden::kMonoLoopStart, loop.dwStart);
    EXPECT_EQ(golden::kMonoLoopLength, loop.dwLength);

    struct
    {
        uint32_t start, length, expect;
        bool inHead;
        const char* what;
    } cases[] = {
        {10, 100, 1, true, "short loop inside the head"},
        {0, golden::kMonoFrames, 1, true, "whole wave"},
        {golden::kMonoFrames - 10, 11, 0, false, "past the wave's end"},
        {0xFFFFFFF0u, 0x20, 0, false, "start and length overflow"},
        {10, 0, 0, false, "empty loop"},
    };
    // The cases sit on the limits: start 0 with the full length just fits, and kMonoFrames - 10
    // with length 11 ends one frame too far. 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, so a
    // plain check of the sum would accept it.
    for (const auto& c : cases) {
        // Taken anew for each case, because an accepted loop stays in place and becomes the state
        // that a later refusal must preserve.
        const tLoopRecord before = *dim->pParamsK->pLoopsK;
        tLoopRecord set = before;
        set.dwStart = c.start;
        set.dwLength = c.length;
        out = kUntouched;
        EngineControl(e, kCtlLoopRecord, &out, dim, &set, 1);
        EXPECT_EQ(c.expect, out) << c.what;
        const tLoopRecord& now = *dim->pParamsK->pLoopsK;
        if (c.expect) {
            EXPECT_EQ(c.start, now.dwStart) << c.what;
            EXPECT_EQ(c.length, now.dwLength) << c.what;
            EXPECT_EQ(c.inHead, (dim->wFlags & kDimLoopInHead) != 0) << c.what;
        } else {
            EXPECT_EQ(before.dwStart, now.dwStart) << c.what;
            EXPECT_EQ(before.dwLength, now.dwLength) << c.what;
        }
    }

    // A dimension region the engine does not own.
    tDimRegionRecord stranger = *dim;
    out = kUntouched;
    EngineControl(e, kCtlLoopRecord, &out, &stranger, &loop, 0);
    EXPECT_EQ(kUntouched, out);
}

} // namespace
