// The plug-in with a small instrument on its first channel: the pins of the pair that
// channel plays into carry the instrument's name, and MIDI from the hosts sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/core/effects/QfxFrame.h"
#include "engine/core/base/EngineControlInserts.h"
#include "engine/core/effects/BuiltinEffects.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/midi/MidiProcessor.h"
#include "engine/services/ports/MPort.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"

namespace {

class CPlaybackTest : public CPluginTest
{
protected:
    void SetUp() override
    {
        CPluginTest::SetUp();
        ASSERT_TRUE(WriteBytesToFile(dir.File("golden.vxa"), BuildGoldenInstrumentFile()));
        plugin = OpenPlaying(256);
        ASSERT_NE(nullptr, plugin);
        buffers.assign(plugin->getAeffect()->numOutputs, std::vector<float>(256));
        for (auto& b : buffers)
            outs.push_back(b.data());
    }

    // A new instance with the golden instrument on its first channel, switched on for
    // host blocks of `block` samples; null when the instrument did not load.
    VexaPlugin* OpenPlaying(int block)
    {
        VexaPlugin* p = Open();
        if (p == nullptr)
            return nullptr;
        CMPort* port = p->GetEngineClient()->GetPort(0);
        if (port == nullptr || !port->LoadOrAssign(dir.File("golden.vxa").c_str(), 0, 0, 0, 255, -1, nullptr))
            return nullptr;
        Dispatch(p, effSetSampleRate, 0, 0, nullptr, 44100.0f);
        Dispatch(p, effSetBlockSize, 0, block);
        Dispatch(p, effMainsChanged, 0, 1);
        return p;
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

    // The left and right output of a note on key 40 held for a while, in blocks of 256.
    static std::vector<float> PlayNote(VexaPlugin* p, int blocks)
    {
        std::vector<std::vector<float>> memory(p->getAeffect()->numOutputs, std::vector<float>(256));
        std::vector<float*> pointers;
        for (auto& m : memory)
            pointers.push_back(m.data());
        std::vector<float> out;
        for (int n = 0; n < blocks; ++n) {
            if (n == 0 || n == blocks / 2) {
                VstMidiEvent note = {};
                tVstEventBlock<1> list{};
                note.type = kVstMidiType;
                note.byteSize = sizeof(note);
                note.midiData[0] = char(n == 0 ? 0x90 : 0x80);
                note.midiData[1] = 40;
                note.midiData[2] = char(n == 0 ? 120 : 0);
                list.events[list.numEvents++] = reinterpret_cast<VstEvent*>(&note);
                Dispatch(p, effProcessEvents, 0, 0, list.AsEvents());
            }
            p->getAeffect()->processReplacing(p->getAeffect(), nullptr, pointers.data(), 256);
            out.insert(out.end(), memory[0].begin(), memory[0].end());
            out.insert(out.end(), memory[1].begin(), memory[1].end());
        }
        return out;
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

TEST_F(CPlaybackTest, ANoteSoundsAtItsPlaceWhateverTheHostBlockSize)
{
    // A note-on at sample 1000 of the host's stream and its note-off at 3000, played in
    // host blocks of each size; the left output of each run.
    const uint32_t noteOn = 1000, noteOff = 3000, length = 6000;
    std::vector<std::vector<float>> runs;
    for (int block : {1, 32, 100, 4096}) {
        SCOPED_TRACE(block);
        VexaPlugin* p = OpenPlaying(block);
        ASSERT_NE(nullptr, p);
        std::vector<std::vector<float>> memory(p->getAeffect()->numOutputs,
                                               std::vector<float>(size_t(block)));
        std::vector<float*> pointers;
        for (auto& m : memory)
            pointers.push_back(m.data());
        std::vector<float> left;
        for (uint32_t start = 0; start < length; start += uint32_t(block)) {
            const uint32_t frames = std::min(uint32_t(block), length - start);
            VstMidiEvent notes[2] = {};
            tVstEventBlock<2> list{};
            for (uint32_t at : {noteOn, noteOff}) {
                if (at < start || at >= start + frames)
                    continue;
                VstMidiEvent& n = notes[list.numEvents];
                n.type = kVstMidiType;
                n.byteSize = sizeof(n);
                n.deltaFrames = VstInt32(at - start);
                n.midiData[0] = char(at == noteOn ? 0x90 : 0x80);
                n.midiData[1] = 40;
                n.midiData[2] = char(at == noteOn ? 120 : 0);
                list.events[list.numEvents++] = reinterpret_cast<VstEvent*>(&n);
            }
            if (list.numEvents > 0)
                Dispatch(p, effProcessEvents, 0, 0, list.AsEvents());
            p->getAeffect()->processReplacing(p->getAeffect(), nullptr, pointers.data(), VstInt32(frames));
            left.insert(left.end(), memory[0].begin(), memory[0].begin() + frames);
        }
        Close(p);

        // The note starts in the engine's 32-sample block that holds its place plus the
        // latency the plug-in reports.
        const uint32_t due = noteOn + kHostMidiLatency;
        size_t onset = 0;
        while (onset < left.size() && left[onset] == 0.0f)
            ++onset;
        EXPECT_GE(onset, due / 32 * 32);
        EXPECT_LT(onset, due / 32 * 32 + 32);
        runs.push_back(left);
    }
    for (size_t i = 1; i < runs.size(); ++i)
        EXPECT_TRUE(runs[i] == runs[0]) << "run " << i << " differs from the run in blocks of 1";
}

// A mixer with strip EQ, dynamics, a send and two contour EQs saved through getChunk
// and restored into a fresh instance through setChunk: the same note sounds the same.
TEST_F(CPlaybackTest, MixerSavedInTheChunkSoundsTheSameInAnotherInstance)
{
    tLumoraEngine* e = Engine(plugin);
    tStripRecord& s = e->Strips[0];
    s.dwFlags |= kStripEqOn;
    s.bEqBandType[0] = 1;
    s.EqParams[0].dwValue = 14000; // first band's gain
    s.dwDynMode = 0x40;
    s.DynamicsParams[0].dwValue = 2000; // threshold
    s.Sends[0].dwValue = 12000;
    s.bSendFlags[0] = kSendOn;
    tEffectSlot* first = EngineCtl::InsertMixerEffect(e, kQfxEqTypeId, kStripKindInput, 0, 0);
    ASSERT_NE(nullptr, first);
    EngineCtl::EnableEffect(e, first, true);
    auto* params =
        reinterpret_cast<tEffectParam*>(static_cast<uint8_t*>(EngineCtl::EffectInstance(e, first)) + 636);
    params[kFxEqLow].bValue = 110;
    tEffectSlot* second = EngineCtl::InsertMixerEffect(e, kQfxEqTypeId, kStripKindInput, 1, 2);
    ASSERT_NE(nullptr, second);
    EngineCtl::EnableEffect(e, second, true);

    void* data = nullptr;
    const VstIntPtr size = Dispatch(plugin, effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);

    VexaPlugin* restored = OpenPlaying(256);
    VexaPlugin* plain = OpenPlaying(256);
    ASSERT_NE(nullptr, restored);
    ASSERT_NE(nullptr, plain);
    Dispatch(restored, effSetChunk, 0, VstIntPtr(chunk.size()), chunk.data());
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(14000u, Engine(restored)->Strips[0].EqParams[0].dwValue);

    const std::vector<float> want = PlayNote(plugin, 60);
    const std::vector<float> got = PlayNote(restored, 60);
    const std::vector<float> without = PlayNote(plain, 60);
    float peak = 0.0f;
    for (float v : want)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f);
    ASSERT_EQ(want.size(), got.size());
    size_t firstDiff = want.size();
    for (size_t i = 0; i < want.size() && firstDiff == want.size(); ++i)
        if (want[i] != got[i])
            firstDiff = i;
    EXPECT_EQ(want.size(), firstDiff) << "the restored instance differs from sample " << firstDiff;
    EXPECT_FALSE(want == without) << "the mixer settings change the sound";
}

// A chunk restored through effSetChunk on a thread where no render tick comes (the host
// rendered, then stopped, or suspended the plug-in) does its work without waiting for a
// tick: told to wait for one far longer than a restore may take, the restore still ends,
// and the restored instance plays its instrument as the saved one does.
TEST_F(CPlaybackTest, ARestoreWaitsForNoRenderTick)
{
    void* data = nullptr;
    const VstIntPtr size = Dispatch(plugin, effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 0);
    const std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    const std::vector<float> want = PlayNote(plugin, 40);
    for (const bool suspended : {false, true}) {
        SCOPED_TRACE(suspended ? "suspended" : "rendering stopped");
        VexaPlugin* restored = OpenPlaying(256);
        ASSERT_NE(nullptr, restored);
        std::vector<std::vector<float>> memory(restored->getAeffect()->numOutputs, std::vector<float>(256));
        std::vector<float*> pointers;
        for (auto& m : memory)
            pointers.push_back(m.data());
        for (int n = 0; n < 10; ++n)
            restored->getAeffect()->processReplacing(restored->getAeffect(), nullptr, pointers.data(), 256);
        if (suspended)
            Dispatch(restored, effMainsChanged, 0, 0);
        CMidiProcessor* processor = Engine(restored)->pMidiProcessor;
        ASSERT_NE(nullptr, processor);
        processor->dwTickWaitMs = 600000;

        std::atomic<bool> done{false};
        std::thread host([&] {
            Dispatch(restored, effSetChunk, 0, VstIntPtr(chunk.size()), const_cast<uint8_t*>(chunk.data()));
            done = true;
        });
        for (int waited = 0; !done && waited < 30000; ++waited)
            Sleep(1);
        const bool ended = done;
        processor->dwTickWaitMs = 0; // a restore that waits takes its work back now
        host.join();
        ASSERT_TRUE(ended) << "the restore waited for a render tick";
        EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());

        if (suspended)
            Dispatch(restored, effMainsChanged, 0, 1);
        const std::vector<float> got = PlayNote(restored, 40);
        ASSERT_EQ(want.size(), got.size());
        float peak = 0.0f, worst = 0.0f;
        for (size_t i = 0; i < want.size(); ++i) {
            peak = std::max(peak, std::fabs(want[i]));
            worst = std::max(worst, std::fabs(want[i] - got[i]));
        }
        EXPECT_GT(peak, 0.01f);
        EXPECT_EQ(0.0f, worst) << "the restored instance plays otherwise";
    }
}
