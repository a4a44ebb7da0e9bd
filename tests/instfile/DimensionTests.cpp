/*
 * Checks how an instrument region maps slots, each with a type, a bit count and a shift, onto the
 * index of its dimension regions, and what happens when that index space is reshaped. Sorting,
 * split recomputation and slot numbering run on a region set up directly; the staged tests hand
 * regions to an instrument, which cuts them into final ones. The helpers tag dimension regions or
 * read one slot's limits as a list, so a whole table is compared at once. Slots are defined before
 * limits or wave indexes are set, because defining them creates the dimension regions that hold
 * those values.
 */
#include <gtest/gtest.h>

#include <vector>

#include "instfile/Instrument.h"

namespace {
// Marks every dimension region with its index so that moves can be followed.
void MarkDimRegions(CInstrRegion& region)
{
    // The index goes to two places, the dimension region itself and the region's wave index, so a
    // reorder that moves one without the other shows up. Index 3 gets sampleStart 3 and wave 103.
    for (int i = 0; i < region.GetDimRegionCount(); ++i) {
        region.GetDimRegion(i)->params.sampleStart = uint32_t(i);
        region.SetWaveIndex(i, 100 + i);
    }
}

// Lists one slot's limit in dimension region order, so the slot with shift 0 varies fastest in the
// expected tables.
std::vector<int> UpperLimits(const CInstrRegion& region, int slot)
{
    std::vector<int> limits;
    for (int i = 0; i < region.GetDimRegionCount(); ++i)
        limits.push_back(region.GetUpperLimit(i, slot));
    return limits;
}

// Builds a one-zone region on the heap for AddStagedRegion; the tests pass the pointer on and
// never delete it themselves.
CInstrRegion* Staged(int low, int high, int velocityLow, int velocityHigh, int wave)
{
    CInstrRegion* r = new CInstrRegion();
    r->SetKeyRange(low, high);
    r->SetVelocityRange(velocityLow, velocityHigh);
    // A new region has no dimension regions, so one must exist before GetDimRegion(0) is
    // dereferenced on the next line.
    r->SetDimRegionCount(1);
    // The wave number doubles as a marker in the parameters, which lets a test see that parameters
    // and wave end up in the same dimension region.
    r->GetDimRegion(0)->params.sampleStart = uint32_t(wave);
    r->SetStagedWave(wave);
    return r;
}
}

TEST(Dimensions, SlotsDefineTheDimRegionCount)
{
    CInstrRegion region;
    EXPECT_EQ(0, region.GetDimRegionCount());
    // Two bits give 2^2 = 4 dimension regions although just 3 zones are in use; the count follows
    // the bits, not the zones.
    ASSERT_TRUE(region.SetDimension(0, kDimVelocity, 2, 0, 3));
    EXPECT_EQ(4, region.GetDimRegionCount());
    EXPECT_EQ(0x03, region.GetMask(0));
    EXPECT_FALSE(region.SetDimension(1, kDimLayer, 1, 1)); // overlaps the velocity bits
    EXPECT_FALSE(region.SetDimension(1, kDimLayer, 2, 7)); // past bit 8
    // The two refused calls must have left slot 1 untouched: the same slot now takes one bit at
    // shift 4.
    ASSERT_TRUE(region.SetDimension(1, kDimLayer, 1, 4));
    EXPECT_EQ(32, region.GetDimRegionCount()); // 2^(4 + 1): the gap counts
    EXPECT_EQ(3, region.GetZoneCount(0));
    // No zone count was passed for this slot, so its one bit yields 2 zones.
    EXPECT_EQ(2, region.GetZonesInUse(1));
    EXPECT_EQ(1, region.FindSlotOfType(kDimLayer));
    EXPECT_EQ(-1, region.FindSlotOfType(kDimStereo));
    // Valid indexes end at 31; one past the end answers -1 instead of reading beyond the table.
    EXPECT_EQ(-1, region.GetWaveIndex(32));
    // Type 0 with no bits clears the slot, and the count falls back from 32 to the 4 of the
    // velocity slot alone.
    ASSERT_TRUE(region.SetDimension(1, 0, 0, 0));
    EXPECT_EQ(4, region.GetDimRegionCount());

    CInstrRegion full;
    ASSERT_TRUE(full.SetDimension(0, kDimRoundRobin, 8, 0, 256));
    EXPECT_EQ(256, full.GetDimRegionCount());
    EXPECT_EQ(0, full.GetZoneCount(0)); // 256 zones are stored as 0
    EXPECT_EQ(256, full.GetZonesInUse(0));
    // Eight bits are the whole index space, so a 257th dimension region is refused and the count
    // stays as it was.
    EXPECT_FALSE(full.AddDimRegion());
    EXPECT_EQ(256, full.GetDimRegionCount());
}

TEST(Dimensions, SortPutsLayerBeforeVelocityAndRemapsEveryDimRegion)
{
    // Before the sort an index is velocity | layer << 2, afterwards layer | velocity << 1. Old
    // index 6 (velocity 2, layer 1) therefore has to turn up at 5.
    CInstrRegion region;
    ASSERT_TRUE(region.SetDimension(0, kDimVelocity, 2, 0));
    ASSERT_TRUE(region.SetDimension(1, kDimLayer, 1, 2));
    region.SetDimensionName(0, "Velocity");
    region.SetZoneName(1, 1, "upper layer");
    region.SetSlotOrder(1, 5);
    MarkDimRegions(region);
    // The limits encode the zone they belong to, 30 to 33 for velocity and 60 to 61 for layer, so
    // a swap of slots or of zones gives a wrong number below.
    for (int i = 0; i < 8; ++i) {
        region.SetUpperLimit(i, 0, 30 + (i & 3));  // velocity slot
        region.SetUpperLimit(i, 1, 60 + (i >> 2)); // layer slot
    }

    region.SortDimensions();

    EXPECT_EQ(kDimLayer, region.GetDimension(0).type);
    EXPECT_EQ(0, region.GetShift(0));
    EXPECT_EQ(0x01, region.GetMask(0));
    EXPECT_EQ(kDimVelocity, region.GetDimension(1).type);
    EXPECT_EQ(1, region.GetShift(1));
    EXPECT_EQ(0x06, region.GetMask(1));
    // Dimension name, zone names and order number belong to the slot and have to move along with
    // it.
    EXPECT_EQ("Velocity", region.GetDimensionName(1));
    EXPECT_STREQ("upper layer", region.GetZoneName(0, 1));
    EXPECT_EQ(5, region.GetSlotOrder(0));
    ASSERT_EQ(8, region.GetDimRegionCount());
    for (int oldIndex = 0; oldIndex < 8; ++oldIndex) {
        int velocity = oldIndex & 3, layer = oldIndex >> 2;
        int newIndex = layer | velocity << 1;
        const CDimRegion* dr = region.GetDimRegion(newIndex);
        EXPECT_EQ(uint32_t(oldIndex), dr->params.sampleStart) << "new index " << newIndex;
        EXPECT_EQ(100 + oldIndex, region.GetWaveIndex(newIndex));
        EXPECT_EQ(60 + layer, region.GetUpperLimit(newIndex, 0));
        EXPECT_EQ(30 + velocity, region.GetUpperLimit(newIndex, 1));
        // The back pointer must still lead to this region after the dimension regions were
        // rearranged.
        EXPECT_EQ(&region, dr->GetRegion());
    }
}

TEST(Dimensions, SortOrderAndPackingOfGaps)
{
    CInstrRegion region;
    // types in slot order, one bit each, spread with gaps below 8 bits
    ASSERT_TRUE(region.SetDimension(0, kDimVelocity, 1, 7));
    ASSERT_TRUE(region.SetDimension(2, 5, 1, 1));
    ASSERT_TRUE(region.SetDimension(3, kDimStereo, 1, 3));
    ASSERT_TRUE(region.SetDimension(5, 1, 1, 5));
    ASSERT_TRUE(region.SetDimension(7, kDimKeyboard, 1, 0));
    // Five bits are used, but the highest is bit 7, so the gaps bring the count to 2^8.
    EXPECT_EQ(256, region.GetDimRegionCount());
    MarkDimRegions(region);

    region.SortDimensions();

    std::vector<int> types;
    for (int s = 0; s < kDimensionSlots; ++s)
        types.push_back(region.GetDimension(s).type);
    // Stereo and keyboard come first, velocity last, and the plain controllers stand between them
    // by ascending type. The empty slots 1, 4 and 6 end up behind the used ones.
    EXPECT_EQ((std::vector<int>{kDimStereo, kDimKeyboard, 1, 5, kDimVelocity, 0, 0, 0}), types);
    for (int s = 0; s < 5; ++s)
        EXPECT_EQ(s, region.GetShift(s));
    ASSERT_EQ(32, region.GetDimRegionCount());
    // New index: stereo (old bit 3), keyboard (old 0), controller 1 (old 5), 5 (old 1),
    // velocity (old 7).
    int oldBits[5] = {3, 0, 5, 1, 7};
    // Rebuilds the old index from the new one bit by bit. For n = 3, bit 0 becomes old bit 3 and
    // bit 1 old bit 0, giving 8 + 1 = 9. The old indexes with a gap bit set (2, 4 or 6) have no
    // place among the 32 that remain.
    for (int n = 0; n < 32; ++n) {
        uint32_t old = 0;
        for (int b = 0; b < 5; ++b)
            if (n & (1 << b))
                old |= 1u << oldBits[b];
        EXPECT_EQ(old, region.GetDimRegion(n)->params.sampleStart) << "new index " << n;
        EXPECT_EQ(100 + int(old), region.GetWaveIndex(n));
    }
    EXPECT_EQ(-1, region.GetWaveIndex(32));
}

TEST(Dimensions, TwoLayerVelocitySplitIsRecomputedPerLayer)
{
    CInstrRegion region;
    ASSERT_TRUE(region.SetDimension(0, kDimLayer, 1, 0, 2));
    ASSERT_TRUE(region.SetDimension(1, kDimVelocity, 2, 1, 3));
    // Layer 0 has its first split at 40 and a too-low one above it; layer 1 has none.
    region.SetUpperLimit(0, 1, 40);
    // Index 2 is layer 0, velocity zone 1. Its 20 lies below the 40 of zone 0 and is raised to 40,
    // so that limits never fall within a layer.
    region.SetUpperLimit(2, 1, 20);
    region.RecomputeSplits();
    // Index = layer | velocity zone << 1.
    EXPECT_EQ((std::vector<int>{40, 41, 40, 84, 127, 127, 127, 127}), UpperLimits(region, 1));
    EXPECT_EQ((std::vector<int>{63, 127, 63, 127, 63, 127, 63, 127}), UpperLimits(region, 0));

    // A single velocity zone always reaches 127.
    CInstrRegion single;
    ASSERT_TRUE(single.SetDimension(0, kDimVelocity, 1, 0, 1));
    // The 50 is discarded, because the only zone in use has to cover the full velocity range.
    single.SetUpperLimit(0, 0, 50);
    single.RecomputeSplits();
    EXPECT_EQ((std::vector<int>{127, 127}), UpperLimits(single, 0));
}

TEST(Dimensions, ControllerSplitsKeepTheirLimitsAndRespreadEvenly)
{
    CInstrRegion region;
    ASSERT_TRUE(region.SetDimension(0, 1, 2, 0, 3)); // mod wheel, 3 zones of 4
    ASSERT_TRUE(region.SetDimension(1, kDimRoundRobin, 1, 2));
    region.SetUpperLimit(0, 0, 20);
    region.SetUpperLimit(1, 0, 50);
    region.SetUpperLimit(2, 0, 40); // below zone 1: raised to 50
    // Index 5 is controller zone 1 with the round robin bit set. The 99 is overwritten by the 50
    // read from index 1.
    region.SetUpperLimit(5, 0, 99); // read only with the other slots at 0
    region.RecomputeSplits();
    // Unlike a velocity split, the last controller zone in use keeps its own limit, 50 here; only
    // the unused zone 3 is put at 127.
    EXPECT_EQ((std::vector<int>{20, 50, 50, 127, 20, 50, 50, 127}), UpperLimits(region, 0));
    EXPECT_EQ((std::vector<int>{63, 63, 63, 63, 127, 127, 127, 127}), UpperLimits(region, 1));

    // The true flag discards the limits 20 and 50 and spreads the new zones evenly: 63 and 127 for
    // two.
    region.SetZoneCount(0, 2, true);
    EXPECT_EQ((std::vector<int>{63, 127, 127, 127, 63, 127, 127, 127}), UpperLimits(region, 0));
    region.SetZoneCount(0, 5, true); // more zones than bits allow: ignored
    EXPECT_EQ(2, region.GetZoneCount(0));
    region.SetZoneCount(0, 0, true); // 0 = every zone of the slot
    EXPECT_EQ((std::vector<int>{31, 63, 95, 127, 31, 63, 95, 127}), UpperLimits(region, 0));
    // Limits are clamped to 127, the top of the range.
    region.SetUpperLimit(0, 0, 300);
    EXPECT_EQ(127, region.GetUpperLimit(0, 0));

    CDimRegion* dr = region.GetDimRegion(0);
    EXPECT_EQ(127, dr->GetParam(kParamVelocitySplitPoint)); // no velocity slot
    CInstrRegion velocity;
    // Velocity sits in slot 3 here, so the split point has to be looked up by type and not read
    // from slot 0.
    velocity.SetDimension(3, kDimVelocity, 1, 0);
    velocity.SetUpperLimit(0, 3, 44);
    EXPECT_EQ(44, velocity.GetDimRegion(0)->GetParam(kParamVelocitySplitPoint));
}

TEST(Dimensions, SlotOrderNumbersAreMadeDistinct)
{
    CInstrRegion region;
    region.SetDimension(0, kDimVelocity, 1, 0);
    region.SetDimension(1, 1, 1, 1);
    region.SetDimension(2, 4, 1, 2);
    region.SetDimension(3, kDimRoundRobin, 1, 3);
    region.SetSlotOrder(0, 3); // velocity takes none
    region.SetSlotOrder(1, 3);
    region.SetSlotOrder(2, 3); // taken: lowest free
    region.SetSlotOrder(3, 9); // out of range: lowest free
    region.NormalizeSlotOrder();
    // Velocity keeps its 3 without reserving it, which is why slot 1 can hold 3 as well. Slot 2
    // then falls to 0 and slot 3 to 1.
    EXPECT_EQ(3, region.GetSlotOrder(0));
    EXPECT_EQ(3, region.GetSlotOrder(1));
    EXPECT_EQ(0, region.GetSlotOrder(2));
    EXPECT_EQ(1, region.GetSlotOrder(3));
}

TEST(Dimensions, StagedRegionsAreCutAtEveryStartAndEnd)
{
    CInstrument instrument;
    instrument.AddStagedRegion(Staged(60, 72, 0, 127, 0)); // C3-C4
    instrument.AddStagedRegion(Staged(72, 84, 0, 127, 1)); // C4-C5
    instrument.BuildRegionsFromStaged();
    EXPECT_EQ(0, instrument.GetStagedRegionCount());
    ASSERT_EQ(3, instrument.GetRegionCount());
    // Cuts fall at the low keys 60 and 72 and just after the high keys, at 73 and 85. The shared
    // key 72 thus becomes a region of its own.
    int ranges[3][2] = {{60, 71}, {72, 72}, {73, 84}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ranges[i][0], instrument.GetRegion(i)->GetKeyLow());
        EXPECT_EQ(ranges[i][1], instrument.GetRegion(i)->GetKeyHigh());
    }
    EXPECT_EQ(0, instrument.GetRegion(0)->GetWaveIndex(0));
    EXPECT_EQ(1, instrument.GetRegion(2)->GetWaveIndex(0));
    EXPECT_EQ(nullptr, instrument.FindRegionForKey(59));
    EXPECT_EQ(instrument.GetRegion(1), instrument.FindRegionForKey(72));

    // Both hold key 72 with the full velocity range: two layers of one zone.
    CInstrRegion* shared = instrument.GetRegion(1);
    EXPECT_EQ(kDimLayer, shared->GetDimension(0).type);
    EXPECT_EQ(-1, shared->FindSlotOfType(kDimVelocity));
    ASSERT_EQ(2, shared->GetDimRegionCount());
    EXPECT_EQ(0, shared->GetWaveIndex(0));
    EXPECT_EQ(1, shared->GetWaveIndex(1));
    EXPECT_EQ((std::vector<int>{63, 127}), UpperLimits(*shared, 0));
}

TEST(Dimensions, StagedVelocityRangesBecomeAVelocitySplit)
{
    CInstrument instrument;
    // The ranges are added out of order on purpose; zones have to come out by ascending velocity,
    // so the one added first lands at index 2.
    instrument.AddStagedRegion(Staged(0, 127, 91, 127, 2));
    instrument.AddStagedRegion(Staged(0, 127, 0, 40, 0));
    instrument.AddStagedRegion(Staged(0, 127, 41, 90, 1));
    instrument.BuildRegionsFromStaged();
    ASSERT_EQ(1, instrument.GetRegionCount());
    CInstrRegion* region = instrument.GetRegion(0);
    EXPECT_EQ(0, region->GetKeyLow());
    EXPECT_EQ(127, region->GetKeyHigh());
    int slot = region->FindSlotOfType(kDimVelocity);
    ASSERT_EQ(0, slot);
    // Three zones need two bits, which makes a fourth dimension region that no staged region
    // fills: it has wave -1 and limit 127.
    EXPECT_EQ(2, region->GetBits(slot));
    EXPECT_EQ(3, region->GetZoneCount(slot));
    ASSERT_EQ(4, region->GetDimRegionCount());
    EXPECT_EQ((std::vector<int>{40, 90, 127, 127}), UpperLimits(*region, slot));
    EXPECT_EQ(0, region->GetWaveIndex(0));
    EXPECT_EQ(1, region->GetWaveIndex(1));
    EXPECT_EQ(2, region->GetWaveIndex(2));
    EXPECT_EQ(-1, region->GetWaveIndex(3));
    EXPECT_EQ(2u, region->GetDimRegion(2)->params.sampleStart);
}

TEST(Dimensions, RegionsInsertByLowKeyAndCopyWhole)
{
    CInstrument instrument;
    EXPECT_EQ("Untitled", instrument.GetName());
    CInstrRegion* high = new CInstrRegion();
    high->SetKeyRange(60, 127);
    CInstrRegion* low = new CInstrRegion();
    low->SetKeyRange(0, 59);
    low->SetDimension(0, kDimVelocity, 1, 0);
    low->SetWaveIndex(1, 4);
    low->GetDimRegion(1)->unityNote = 48;
    EXPECT_EQ(0, instrument.InsertRegion(high));
    // The lower key range goes in front, so this insert also returns 0 and moves the first region
    // to index 1.
    EXPECT_EQ(0, instrument.InsertRegion(low));
    EXPECT_EQ(low, instrument.GetRegion(0));

    CInstrRegion copy;
    copy.CopyFrom(*low);
    EXPECT_EQ(59, copy.GetKeyHigh());
    ASSERT_EQ(2, copy.GetDimRegionCount());
    EXPECT_EQ(4, copy.GetWaveIndex(1));
    EXPECT_EQ(48, copy.GetDimRegion(1)->unityNote);
    // A copied dimension region must point to its new region; a pointer taken over from the source
    // would dangle once that one is deleted.
    EXPECT_EQ(&copy, copy.GetDimRegion(1)->GetRegion());

    CInstrRegion* removed = instrument.RemoveRegion(0);
    EXPECT_EQ(low, removed);
    // RemoveRegion hands the region back to the caller, who has to delete it.
    delete removed;
    EXPECT_EQ(1, instrument.GetRegionCount());
}
