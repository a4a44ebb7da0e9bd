// The status bar's level pane reads the outputs and buses the first port's channels play
// to: a bit per pair or bus, from each member of a stack (not the stack's own slot) and
// from every other instrument; empty channels and routes past the masks add nothing.
#include <gtest/gtest.h>

#include "tests/ui/window/rack/RackFakes.h"
#include "ui/window/rack/LevelMasks.h"

TEST(LevelMasks, EachPlayingChannelMarksItsPairOrBus)
{
    CFakeRackEngine engine;
    EXPECT_EQ(0u, ComputeLevelMasks(engine).outputs) << "no instrument, no level";

    engine.Put(0, engine.Add("Piano")); // the first pair, as a channel starts
    tFakeInstrument* strings = engine.Add("Strings");
    engine.Put(1, strings);
    engine.SetChannelOutput(1, nullptr, 2, kRackOutputBus);
    tFakeInstrument* stack = engine.AddStack("Layer", {"Pad", "Bell"});
    engine.Put(3, stack);
    engine.SetChannelOutput(3, nullptr, 5, kRackOutputPair); // the stack's own slot: unused
    engine.SetChannelOutput(3, ItemOf(stack->members[0]), 1, kRackOutputPair);
    engine.SetChannelOutput(3, ItemOf(stack->members[1]), 0, kRackOutputBus);
    engine.Put(5, engine.Add("Far"));
    engine.SetChannelOutput(5, nullptr, 40, kRackOutputPair); // beyond the mask's 32 pairs

    const tLevelMasks masks = ComputeLevelMasks(engine);
    EXPECT_EQ(0x3u, masks.outputs);
    EXPECT_EQ(0x5u, masks.buses);
}
