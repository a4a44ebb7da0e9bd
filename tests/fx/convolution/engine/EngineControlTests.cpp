// The engine's parameter and control operations: group values and their limits, mute,
// routing, the stereo setup, input modes with their presence and routing, the pair
// logic of switching microphones on, holds, fader switches, sum to mono, mid/side
// decoding, the tail extension and its network values, bypass with the host and the
// engine's operation table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "fx/convolution/engine/VpEngDataIO.h"
#include "tests/fx/convolution/engine/EngineTestSignals.h"
#include "tests/support/MessageBoxRecorder.h"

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

TEST(EngineControl, MasterMuteIsItsOwnAndLeavesTheMicrophonesAlone)
{
    tEngineOnBus rig(2, 48000, 64);
    CVpEngDataIO& e = *rig.engine;
    e.SetGroupValue(0, 100, false, kVpKindLevel);
    const uint8_t selectedKind = rig.state->params[vpparam::kSelectedKind];
    const std::pair<int, int> cases[] = {{100, 127}, {127, 127}, {63, 0}, {128, 0}, {64, 127}, {0, 0}};
    for (const auto& c : cases) {
        e.SetMute(kVpMasterOutput, c.first);
        EXPECT_EQ(c.second, e.GetMute(kVpMasterOutput)) << c.first;
        EXPECT_EQ(c.second, rig.state->params[vpparam::kMasterMute]) << c.first;
        EXPECT_EQ(0, e.GetMute(0));
        EXPECT_EQ(100, e.GetGroupValue(0, kVpKindLevel, true));
    }
    // The byte after the microphones' mutes is not the master's.
    EXPECT_EQ(selectedKind, rig.state->params[vpparam::kSelectedKind]);
    EXPECT_EQ(0, e.GetMute(8));
}

// A mask set after the input mode's default routing moves the microphone's output at
// once: a restored effect sets its input mode (every microphone on the first channel in
// mode 2), then each saved mask.
TEST(EngineControl, SetRoutingMovesTheMicrophonesOutputChannel)
{
    tEngineOnBus rig(2, 48000, 64);
    rig.engine->SetInputMode(2);
    EXPECT_EQ(31, rig.engine->GetRouting(1));
    EXPECT_EQ(0, rig.state->outputChannel[1]);
    rig.engine->SetRouting(1, 2);
    EXPECT_EQ(1, rig.state->outputChannel[1]);
    rig.engine->SetRouting(1, 1);
    EXPECT_EQ(0, rig.state->outputChannel[1]);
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

// A saved mask comes back as the engine had it, wider than the served channels or 0
// included, and the microphone plays where it played: on the mask's lowest bit, or on
// its own channel (m & 1) without a mask. Only a mask wider than the routing byte, which
// no engine saves, is limited as SetRouting limits masks.
TEST(EngineControl, RestoredRoutingMasksPlayWhereTheyPlayed)
{
    struct
    {
        uint32_t mask;
        int stored, channel;
    } cases[] = {
        {31, 31, 0}, {0x6, 6, 1}, {0, 0, 1}, {2, 2, 1}, {0x100, 1, 0}, {0x200, 2, 1}, {0x80000000u, 2, 1},
    };
    tEngineOnBus rig(2, 48000, 64);
    rig.engine->SetInputMode(2);
    for (const auto& c : cases) {
        rig.engine->RestoreRouting(3, c.mask);
        EXPECT_EQ(c.stored, rig.engine->GetRouting(3)) << c.mask;
        EXPECT_EQ(c.channel, rig.state->outputChannel[3]) << c.mask;
    }
    rig.engine->RestoreRouting(kVpMaxMics, 1);
    EXPECT_EQ(0, rig.engine->GetRouting(kVpMaxMics));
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
    EXPECT_EQ(128, e.GetPresence(8));
    EXPECT_EQ(128, e.GetPresence(-1));
    // Channel 7, the master, is the all-microphones switch: no microphone follows it.
    const uint32_t before = Present(e);
    e.SetPresence(7, 127);
    EXPECT_EQ(127, e.GetPresence(7));
    EXPECT_EQ(127, e.GetFaderSwitch(7));
    e.SetPresenceIfPresent(7, 0);
    EXPECT_EQ(0, e.GetPresence(7));
    e.EnableMic(7, true, true);
    EXPECT_EQ(before, Present(e));
}

TEST(EngineControl, FaderSwitchesSetPresenceAndRefuseTheInputFaders)
{
    CMessageBoxRecorder::Reset();
    tEngineOnBus rig(2, 48000, 64);
    CVpEngDataIO& e = *rig.engine;
    e.SetInputMode(2);
    e.SetPresence(5, 128);
    struct
    {
        int fader, value, read;
    } cases[] = {
        {2, 100, 127}, {2, 63, 0},    {4, 64, 127}, {5, 127, 128}, // 5 is not in the set
        {7, 99, 99},   {7, 200, 127},
    };
    for (const auto& c : cases) {
        e.SetFaderSwitch(c.fader, c.value);
        EXPECT_EQ(c.read, e.GetFaderSwitch(c.fader)) << c.fader << " " << c.value;
    }
    EXPECT_EQ(127, rig.state->params[vpparam::kFaderSwitches + 24]);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    const uint32_t before = Present(e);
    for (int fader : {8, 9}) {
        CMessageBoxRecorder::Reset();
        e.SetFaderSwitch(fader, 0);
        EXPECT_EQ(127, e.GetFaderSwitch(fader));
        ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
        EXPECT_EQ("The Input Faders cannot be turned off", CMessageBoxRecorder::Boxes()[0].text);
        EXPECT_EQ("VexaPulse", CMessageBoxRecorder::Boxes()[0].caption);
    }
    EXPECT_EQ(before, Present(e));
    EXPECT_EQ(0, e.GetFaderSwitch(10));
    CMessageBoxRecorder::Reset();
}

TEST(EngineControl, SumToMonoSetsTheGroupsCentreFlagsAndRestartsTheConvolution)
{
    tEngineOnBus rig(2, 48000, 64);
    CVpEngDataIO& e = *rig.engine;
    auto flags = [&] {
        return std::vector<int>{e.GetSumToMono(0), e.GetSumToMono(1), e.GetSumToMono(2), e.GetSumToMono(3)};
    };
    EXPECT_EQ(std::vector<int>({0, 0, 0, 0}), flags());
    rig.state->flags.fetch_and(~uint32_t(kVpFlagReconfigure));
    e.SetSumToMono(1, 127);
    EXPECT_EQ(std::vector<int>({0, 1, 0, 0}), flags());
    EXPECT_NE(0u, rig.state->flags.load() & kVpFlagReconfigure);
    // The same value again changes nothing and restarts nothing.
    rig.state->flags.fetch_and(~uint32_t(kVpFlagReconfigure));
    e.SetSumToMono(1, 1);
    EXPECT_EQ(0u, rig.state->flags.load() & kVpFlagReconfigure);
    // All groups: the three pairs take the value, the centre group stays summed.
    e.SetSumToMono(5, 0);
    EXPECT_EQ(std::vector<int>({0, 0, 0, 1}), flags());
    e.SetSumToMono(5, 1);
    EXPECT_EQ(std::vector<int>({1, 1, 1, 1}), flags());
    e.SetSumToMono(4, 0);
    e.SetSumToMono(-1, 0);
    EXPECT_EQ(std::vector<int>({1, 1, 1, 1}), flags());
    EXPECT_EQ(1, e.GetSumToMono(5));
}

TEST(EngineControl, MidSideDecodeBytesAndTheEnginesWord)
{
    tEngineOnBus rig(2, 48000, 64);
    CVpEngDataIO& e = *rig.engine;
    e.SetMidSideDecode(1, 100);
    EXPECT_EQ(100, e.GetMidSideDecode(1));
    EXPECT_EQ(0x2u, e.MidSideWord());
    e.SetMidSideDecode(5, 64);
    EXPECT_EQ(0x7u, e.MidSideWord());
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(64, rig.state->params[vpparam::kMidSide + 8 * p]) << p;
    e.SetMidSideDecode(0, 63);
    EXPECT_EQ(0x6u, e.MidSideWord());
    EXPECT_EQ(63, e.GetMidSideDecode(0));
    rig.state->params[vpparam::kMidSide + 24] = 99;
    e.SetMidSideDecode(3, 127);
    EXPECT_EQ(0, e.GetMidSideDecode(3));
    e.SetMidSideDecode(4, 127);
    EXPECT_EQ(0x6u, e.MidSideWord());
}

// The network's scale of a stored value: linear to 64, then the fourth-power curve.
double TailCurve(int v)
{
    return v <= 64 ? v : std::pow(double(v) * v / 4096.0, 2) * 64.0;
}

TEST(EngineControl, TailExtensionSwitchFollowsTheImpulseLengthAndTheUsersMark)
{
    tEngineOnBus rig(2, 48000, 64);
    CVpEngDataIO& e = *rig.engine;
    auto on = [&] { return (rig.state->flags.load() & kVpFlagTailExtension) != 0; };
    e.SetPresence(0, 127);
    e.EnableMic(0, true, false);
    // Long impulses (the engine starts configured for 131,072 samples).
    EXPECT_EQ(100, e.SetTailExtension(100, 0));
    EXPECT_TRUE(on());
    const tVpTailNetwork& n = e.TailNetwork();
    EXPECT_EQ(5, n.combDelay);
    EXPECT_FLOAT_EQ(0.87f, n.combFeedback);
    EXPECT_FLOAT_EQ(0.998f, n.damping);
    EXPECT_EQ(2000, rig.state->mic[0]->control.extensionSetup[0]);
    EXPECT_EQ(1980, rig.state->mic[0]->control.extensionSetup[1]);
    EXPECT_EQ(0, e.SetTailExtension(63, 0));
    EXPECT_FALSE(on());
    // A value the user set stays until the mark is cleared.
    EXPECT_EQ(127, e.SetTailExtension(127, 1));
    EXPECT_EQ(127, e.SetTailExtension(0, 0));
    EXPECT_TRUE(on());
    EXPECT_EQ(0, e.SetTailExtension(0, -1));
    EXPECT_FALSE(on());
    // Short impulses while the placement impulses load: the switch is kept as it is.
    e.SetTailExtension(90, 0);
    ASSERT_EQ(0, e.SetImpulseLength(32768));
    EXPECT_EQ(90, e.SetTailExtension(30, 0));
}

TEST(EngineControl, TailExtensionValuesDeriveTheNetworksGainAndCoefficients)
{
    tEngineOnBus rig(2, 48000, 64);
    CVpEngDataIO& e = *rig.engine;
    const tVpTailNetwork& n = e.TailNetwork();
    struct
    {
        int value;
        double gain;
    } cases[] = {
        {0, 1}, {45, 46}, {63, 64}, {64, TailCurve(65)}, {127, 1024}, {200, 1024}, {-3, 1}, // clipped
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::min(std::max(c.value, 0), 127), e.SetTailExtensionValue(1, c.value, 0));
        EXPECT_NEAR(c.gain * 0.0230713, n.outputGain, 1e-5 * c.gain) << c.value;
        e.SetTailExtensionValue(2, c.value, 0);
        // The cutoff value v maps to (v + 1) / 2 + 64, in whole steps.
        const int v = (std::min(std::max(c.value, 0), 127) + 1) / 2 + 64;
        EXPECT_NEAR(TailCurve(v) * 0.00027465, n.inputCoeff, 1e-6) << c.value;
        EXPECT_FLOAT_EQ(n.inputCoeff, n.coupling);
    }
    EXPECT_EQ(117, e.SetTailExtensionValue(0, 117, 1));
    EXPECT_EQ(117, e.SetTailExtensionValue(0, 3, 0)); // marked
    EXPECT_EQ(3, e.SetTailExtensionValue(0, 3, -1));
    EXPECT_EQ(3, e.SetTailExtensionValue(5, 50, 0));
    EXPECT_EQ(-3, e.SetTailExtensionValue(-1, 50, 0));
}

struct tFakeHost
{
    uint32_t bypassed = 0;
    int setCalls = 0;
    std::vector<const void*> unbound, bound;
};

tVpHostServices FakeServices(tFakeHost& host)
{
    return {&host,
            [](void* h) { return static_cast<tFakeHost*>(h)->bypassed; },
            [](void* h, int on) {
                static_cast<tFakeHost*>(h)->bypassed = uint32_t(on);
                ++static_cast<tFakeHost*>(h)->setCalls;
            },
            [](void*) { return uint32_t(3 * 256 + 5); },
            nullptr,
            [](void* h, void* record) { static_cast<tFakeHost*>(h)->unbound.push_back(record); },
            [](void* h, void* record) { static_cast<tFakeHost*>(h)->bound.push_back(record); }};
}

TEST(EngineControl, BypassIsKeptTogetherWithTheHost)
{
    tEngineOnBus rig(2, 48000, 64);
    CVpEngDataIO& e = *rig.engine;
    EXPECT_EQ(0u, e.GetPortChannel());
    tFakeHost host;
    e.SetHostServices(FakeServices(host));
    EXPECT_EQ(3u * 256 + 5, e.GetPortChannel());
    e.SetBypass(true);
    EXPECT_EQ(1u, host.bypassed);
    EXPECT_EQ(127, rig.state->params[vpparam::kBypass]);
    // The host switched it off: the byte follows.
    host.bypassed = 0;
    e.SyncBypass();
    EXPECT_EQ(0, rig.state->params[vpparam::kBypass]);
    EXPECT_FALSE(e.GetBypass());
    // The byte changed (a restored state): the host follows.
    const int calls = host.setCalls;
    rig.state->params[vpparam::kBypass] = 127;
    e.SyncBypass();
    EXPECT_EQ(1u, host.bypassed);
    EXPECT_EQ(calls + 1, host.setCalls);
    EXPECT_TRUE(e.GetBypass());
    // Nothing changed: nothing is sent.
    e.SyncBypass();
    EXPECT_EQ(calls + 1, host.setCalls);
    EXPECT_FALSE(e.AssignController(3, 0, 10, 10, "Level"));
    // Without a host that lists instruments there are none to show.
    const tVpInstrumentEntry* list = nullptr;
    EXPECT_EQ(0, e.GetInstrumentList(&list));
    e.SelectDisplay(0, true);
    EXPECT_STREQ("No Instruments are Loaded", e.DisplayText());
}

TEST(EngineControl, PercentOfAMixValue)
{
    const struct
    {
        uint32_t value;
        float percent;
    } cases[] = {{0, 0.0f},      {1, 100.0f / 16383.0f}, {8190, 8190.0f / 16383.0f * 100.0f},
                 {8191, 50.0f},  {12287, 75.0f},         {16383, 100.0f},
                 {40000, 100.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.percent, CVpEngDataIO::Percent(c.value)) << c.value;
}

TEST(EngineControl, LocationMixWithoutAHostStripAnswersMinusOne)
{
    tEngineOnBus rig(2, 48000, 64);
    CVpEngDataIO& e = *rig.engine;
    int mode = -7;
    float position = -7.0f;
    EXPECT_EQ(-1,
              e.GetLocationMix(1, 0, &mode, &position, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    // A host whose effect sits on no strip.
    tFakeHost host;
    tVpHostServices services = FakeServices(host);
    services.strip = [](void*, int, int, tVpStripMix*) { return 0; };
    e.SetHostServices(services);
    EXPECT_EQ(-1,
              e.GetLocationMix(1, 0, &mode, &position, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(-7, mode);
    EXPECT_EQ(-7.0f, position);
}

TEST(EngineControl, OperationTable)
{
    tEngineOnBus rig(2, 48000, 64);
    const CVpEngDataIO::tOperations& ops = CVpEngDataIO::Operations();
    EXPECT_EQ(1, ops.yes(rig.engine.get()));
    EXPECT_EQ(rig.state, ops.hostState(rig.engine.get()));
    ops.none1(rig.engine.get());
    ops.none2(rig.engine.get());
    ops.none4(rig.engine.get(), nullptr, nullptr, nullptr, nullptr);
    int result = 0;
    EXPECT_EQ(0, ops.command(rig.engine.get(), kVpCmdCreateMic0 << 2, nullptr, &result));
    EXPECT_EQ(int(sizeof(tVpMicBuffer)), result);
    EXPECT_NE(nullptr, rig.state->mic[2]);
    EXPECT_EQ(0, ops.ownCommand(rig.engine.get(), kVpCmdRemoveMic0 + 2, nullptr, &result));
    EXPECT_EQ(nullptr, rig.state->mic[2]);
}

// A saved parameter block's controller assignments reach the engine's records (each taken
// out of the controller tables and put in again when assigned), with the host's port and
// channel when given; its values, with values asked for, within their limits.
TEST(EngineControl, ControllerBlockRebindsTheRecords)
{
    tEngineOnBus rig(2, 48000, 64);
    CVpEngDataIO& e = *rig.engine;
    tFakeHost host;
    e.SetHostServices(FakeServices(host));
    uint8_t* params = rig.state->params;
    const int level2 = vpparam::GroupValueOffset(kVpKindLevel, 2) - 8;
    const int perspective4 = vpparam::GroupValueOffset(kVpKindPerspective, 4) - 8;
    // The engine's 32-byte records say so.
    EXPECT_EQ(0x40, params[level2 + 1]);
    EXPECT_EQ(0x00, params[vpparam::kPresence + 1]);

    std::vector<uint8_t> block(params, params + kVpParamBlockSize);
    block[level2 + 1] = 0x80 | 0x40 | 1; // port 1
    block[level2 + 2] = 3;
    block[level2 + 3] = 7;
    const int32_t level = 100, perspective = 3000;
    std::memcpy(&block[size_t(level2 + 8)], &level, 4);
    std::memcpy(&block[size_t(perspective4 + 8)], &perspective, 4);
    block[vpparam::kRouting + 8 + 1] = 0x80 | 0x0B; // port 11, channel 15 before the override
    block[vpparam::kRouting + 8 + 2] = 0x0F;
    block[vpparam::kRouting + 8 + 3] = 124;
    block[vpparam::kRouting + 8] = 2;

    // Checked whole first: a port, channel or controller that does not exist refuses
    // the block.
    EXPECT_EQ(13, e.ApplyControllerBlock(block.data(), uint32_t(block.size()), 0x0205, true));
    block[vpparam::kRouting + 8 + 3] = 64;
    EXPECT_EQ(13, e.ApplyControllerBlock(block.data(), uint32_t(block.size()), -1, true));
    EXPECT_TRUE(host.bound.empty());
    EXPECT_EQ(0, params[level2 + 3]);
    EXPECT_EQ(13, e.ApplyControllerBlock(block.data(), 2863, 0x0205, true));
    EXPECT_EQ(13, e.ApplyControllerBlock(nullptr, kVpParamBlockSize, 0x0205, true));

    // Port 2, channel 5 for every assigned record.
    ASSERT_EQ(0, e.ApplyControllerBlock(block.data(), uint32_t(block.size()), 0x0205, true));
    EXPECT_EQ((std::vector<const void*>{params + level2, params + vpparam::kRouting + 8}), host.bound);
    EXPECT_TRUE(host.unbound.empty());
    EXPECT_EQ(0x80 | 0x40 | 2, params[level2 + 1]);
    EXPECT_EQ(5, params[level2 + 2]);
    EXPECT_EQ(7, params[level2 + 3]);
    EXPECT_EQ(0x80 | 0x02, params[vpparam::kRouting + 8 + 1]);
    EXPECT_EQ(0x05, params[vpparam::kRouting + 8 + 2]);
    EXPECT_EQ(2, e.GetRouting(1));
    EXPECT_EQ(100, e.GetGroupValue(2, kVpKindLevel, true));
    EXPECT_EQ(3000, e.GetGroupValue(4, kVpKindPerspective, false));
    EXPECT_EQ(16376, VpParamWord(*rig.state, vpparam::GroupDspOffset(kVpKindPerspective, 4)));

    // Again, without values and without the level's assignment: both come out of the
    // tables, the routing record goes back in; the values stay.
    block[level2 + 1] = 0x40;
    block[vpparam::kRouting + 8] = 1;
    host.bound.clear();
    ASSERT_EQ(0, e.ApplyControllerBlock(block.data(), uint32_t(block.size()), 0x0205, false));
    EXPECT_EQ((std::vector<const void*>{params + level2, params + vpparam::kRouting + 8}), host.unbound);
    EXPECT_EQ((std::vector<const void*>{params + vpparam::kRouting + 8}), host.bound);
    EXPECT_EQ(0x40, params[level2 + 1]);
    EXPECT_EQ(2, e.GetRouting(1));
    // The engine's end takes the assigned records out.
    host.unbound.clear();
    rig.engine.reset();
    EXPECT_EQ((std::vector<const void*>{params + vpparam::kRouting + 8}), host.unbound);
}

} // namespace
