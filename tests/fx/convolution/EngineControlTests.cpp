// The engine's parameter and control operations: group values and their limits, mute,
// routing, the stereo setup, input modes with their presence and routing, the pair
// logic of switching microphones on, and holds.
#include <gtest/gtest.h>

#include <cmath>

#include "fx/convolution/engine/VpEngDataIO.h"
#include "tests/fx/convolution/EngineTestSignals.h"

namespace {

uint32_t Present(const CVpEngDataIO& engine)
{
    return engine.PresentMics();
}

TEST(EngineControl, GroupValuesKeepTheValueAndLimitTheDspValue)
{
    tEngineOnBus rig(kVpMaxMics, 48000, 64);
    CVpEngDataIO& e = *rig.engine;
    struct
    {
        int kind, value, dsp, dspRead;
    } cases[] = {
        {kVpKindPerspective, 3000, 16376, 2047}, {kVpKindPerspective, 1024, 8192, 1024},
        {kVpKindPerspective, -4, 0, 0},          {kVpKindWetDry, 20000, 16383, 16383},
        {kVpKindLevel, 200, 127, 127},           {kVpKindLevel, -5, 0, 0},
        {kVpKindPreDelay, 64, 64, 64},
    };
    for (const auto& c : cases) {
        e.SetGroupValue(3, c.value, false, c.kind);
        EXPECT_EQ(c.value, e.GetGroupValue(3, c.kind, false)) << c.kind << " " << c.value;
        EXPECT_EQ(c.dsp, VpParamWord(*rig.state, vpparam::GroupDspOffset(c.kind, 3)))
            << c.kind << " " << c.value;
        EXPECT_EQ(c.dspRead, e.GetGroupValue(3, c.kind, true)) << c.kind << " " << c.value;
    }
    // The all-microphones record keeps its value only; indexes past a kind's members
    // and kinds past 4 change nothing.
    e.SetGroupValue(7, 90, false, kVpKindLevel);
    EXPECT_EQ(90, e.GetGroupValue(7, kVpKindLevel, false));
    e.SetGroupValue(2, 99, false, 4);
    e.SetGroupValue(1, 300, false, 4);
    EXPECT_EQ(300, e.GetGroupValue(1, 4, false));
    EXPECT_EQ(127, VpParamWord(*rig.state, vpparam::InputLevelDspOffset(1)));
    e.SetGroupValue(0, 5, false, 5);
    e.SetGroupValue(8, 5, false, kVpKindLevel);
    for (int m = 0; m < kVpMaxMics; ++m) {
        if (m != 3) {
            EXPECT_EQ(0, e.GetGroupValue(m, kVpKindLevel, false)) << m;
        }
    }
}

TEST(EngineControl, MutedMicrophoneKeepsItsLevelValueWithDspLevelZero)
{
    tEngineOnBus rig(kVpMaxMics, 48000, 64);
    CVpEngDataIO& e = *rig.engine;
    e.SetGroupValue(2, 100, false, kVpKindLevel);
    e.SetMute(2, 100);
    EXPECT_EQ(100, e.GetGroupValue(2, kVpKindLevel, false));
    EXPECT_EQ(0, e.GetGroupValue(2, kVpKindLevel, true));
    e.SetGroupValue(2, 110, false, kVpKindLevel); // set while muted
    EXPECT_EQ(0, e.GetGroupValue(2, kVpKindLevel, true));
    e.SetMute(2, 10);
    EXPECT_EQ(110, e.GetGroupValue(2, kVpKindLevel, true));
}

TEST(EngineControl, RoutingMasksAreReducedToTheServedChannels)
{
    struct
    {
        int channels, mask, stored;
    } cases[] = {
        {2, 3, 3}, {2, 1, 1}, {2, 4, 1}, {2, 8, 2}, {2, 12, 1}, {2, 0x40, 1}, {1, 1, 1}, {1, 2, 1}, {1, 3, 1},
    };
    for (const auto& c : cases) {
        tEngineOnBus rig(c.channels, 48000, 64);
        EXPECT_EQ(c.stored, rig.engine->SetRouting(4, c.mask)) << c.channels << " " << c.mask;
        EXPECT_EQ(c.stored, rig.engine->GetRouting(4));
    }
    tEngineOnBus rig(2, 48000, 64);
    EXPECT_EQ(0, rig.engine->GetRouting(7));
    // Stereo input: toggling makes the microphone's mask exactly that bus.
    rig.engine->SetInputMode(1);
    rig.engine->SetRouting(0, 3);
    rig.engine->ToggleRouting(0, 1);
    EXPECT_EQ(2, rig.engine->GetRouting(0));
    // Simulated stereo: every microphone on both channels, a toggle flips one.
    rig.engine->SetInputMode(0);
    EXPECT_EQ(3, rig.engine->GetRouting(0));
    rig.engine->ToggleRouting(0, 0);
    EXPECT_EQ(2, rig.engine->GetRouting(0));
    rig.engine->ToggleRouting(0, 0);
    EXPECT_EQ(3, rig.engine->GetRouting(0));
}

TEST(EngineControl, StereoSetupDelayAndWidth)
{
    struct
    {
        int image, delay;
    } cases[] = {{0, 154}, {90, 874}, {104, 986}, {105, 992}, {127, 992}};
    for (const auto& c : cases)
        EXPECT_EQ(c.delay, CVpEngDataIO::StereoDelayFor(c.image)) << c.image;
    EXPECT_FLOAT_EQ(35.25f, CVpEngDataIO::StereoWidthFor(90));
    EXPECT_FLOAT_EQ(12.75f, CVpEngDataIO::StereoWidthFor(0));
}

// The presence normaliser and default routing of each input mode, from a set of present
// microphones (absent ones marked) to the set kept.
TEST(EngineControl, InputModeNormalisesPresenceAndRouting)
{
    struct
    {
        int mode;
        uint32_t present, absent, kept;
        int routing;
    } cases[] = {
        {0, 0x0E, 0, 0x04, 3},    // simulated stereo keeps the first of 0, 2, 4, 6, 1, 3, 5
        {0, 0x42, 0, 0x40, 3},    // 6 comes before 1
        {0, 0x00, 0, 0x01, 3},    // none present: the first available
        {0, 0x00, 0x01, 0x04, 3}, // microphone 0 not in the set
        {1, 0x2C, 0, 0x0C, 1},    // the first full pair (wide) stays
        {1, 0x48, 0, 0x4C, 1},    // a pair with one present is completed; 6 is left alone
        {1, 0x00, 0, 0x03, 1},    // none present: the front pair
        {2, 0x10, 0, 0x30, 31},   // the third mode with one microphone completes its pair
        {2, 0x29, 0, 0x29, 31},   // with more it changes nothing
    };
    for (const auto& c : cases) {
        tEngineOnBus rig(2, 48000, 64);
        CVpEngDataIO& e = *rig.engine;
        e.SetInputMode(2);
        for (int m = 0; m < kVpMaxMics; ++m)
            e.SetPresence(m, (c.absent >> m) & 1u ? 128 : ((c.present >> m) & 1u ? 127 : 0));
        e.SetInputMode(c.mode);
        EXPECT_EQ(c.kept, Present(e)) << "mode " << c.mode << " from " << c.present;
        EXPECT_EQ(c.mode, e.GetInputMode());
        for (int m = 0; m < kVpMaxMics; ++m) {
            EXPECT_EQ(c.routing, e.GetRouting(m)) << "mode " << c.mode;
            // Present microphones have their buffers, the others none.
            EXPECT_EQ(((c.kept >> m) & 1u) != 0, rig.state->mic[m] != nullptr) << m;
        }
        EXPECT_EQ(c.mode == 0, (rig.state->flags.load() & kVpFlagSimStereo) != 0);
    }
}

TEST(EngineControl, SwitchingOnKeepsOneOrAPairByInputMode)
{
    tEngineOnBus rig(2, 48000, 64);
    CVpEngDataIO& e = *rig.engine;
    e.SetInputMode(1);
    e.SetPresence(0, 127);
    e.SetPresence(1, 127);
    e.SetPresence(4, 127); // keeps 1, the one switched on before
    EXPECT_EQ(0x12u, Present(e));
    e.SetInputMode(2);
    e.SetPresence(6, 127);
    EXPECT_EQ(0x52u, Present(e));
    e.SetInputMode(0);
    e.SetPresence(5, 127);
    EXPECT_EQ(0x20u, Present(e));
    // Absent microphones are not switched on by SetPresenceIfPresent.
    e.SetPresence(3, 128);
    e.SetPresenceIfPresent(3, 127);
    EXPECT_EQ(128, e.GetPresence(3));
    EXPECT_EQ(128, e.GetPresence(7));
}

} // namespace
