// The instrument wrapper over the fake instrument: how the instrument is started and
// closed, what the shell answers it, audio, MIDI and chunks passed through, the bypass
// and the editor's child window.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "plugin/VendorProtocol.h"
#include "rtas/InstrumentProductInfo.h"
#include "rtas/VstPlugin.h"
#include "tests/rtas/FakeInstrumentFixture.h"
#include "tests/rtas/HostWindow.h"
#include "tests/support/RegistryFixture.h"

namespace {

// Holds the output buffers a test gives to Process. Tests call MakeOutputs before each render and
// AllEqual after it, so a render is judged by what it left in every sample.
class CVstPluginTest : public CFakeInstrumentTest
{
protected:
    // Output buffers of frames samples, each filled with a marker.
    void MakeOutputs(int channels, int frames)
    {
        // The marker 9.0 is neither the silence (0.0) nor the rendered level (0.25) the tests
        // expect, so a sample that Process leaves unwritten makes AllEqual fail.
        buffers.assign(size_t(channels), std::vector<float>(size_t(frames), 9.0f));
        outputs.clear();
        // These pointers reach into buffers, so they hold only until the next MakeOutputs.
        for (auto& b : buffers)
            outputs.push_back(b.data());
        // The null entry ends the list: the fake's render stops at the first null output.
        outputs.push_back(nullptr);
    }
    // Exact comparison is right here, as samples are stored constants, not computed values. With
    // no buffers the answer is true.
    bool AllEqual(float value) const
    {
        for (const auto& b : buffers)
            for (float s : b)
                if (s != value)
                    return false;
        return true;
    }

    std::vector<std::vector<float>> buffers;
    std::vector<float*> outputs;
};

} // namespace

TEST_F(CVstPluginTest, StartsTheInstrumentInOrderAndClosesIt)
{
    CFakeProcess process;
    process.outputs = 32;
    process.sampleRate = 48000.0;
    process.blockSize = 256;
    {
        // The inner block makes the wrapper's destructor run before the closing calls are checked,
        // while the log outlives it.
        CVstPlugin plugin(&process);
        ASSERT_NE(nullptr, plugin.GetEffect());
        EXPECT_EQ(reinterpret_cast<VstIntPtr>(&plugin), plugin.GetEffect()->resvd1);
        EXPECT_EQ(7, Log()->versionAnswer);
        EXPECT_EQ(15, Log()->rtasAnswer);
        EXPECT_EQ(32, Log()->channelAnswer);

        ASSERT_EQ(6, Log()->callCount);
        const tFakeCall* c = Log()->calls;
        EXPECT_EQ(effOpen, c[0].opcode);
        EXPECT_EQ(effSetProgram, c[1].opcode);
        EXPECT_EQ(0, c[1].value);
        EXPECT_EQ(effSetSampleRate, c[2].opcode);
        EXPECT_EQ(48000.0f, c[2].opt);
        EXPECT_EQ(effSetBlockSize, c[3].opcode);
        EXPECT_EQ(256, c[3].value);
        EXPECT_EQ(effMainsChanged, c[4].opcode);
        EXPECT_EQ(1, c[4].value);
        EXPECT_EQ(effVendorSpecific, c[5].opcode);
        EXPECT_EQ(4103, c[5].index);
        EXPECT_EQ(1, c[5].value);
        EXPECT_EQ(1, Log()->liveEffects);
    }
    // Six starting calls plus two from the destructor make eight. Switching the mains off must
    // come before effClose, because the fake deletes its effect record there.
    ASSERT_EQ(8, Log()->callCount);
    EXPECT_EQ(effMainsChanged, Log()->calls[6].opcode);
    EXPECT_EQ(0, Log()->calls[6].value);
    EXPECT_EQ(effClose, Log()->calls[7].opcode);
    EXPECT_EQ(0, Log()->liveEffects);
}

TEST_F(CVstPluginTest, TheChannelQuestionDuringTheEntryIsAnsweredEven)
{
    // Odd counts go up to the next even number, 7 to 8 and 1 to 2, while even counts and 0 stay.
    // GetOutputCount still gives the count the process asked for.
    const struct
    {
        int32_t outputs;
        VstIntPtr answer;
    } cases[] = {{7, 8}, {32, 32}, {2, 2}, {1, 2}, {0, 0}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.outputs);
        CFakeProcess process;
        process.outputs = t.outputs;
        CVstPlugin plugin(&process);
        EXPECT_EQ(t.answer, Log()->channelAnswer);
        EXPECT_EQ(t.outputs, plugin.GetOutputCount());
    }
}

TEST_F(CVstPluginTest, HostCallbackAnswers)
{
    auto cb = &CVstPlugin::ShellAudioMasterCallback;
    char rtas[] = "AreYouRTASShell";
    char channels[] = "VexaRackHowManyChannels";
    char other[] = "VexaRackAreYouStandAlone";
    EXPECT_EQ(7, cb(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f));
    EXPECT_EQ(15, cb(nullptr, audioMasterVendorSpecific, 0, 0, rtas, 0.0f));
    EXPECT_EQ(0, cb(nullptr, audioMasterVendorSpecific, 0, 0, other, 0.0f));
    EXPECT_EQ(0, cb(nullptr, audioMasterVendorSpecific, 0, 0, nullptr, 0.0f));
    // A known question under another opcode gets 0, so the text counts only with
    // audioMasterVendorSpecific.
    EXPECT_EQ(0, cb(nullptr, audioMasterGetSampleRate, 0, 0, rtas, 0.0f));
    // Neither a wrapper in the record nor one being made.
    EXPECT_EQ(0, cb(nullptr, audioMasterVendorSpecific, 0, 0, channels, 0.0f));

    CFakeProcess process;
    process.outputs = 7;
    CVstPlugin plugin(&process);
    AEffect effect = {};
    // Once construction is over, the callback finds the wrapper through resvd1. The rest of this
    // record is zero, so the 8 can only come from the wrapper's 7 outputs.
    effect.resvd1 = reinterpret_cast<VstIntPtr>(&plugin);
    EXPECT_EQ(8, cb(&effect, audioMasterVendorSpecific, 0, 0, channels, 0.0f));
}

TEST_F(CVstPluginTest, BypassForwardsPacketsButRendersSilenceAndSendsNoShortMessage)
{
    CFakeProcess process;
    CVstPlugin plugin(&process);
    RtasMidiPacket packets[3] = {};
    packets[0].dwSampleOffset = 17;
    packets[0].bMidi[0] = 0x90;
    packets[0].bMidi[1] = 60;
    packets[0].bMidi[2] = 100;
    const uint8_t noteOn[3] = {0x91, 62, 90};

    EXPECT_EQ(0, plugin.SetOption(kVstOptionBypass, 1));
    EXPECT_TRUE(plugin.IsBypassed());
    MakeOutputs(2, 64);
    plugin.Process(nullptr, outputs.data(), 64, 3, packets);
    EXPECT_EQ(1, Log()->packetCalls);
    EXPECT_EQ(3, Log()->lastPacketCount);
    EXPECT_EQ(0, memcmp(Log()->firstPacket, &packets[0], sizeof(packets[0])));
    // The fake never rendered, so the zeros checked next were written by the wrapper itself.
    EXPECT_EQ(0, Log()->processCount);
    EXPECT_TRUE(AllEqual(0.0f));
    plugin.SendMidiShort(noteOn);
    EXPECT_EQ(0, Log()->shortCalls);

    plugin.SetOption(kVstOptionBypass, 0);
    // Fresh markers replace the zeros of the bypassed render.
    MakeOutputs(2, 64);
    plugin.Process(nullptr, outputs.data(), 64, 0, packets);
    EXPECT_EQ(1, Log()->packetCalls) << "no packets, no call";
    EXPECT_EQ(1, Log()->processCount);
    EXPECT_TRUE(AllEqual(0.25f));
    plugin.SendMidiShort(noteOn);
    ASSERT_EQ(1, Log()->shortCalls);
    // The thirteen bytes not listed are zero: the three-byte message must reach the instrument
    // padded with zeros to 16 bytes.
    const uint8_t expected[16] = {0x91, 62, 90};
    EXPECT_EQ(0, memcmp(expected, Log()->lastShort, 16));
    // CallsOf gives positions in the log's call list, which is why its results index Log()->calls
    // below.
    const std::vector<int> shortCalls = CallsOf(effVendorSpecific, 4099);
    ASSERT_EQ(1u, shortCalls.size());
    EXPECT_EQ(0, Log()->calls[shortCalls[0]].value);
}

// With one output the channel answer is rounded up to 2, so the fake renders a pair. The test's
// second pointer is null, yet the fake must see one that is not: the wrapper has to supply a
// buffer of its own for it.
TEST_F(CVstPluginTest, OneOutputRendersItsPairIntoScratch)
{
    CFakeProcess process;
    process.outputs = 1;
    CVstPlugin plugin(&process);
    ASSERT_EQ(2, Log()->channelAnswer);
    MakeOutputs(1, 64);
    plugin.Process(nullptr, outputs.data(), 64, 0, nullptr);
    EXPECT_TRUE(Log()->secondOutputGiven);
    EXPECT_TRUE(AllEqual(0.25f));
}

TEST_F(CVstPluginTest, ChunksPassThrough)
{
    CFakeProcess process;
    CVstPlugin plugin(&process);
    Log()->chunkSize = 100;
    // Wrapped to a byte, the pattern gives 100 different values (1, 8, 15 and so on), so a shifted
    // or repeated copy would show.
    for (int i = 0; i < 100; ++i)
        Log()->chunk[i] = uint8_t(i * 7 + 1);
    EXPECT_EQ(100, plugin.GetChunkSize());

    // A buffer that is too small gets the needed length and nothing else.
    std::vector<uint8_t> small(10, 0xEE);
    // The length goes in as the buffer's size and comes back as the chunk's: 10 becomes 100 here,
    // and 200 becomes 100 below.
    int32_t length = 10;
    EXPECT_FALSE(plugin.GetChunk(small.data(), &length));
    EXPECT_EQ(100, length);
    EXPECT_EQ(std::vector<uint8_t>(10, 0xEE), small);

    std::vector<uint8_t> whole(200, 0xEE);
    length = 200;
    EXPECT_TRUE(plugin.GetChunk(whole.data(), &length));
    EXPECT_EQ(100, length);
    EXPECT_EQ(0, memcmp(whole.data(), Log()->chunk, 100));
    // The byte after the chunk keeps its marker, so the copy stops at 100 although the buffer
    // holds 200.
    EXPECT_EQ(0xEE, whole[100]);
    // In VST 2, index 1 means the current program's chunk, where 0 would mean the whole bank. The
    // same index must be used when the chunk is set.
    for (int i : CallsOf(effGetChunk))
        EXPECT_EQ(1, Log()->calls[i].index);

    plugin.SetChunk(whole.data(), 30);
    EXPECT_EQ(30, Log()->restoredSize);
    EXPECT_EQ(0, memcmp(whole.data(), Log()->restored, 30));
    const std::vector<int> sets = CallsOf(effSetChunk);
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ(1, Log()->calls[sets[0]].index);
    EXPECT_EQ(30, Log()->calls[sets[0]].value);
}

TEST_F(CVstPluginTest, WithoutAnInstrumentEverythingIsSilentAndEmpty)
{
    ReleaseInstrumentLibrary();
    DeleteKorvelKeys();
    // The rest of the test means something only if the product info really fails to load, hence
    // the assertion.
    ASSERT_FALSE(LoadInstrumentProductInfo());
    CFakeProcess process;
    process.outputs = 4;
    CVstPlugin plugin(&process);
    EXPECT_EQ(nullptr, plugin.GetEffect());
    MakeOutputs(4, 64);
    plugin.Process(nullptr, outputs.data(), 64, 0, nullptr);
    EXPECT_TRUE(AllEqual(0.0f));
    EXPECT_EQ(0, plugin.GetChunkSize());
    int32_t length = 10;
    // A null buffer is accepted because there are no bytes to copy, and the length still has to
    // change from 10 to 0.
    EXPECT_TRUE(plugin.GetChunk(nullptr, &length)) << "an empty chunk";
    EXPECT_EQ(0, length);
    const uint8_t state[4] = {1, 2, 3, 4};
    EXPECT_FALSE(plugin.SetChunk(state, 4)) << "no instrument kept the state";
}

TEST_F(CVstPluginTest, TheEditorStandsCentredOnTheBottomOfTheHostWindow)
{
    CFakeProcess process;
    CVstPlugin plugin(&process);
    // Starting from -1 shows that the zeros for top and left are really written.
    int32_t top = -1, left = -1, bottom = -1, right = -1;
    const RECT* rect = plugin.GetEditorRect(&top, &left, &bottom, &right);
    ASSERT_NE(nullptr, rect);
    EXPECT_EQ(0, top);
    EXPECT_EQ(0, left);
    EXPECT_EQ(603, bottom);
    EXPECT_EQ(850, right);
    EXPECT_FALSE(plugin.OpenEditor(nullptr));

    HWND parent = CreateHostWindow(1000, 700);
    ASSERT_NE(nullptr, parent);
    RECT client = {};
    GetClientRect(parent, &client);
    // The placement checked below is worked out from this client size, so a window of another size
    // ends the test here.
    ASSERT_EQ(1000, client.right);
    ASSERT_EQ(700, client.bottom);
    ASSERT_TRUE(plugin.OpenEditor(parent));
    HWND child = plugin.GetEditorWindow();
    ASSERT_NE(nullptr, child);
    EXPECT_EQ(parent, GetParent(child));
    const RECT placed = ChildRect(child, parent);
    // Centred across: (1000 - 850) / 2 = 75. Standing on the bottom edge: 700 - 603 = 97.
    EXPECT_EQ(75, placed.left);
    EXPECT_EQ(97, placed.top);
    EXPECT_EQ(850, placed.right - placed.left);
    EXPECT_EQ(603, placed.bottom - placed.top);
    char text[64] = {};
    GetClassNameA(child, text, sizeof(text));
    EXPECT_STREQ("VexaVILocal", text);
    GetWindowTextA(child, text, sizeof(text));
    EXPECT_STREQ("TemplateCustomVexaVI", text);
    // IsWindowVisible is false for a child of a hidden parent, so the child's visibility counts
    // only when the host window is visible.
    EXPECT_TRUE(IsWindowVisible(child) || !IsWindowVisible(parent));
    const std::vector<int> opens = CallsOf(effEditOpen);
    ASSERT_EQ(1u, opens.size());
    EXPECT_TRUE(Log()->calls[opens[0]].hadPtr);

    // The first close destroys the child window and tells the instrument once; a second finds no
    // open editor and returns false.
    EXPECT_TRUE(plugin.CloseEditor());
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(1u, CallsOf(effEditClose).size());
    EXPECT_FALSE(plugin.CloseEditor());
    DestroyWindow(parent);
}
