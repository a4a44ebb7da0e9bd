// The shell's process made directly (not through the plug-in file), with the fake
// instrument behind its wrapper: meters, the packets of the MIDI node, the editor's
// idle, the 'Samp' record's bytes and the stems of a mono main output.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/rtas/DigiExt.h"
#include "rtas/VexaVIRTASProcess.h"
#include "rtas/VstPlugin.h"
#include "tests/rtas/FakeInstrumentFixture.h"

namespace {

// Each test follows the same path: Make builds and initialises a process, EnsurePlugin creates the
// wrapper where one is wanted, Render runs one block, and the fake instrument's Log shows what
// reached it. Without EnsurePlugin the process has no wrapper, which some tests rely on.
class CProcessTest : public CFakeInstrumentTest
{
protected:
    // A process of the stereo type (or multi-output), initialised and with its wrapper.
    void Make(bool multi, int32_t inputFormat = kStemFormatMono, int32_t outputFormat = kStemFormatStereo)
    {
        process.reset(static_cast<CVexaVIRTASProcess*>(multi ? CreateVexaVIRTASProcessMulti()
                                                             : CreateVexaVIRTASProcess()));
        process->SetHostFigures(44100.0, kBlock);
        process->SetStemFormats(inputFormat, outputFormat);
        ASSERT_EQ(kPlugInNoErr, process->EffectInit());
        // Filled with 9.0 so that a test for silence passes only if the render really wrote zeros;
        // a block left untouched would still hold 9.0.
        buffers.assign(size_t(process->GetNumOutputs()), std::vector<float>(kBlock, 9.0f));
        outputs.clear();
        for (auto& b : buffers)
            outputs.push_back(b.data());
        // The array ends with a null entry after the last channel. The other entries point into
        // buffers, so they must be rebuilt whenever buffers is assigned again, as here.
        outputs.push_back(nullptr);
    }
    void Render(int32_t frames = kBlock)
    {
        process->RenderAudio(nullptr, outputs.data(), frames);
        // Event times run on across blocks, so the window must move on after each render. Without
        // this step an event at sample 70 would never fall into a block of 64.
        process->AdvanceWindow(frames);
    }
    void TearDown() override
    {
        // The process goes first, while what the base fixture set up for the instrument still
        // stands.
        process.reset();
        CFakeInstrumentTest::TearDown();
    }

    static constexpr int32_t kBlock = 64;
    std::unique_ptr<CVexaVIRTASProcess> process;
    std::vector<std::vector<float>> buffers;
    std::vector<float*> outputs;
};

constexpr double kTwo31 = 2147483648.0;

} // namespace

TEST_F(CProcessTest, MetersTakeThePeakThenDecayAndSaturateAtFullScale)
{
    Make(false);
    process->EnsurePlugin();
    Log()->level = 0.5f;
    Render();
    EXPECT_EQ(int32_t(0.5 * kTwo31), process->GetMeterValue(1));
    // Reading meter 1 does not touch the hold of meter 2, which still shows the full peak.
    EXPECT_EQ(int32_t(0.5 * kTwo31), process->GetMeterValue(2));
    // No new peak: the hold value, 0.7 of the last answer.
    EXPECT_NEAR(0.35 * kTwo31, double(process->GetMeterValue(1)), 256.0);
    // Each read without a render in between lowers the held value again: 0.5, then 0.35, then
    // 0.245 of full scale. The margin of 256 allows for rounding.
    EXPECT_NEAR(0.245 * kTwo31, double(process->GetMeterValue(1)), 256.0);

    // 1.0 times 2^31 is already one more than an int32_t can hold, so the answer has to stop at
    // 0x7FFFFFFF. The negative level shows that the peak is taken from the magnitude.
    for (float level : {1.0f, 1.5f, -3.0f}) {
        SCOPED_TRACE(level);
        Log()->level = level;
        Render();
        EXPECT_EQ(0x7FFFFFFF, process->GetMeterValue(1));
    }
    // Channels past the outputs and indexes outside the meters.
    EXPECT_EQ(0, process->GetMeterValue(3));
    EXPECT_EQ(0, process->GetMeterValue(0));
    EXPECT_EQ(0, process->GetMeterValue(49));
}

TEST_F(CProcessTest, WithoutAWrapperTheRenderIsSilentAndTheChunkEmpty)
{
    Make(false);
    Render();
    for (const auto& b : buffers)
        for (float s : b)
            ASSERT_EQ(0.0f, s);
    EXPECT_EQ(0, Log()->processCount);
    int32_t size = 0;
    EXPECT_EQ(kPlugInNoErr, process->GetChunkSize(kSamplerStateChunk, &size));
    // An empty record still has 58 bytes: 56 before the instrument's bytes and 2 more that the
    // size counts.
    EXPECT_EQ(58, size);
}

TEST_F(CProcessTest, PacketsOfTheMainNodeReachTheInstrumentAtTheirWindowOffsets)
{
    Make(false);
    process->EnsurePlugin();
    CBufferedMidiNode* main = process->GetMidiNode(0);
    CBufferedMidiNode* other = process->GetMidiNode(1);
    ASSERT_NE(nullptr, main);
    ASSERT_NE(nullptr, other);
    ASSERT_TRUE(main->Post({10, {0x90, 60, 100}}));
    // With blocks of 64 samples the first window covers 0 to 63, so this event waits in the node
    // and comes out of the second render at offset 70 - 64 = 6.
    ASSERT_TRUE(main->Post({70, {0x80, 60, 0}}));
    ASSERT_TRUE(other->Post({5, {0x92, 61, 100}}));

    Render();
    EXPECT_EQ(1, Log()->packetCalls);
    EXPECT_EQ(1, Log()->lastPacketCount);
    RtasMidiPacket p;
    memcpy(&p, Log()->firstPacket, sizeof(p));
    EXPECT_EQ(10u, p.dwSampleOffset);
    EXPECT_EQ(0x90, p.bMidi[0]);
    EXPECT_EQ(60, p.bMidi[1]);
    EXPECT_EQ(100, p.bMidi[2]);

    Render();
    EXPECT_EQ(2, Log()->packetCalls);
    memcpy(&p, Log()->firstPacket, sizeof(p));
    EXPECT_EQ(6u, p.dwSampleOffset);
    EXPECT_EQ(0x80, p.bMidi[0]);

    // Nothing left: no packet call; the other node's event never reaches the instrument.
    Render();
    EXPECT_EQ(2, Log()->packetCalls);
    EXPECT_EQ(3, Log()->processCount);
}

TEST_F(CProcessTest, APacketArrayFullToTheNodesSizeTakesNoMore)
{
    Make(false);
    process->EnsurePlugin();
    CBufferedMidiNode* main = process->GetMidiNode(0);
    // The times wrap at the block size so that all events fall into the first window and a single
    // render has to take the whole buffer.
    for (int i = 0; i < kMidiNodeEvents; ++i)
        ASSERT_TRUE(main->Post({uint64_t(i % kBlock), {0x90, uint8_t(i % 128), 1}}));
    EXPECT_FALSE(main->Post({0, {0x90, 1, 1}})) << "the node's buffer is full";
    Render();
    EXPECT_EQ(kMidiNodeEvents, Log()->lastPacketCount);
    EXPECT_EQ(kMidiNodeEvents, process->GetPacketCount());
}

TEST_F(CProcessTest, IdleRunsTheEditorWhenTheTickMoves)
{
    Make(false);
    process->EnsurePlugin();
    // The count is taken after the wrapper is made, so only calls caused by DoIdle are compared.
    const size_t before = CallsOf(effEditIdle).size();
    process->DoIdle();
    EXPECT_EQ(before + 1, CallsOf(effEditIdle).size()) << "the first tick seen";
    process->DoIdle();
    EXPECT_EQ(before + 1, CallsOf(effEditIdle).size());
    DigiExtAdvanceTick();
    process->DoIdle();
    EXPECT_EQ(before + 2, CallsOf(effEditIdle).size());
}

TEST_F(CProcessTest, TheSampRecordCarriesExactlyTheInstrumentsBytes)
{
    Make(false);
    process->EnsurePlugin();
    Log()->chunkSize = 77;
    // The bytes fall from 200 to 124, all different and none zero, so a shifted copy or an
    // untouched part of the zeroed record would show.
    for (int i = 0; i < 77; ++i)
        Log()->chunk[i] = uint8_t(200 - i);

    int32_t size = 0;
    ASSERT_EQ(kPlugInNoErr, process->GetChunkSize(kSamplerStateChunk, &size));
    ASSERT_EQ(77 + 58, size);
    std::vector<uint8_t> record(size_t(size), 0);
    auto* header = reinterpret_cast<tPlugInChunkHeader*>(record.data());
    ASSERT_EQ(kPlugInNoErr, process->GetChunk(kSamplerStateChunk, header, size));
    EXPECT_EQ(77 + 58, header->fSize);
    EXPECT_EQ(0, memcmp(record.data() + 56, Log()->chunk, 77));

    ASSERT_EQ(kPlugInNoErr, process->SetChunk(kSamplerStateChunk, header, size));
    EXPECT_EQ(77, Log()->restoredSize);
    EXPECT_EQ(0, memcmp(Log()->restored, Log()->chunk, 77));

    // A chunk that shrank after it was measured: the record says what was copied.
    Log()->chunkSize = 40;
    ASSERT_EQ(kPlugInNoErr, process->GetChunk(kSamplerStateChunk, header, size));
    EXPECT_EQ(40 + 58, header->fSize);
    // One that grew: refused.
    Log()->chunkSize = 78;
    // 78 + 58 = 136 bytes would no longer fit the 135 that were measured.
    EXPECT_EQ(-1, process->GetChunk(kSamplerStateChunk, header, size));
    // Other chunk ids belong to the library.
    EXPECT_EQ(kPlugInErrUnknownChunk, process->GetChunkSize(PlugInFourCC("elst"), &size));
}

TEST_F(CProcessTest, ADamagedSizeFieldIsRefusedAndNothingReachesTheInstrument)
{
    Make(false);
    process->EnsurePlugin();
    // Everything but the size field stays filler, the header's chunk id too, and the good sizes
    // below are still accepted: here SetChunk goes by the id it is passed.
    std::vector<uint8_t> record(56 + 30 + 2, 0x55);
    auto* header = reinterpret_cast<tPlugInChunkHeader*>(record.data());
    const int32_t length = int32_t(record.size());
    // The limits on both sides: 57 is one below the smallest record, 89 one past the 88 bytes
    // handed over. For the most negative value, subtracting 58 before checking the range would
    // overflow.
    for (int32_t field : {-1, 0, 57, length + 1, 0x7FFFFFFF, int32_t(0x80000000)}) {
        SCOPED_TRACE(field);
        header->fSize = field;
        EXPECT_EQ(kPlugInErrBadChunk, process->SetChunk(kSamplerStateChunk, header, length));
    }
    EXPECT_TRUE(CallsOf(effSetChunk).empty());
    // The smallest valid record, with no instrument bytes at all. The full length then gives 88 -
    // 58 = 30.
    header->fSize = 58;
    EXPECT_EQ(kPlugInNoErr, process->SetChunk(kSamplerStateChunk, header, length));
    header->fSize = length;
    EXPECT_EQ(kPlugInNoErr, process->SetChunk(kSamplerStateChunk, header, length));
    EXPECT_EQ(30, Log()->restoredSize);
}

TEST_F(CProcessTest, StemsOfAMonoMainOutputStopAtTheLastChannel)
{
    // With one main channel the first stem starts at channel 2, and stem s at 2 + 2 * s: the last
    // one, 14, at 30. That makes 1 + 15 * 2 = 31 outputs, one fewer than with a stereo main
    // output.
    Make(true, kStemFormatStereo, kStemFormatMono);
    ASSERT_EQ(15, process->GetNumAuxStems());
    int32_t channel = 0;
    std::string name;
    ASSERT_TRUE(process->GetAuxStem(0, &channel, &name));
    EXPECT_EQ(2, channel);
    EXPECT_EQ("VXI 2,3", name);
    ASSERT_TRUE(process->GetAuxStem(14, &channel, &name));
    EXPECT_EQ(30, channel);
    EXPECT_EQ("VXI 30,31", name);
    EXPECT_EQ(31, process->GetTotalOutputCount());
    EXPECT_EQ(kOtherProcessingMode, process->GetProcessingMode());
}

TEST_F(CProcessTest, TheMasterBypassControlBypassesTheInstrument)
{
    Make(false);
    ASSERT_EQ(kBypassControl, process->GetMasterBypassControlIndex());
    // Set before the wrapper exists: the wrapper starts bypassed.
    ASSERT_EQ(kPlugInNoErr, process->SetControlValue(kBypassControl, 1.0));
    CVstPlugin* plugin = process->EnsurePlugin();
    EXPECT_TRUE(plugin->IsBypassed());
    Render();
    EXPECT_EQ(0, Log()->processCount);
    for (const auto& b : buffers)
        for (float s : b)
            ASSERT_EQ(0.0f, s);
    ASSERT_EQ(kPlugInNoErr, process->SetControlValue(kBypassControl, 0.0));
    EXPECT_FALSE(plugin->IsBypassed());
    Render();
    EXPECT_EQ(1, Log()->processCount);
    // 0.25 is the level the fake instrument plays when a test sets none; it arrives unchanged
    // because the gain has not been touched.
    EXPECT_EQ(0.25f, buffers[0][0]);
    // The gain control does not bypass.
    ASSERT_EQ(kPlugInNoErr, process->SetControlValue(kGainControl, 1.0));
    EXPECT_FALSE(plugin->IsBypassed());
    EXPECT_EQ(1.0, process->GetGain());
}

TEST_F(CProcessTest, EventsOfChannelsTheNodeDoesNotTakeAreDropped)
{
    Make(false);
    process->EnsurePlugin();
    CBufferedMidiNode* main = process->GetMidiNode(0);
    main->Enable(0x0001);                          // channel 1 only
    // Post still answers true for an event it drops; false is what a full buffer gives.
    ASSERT_TRUE(main->Post({3, {0x91, 60, 100}})); // channel 2: dropped
    // The low four bits of a system status are no channel. Read as one, the 8 would pick a mask
    // bit that is off and the message would be lost.
    ASSERT_TRUE(main->Post({4, {0xF8, 0, 0}}));    // a system message passes
    ASSERT_TRUE(main->Post({5, {0x90, 61, 100}})); // channel 1
    Render();
    EXPECT_EQ(2, process->GetPacketCount());
    EXPECT_EQ(2, Log()->lastPacketCount);
    RtasMidiPacket p;
    memcpy(&p, Log()->firstPacket, sizeof(p));
    // The first packet is the one posted at 4, so the event at 3 left no gap or empty packet.
    EXPECT_EQ(4u, p.dwSampleOffset);
    EXPECT_EQ(0xF8, p.bMidi[0]);
    EXPECT_EQ(0, main->GetPendingCount());
}
