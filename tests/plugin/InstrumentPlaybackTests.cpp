// The plug-in with a small instrument on its first channel: the pins of the pair that
// channel plays into carry the instrument's name, and MIDI from the hosts sounds.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/services/MPort.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"

namespace {

class CPlaybackTest : public CPluginTest
{
protected:
    void SetUp() override
    {
        CPluginTest::SetUp();
        plugin = Open();
        ASSERT_NE(nullptr, plugin);
        const std::string path = dir.File("golden.vxa");
        ASSERT_TRUE(WriteBytesToFile(path, BuildGoldenInstrumentFile()));
        CMPort* port = plugin->GetEngineClient()->GetPort(0);
        ASSERT_NE(nullptr, port);
        ASSERT_TRUE(port->LoadOrAssign(path.c_str(), 0, 0, 0, 255, -1, nullptr));
        Dispatch(plugin, effSetSampleRate, 0, 0, nullptr, 44100.0f);
        Dispatch(plugin, effSetBlockSize, 0, 256);
        Dispatch(plugin, effMainsChanged, 0, 1);
        buffers.assign(plugin->getAeffect()->numOutputs, std::vector<float>(256));
        for (auto& b : buffers)
            outs.push_back(b.data());
    }

    // Peak of the first output pair over a number of host blocks.
    float RenderPeak(int blocks)
    {
        float peak = 0.0f;
        for (int n = 0; n < blocks; ++n) {
            plugin->getAeffect()->processReplacing(plugin->getAeffect(), nullptr, outs.data(), 256);
            for (int c = 0; c < 2; ++c)
                for (float s : buffers[c])
                    peak = std::max(peak, std::fabs(s));
        }
        return peak;
    }

    CTempDir dir;
    VexaPlugin* plugin = nullptr;
    std::vector<std::vector<float>> buffers;
    std::vector<float*> outs;
};

} // namespace

TEST_F(CPlaybackTest, ThePairOfTheFirstChannelIsNamedAfterItsInstrument)
{
    VstPinProperties pin{};
    for (int index : {0, 1}) {
        ASSERT_EQ(1, Dispatch(plugin, effGetOutputProperties, index, 0, &pin));
        EXPECT_STREQ(golden::kInstrumentName, pin.label) << index;
    }
    ASSERT_EQ(1, Dispatch(plugin, effGetOutputProperties, 2, 0, &pin));
    EXPECT_STREQ("VXI Out: 3+4", pin.label);
}

TEST_F(CPlaybackTest, ANoteThroughEachMidiPathSounds)
{
    EXPECT_EQ(0.0f, RenderPeak(4));

    // The stand-alone host's short message.
    uint8_t on[16] = {0x90, 40, 120};
    Dispatch(plugin, effVendorSpecific, kVendorMidiShortMessage, 0, on);
    EXPECT_GT(RenderPeak(8), 0.0f);
    uint8_t off[16] = {0x80, 40, 0};
    Dispatch(plugin, effVendorSpecific, kVendorMidiShortMessage, 0, off);
    RenderPeak(200);

    // The host's event list.
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = sizeof(note);
    note.deltaFrames = 17;
    note.midiData[0] = char(0x90);
    note.midiData[1] = 41;
    note.midiData[2] = 110;
    tVstEventBlock<1> block{};
    block.numEvents = 1;
    block.events[0] = reinterpret_cast<VstEvent*>(&note);
    const float quiet = RenderPeak(1);
    Dispatch(plugin, effProcessEvents, 0, 0, block.AsEvents());
    EXPECT_GT(RenderPeak(8), quiet);
}
