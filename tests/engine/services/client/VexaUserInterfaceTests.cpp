/*
 * Tests the plug-in client from the host's side: starting and stopping audio, rendering host
 * blocks and queueing host MIDI. The fixture puts a sawtooth voice and a message recorder into the
 * engine's stage table, so samples and message times can be traced to their source. Audio runs
 * from that voice through an output port's ring into the host's buffers, in whole chunks of 128
 * samples with the surplus kept for the next call. MIDI runs from the host's list into
 * HostMidiRing with a due time on the sample clock, and is taken during a later render.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <vector>

#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/base/MemMgr.h"
#include "engine/core/voice/VoiceMixer.h"
#include "engine/services/access/HostPortTable.h"
#include "engine/services/client/VexaUserInterface.h"
#include "engine/core/voice/LiveVoices.h"
#include "platform/vst2/VstAbi.h"
#include "tests/engine/services/EngineFixture.h"
#include "tests/support/MessageBoxRecorder.h"
#include "utils/Settings.h"

namespace {

// The test's voice adds a sawtooth into its strip bus, so every rendered sample of the
// output it reaches is known to come from one place in the engine's stream.
uint32_t g_saw = 0;
uint32_t SawVoice(tLumoraEngine*, uint32_t ringPos, uint32_t start, tVoiceRecord*, uint8_t* bus, uint32_t,
                  int)
{
    int32_t* s = reinterpret_cast<int32_t*>(bus + ringPos);
    // Adds to the bus instead of overwriting it. The values run from 1 to 997 shifted left by 18,
    // at most 261,357,568, which fits an int32_t and is never zero, so silence cannot pass for
    // signal. The counter runs on between calls, so 997 samples in a row are all different.
    for (uint32_t i = 0; i < kBlockSamples; ++i)
        s[i] += int32_t((g_saw++ % 997 + 1) << 18);
    return start;
}

// Host MIDI as the MIDI processor takes it: status, first data byte and the sample
// clock of the 32-sample block before which it was taken.
struct tTaken
{
    uint8_t status, data1;
    uint32_t clock;
};
std::vector<tTaken>* g_taken = nullptr;
bool TakeMessage(tLumoraEngine* e, const tMidiEventRecord* rec)
{
    if (g_taken)
        g_taken->push_back({rec->bStatus, rec->bData1, e->dwSampleClock});
    return true;
}

// The test voice is a plain saw: no control step moves or ends it.
void PrepareNothing(tLumoraEngine*, uint32_t) {}
uint32_t KeepVoice(tLumoraEngine*, tVoiceRecord*, uint32_t*)
{
    return 0;
}

class CPluginClientTest : public CStartedEngineTest
{
protected:
    void SetUp() override
    {
        CStartedEngineTest::SetUp();
        GiveDiskWorkerEvents();
        client = new CVexaUserInterface(kClientPlugin, e);
        tVoiceRecord& v = e->pVoiceTable[0];
        v.wState = 0;
        MarkVoiceLive(e, 0); // as a voice start marks it for the render's walk
        v.wPort = 5;         // away from the voices that the client's resets release
        v.wChannel = 9;
        v.wRenderCode = 240;
        v.dwBusOffset = 0;
        v.pStrip = &e->Strips[0];
        e->pKernel->Stages.pfnPrepareVoiceBlock = PrepareNothing;
        e->pKernel->Stages.pfnStepVoiceControls = KeepVoice;
        e->pKernel->Stages.pfnRenderVoice = SawVoice;
        e->pKernel->Stages.pfnProcessMessageNow = TakeMessage;
        g_taken = &taken;
    }
    void TearDown() override
    {
        // Detached first, so a message processed during teardown is not recorded; the client goes
        // before the engine, whose block it was given.
        g_taken = nullptr;
        delete client;
        CStartedEngineTest::TearDown();
    }

    // The samples the engine wrote into output 0's ring since the last call.
    void Capture()
    {
        const tHostPortRecord& port = e->HostPorts[client->GetOutputPort(0)];
        const float* ring = reinterpret_cast<const float*>(port.pBuffer[0]);
        // Positions are byte offsets and samples take 4 bytes; the mask wraps the offset, so in a
        // ring of 1024 bytes 1020 is followed by 0. Equal positions read as nothing new, so this
        // must run before the engine has written a full ring since the last call.
        while (captured != port.dwPosition) {
            engineStream.push_back(ring[captured / 4]);
            captured = (captured + 4) & port.dwRingMask;
        }
    }

    CVexaUserInterface* client = nullptr;
    std::vector<tTaken> taken;
    std::vector<float> engineStream;
    uint32_t captured = 0;
};

TEST_F(CPluginClientTest, StartAndStopAudioClaimAndGiveBackTheOutputPorts)
{
    ASSERT_TRUE(client->StartAudio(65536, 44100, 2));
    EXPECT_TRUE(client->IsAudioActive());
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    for (int ch = 0; ch < 2; ++ch) {
        const int32_t index = client->GetOutputPort(ch);
        ASSERT_GE(index, 0);
        const tHostPortRecord& port = e->HostPorts[index];
        EXPECT_EQ(0x826u | kPortOpen | kPortBuffers, port.dwFlags);
        EXPECT_EQ(ch, port.lOwner);
        EXPECT_EQ(65535u, port.dwRingMask);
        EXPECT_EQ(reinterpret_cast<float*>(port.pBuffer[0]), client->GetOutputBuffer(ch));
    }
    EXPECT_EQ(-1, client->GetOutputPort(2));
    EXPECT_FALSE(client->StartAudio(65536, 44100, 2)) << "audio is already active";
    EXPECT_EQ(-1, client->GetStartError());

    // A ring that another user of the table holds is none of the outputs' business.
    CHostPortTable other(e);
    const int32_t fx = other.CreateEffectRing(1, 1, 4);
    ASSERT_GE(fx, 0);
    EXPECT_TRUE(client->StopAudio());
    EXPECT_FALSE(client->IsAudioActive());
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(-1, client->GetOutputPort(ch));
        EXPECT_EQ(nullptr, client->GetOutputBuffer(ch));
    }
    EXPECT_EQ(nullptr, e->pHostOutList);
    EXPECT_EQ(0x860u | kPortOpen | kPortBuffers, e->HostPorts[fx].dwFlags);
    other.ReleasePort(fx);
    // Both users have let go by now, so an entry still flagged would be a port that was not given
    // back.
    for (const tHostPortRecord& port : e->HostPorts)
        EXPECT_EQ(0u, port.dwFlags);
    EXPECT_EQ(0u, CMemMgr(e).CountTags(MakeTag("Wire")));

    // 1000 is not a power of two, 256 bytes hold only 64 samples, which is less than one chunk,
    // and 0 is no ring at all.
    for (int bad : {1000, 256, 0})
        EXPECT_FALSE(client->StartAudio(bad, 44100, 2)) << bad;
}

TEST_F(CPluginClientTest, ChangingTheOutputCountWhileRunningReclaimsThePorts)
{
    ASSERT_TRUE(client->StartAudio(65536, 44100, 2));
    client->SetOutputCount(4);
    EXPECT_EQ(4, client->GetOutputCount());
    EXPECT_TRUE(client->IsAudioActive());
    for (int ch = 0; ch < 4; ++ch) {
        const int32_t index = client->GetOutputPort(ch);
        ASSERT_GE(index, 0) << ch;
        EXPECT_EQ(ch, e->HostPorts[index].lOwner);
        EXPECT_NE(nullptr, client->GetOutputBuffer(ch));
    }
    // Four and not six: the two ports of the first start were given back.
    EXPECT_EQ(4, client->GetPortTable()->CountPorts(1));
    EXPECT_EQ(4u, ReadSettingDword(SettingId::NActiveOuts50, 0));
}

TEST_F(CPluginClientTest, HostBlocksAreServedFromWholeChunksWithoutGapsOrRepeats)
{
    struct tStep
    {
        int frames;
        uint32_t chunks;
        int32_t remainder;
    };
    struct tRun
    {
        int ringBytes;
        std::vector<tStep> steps;
    };
    // Each remainder is the old one plus chunks * 128 minus the frames. In the first run 128 - 100
    // leaves 28, then 56, 84 and 112; the fifth call is served from those 112 without a new chunk
    // and leaves 12, and the sixth needs one again: 12 + 128 - 100 = 40.
    const tRun runs[] = {
        {65536, {{100, 1, 28}, {100, 1, 56}, {100, 1, 84}, {100, 1, 112}, {100, 0, 12}, {100, 1, 40}}},
        {65536, {{100, 1, 28}, {300, 3, 112}}},
        {65536, {{256, 2, 0}}},
        // A ring of 256 samples: reads pass its end and come in two pieces.
        {1024,
         {{100, 1, 28},
          {100, 1, 56},
          {129, 1, 55},
          {100, 1, 83},
          {100, 1, 111},
          {100, 0, 11},
          {100, 1, 39},
          {100, 1, 67},
          {128, 1, 67},
          {100, 1, 95}}},
    };
    for (const tRun& run : runs) {
        ASSERT_TRUE(client->StartAudio(run.ringBytes, 44100, 2));
        engineStream.clear();
        captured = 0;
        std::vector<float> host;
        uint32_t delivered = 0;
        for (const tStep& step : run.steps) {
            std::vector<float> left(size_t(step.frames)), right(size_t(step.frames));
            float* outs[3] = {left.data(), right.data(), nullptr};
            const uint32_t clock = e->dwSampleClock;
            const int32_t pos = client->RenderOutputs(outs, step.frames);
            // The call returns the byte position in the ring where its block began. In the ring of
            // 1024 bytes, the third call starts after 200 samples, at 800, and its 129 samples
            // pass the end; the fourth starts at 329 * 4 = 1316, which wraps to 292.
            EXPECT_EQ(int32_t((delivered * 4) % uint32_t(run.ringBytes)), pos);
            EXPECT_EQ(step.chunks, (e->dwSampleClock - clock) / kRenderChunk) << step.frames;
            EXPECT_EQ(step.remainder, client->GetRemainder()) << step.frames;
            Capture();
            host.insert(host.end(), left.begin(), left.end());
            delivered += uint32_t(step.frames);
        }
        // The host hears exactly the engine's stream, from its first sample on.
        ASSERT_GE(engineStream.size(), host.size());
        EXPECT_TRUE(std::equal(host.begin(), host.end(), engineStream.begin()));
        EXPECT_GT(std::set<float>(host.begin(), host.end()).size(), host.size() / 2)
            << "the signal is not trivial";
        EXPECT_TRUE(client->StopAudio());
    }
}

TEST_F(CPluginClientTest, HeldRenderRepeatsTheLastSample)
{
    ASSERT_TRUE(client->StartAudio(65536, 44100, 2));
    std::vector<float> left(100), right(100);
    float* outs[2] = {left.data(), right.data()};
    client->RenderOutputs(outs, 100);
    const float last = left[99];
    // A zero here would let a paused render that outputs silence pass the check below.
    ASSERT_NE(0.0f, last);
    client->PauseEngine();
    const uint32_t clock = e->dwSampleClock;
    const uint32_t readPos = client->GetReadPos();
    client->RenderOutputs(outs, 100);
    for (float s : left)
        ASSERT_EQ(last, s);
    EXPECT_EQ(clock, e->dwSampleClock);
    EXPECT_EQ(readPos, client->GetReadPos());
    EXPECT_EQ(28, client->GetRemainder());
    client->ResumeEngine();
}

TEST_F(CPluginClientTest, RenderWakesTheDiskWorkerAndKeepsItsTiming)
{
    ASSERT_TRUE(client->StartAudio(65536, 44100, 2));
    std::vector<float> left(100), right(100);
    float* outs[2] = {left.data(), right.data()};
    client->RenderOutputs(outs, 100);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e->hDiskCmdEvent, 0));

    e->pVoiceTable[0].wVoiceFlags = 0x10; // a new voice waits for its first fill
    for (int i = 0; i < 8; ++i)
        client->RenderOutputs(outs, 100);
    EXPECT_EQ(0x80000000u, e->dwDiskCommand);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(e->hDiskCmdEvent, 0));
    // The nine calls ask for 900 samples, which takes eight chunks: 8 * 128 = 1024, with 124 left
    // over. The fifth call is served from the remainder, and the last call renders a single chunk,
    // hence 128.
    EXPECT_EQ(128u, e->dwRenderSamples);
    EXPECT_NE(0u, e->dwRenderCyclesAvg) << "eight render calls give an average";

    // A reset that asks for it takes the read position from the output ring.
    client->Reset(0x40);
    // The 124 samples not yet served are skipped, since the read position now equals the engine's
    // write position.
    EXPECT_EQ(e->HostPorts[client->GetOutputPort(0)].dwPosition, client->GetReadPos());
}

TEST_F(CPluginClientTest, BlockSizesAreCheckedInSamplesAgainstTheRing)
{
    EXPECT_TRUE(client->SetBlockSize(20000)) << "no ring yet";
    ASSERT_TRUE(client->StartAudio(65536, 44100, 2));
    // The ring holds 65536 / 4 = 16384 samples. A block can force the engine to round up by as
    // much as 127 samples to a whole chunk, so the largest block is 16384 - 127 = 16257, and the
    // 20000 accepted before the start is cut down to it.
    EXPECT_EQ(16384 - 127, client->GetBlockSize());
    EXPECT_TRUE(client->SetBlockSize(16384 - 127));
    EXPECT_FALSE(client->SetBlockSize(16384 - 126));
    EXPECT_FALSE(client->SetBlockSize(0));
    EXPECT_EQ(16384 - 127, client->GetBlockSize());

    // Filled with 1.0 so that the zeros checked below must have been written by the call; the
    // second output is null, and the call has to cope with that as well.
    std::vector<float> left(16384 - 126, 1.0f);
    float* outs[2] = {left.data(), nullptr};
    EXPECT_EQ(-1, client->RenderOutputs(outs, 16384 - 126));
    for (float s : left)
        ASSERT_EQ(0.0f, s) << "a block that cannot be served is silence";

    client->SetOutputCount(65);
    EXPECT_EQ(2, client->GetOutputCount());
}

TEST_F(CPluginClientTest, NoOutputPortMeansNothingIsRendered)
{
    ASSERT_TRUE(client->StartAudio(65536, 44100, 0));
    const uint32_t clock = e->dwSampleClock;
    EXPECT_EQ(-1, client->RenderBlock(100));
    EXPECT_EQ(clock, e->dwSampleClock);
}

// Byte image of a host MIDI record due at `time` on the engine's sample clock.
std::vector<uint8_t> HostRecordBytes(uint8_t s, uint8_t d1, uint8_t d2, uint32_t time)
{
    // Bytes not set here stay zero and are compared too, so a stale byte anywhere in a queued
    // record fails the test. The time is copied in the machine's own byte order, as it lies in the
    // record.
    std::vector<uint8_t> b(16, 0);
    b[0] = s;
    b[1] = d1;
    b[2] = d2;
    memcpy(&b[4], &time, 4);
    return b;
}

std::vector<std::vector<uint8_t>> Waiting(const tMidiRing& ring)
{
    std::vector<std::vector<uint8_t>> out;
    // Walks from read to write without moving either, so the ring is unchanged; the mask wraps the
    // index at the end of the array.
    for (uint32_t i = ring.dwRead; i != ring.dwWrite; i = (i + 1) & kRingMask) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&ring.Records[i]);
        out.emplace_back(p, p + 16);
    }
    return out;
}

VstMidiEvent Midi(int delta, uint8_t s, uint8_t d1, uint8_t d2)
{
    VstMidiEvent ev{};
    ev.type = kVstMidiType;
    ev.byteSize = sizeof(VstMidiEvent);
    ev.deltaFrames = delta;
    ev.midiData[0] = char(s);
    ev.midiData[1] = char(d1);
    ev.midiData[2] = char(d2);
    return ev;
}

TEST_F(CPluginClientTest, VstEventListsLandInTheHostRingByteExact)
{
    // Host blocks of at most 100 samples; the next one starts at the clock's sample.
    ASSERT_TRUE(client->SetBlockSize(100));
    e->dwSampleClock = 5000;
    const uint32_t at = 5000 + kHostMidiLatency;
    // Four of the seven entries are taken. 0xFE, the sysex and 0x45, which has no status bit, are
    // refused, and data bytes are cut to 7 bits, so 0xC5 and 0x80 become 0x45 and 0x00.
    VstMidiEvent events[] = {Midi(0, 0x90, 60, 100),     Midi(3, 0xFE, 0, 0),    Midi(8, 0x90, 0x3C, 0),
                             Midi(37, 0x80, 0xC5, 0x80), Midi(-5, 0xB0, 7, 127), Midi(9, 0x45, 1, 1)};
    VstEvent sysex{};
    sysex.type = 6;
    tVstEventBlock<7> list{};
    list.numEvents = 7;
    for (int i = 0; i < 6; ++i)
        list.events[i] = reinterpret_cast<VstEvent*>(&events[i]);
    list.events[6] = &sysex;
    // The swap also puts the note at offset 8 last, behind the one at 37: the ring keeps the
    // list's order and does not sort by time.
    std::swap(list.events[2], list.events[6]); // the sysex sits among the notes

    const tMidiRing& ring = e->HostMidiRing;
    ASSERT_EQ(ring.dwRead, ring.dwWrite);
    EXPECT_EQ(4, client->QueueMidiEvents(list.AsEvents(), kMidiFormatVst, 0));
    // A second list while the first waits is added behind it, not dropped; an offset
    // past the block plays at the block's start.
    tVstEventBlock<2> more{};
    more.numEvents = 2;
    VstMidiEvent off[] = {Midi(99, 0x80, 60, 0), Midi(100, 0x80, 61, 0)};
    more.events[0] = reinterpret_cast<VstEvent*>(&off[0]);
    more.events[1] = reinterpret_cast<VstEvent*>(&off[1]);
    EXPECT_EQ(2, client->QueueMidiEvents(more.AsEvents(), kMidiFormatVst, 0));

    // Each is due one chunk after its place in the block; a negative offset at its start.
    const std::vector<std::vector<uint8_t>> expected = {
        HostRecordBytes(0x90, 60, 100, at),    HostRecordBytes(0x80, 0x45, 0x00, at + 37),
        HostRecordBytes(0xB0, 7, 127, at),     HostRecordBytes(0x90, 0x3C, 0, at + 8),
        HostRecordBytes(0x80, 60, 0, at + 99), HostRecordBytes(0x80, 61, 0, at),
    };
    EXPECT_EQ(expected, Waiting(ring));
}

TEST_F(CPluginClientTest, RtasPacketsLandInTheHostRingWithTheirOffsets)
{
    ASSERT_TRUE(client->SetBlockSize(256));
    // A packet is 14 bytes, with the offset at byte 0 and the MIDI bytes at 8; the 0xEE filling
    // shows that the others are ignored.
    uint8_t packets[5][14];
    memset(packets, 0xEE, sizeof(packets));
    struct tPacket
    {
        uint32_t offset;
        uint8_t midi[3];
    };
    // Offset 255 is the last in a block of 256, so 256 falls back to the start; 0xFF is cut to
    // 0x7F and 0xFE is not queued, which leaves four.
    const tPacket in[5] = {{0, {0x90, 64, 90}},
                           {50, {0x91, 65, 0xFF}},
                           {256, {0xE0, 0, 64}},
                           {10, {0xFE, 0, 0}},
                           {255, {0xB1, 1, 2}}};
    for (int i = 0; i < 5; ++i) {
        memcpy(packets[i], &in[i].offset, 4);
        memcpy(packets[i] + 8, in[i].midi, 3);
    }
    EXPECT_EQ(4, client->QueueMidiEvents(packets, kMidiFormatRtas, 5));
    const uint32_t at = e->dwSampleClock + kHostMidiLatency;
    const std::vector<std::vector<uint8_t>> expected = {
        HostRecordBytes(0x90, 64, 90, at),
        HostRecordBytes(0x91, 65, 0x7F, at + 50),
        HostRecordBytes(0xE0, 0, 64, at),
        HostRecordBytes(0xB1, 1, 2, at + 255),
    };
    EXPECT_EQ(expected, Waiting(e->HostMidiRing));
    EXPECT_EQ(0, client->QueueMidiEvents(packets, 7, 5)) << "an unknown format queues nothing";
}

TEST_F(CPluginClientTest, HostMidiIsDueOneChunkAfterItsPlaceWhateverTheHostBlockSize)
{
    // Places of events in the host's stream of samples. Each is taken before the
    // 32-sample block that holds its place + the latency, counted from the clock of
    // the host's first sample, for every host block size.
    static constexpr uint32_t places[] = {0, 31, 37, 100, 127, 128, 129, 1000, 1001, 4095, 4100};
    for (int block : {1, 32, 100, 128, 333, 4096}) {
        SCOPED_TRACE(block);
        ASSERT_TRUE(client->StartAudio(65536, 44100, 2));
        ASSERT_TRUE(client->SetBlockSize(block));
        // The engine's clock runs on from one block size to the next, so times are compared as
        // distances from this value.
        const uint32_t first = client->NextHostSampleClock();
        taken.clear();
        size_t next = 0;
        std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
        float* outs[2] = {left.data(), right.data()};
        // The extra 256 samples let the event at 4100, due at 4228, be taken before the loop ends.
        for (uint32_t start = 0; start < 4100 + 256; start += uint32_t(block)) {
            std::vector<VstMidiEvent> events;
            for (; next < std::size(places) && places[next] < start + uint32_t(block); ++next)
                events.push_back(Midi(int(places[next] - start), 0x90, uint8_t(next), 1));
            tVstEventBlock<std::size(places)> list{};
            list.numEvents = VstInt32(events.size());
            // Pointers are stored only once the vector has stopped growing, since a reallocation
            // would leave them dangling.
            for (size_t i = 0; i < events.size(); ++i)
                list.events[i] = reinterpret_cast<VstEvent*>(&events[i]);
            EXPECT_EQ(int(events.size()), client->QueueMidiEvents(list.AsEvents(), kMidiFormatVst, 0));
            ASSERT_EQ(first + start, client->NextHostSampleClock());
            client->RenderOutputs(outs, block);
        }
        ASSERT_EQ(std::size(places), taken.size());
        for (size_t i = 0; i < taken.size(); ++i) {
            EXPECT_EQ(i, taken[i].data1);
            const uint32_t due = places[i] + kHostMidiLatency;
            // Rounds down to the start of a 32-sample block: place 37 is due at 165 and is taken
            // at 160.
            EXPECT_EQ(due / kBlockSamples * kBlockSamples, taken[i].clock - first) << places[i];
        }
        EXPECT_TRUE(client->StopAudio());
    }
}

TEST_F(CPluginClientTest, ARecordLeftInTheRingKeepsItsTimeAcrossHostBlocks)
{
    ASSERT_TRUE(client->StartAudio(65536, 44100, 2));
    ASSERT_TRUE(client->SetBlockSize(100));
    const uint32_t first = e->dwSampleClock;
    std::vector<float> left(100), right(100);
    float* outs[2] = {left.data(), right.data()};
    client->RenderOutputs(outs, 100); // one chunk: 28 samples wait in the rings
    EXPECT_EQ(first + 100, client->NextHostSampleClock());

    tVstEventBlock<1> list{};
    list.numEvents = 1;
    VstMidiEvent late = Midi(99, 0x90, 1, 1);
    list.events[0] = reinterpret_cast<VstEvent*>(&late);
    ASSERT_EQ(1, client->QueueMidiEvents(list.AsEvents(), kMidiFormatVst, 0));
    // 100 samples already served, offset 99 and a latency of 128 give first + 327.
    const uint32_t due = first + 100 + 99 + kHostMidiLatency;
    client->RenderOutputs(outs, 100); // renders up to first + 256, before it is due
    EXPECT_TRUE(taken.empty());
    const tMidiRing& ring = e->HostMidiRing;
    ASSERT_EQ(1u, RingWaiting(ring.dwWrite, ring.dwRead));
    EXPECT_EQ(due, ring.Records[ring.dwRead].dwTime);

    // The next host block's events come after it; it keeps its own time.
    VstMidiEvent next = Midi(0, 0x90, 2, 1);
    list.events[0] = reinterpret_cast<VstEvent*>(&next);
    ASSERT_EQ(1, client->QueueMidiEvents(list.AsEvents(), kMidiFormatVst, 0));
    client->RenderOutputs(outs, 100);
    // This render takes the clock to first + 384. The first record is due at 327 and the second at
    // 200 + 128 = 328, so both fall into the block at 320 and leave in the order they were queued.
    ASSERT_EQ(2u, taken.size());
    EXPECT_EQ(1, taken[0].data1);
    EXPECT_EQ((due - first) / kBlockSamples * kBlockSamples, taken[0].clock - first);
    EXPECT_EQ(2, taken[1].data1);
    EXPECT_EQ((200 + kHostMidiLatency) / kBlockSamples * kBlockSamples, taken[1].clock - first);
}

TEST_F(CPluginClientTest, FullHostRingRefusesAndCounts)
{
    // One slot of the 1024 stays empty, because equal read and write positions mean an empty ring.
    // So 1023 of the 1100 events fit and 77 are counted as dropped.
    std::vector<VstMidiEvent> events(1100, Midi(0, 0x90, 60, 1));
    // NOLINTNEXTLINE(bugprone-sizeof-expression): the list holds pointers to the events.
    std::vector<uint8_t> block(sizeof(VstEvents) + events.size() * sizeof(VstEvent*));
    VstEvents* list = reinterpret_cast<VstEvents*>(block.data());
    list->numEvents = VstInt32(events.size());
    for (size_t i = 0; i < events.size(); ++i)
        list->events[i] = reinterpret_cast<VstEvent*>(&events[i]);
    const LONG dropped = e->lMidiRingDropped;
    EXPECT_EQ(1023, client->QueueMidiEvents(list, kMidiFormatVst, 0));
    EXPECT_EQ(dropped + 77, e->lMidiRingDropped);
    EXPECT_EQ(1023u, RingWaiting(e->HostMidiRing.dwWrite, e->HostMidiRing.dwRead));
}

TEST_F(CPluginClientTest, MessagesAreCheckedBeforeTheyEnterTheMessageRing)
{
    struct tCase
    {
        tMidiEventRecord rec;
        bool queued;
    };
    // Data bytes are cut to 7 bits, 0xBC to 0x3C and 0xC0 to 0x40. Refused are port 8, the status
    // 0xFE and 0x40, which lacks the status bit; no refused message reaches the ring, where one
    // record waits.
    const tCase cases[] = {
        {{0x90, 0xBC, 0xC0, 3, 0, 0, 0}, true},
        {{0x90, 60, 64, 8, 0, 0, 0}, false},
        {{0xFE, 0, 0, 0, 0, 0, 0}, false},
        {{0x40, 1, 1, 0, 0, 0, 0}, false},
    };
    for (const tCase& c : cases)
        EXPECT_EQ(c.queued, client->QueueMidiMessage(c.rec));
    const tMidiRing& ring = e->MessageRing;
    ASSERT_EQ(1u, RingWaiting(ring.dwWrite, ring.dwRead));
    const tMidiEventRecord& rec = ring.Records[ring.dwRead];
    EXPECT_EQ(0x90, rec.bStatus);
    EXPECT_EQ(0x3C, rec.bData1);
    EXPECT_EQ(0x40, rec.bData2);
    EXPECT_EQ(3, rec.bPort);
}

} // namespace
