// Rendering the configuration: the mix laws, the mix of the microphones through the
// host mixer's routing into one file per output, and the file menu's render commands
// with the engine's render folder in a temporary folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "fx/convolution/model/VpMixTables.h"
#include "tests/fx/convolution/model/ModelTestRig.h"
#include "tests/fx/convolution/model/ScriptedModelUi.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"

namespace {

// The entries the laws are pinned at.
constexpr double kPanMiddle = 23312.0 / 32767.0;
constexpr double kLevelHalf = 2810.0 / 32767.0;

TEST(MixTables, HitTheirPinnedEntriesAndNeverFall)
{
    const int pins[] = {0, 4096, 8192, 12288, 16383};
    const int pan[] = {0, 16461, 23312, 28589, 32767};
    const int level[] = {0, 823, 2810, 9596, 32767};
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(pan[k], VpPanTableEntry(pins[k])) << pins[k];
        EXPECT_EQ(level[k], VpLevelTableEntry(pins[k])) << pins[k];
    }
    for (int i = 0; i <= 7; ++i)
        EXPECT_EQ(0, VpLevelTableEntry(i)) << i;
    for (int i = 1; i < kVpMixTableSize; ++i) {
        ASSERT_LE(VpPanTableEntry(i - 1), VpPanTableEntry(i)) << i;
        ASSERT_LE(VpLevelTableEntry(i - 1), VpLevelTableEntry(i)) << i;
    }
    // The fader's 42.67 dB curve from the upper part of its travel on.
    for (int i = 1100; i < kVpMixTableSize; i += 97) {
        const double curve = 32767.0 * std::pow(10.0, -42.67 * (1.0 - i / 16383.0) / 20.0);
        EXPECT_NEAR(curve, VpLevelTableEntry(i), 2.0) << i;
    }
    // Percentages are looked up at their rounded step, halves upward; beyond the ends at
    // the ends.
    EXPECT_EQ(8192, VpMixTableIndex(50.0));
    EXPECT_EQ(12287, VpMixTableIndex(75.0));
    EXPECT_EQ(0, VpMixTableIndex(-20.0));
    EXPECT_EQ(16383, VpMixTableIndex(250.0));
}

tVpLocationMix Strip(int mode, float position, float second, float level, int channel, int partner, int kind)
{
    tVpLocationMix mix;
    mix.mode = mode;
    mix.position[0] = position;
    mix.position[1] = second;
    mix.level[0] = level;
    mix.level[1] = level;
    mix.channel[0] = channel;
    mix.channel[1] = partner;
    mix.channelClass = kind;
    return mix;
}

class StationRender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMessageBoxRecorder::Reset();
        rig.engine.renderFolder = m_dir.Path();
        rig.Make();
        rig.model->SetUi(&ui);
    }
    void TearDown() override { CMessageBoxRecorder::Reset(); }

    // The effect's strip starts at channel 6; its primary buses 0 and 2 play into the
    // hardware pair 2/3, bus 0 in the middle at full level, bus 2 hard left at half
    // level; the pair's members sit at their own sides.
    void RouteToOnePair()
    {
        auto& at = rig.engine.locations;
        at[1000] = {kVpStripKindInput, Strip(0, 50, 50, 100, 6, 7, 2)};
        at[1006] = {kVpStripKindInput, Strip(0, 50, 50, 100, 2, 3, kVpBusHardwareOut)};
        at[1008] = {kVpStripKindInput, Strip(1, 100, 100, 50, 2, 3, kVpBusHardwareOut)};
        at[3002] = {kVpStripKindOutput, Strip(0, 0, 100, 100, 2, 3, kVpBusOutput)};
        at[3003] = {kVpStripKindOutput, Strip(0, 100, 0, 100, 3, 2, kVpBusOutput)};
    }
    // Microphones 0, 1 and 2 are on: 0 to bus 0, 1 to buses 2 and 3 (its first is 2),
    // 2 to no bus at all.
    void ThreeMicsOn()
    {
        for (int m = 0; m < 7; ++m)
            rig.engine.presence[m] = m < 3 ? kVpSwitchOn : kVpSwitchOff;
        rig.engine.routing[0] = 0x1;
        rig.engine.routing[1] = 0xC;
        rig.engine.routing[2] = 0x0;
        rig.engine.renderedMics[0] = {1.0f, 0.5f, -0.25f};
        rig.engine.renderedMics[1] = {0.5f, 1.0f, 0.0f, 0.0f};
        rig.engine.renderedMics[2] = {9.0f, 9.0f};
    }
    std::vector<float> ReadFloats(const char* name) const
    {
        std::ifstream in(m_dir.File(name), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<float> floats(bytes.size() / 4);
        if (!floats.empty())
            memcpy(floats.data(), bytes.data(), floats.size() * 4);
        return floats;
    }
    bool Logged(const std::string& line) const { return rig.Logged(line); }

    CTempDir m_dir;
    tModelRig rig;
    CScriptedModelUi ui;
};

// A microphone's tap straight onto an output pair: pan and level laws, the pair gain and
// the division by the number of sources, with unknown values at the centre and unity.
TEST_F(StationRender, MixIntoAppliesThePanAndLevelLawsToBothSides)
{
    struct tCase
    {
        double pan;
        double gain;
        int sources;
        double even;
        double odd;
    };
    const tCase cases[] = {
        {0, 100, 1, 1.0, 0.0},
        {100, 100, 1, 0.0, 1.0},
        {50, 100, 1, kPanMiddle, kPanMiddle},
        {0, 50, 1, kLevelHalf, 0.0},
        {0.4, 100, 2, 0.5, 0.0}, // 0.4 rounds to 0; two sources share the level
        {-1, -1, 1, kPanMiddle, kPanMiddle},
    };
    float samples[3] = {1.0f, -0.5f, 0.25f};
    for (const tCase& c : cases) {
        rig.Make();
        tVpRenderBus bus;
        bus.samples = samples;
        bus.count = 3;
        bus.sourceKind = kVpBusImpulse;
        bus.panKind = kVpBusPrimary;
        bus.bus = 0;
        bus.destinationKind = kVpBusOutput;
        bus.destination = 3; // an odd first destination still feeds the odd side
        bus.secondDestination = 2;
        bus.pan = c.pan;
        bus.gain = c.gain;
        bus.sources = c.sources;
        ASSERT_EQ(0, rig.model->MixInto(&bus));
        tVpRenderBus* even = nullptr;
        tVpRenderBus* odd = nullptr;
        ASSERT_EQ(0, rig.model->FindOrCreateOutputBuffers(&bus, &even, &odd));
        ASSERT_EQ(2, even->bus);
        ASSERT_EQ(3, odd->bus);
        EXPECT_EQ(1, even->sources);
        EXPECT_EQ(3, even->count);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(float(c.even * samples[i]), even->samples[i]) << "pan " << c.pan << " #" << i;
            EXPECT_FLOAT_EQ(float(c.odd * samples[i]), odd->samples[i]) << "pan " << c.pan << " #" << i;
        }
    }
    // No index, nowhere to play, no descriptor: 13.
    tVpRenderBus lost;
    EXPECT_EQ(ERROR_INVALID_DATA, rig.model->MixInto(&lost));
    lost.bus = 0;
    EXPECT_EQ(ERROR_INVALID_DATA, rig.model->MixInto(&lost));
    EXPECT_EQ(ERROR_INVALID_DATA, rig.model->MixInto(nullptr));
}

// A host whose hardware output reports that it plays into itself: the mix stops instead
// of running on without end.
TEST_F(StationRender, ARoutingLoopIsRefused)
{
    RouteToOnePair();
    rig.engine.locations[3002].second.channelClass = kVpBusHardwareOut;
    float samples[2] = {1.0f, 1.0f};
    tVpRenderBus bus;
    ASSERT_TRUE(rig.model->CreateRenderBus(&bus, kVpBusImpulse, 0, kVpBusPrimary, 0, samples, 2, 1));
    EXPECT_EQ(ERROR_INVALID_DATA, rig.model->MixInto(&bus));
}

TEST_F(StationRender, MicrophonesAreMixedThroughTheRoutingIntoOneFilePerOutput)
{
    RouteToOnePair();
    ThreeMicsOn();
    std::string folder;
    EXPECT_EQ(2, rig.model->RenderStationOutputs(&folder));
    EXPECT_EQ(m_dir.Path(), folder);
    // Routing 0xC enters as bus 2: the strip after the effect's first channel 6 by two.
    bool askedBus2 = false;
    for (const auto& query : rig.engine.locationQueries)
        askedBus2 = askedBus2 || query == std::make_pair(1, 8);
    EXPECT_TRUE(askedBus2);

    // Microphone 0 in the middle at full level, microphone 1 hard left at half level;
    // each side of the pair carries its share twice (a pair's gain), microphone 2 none.
    const float* m0 = rig.engine.renderedMics[0].data();
    const float* m1 = rig.engine.renderedMics[1].data();
    const std::vector<float> left = ReadFloats("enc2.pcm");
    const std::vector<float> right = ReadFloats("enc3.pcm");
    ASSERT_EQ(3u, left.size());
    ASSERT_EQ(3u, right.size());
    for (int i = 0; i < 3; ++i) {
        const double first = i < 2 ? m1[i] : 0.0;
        EXPECT_FLOAT_EQ(float(2 * kPanMiddle * m0[i] + 2 * kLevelHalf * first), left[size_t(i)]) << i;
        EXPECT_FLOAT_EQ(float(2 * kPanMiddle * m0[i]), right[size_t(i)]) << i;
    }
    // The render's own files were read and consumed; its header is kept aside.
    EXPECT_EQ("enc2.pcm enc3.pcm encStRender.pcm", RenderFilesIn(m_dir.Path()));
}

TEST_F(StationRender, RenderToStationOutsMakesASetWithAMicrophonePerOutput)
{
    RouteToOnePair();
    ThreeMicsOn();
    const std::string target = m_dir.File("Stage.iis");
    ui.chosenPath = target;
    ui.typedName = "Stage";
    ASSERT_EQ(0, rig.model->DoFileChoice(FileChoiceRow(28)));
    const std::string proposed = m_dir.File("HallCombMicSingSrc.IIS");
    ASSERT_EQ(2u, ui.files.size());
    EXPECT_EQ("save Please specify a File for your Instrument Impulse Set... <" + proposed + ">",
              ui.files[0]);
    // The set is made from the header put back and the two output files.
    ASSERT_FALSE(rig.files.commands.empty());
    EXPECT_EQ("single C:\\banks\\Hall.iis -1 0 " + target + ": enc.pcm enc2.pcm enc3.pcm",
              rig.files.commands.back());
    EXPECT_EQ(target, rig.files.GetBankPath(rig.model->GetCurrentBank()));
    // Two outputs: microphones 0 and 1 on, the others off; no microphone model left.
    for (int m = 0; m < 7; ++m)
        EXPECT_EQ(m < 2 ? kVpSwitchOn : kVpSwitchOff, rig.engine.presence[m]) << m;
    EXPECT_TRUE(Logged("SelectModel 0 0 255"));
    EXPECT_TRUE(Logged("SelectModel 3 1 255"));
    EXPECT_EQ(0, rig.engine.holds);
    // The state saved as a new bank, proposed beside the set.
    EXPECT_EQ("save Please specify a File for your VexaPulse Bank File... <" + m_dir.File("Stage.FXB") + ">",
              ui.files[1]);
    ASSERT_FALSE(rig.files.written.empty());
    EXPECT_EQ(0u, rig.files.written.back().rfind("bank ", 0));
}

TEST_F(StationRender, SingleSourceRenderOfSeveralPlacements)
{
    ThreeMicsOn();
    const int row = FileChoiceRow(27);
    // One placement in use: nothing to render.
    EXPECT_EQ(0, rig.model->DoFileChoice(row));
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ(
        "The current configuration is only using 1 source placement.\r\nThere is no reason to Render to a "
        "single source placement.",
        CMessageBoxRecorder::Boxes()[0].text);
    EXPECT_FALSE(Logged("RenderConfiguration 0"));

    rig.engine.micPlacement[0] = 1;
    rig.engine.micPlacement[1] = 4;
    const size_t banks = rig.files.banks.size();
    ui.chooseFile = false;
    EXPECT_EQ(ERROR_CANCELLED, rig.model->DoFileChoice(row));
    EXPECT_EQ(banks, rig.files.banks.size());
    EXPECT_TRUE(rig.files.commands.empty());

    ui.chooseFile = true;
    ui.chosenPath = m_dir.File("One.iis");
    rig.engine.log.clear();
    EXPECT_EQ(0, rig.model->DoFileChoice(row));
    EXPECT_EQ("save Please specify a File for your Instrument Impulse Set... <" +
                  m_dir.File("HallSingSrc.IIS") + ">",
              ui.files.back());
    ASSERT_EQ(1u, rig.files.commands.size());
    EXPECT_EQ("single C:\\banks\\Hall.iis -1 0 " + m_dir.File("One.iis") +
                  ": enc.pcm enc0.pcm enc1.pcm enc2.pcm",
              rig.files.commands[0]);
    EXPECT_EQ(m_dir.File("One.iis"), rig.files.GetBankPath(rig.model->GetCurrentBank()));
    EXPECT_TRUE(Logged("ResetLevels 0 0"));
    // The microphones that were off come on; the set has one placement.
    for (int m = 0; m < 7; ++m)
        EXPECT_EQ(kVpSwitchOn, rig.engine.presence[m]) << m;
    EXPECT_EQ(0, rig.engine.holds);
}

// An output file that cannot be made is passed over and not counted; a render folder
// whose names would not fit a path is refused rather than cut to another file.
TEST_F(StationRender, FilesThatCannotBeMadeAreNotCountedOrCut)
{
    RouteToOnePair();
    ThreeMicsOn();
    ASSERT_TRUE(CreateDirectoryA(m_dir.File("enc3.pcm").c_str(), nullptr));
    EXPECT_EQ(1, rig.model->RenderStationOutputs(nullptr));
    EXPECT_EQ(3u, ReadFloats("enc2.pcm").size());
    RemoveDirectoryA(m_dir.File("enc3.pcm").c_str());

    rig.engine.micPlacement[0] = 1;
    rig.engine.micPlacement[1] = 2;
    rig.engine.renderFolder = m_dir.Path() + "\\" + std::string(MAX_PATH - m_dir.Path().size() - 12, 'x');
    EXPECT_EQ(ERROR_FILENAME_EXCED_RANGE, rig.model->DoFileChoice(FileChoiceRow(27)));
    EXPECT_TRUE(ui.files.empty());
    EXPECT_TRUE(rig.files.commands.empty());
}

} // namespace
