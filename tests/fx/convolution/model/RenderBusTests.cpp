// The bus taps of the render to the mixer's buses: the pan of a bus from the mixer's pan
// modes, and the descriptor filled from the host's location answers.
#include <gtest/gtest.h>

#include <string>

#include "fx/convolution/model/VpRenderBus.h"
#include "tests/fx/convolution/model/ModelTestRig.h"

namespace {

TEST(RenderBusPan, FollowsTheMixersPanModesAndClampsTheStereoWidth)
{
    struct tCase
    {
        int mode;
        int bus;
        double value;
        double second;
        double pan;
    };
    const tCase cases[] = {
        {0, 0, 30, 90, 30},    {0, 1, 30, 90, 30}, // as it is
        {1, 0, 30, 90, 70},    {1, 1, 0, 0, 100},  // mirrored
        {2, 1, 80, 40, 70},    {2, 0, 80, 40, 90}, // odd: v + w - 100; even: v - w; then + 50
        {2, 1, 100, 100, 100}, {2, 1, 10, 20, 0},  // beyond +-50: clamped to the edges
        {2, 0, 0, 100, 0},     {2, 0, 100, 0, 100},
        {2, 0, 60, 10, 100},   {2, 0, 50, 100, 0},   // exactly +-50 stays at the edge
        {7, 0, 30, 90, 0},     {-1, 1, 30, 90, 100}, // unknown modes: hard left or right
    };
    for (const tCase& c : cases)
        EXPECT_DOUBLE_EQ(c.pan, RenderBusPan(c.mode, c.bus, c.value, c.second))
            << "mode " << c.mode << " bus " << c.bus << " " << c.value << "/" << c.second;
}

TEST(RenderBusText, NamesEachKindAndMarksTheUnknown)
{
    EXPECT_STREQ("ImpBus", RenderBusSourceText(0));
    EXPECT_STREQ("OutBus*", RenderBusSourceText(4));
    EXPECT_STREQ("UnkSrc*", RenderBusSourceText(5));
    EXPECT_STREQ("PriBus", RenderBusPanText(1));
    EXPECT_STREQ("UnkPan*", RenderBusPanText(0));
    EXPECT_STREQ("PriBus*", RenderBusDestinationText(1));
    EXPECT_STREQ("OutBus", RenderBusDestinationText(4));
    EXPECT_STREQ("UnkDst*", RenderBusDestinationText(-1));
}

tVpLocationMix Mix(int mode, float first, float second, float level, int channel)
{
    tVpLocationMix mix;
    mix.mode = mode;
    mix.position[0] = first;
    mix.position[1] = second;
    mix.level[0] = level;
    mix.level[1] = level / 2;
    mix.channel[0] = channel;
    mix.channel[1] = channel + 1;
    mix.channelClass = kVpBusHardwareOut; // the strip plays into a hardware output pair
    return mix;
}

class RenderBus : public ::testing::Test
{
protected:
    void SetUp() override { rig.Make(); }
    tModelRig rig;
    float samples[4] = {};
};

TEST_F(RenderBus, APrimaryBusIsReadAtTheEffectsFirstChannelPlusItsIndex)
{
    // The effect sits on an input strip whose pair starts at channel 6; bus 3 is channel 9,
    // panned by stereo width.
    rig.engine.locations[1000] = {kVpStripKindInput, Mix(0, 50, 50, 80, 6)};
    rig.engine.locations[1009] = {kVpStripKindInput, Mix(2, 90, 30, 70, 12)};
    tVpRenderBus bus;
    ASSERT_TRUE(rig.model->CreateRenderBus(&bus, kVpBusPrimary, 5, 1, 3, samples, 4, 77));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 0}, {1, 9}}), rig.engine.locationQueries);
    EXPECT_DOUBLE_EQ(70.0, bus.pan); // 90 + 30 - 100 + 50
    EXPECT_DOUBLE_EQ(70.0, bus.gain);
    EXPECT_EQ(4, bus.pairPartner);
    EXPECT_DOUBLE_EQ(2.0, bus.pairGain);
    EXPECT_EQ(2, bus.busPartner);
    EXPECT_EQ(5, bus.caller);
    EXPECT_EQ(77, bus.sources);
    EXPECT_EQ(samples, bus.samples);
    EXPECT_EQ(kVpBusHardwareOut, bus.destinationKind);
    EXPECT_EQ(12, bus.destination);
    EXPECT_EQ(13, bus.secondDestination);
    EXPECT_STREQ("PriBus", bus.sourceText);
    EXPECT_STREQ("HwoBus", bus.destinationText);
    EXPECT_EQ(0, rig.model->ResolveRenderBus(&bus));

    // The bus's strip answers as another kind of strip than the effect's: 13.
    rig.engine.locations[1009].first = kVpStripKindGroup;
    EXPECT_EQ(ERROR_INVALID_DATA, rig.model->ResolveRenderBus(&bus));
}

TEST_F(RenderBus, TheImpulseBusHasNoPartnerAndASendPairIsReadAtItsEvenMember)
{
    rig.engine.locations[2000] = {kVpStripKindAux, Mix(0, 10, 20, 60, 0)};
    rig.engine.locations[2004] = {kVpStripKindAux, Mix(0, 25, 75, 40, 4)};
    tVpRenderBus bus;
    ASSERT_TRUE(rig.model->CreateRenderBus(&bus, kVpBusImpulse, 5, 2, 5, samples, 4, 0));
    EXPECT_EQ(-1, bus.pairPartner);
    EXPECT_DOUBLE_EQ(1.0, bus.pairGain);
    // Bus 5 is the odd member of the pair at 4: the second send's values.
    EXPECT_EQ((std::pair<int, int>{2, 4}), rig.engine.locationQueries.back());
    EXPECT_DOUBLE_EQ(75.0, bus.pan);
    EXPECT_DOUBLE_EQ(20.0, bus.gain);

    // Without a host strip nothing is known: pan and gain stay unknown.
    rig.engine.locations.clear();
    ASSERT_TRUE(rig.model->CreateRenderBus(&bus, kVpBusGroup, 2, 3, 1, samples, 4, 0));
    EXPECT_DOUBLE_EQ(-1.0, bus.pan);
    EXPECT_EQ(-1, bus.destinationKind);
    EXPECT_STREQ("UnkDst*", bus.destinationText);
    // Output buses and unknown kinds are no source.
    EXPECT_FALSE(rig.model->CreateRenderBus(&bus, kVpBusOutput, 2, 3, 1, samples, 4, 0));
    EXPECT_FALSE(rig.model->CreateRenderBus(&bus, -1, 2, 3, 1, samples, 4, 0));
}

} // namespace
