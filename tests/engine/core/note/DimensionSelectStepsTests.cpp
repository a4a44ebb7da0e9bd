// The region-side steps of the dimension selection on their own: the voices a region's
// note needs and the zone a value falls in, over regions built by hand.
#include "tests/engine/core/note/NoteFixture.h"

#include <memory>

#include "engine/core/note/DimensionSelectSteps.h"
#include "instfile/InstrFormat.h"

using namespace DimensionSelect;

namespace {

constexpr uint8_t kModWheel = 1; // a controller dimension: its number

} // namespace

TEST(DimensionSelectSteps, NoteVoicesOfTheFirstTwoDimensions)
{
    const struct
    {
        const char* name;
        tDimDef first, second;
        uint32_t voices;
        bool separators;
    } cases[] = {
        {"no dimensions", {}, {}, 1, false},
        {"a stereo pair", {kDimStereo, 1}, {}, 2, false},
        {"stereo over four layers", {kDimStereo, 1}, {kDimLayer, 2}, 8, false},
        {"stereo over three layer zones", {kDimStereo, 1}, {kDimLayer, 2, {0, 0, 3}}, 6, false},
        {"three layers", {kDimLayer, 2, {0, 0, 3}}, {}, 3, true},
        {"a layer second is one voice but separated", {kDimVelocity, 2}, {kDimLayer, 1}, 1, true},
        {"a layer of no bits is no layer", {kDimLayer, 0}, {}, 1, false},
        {"more bits than the table: 256 at most", {kDimStereo, 9}, {}, 256, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto region = std::make_unique<tRegionRecord>();
        region->Dims[0] = c.first;
        region->Dims[1] = c.second;
        const tNoteVoices v = NoteVoices(region.get());
        EXPECT_EQ(c.voices, v.dwCount);
        EXPECT_EQ(c.separators, v.bSeparators);
    }
}

TEST(DimensionSelectSteps, EqualZones)
{
    const struct
    {
        uint8_t bits, shift;
        uint32_t value, zone;
    } cases[] = {
        {1, 0, 63, 0},    {1, 0, 64, 1},    {2, 0, 31, 0},  {2, 0, 32, 1}, {2, 3, 127, 3 << 3},
        {7, 0, 127, 127}, {8, 0, 127, 127}, {2, 0, 200, 2}, // the value is read as 7 bits: 200 is 72
    };
    for (const auto& c : cases) {
        const tDimDef d{kModWheel, c.bits, {c.shift}};
        EXPECT_EQ(c.zone, EqualZone(d, c.value))
            << int(c.bits) << " bits << " << int(c.shift) << ", " << c.value;
    }
}

TEST_F(CNoteEngineTest, VelocityZoneByLimitsOrEqually)
{
    // A mod wheel of one bit (slot 0) and a velocity of two bits above it (slot 1).
    tRegionRecord* r = NewRegion(0, 127, {{kModWheel, 1, 0, 2}, {kDimVelocity, 2, 1, 4}});
    const uint8_t limits[4] = {20, 40, 60, 100};
    for (uint32_t c = 0; c < 8; ++c) {
        Image(r, c)[Dr::kUpperLimits + 1] = limits[c >> 1]; // format 3: upper limit of slot 1
        Image(r, c)[Dr::kVelocityLimitV2] = 0;              // format 2: no old velocity limit
    }
    const struct
    {
        const char* name;
        bool v3, oldLimits;
        uint32_t base, velocity, zone;
    } cases[] = {
        {"format 3: the first zone reaching it", true, false, 0, 20, 0},
        {"format 3: above one limit", true, false, 0, 21, 1 << 1},
        {"format 3: past every limit, the last zone", true, false, 0, 127, 3 << 1},
        {"format 3: with the other dimension's bits", true, false, 1, 41, 2 << 1},
        {"format 2 without old limits: equal zones", false, false, 0, 31, 0},
        {"format 2 without old limits: equal zones", false, false, 0, 96, 3 << 1},
        {"format 2 by the old limits", false, true, 0, 21, 1 << 1},
        {"format 2 by the old limits, past every one", false, true, 1, 101, 3 << 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t i = 0; i < 8; ++i)
            Image(r, i)[Dr::kVelocityLimitV2] = c.oldLimits ? limits[i >> 1] : 0;
        EXPECT_EQ(c.zone, VelocityZone(r, 1, c.v3, c.base, c.velocity));
    }
}
