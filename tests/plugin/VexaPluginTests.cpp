/*
 * Drives the plug-in as a VST 2 host and its editor window would, through the effect dispatcher,
 * processReplacing and EditorHostCallback, then reads the outcome from the output buffers, the
 * engine's rings and fields, or the call log in g_host. The answers in g_host must be set before
 * Open, since the plug-in finds out while opening what kind of host it has. Ring checks compare
 * with a count taken beforehand, so messages already waiting do not disturb them. For the editor
 * tests a recorder registered with SetEditorWindowLink stands in for the window.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/services/ports/MPort.h"
#include "plugin/EditorWindowLink.h"
#include "tests/plugin/PluginFixture.h"
#include "utils/Settings.h"

namespace {

// One kind of host and what the plug-in must make of it: first the three answers the script gives,
// then the results expected from them.
struct tProbeCase
{
    const char* name;
    VstIntPtr standAlone, rtas, channels;
    int outputs;
    bool isStandAlone;
    const char* statusText; // null: not checked
    int channelQuestions;   // "VexaRackHowManyChannels" asked this often
};

} // namespace

TEST_F(CPluginTest, TheHostProbeSetsModeAndOutputCount)
{
    // 80 is more than the engine serves: it keeps the count it had (2 on a clean machine).
    const tProbeCase cases[] = {
        {"plain host", 0, 0, 0, 32, false, "VST Plugin Mode", 0},
        {"stand-alone", 24, 0, 8, 8, true, nullptr, 1},
        {"RTAS shell", 0, 15, 16, 16, false, "RTAS Plugin Mode", 1},
        {"stand-alone, 80 channels", 24, 0, 80, 2, true, nullptr, 1},
        {"wrong answers", 15, 24, 8, 32, false, "VST Plugin Mode", 0},
    };
    for (const tProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A case must not inherit settings from the one before, because the refused count of 80 is
        // expected to leave the 2 of a clean machine.
        DeleteKorvelKeys();
        // Also empties the call log, so the question counts below belong to this case alone. It
        // has to run before the answers are set, as it would wipe them.
        ResetHost();
        g_host.standAloneAnswer = c.standAlone;
        g_host.rtasAnswer = c.rtas;
        g_host.channelCount = c.channels;
        VexaPlugin* plugin = Open();
        ASSERT_NE(nullptr, plugin);
        // The output count lives in three places, the plug-in object, the engine client and the
        // AEffect that the host reads, and they have to agree.
        EXPECT_EQ(c.outputs, plugin->GetOutputCount());
        EXPECT_EQ(c.outputs, plugin->GetEngineClient()->GetOutputCount());
        EXPECT_EQ(c.outputs, plugin->getAeffect()->numOutputs);
        EXPECT_EQ(c.isStandAlone, plugin->IsStandAlone());
        EXPECT_EQ(1, g_host.Count(audioMasterVendorSpecific, "VexaRackAreYouStandAlone"));
        // The stand-alone question comes first and an answer of 24 settles it, so the RTAS
        // question follows only after another answer. There 15 is the number that counts. The
        // "wrong answers" case swaps the two numbers and must end up as a plain host with no
        // channel question.
        EXPECT_EQ(c.standAlone == 24 ? 0 : 1, g_host.Count(audioMasterVendorSpecific, "AreYouRTASShell"));
        EXPECT_EQ(c.channelQuestions, g_host.Count(audioMasterVendorSpecific, "VexaRackHowManyChannels"));
        if (c.statusText) {
            char text[256] = "";
            uint32_t size = sizeof(text);
            plugin->GetEngineClient()->GetStatusText(text, &size);
            EXPECT_STREQ(c.statusText, text);
        }
        Close(plugin);
    }
}

TEST_F(CPluginTest, ProgramsHoldOneNamedProgram)
{
    // (This test program carries no product resource: the program starts unnamed here;
    // the library's own name is checked through the library.)
    VexaPlugin* plugin = Open();
    ASSERT_NE(nullptr, plugin);
    char name[64];
    char grand[] = "Grand";
    Dispatch(plugin, effSetProgramName, 0, 0, grand);
    Dispatch(plugin, effGetProgramName, 0, 0, name);
    EXPECT_STREQ("Grand", name);

    // Program 0 is the only one: selecting 1 leaves the current program at 0, and asking for the
    // name at index 1 gives 0.
    plugin->setProgram(1);
    EXPECT_EQ(0, Dispatch(plugin, effGetProgram));
    EXPECT_EQ(0, Dispatch(plugin, effGetProgramNameIndexed, 1, 0, name));
    ASSERT_EQ(1, Dispatch(plugin, effGetProgramNameIndexed, 0, 0, name));
    EXPECT_STREQ("Grand", name);

    // A name longer than the record is cut to 23 characters.
    char longName[] = "A program name far longer than twenty-four bytes";
    Dispatch(plugin, effSetProgramName, 0, 0, longName);
    // The filler shows a missing terminator, since the comparison needs the string to end right
    // after its 23 characters.
    memset(name, 'x', sizeof(name));
    Dispatch(plugin, effGetProgramName, 0, 0, name);
    EXPECT_EQ(std::string(longName, 23), name);
}

TEST_F(CPluginTest, CanDoAnswersOnlyItsFourStrings)
{
    VexaPlugin* plugin = Open();
    ASSERT_NE(nullptr, plugin);
    // The refused strings show that the whole text is compared: "receiveVst" is only the start of
    // a known string and "receiveVstEventsX" runs one character past one, and both give -1.
    const struct
    {
        const char* text;
        VstIntPtr answer;
    } cases[] = {
        {"receiveVstEvents", 1},    {"receiveVstMidiEvent", 1},
        {"midiProgramNames", 1},    {"conformsToWindowRules", 1},
        {"receiveVstTimeInfo", -1}, {"receiveVstEventsX", -1},
        {"receiveVst", -1},         {"", -1},
    };
    for (const auto& c : cases) {
        // The pointer is passed on without const, so each literal is copied into a writable string
        // first.
        std::string text = c.text;
        EXPECT_EQ(c.answer, Dispatch(plugin, effCanDo, 0, 0, text.data())) << c.text;
    }
}

TEST_F(CPluginTest, NamesComeFromTheEnginesProductBlock)
{
    VexaPlugin* plugin = Open();
    ASSERT_NE(nullptr, plugin);
    // The names are changed in the live block after the plug-in has opened, so the answers below
    // show that it is read at each call and not copied at the start.
    tProductInfo* info = const_cast<tProductInfo*>(plugin->GetProductInfoBlock());
    ASSERT_NE(nullptr, info);
    strcpy(info->szProductName, "Product");
    strcpy(info->szManufacturer, "Maker");
    char text[80];
    EXPECT_EQ(1, Dispatch(plugin, effGetEffectName, 0, 0, text));
    EXPECT_STREQ("Product", text);
    EXPECT_EQ(1, Dispatch(plugin, effGetVendorString, 0, 0, text));
    EXPECT_STREQ("Maker", text);
    EXPECT_EQ(1, Dispatch(plugin, effGetProductString, 0, 0, text));
    EXPECT_STREQ("Product", text);
    EXPECT_EQ(1000, Dispatch(plugin, effGetVendorVersion));
    EXPECT_EQ(kPlugCategSynth, Dispatch(plugin, effGetPlugCategory));

    // The effect name buffer of a host holds 32 bytes: a long product name is cut.
    memset(info->szProductName, 'N', sizeof(info->szProductName)); // not even terminated
    // The filler marks bytes that must stay untouched: 31 characters and the terminator fill bytes
    // 0 to 31, so byte 32 has to keep 0x7F.
    memset(text, 0x7F, sizeof(text));
    Dispatch(plugin, effGetEffectName, 0, 0, text);
    EXPECT_EQ(std::string(31, 'N'), text);
    EXPECT_EQ(0x7F, text[32]);
    // The product string has more room than the effect name: the same unterminated name is cut to
    // 63 characters here, 64 bytes with the terminator.
    Dispatch(plugin, effGetProductString, 0, 0, text);
    EXPECT_EQ(std::string(63, 'N'), text);
}

TEST_F(CPluginTest, OutputPinsArePairsNamedVxiOut)
{
    VexaPlugin* plugin = Open();
    ASSERT_NE(nullptr, plugin);
    ASSERT_EQ(32, plugin->GetOutputCount());
    // An even index starts a pair, is named after both channels and has flags 3, active and
    // stereo. An odd index is the second half, named alone, with flags 1. Labels count from 1, so
    // index 30 reads 31+32. Indexes 32 and -1 lie just outside the 32 outputs and give 0.
    const struct
    {
        int index;
        VstIntPtr result;
        const char* label;
        VstInt32 flags;
    } cases[] = {
        {0, 1, "VXI Out: 1+2", 3}, {1, 1, "VXI Out: 2", 1}, {30, 1, "VXI Out: 31+32", 3},
        {31, 1, "VXI Out: 32", 1}, {32, 0, nullptr, 0},     {-1, 0, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        VstPinProperties pin;
        // Filled with 0x55, so the eight zero bytes expected in shortLabel must have been written
        // by the plug-in.
        memset(&pin, 0x55, sizeof(pin));
        EXPECT_EQ(c.result, Dispatch(plugin, effGetOutputProperties, c.index, 0, &pin));
        if (!c.label)
            continue;
        EXPECT_STREQ(c.label, pin.label);
        EXPECT_EQ(c.flags, pin.flags);
        EXPECT_EQ(std::string(8, '\0'), std::string(pin.shortLabel, 8));
    }
}

TEST_F(CPluginTest, MidiProgramNamesCarryTheChannel)
{
    VexaPlugin* plugin = Open();
    ASSERT_NE(nullptr, plugin);
    MidiProgramName mpn;
    memset(&mpn, 0x55, sizeof(mpn));
    ASSERT_EQ(1, Dispatch(plugin, effGetMidiProgramName, 0, 0, &mpn));
    EXPECT_STREQ(": ch 1", mpn.name); // no product resource in this program: no name
    EXPECT_EQ(1, mpn.thisProgramIndex);
    EXPECT_EQ(-1, mpn.midiProgram);
    EXPECT_EQ(-1, mpn.midiBankMsb);
    EXPECT_EQ(-1, mpn.midiBankLsb);
    EXPECT_EQ(0, mpn.reserved);
    EXPECT_EQ(-1, mpn.parentCategoryIndex);
    EXPECT_EQ(0, mpn.flags);
    // The index is the MIDI channel from 0 to 15 and the name counts it from 1, so 15 is the last
    // one answered. Indexes 16 and -1 give 0.
    ASSERT_EQ(1, Dispatch(plugin, effGetMidiProgramName, 15, 0, &mpn));
    EXPECT_STREQ(": ch 16", mpn.name);
    EXPECT_EQ(0, Dispatch(plugin, effGetMidiProgramName, 16, 0, &mpn));
    EXPECT_EQ(0, Dispatch(plugin, effGetMidiProgramName, -1, 0, &mpn));

    // The current program is the record itself, without a channel.
    memset(&mpn, 0, sizeof(mpn));
    // Unlike effGetMidiProgramName this call returns 0 and still fills the record, so the result
    // does not say whether anything was written.
    EXPECT_EQ(0, Dispatch(plugin, effGetCurrentMidiProgram, 3, 0, &mpn));
    EXPECT_STREQ("", mpn.name);
    EXPECT_EQ(1, mpn.thisProgramIndex);

    MidiProgramCategory category{};
    category.thisCategoryIndex = 0;
    EXPECT_EQ(1, Dispatch(plugin, effGetMidiProgramCategory, 0, 0, &category));
    EXPECT_STREQ("My Category", category.name);
    EXPECT_EQ(-1, category.parentCategoryIndex);
    // The old text shows that index 1 clears the name and does not merely leave it alone. The call
    // still returns 1.
    strcpy(category.name, "old");
    EXPECT_EQ(1, Dispatch(plugin, effGetMidiProgramCategory, 1, 0, &category));
    EXPECT_STREQ("", category.name);

    // The change is reported once: the first question gets 1, and the same question straight after
    // it gets 0.
    EXPECT_EQ(1, Dispatch(plugin, effHasMidiProgramsChanged, 0));
    EXPECT_EQ(0, Dispatch(plugin, effHasMidiProgramsChanged, 0));

    MidiKeyName key;
    // No key has a name here, so the call gives 0, but it must still clear the fields that this
    // filler has set.
    memset(&key, 0x55, sizeof(key));
    EXPECT_EQ(0, Dispatch(plugin, effGetMidiKeyName, 0, 0, &key));
    EXPECT_EQ(0, key.keyName[0]);
    EXPECT_EQ(0, key.reserved);
    EXPECT_EQ(0, key.flags);
}

TEST_F(CPluginTest, ProcessReplacingWritesSilenceWithoutAnInstrument)
{
    VexaPlugin* plugin = Open();
    ASSERT_NE(nullptr, plugin);
    Dispatch(plugin, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    Dispatch(plugin, effSetBlockSize, 0, 4096);
    Dispatch(plugin, effMainsChanged, 0, 1);
    // Once the rate and block size are set and the plug-in is switched on, it must have asked the
    // host for MIDI exactly once.
    EXPECT_EQ(1, g_host.Count(audioMasterWantMidi));
    EXPECT_EQ(4096, plugin->GetEngineClient()->GetBlockSize());

    const int outputs = plugin->getAeffect()->numOutputs;
    // One sample more than the largest block, so that b[frames] is still inside the buffer when
    // frames is 4096.
    std::vector<std::vector<float>> buffers(outputs, std::vector<float>(4096 + 1));
    std::vector<float*> pointers;
    for (auto& b : buffers)
        pointers.push_back(b.data());

    // The sizes climb to the full block of 4096 and fall back to a single sample, so anything left
    // over from a larger block would show in a smaller one.
    for (int frames : {1, 100, 300, 4096, 300, 1}) {
        SCOPED_TRACE(frames);
        // Refilled before each block with a value that is not silence, so an untouched sample
        // cannot pass for a rendered one.
        for (auto& b : buffers)
            std::fill(b.begin(), b.end(), 7.0f);
        plugin->getAeffect()->processReplacing(plugin->getAeffect(), nullptr, pointers.data(), frames);
        for (auto& b : buffers) {
            for (int i = 0; i < frames; ++i)
                ASSERT_EQ(0.0f, b[i]) << "sample " << i;
            EXPECT_EQ(7.0f, b[frames]); // nothing past the block
        }
    }

    // No frames: the buffers are left alone.
    for (auto& b : buffers)
        std::fill(b.begin(), b.end(), 7.0f);
    plugin->getAeffect()->processReplacing(plugin->getAeffect(), nullptr, pointers.data(), 0);
    for (auto& b : buffers)
        EXPECT_EQ(7.0f, b[0]);

    // Each block asks the host how it runs the plug-in: a host that renders offline (an
    // export) has the engine wait for its disk; any other answer is real time.
    tLumoraEngine* e = Engine(plugin);
    // An offline block comes directly before both the real-time and the unknown level, so the flag
    // has to be cleared as well as set.
    for (const VstIntPtr level : {kVstProcessLevelOffline, kVstProcessLevelRealtime, kVstProcessLevelOffline,
                                  kVstProcessLevelUnknown, kVstProcessLevelPrefetch}) {
        g_host.processLevel = level;
        // The log keeps growing over the blocks, so the count is taken afresh each time. One more
        // afterwards means one question for this block.
        const int asked = g_host.Count(audioMasterGetCurrentProcessLevel);
        plugin->getAeffect()->processReplacing(plugin->getAeffect(), nullptr, pointers.data(), 64);
        EXPECT_EQ(asked + 1, g_host.Count(audioMasterGetCurrentProcessLevel));
        EXPECT_EQ(level == kVstProcessLevelOffline ? 1 : 0, e->lOfflineRender) << "level " << level;
    }
}

TEST_F(CPluginTest, ProcessEventsQueuesTimedMidiIntoTheHostRing)
{
    VexaPlugin* plugin = Open();
    ASSERT_NE(nullptr, plugin);
    const tMidiRing& ring = Engine(plugin)->HostMidiRing;
    const uint32_t before = Waiting(ring);

    VstMidiEvent notes[3] = {};
    const unsigned char bytes[3][3] = {{0x90, 60, 100}, {0xFE, 0, 0}, {0x80, 60, 0}};
    tVstEventBlock<3> block{};
    block.numEvents = 3;
    for (int i = 0; i < 3; ++i) {
        notes[i].type = kVstMidiType;
        notes[i].byteSize = sizeof(VstMidiEvent);
        // The offsets are 10, 20 and 30. The dropped event holds 20, so the two that are queued
        // must be due at 10 and 30.
        notes[i].deltaFrames = 10 * (i + 1);
        memcpy(notes[i].midiData, bytes[i], 3);
        // The block holds only pointers, so notes must stay alive until the dispatch below has
        // returned.
        block.events[i] = reinterpret_cast<VstEvent*>(&notes[i]);
    }
    EXPECT_EQ(1, Dispatch(plugin, effProcessEvents, 0, 0, block.AsEvents()));
    ASSERT_EQ(before + 2, Waiting(ring)); // active sensing left out
    // Due on the engine's clock: the block's first sample + the offset + the latency
    // that the plug-in reports to its host.
    EXPECT_EQ(VstInt32(kHostMidiLatency), plugin->getAeffect()->initialDelay);
    const uint32_t at = plugin->GetEngineClient()->NextHostSampleClock() + kHostMidiLatency;
    // Newest counts back from the end of the ring: 2 is the note on and 1 the note off that
    // followed it.
    EXPECT_EQ(0x90, Newest(ring, 2).bStatus);
    EXPECT_EQ(60, Newest(ring, 2).bData1);
    EXPECT_EQ(100, Newest(ring, 2).bData2);
    EXPECT_EQ(at + 10, Newest(ring, 2).dwTime);
    EXPECT_EQ(0x80, Newest(ring, 1).bStatus);
    EXPECT_EQ(at + 30, Newest(ring, 1).dwTime);
}

TEST_F(CPluginTest, VendorIndexesReachTheEngine)
{
    VexaPlugin* plugin = Open();
    ASSERT_NE(nullptr, plugin);
    tLumoraEngine* e = Engine(plugin);

    // 4096: the engine's own product block.
    const tProductInfo* info = nullptr;
    EXPECT_EQ(1, Dispatch(plugin, effVendorSpecific, kVendorGetProductInfo, 0, &info));
    // The caller gets the address of the engine's own block, not of a copy, so later changes in
    // the engine are visible through it.
    EXPECT_EQ(&e->ProductInfo, info);
    EXPECT_EQ(1, Dispatch(plugin, effVendorSpecific, kVendorGetProductInfo, 0, nullptr));

    // 4099: one message into the untimed ring; active sensing is dropped; byte 3 is unread.
    const tMidiRing& messages = e->MessageRing;
    uint32_t before = Waiting(messages);
    uint8_t record[16] = {0xB0, 7, 99, 0x55, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0};
    EXPECT_EQ(1, Dispatch(plugin, effVendorSpecific, kVendorMidiShortMessage, 0, record));
    ASSERT_EQ(before + 1, Waiting(messages));
    EXPECT_EQ(0xB0, Newest(messages).bStatus);
    EXPECT_EQ(7, Newest(messages).bData1);
    EXPECT_EQ(99, Newest(messages).bData2);
    // The record carries nonzero bytes behind the message, yet none of them may end up as the
    // port.
    EXPECT_EQ(0, Newest(messages).bPort);
    record[0] = 0xFE;
    EXPECT_EQ(1, Dispatch(plugin, effVendorSpecific, kVendorMidiShortMessage, 0, record));
    // The dropped message and the null pointer both return 1 like a queued one, so only the ring
    // count shows that nothing was added.
    EXPECT_EQ(1, Dispatch(plugin, effVendorSpecific, kVendorMidiShortMessage, 0, nullptr));
    EXPECT_EQ(before + 1, Waiting(messages));

    // 4100 with RTAS packets: offsets at or past the host block play at its start.
    Dispatch(plugin, effSetBlockSize, 0, 256);
    const tMidiRing& host = e->HostMidiRing;
    before = Waiting(host);
    // A packet takes 14 bytes: the sample offset is in bytes 0 to 3 and the MIDI message starts at
    // byte 8. The bytes that the loop does not set stay 0.
    uint8_t packets[4][14] = {};
    // With a host block of 256 samples, 255 is the last offset inside it and keeps its place. 256
    // is the first one past it, so that packet is expected at the start of the block.
    const uint32_t offsets[4] = {10, 255, 256, 5};
    const uint8_t status[4] = {0x90, 0x91, 0x80, 0xFE};
    for (int i = 0; i < 4; ++i) {
        memcpy(packets[i], &offsets[i], 4);
        packets[i][8] = status[i];
        packets[i][9] = uint8_t(60 + i);
        packets[i][10] = 90;
    }
    // The packet count arrives as a float and its fraction is dropped, so 3.9 queues three packets
    // and the fourth is not looked at.
    EXPECT_EQ(1, Dispatch(plugin, effVendorSpecific, kVendorMidiPackets, 1, packets, 3.9f));
    ASSERT_EQ(before + 3, Waiting(host));
    const uint32_t at = plugin->GetEngineClient()->NextHostSampleClock() + kHostMidiLatency;
    EXPECT_EQ(at + 10, Newest(host, 3).dwTime);
    EXPECT_EQ(at + 255, Newest(host, 2).dwTime);
    EXPECT_EQ(at, Newest(host, 1).dwTime);
    EXPECT_EQ(0x80, Newest(host, 1).bStatus);
    EXPECT_EQ(62, Newest(host, 1).bData1);
    // The fourth packet (active sensing) is skipped when it is counted.
    EXPECT_EQ(1, Dispatch(plugin, effVendorSpecific, kVendorMidiPackets, 1, packets, 4.0f));
    // Four packets are counted but three are queued, which takes the ring from before + 3 to
    // before + 6.
    EXPECT_EQ(before + 6, Waiting(host));
    // No pointer, a count that is no number, an unknown kind: nothing queued.
    EXPECT_EQ(1, Dispatch(plugin, effVendorSpecific, kVendorMidiPackets, 0, nullptr, 1.0f));
    EXPECT_EQ(1, Dispatch(plugin, effVendorSpecific, kVendorMidiPackets, 1, packets, NAN));
    // A count below zero also queues nothing and still returns 1, so the ring count after these
    // calls is the real check.
    EXPECT_EQ(1, Dispatch(plugin, effVendorSpecific, kVendorMidiPackets, 1, packets, -2.0f));
    EXPECT_EQ(1, Dispatch(plugin, effVendorSpecific, kVendorMidiPackets, 2, packets, 3.0f));
    EXPECT_EQ(before + 6, Waiting(host));

    // 4101 is the size the next getChunk hands out.
    void* chunk = reinterpret_cast<void*>(1);
    // The size is asked for first and the chunk is made afterwards. Nothing changes between the
    // two calls, so both must report the same number.
    const VstIntPtr size = Dispatch(plugin, effVendorSpecific, kVendorGetChunkSize);
    EXPECT_EQ(size, Dispatch(plugin, effGetChunk, 0, 0, &chunk));

    // 4102: nothing to save without an editor window.
    EXPECT_EQ(1, Dispatch(plugin, effVendorSpecific, kVendorQueryCloseEditor));

    // 4103 sets and clears the engine's flag bit 0x200.
    EXPECT_EQ(1, Dispatch(plugin, effVendorSpecific, kVendorSetHostFlag, 1));
    // The call returns 1 for setting as well as clearing, so the bit is read from the engine
    // itself.
    EXPECT_NE(0u, e->dwHostOptions & 0x200);
    EXPECT_EQ(1, Dispatch(plugin, effVendorSpecific, kVendorSetHostFlag, 0));
    EXPECT_EQ(0u, e->dwHostOptions & 0x200);

    // 4104: exactly seven words.
    uint32_t words[8];
    // There is room for eight words and seven are expected, so the last one keeps its filler only
    // if no more than 28 bytes are written.
    memset(words, 0xAB, sizeof(words));
    EXPECT_EQ(1, Dispatch(plugin, effVendorSpecific, kVendorGetMemoryStats, 0, words));
    tEngineMemoryStats expected{};
    ASSERT_TRUE(plugin->GetEngineClient()->GetMemoryStats(&expected));
    EXPECT_EQ(0, memcmp(words, &expected, 28));
    EXPECT_EQ(0xABABABABu, words[7]);
    EXPECT_EQ(1, Dispatch(plugin, effVendorSpecific, kVendorGetMemoryStats, 0, nullptr));

    // 4105: what the disk streaming missed, three words.
    e->lStreamUnderruns = 12;
    // The three counters get different values, so words handed out in the wrong order would fail.
    e->lStreamReadFailures = 3;
    e->lOfflineWaitTimeouts = 1;
    memset(words, 0xAB, sizeof(words));
    EXPECT_EQ(1, Dispatch(plugin, effVendorSpecific, kVendorGetStreamStats, 0, words));
    EXPECT_EQ(12u, words[0]);
    EXPECT_EQ(3u, words[1]);
    EXPECT_EQ(1u, words[2]);
    EXPECT_EQ(0xABABABABu, words[3]);
    EXPECT_EQ(1, Dispatch(plugin, effVendorSpecific, kVendorGetStreamStats, 0, nullptr));
    // Set back to 0, so that the invented numbers do not stay in the engine for the rest of the
    // test.
    e->lStreamUnderruns = 0;
    e->lStreamReadFailures = 0;
    e->lOfflineWaitTimeouts = 0;

    // 4106: what of the notes did not sound as asked, four words.
    e->lVoicesCut = 5;
    // Again each counter has its own value, and the words must come out in the order of these four
    // assignments.
    e->lNotesNotStarted = 4;
    e->lVoicesEndedNoData = 2;
    e->lNoteOnsDropped = 7;
    memset(words, 0xAB, sizeof(words));
    EXPECT_EQ(1, Dispatch(plugin, effVendorSpecific, kVendorGetNoteStats, 0, words));
    EXPECT_EQ(5u, words[0]);
    EXPECT_EQ(4u, words[1]);
    EXPECT_EQ(2u, words[2]);
    EXPECT_EQ(7u, words[3]);
    EXPECT_EQ(0xABABABABu, words[4]);
    EXPECT_EQ(1, Dispatch(plugin, effVendorSpecific, kVendorGetNoteStats, 0, nullptr));
    e->lVoicesCut = 0;
    e->lNotesNotStarted = 0;
    e->lVoicesEndedNoData = 0;
    e->lNoteOnsDropped = 0;

    // Others: nothing, and 1.
    const uint32_t hostBefore = Waiting(host), messagesBefore = Waiting(messages);
    const uint32_t options = e->dwHostOptions;
    // The other arguments are those of a valid packet call, so an index mistaken for that one
    // would add to the host ring.
    for (VstInt32 index : {4095, 4106, 0, -1})
        EXPECT_EQ(1, Dispatch(plugin, effVendorSpecific, index, 1, packets, 3.0f)) << index;
    EXPECT_EQ(hostBefore, Waiting(host));
    EXPECT_EQ(messagesBefore, Waiting(messages));
    EXPECT_EQ(options, e->dwHostOptions);
}

TEST_F(CPluginTest, ChannelRequeryAsksOnlyTheStandAloneHost)
{
    VexaPlugin* plain = Open();
    ASSERT_NE(nullptr, plain);
    // The script would now answer 4, but a plug-in in a plain host must not ask, so its count
    // stays at 32.
    g_host.channelCount = 4;
    EXPECT_EQ(1, Dispatch(plain, effVendorSpecific, kVendorRequeryChannels));
    EXPECT_EQ(0, g_host.Count(audioMasterVendorSpecific, "VexaRackHowManyChannels"));
    EXPECT_EQ(32, plain->GetOutputCount());
    EXPECT_EQ(1, Dispatch(plain, effVendorSpecific, kVendorApplyVoiceSettings));

    // Clears the answers and the log for a second plug-in. The first one stays open and is checked
    // once more at the end, to show that the requery in the other leaves it alone.
    ResetHost();
    g_host.standAloneAnswer = 24;
    g_host.channelCount = 8;
    VexaPlugin* standAlone = Open();
    ASSERT_NE(nullptr, standAlone);
    ASSERT_EQ(8, standAlone->GetOutputCount());
    // Changed after opening, so only the requery below can bring the new number in.
    g_host.channelCount = 4;
    EXPECT_EQ(1, Dispatch(standAlone, effVendorSpecific, kVendorRequeryChannels));
    EXPECT_EQ(4, standAlone->GetOutputCount());
    EXPECT_EQ(4, standAlone->GetEngineClient()->GetOutputCount());
    // A count the engine refuses leaves the engine's count in place, and the object's.
    g_host.channelCount = 65;
    // 65 is refused as 80 is in the probe test, and the call returns 1 all the same. The host can
    // tell only from the output count, which stays at 4.
    EXPECT_EQ(1, Dispatch(standAlone, effVendorSpecific, kVendorRequeryChannels));
    EXPECT_EQ(4, standAlone->GetOutputCount());
    EXPECT_EQ(32, plain->GetOutputCount());
}

TEST_F(CPluginTest, VoiceSettingsApplyOnlyInTheStandAloneHost)
{
    // Opened before the script turns into a stand-alone host, so the two plug-ins see different
    // hosts although they share one g_host.
    VexaPlugin* plain = Open();
    g_host.standAloneAnswer = 24;
    g_host.channelCount = 2;
    VexaPlugin* standAlone = Open();
    ASSERT_NE(nullptr, plain);
    ASSERT_NE(nullptr, standAlone);
    const uint16_t plainVoices = Engine(plain)->wVoiceCount;
    // If this engine already ran 48 voices, the check that it stays unchanged would prove nothing.
    ASSERT_NE(48, plainVoices);

    // The settings are stored once, outside both plug-ins, so what differs below is only the mode
    // of the plug-in that is told to apply them.
    ASSERT_TRUE(WriteSettingDword(SettingId::Polyphony, 48));
    ASSERT_TRUE(WriteSettingDword(SettingId::PolyphonyRoof, 128));
    EXPECT_EQ(1, Dispatch(plain, effVendorSpecific, kVendorApplyVoiceSettings));
    EXPECT_EQ(plainVoices, Engine(plain)->wVoiceCount);
    EXPECT_EQ(1, Dispatch(standAlone, effVendorSpecific, kVendorApplyVoiceSettings));
    // Polyphony arrives in wVoiceCount and PolyphonyRoof in dwVoiceTableCount. The different
    // numbers would show if the two were mixed up.
    EXPECT_EQ(48, Engine(standAlone)->wVoiceCount);
    EXPECT_EQ(128u, Engine(standAlone)->dwVoiceTableCount);
}

namespace {
// The onUpdateDisplay hook takes no argument, so the plug-in to resize is handed over here. It
// must be set before the hook is.
VexaPlugin* s_resized = nullptr;
void ResizeAgain()
{
    // Runs inside the host's answer to the first resize, so this second request arrives while the
    // first is still in progress.
    EditorHostCallback(s_resized, kEditorResize, nullptr, 10, 20);
}
}

TEST_F(CPluginTest, EditorCallbackAnswersTheWindow)
{
    VexaPlugin* plugin = Open();
    ASSERT_NE(nullptr, plugin);
    char buffer[300];

    // No plug-in gives -1, which sets this apart from the 0 and 1 of the calls below.
    EXPECT_EQ(-1, EditorHostCallback(nullptr, kEditorOutputName, buffer, 2, 1));

    // Output names outside the stand-alone host: a pair from a + 1, one channel as a.
    EXPECT_EQ(0, EditorHostCallback(plugin, kEditorOutputName, buffer, 2, 1));
    EXPECT_STREQ("VXI Out 3,4", buffer);
    // The last argument chooses between a pair (1) and a single channel (0). The same 2 gives
    // "3,4" as a pair but "2" alone, because the pair is counted from 0 and the single channel
    // from 1.
    EXPECT_EQ(0, EditorHostCallback(plugin, kEditorOutputName, buffer, 2, 0));
    EXPECT_STREQ("VXI Out 2", buffer);
    EXPECT_EQ(0, EditorHostCallback(plugin, kEditorOutputName, nullptr, 2, 0));

    // The instance name keeps at most 259 characters.
    memset(buffer, 'n', sizeof(buffer) - 1);
    // Leaves a name of 299 characters, well past the 259 that are kept.
    buffer[sizeof(buffer) - 1] = 0;
    EXPECT_EQ(0, EditorHostCallback(plugin, kEditorSetInstanceName, buffer, 0, 0));
    EXPECT_EQ(std::string(259, 'n'), plugin->GetInstanceName());
    EXPECT_EQ(0, EditorHostCallback(plugin, kEditorSetInstanceName, const_cast<char*>("Piano"), 0, 0));
    EXPECT_STREQ("Piano", plugin->GetInstanceName());
    // A null name is ignored and not taken as an empty one, so the name before it stays.
    EXPECT_EQ(0, EditorHostCallback(plugin, kEditorSetInstanceName, nullptr, 0, 0));
    EXPECT_STREQ("Piano", plugin->GetInstanceName());

    const tProductInfo* info = nullptr;
    // The callback takes a char*, so the address of the pointer goes through a cast, and the
    // plug-in writes the block's address into it.
    EXPECT_EQ(0, EditorHostCallback(plugin, kEditorGetProductInfo, reinterpret_cast<char*>(&info), 0, 0));
    EXPECT_EQ(plugin->GetProductInfoBlock(), info);

    tLumoraEngine* e = Engine(plugin);
    // Cleared first, so that the expected 0 does not depend on the options the engine started
    // with.
    e->dwHostOptions &= ~0x800u;
    EXPECT_EQ(0, EditorHostCallback(plugin, kEditorQueryOption, nullptr, 0, 0));
    e->dwHostOptions |= 0x800u;
    EXPECT_EQ(1, EditorHostCallback(plugin, kEditorQueryOption, nullptr, 0, 0));
    e->dwHostOptions &= ~0x800u;

    for (int code : {2, 4, 6, 9, -1})
        EXPECT_EQ(0, EditorHostCallback(plugin, code, buffer, 1, 1)) << code;

    // Resize: the host sizes the window and updates its display. A host that idles the
    // editor from the update and gets another resize does not update again from inside.
    s_resized = plugin;
    g_host.onUpdateDisplay = ResizeAgain;
    // Emptied, so that calls[0] and calls[1] below are the first two calls that the resize makes.
    g_host.calls.clear();
    EXPECT_EQ(0, EditorHostCallback(plugin, kEditorResize, nullptr, 850, 603));
    // Unhooked, so that no later display update goes through s_resized.
    g_host.onUpdateDisplay = nullptr;
    // The inner resize still sizes the window but skips the update. The log therefore reads: size
    // 850 by 603, update, size 10 by 20, with the width in index and the height in value.
    ASSERT_EQ(2, g_host.Count(audioMasterSizeWindow));
    EXPECT_EQ(1, g_host.Count(audioMasterUpdateDisplay));
    EXPECT_EQ(850, g_host.calls[0].index);
    EXPECT_EQ(603, g_host.calls[0].value);
    EXPECT_EQ(audioMasterUpdateDisplay, g_host.calls[1].opcode);
}

namespace {

// The editor window as the plug-in's editor object reaches it: every call recorded with
// the instance it names, and a size of its own.
class CRecordingWindowLink : public IEditorWindowLink
{
public:
    std::vector<std::string> calls;
    // Filled only through Record, so it stays shorter than calls once a call arrives that names no
    // instance, such as StartUI.
    std::vector<CXSInstance*> contexts;
    HWND parent = nullptr;

    void StartUI(const char*) override { calls.emplace_back("StartUI"); }
    void ShutdownUI() override { calls.emplace_back("ShutdownUI"); }
    void Open(CXSInstance* context, HWND parentWnd, PFN_EDITOR_HOST_CALLBACK) override
    {
        Record("Open", context);
        parent = parentWnd;
    }
    void Close(CXSInstance* context) override { Record("Close", context); }
    bool QueryClose(CXSInstance* context) override
    {
        Record("QueryClose", context);
        // The opposite of what the editor answers without a window, so the test can tell where the
        // answer came from.
        return false;
    }
    void GetSize(CXSInstance* context, int* width, int* height) override
    {
        Record("GetSize", context);
        *width = 900;
        *height = 700;
    }
    void SetOptions(CXSInstance* context, uint32_t, int) override { Record("SetOptions", context); }
    void Idle(CXSInstance* context) override { Record("Idle", context); }
    uint32_t GetStateSize(CXSInstance* context) override
    {
        Record("GetStateSize", context);
        // Differs from the 0 that the editor reports without a window.
        return 12;
    }
    bool SaveState(CXSInstance* context, CMemoryReader*) override
    {
        Record("SaveState", context);
        return true;
    }
    bool RestoreState(CXSInstance* context, CMemoryReader*) override
    {
        Record("RestoreState", context);
        return true;
    }
    void ShowLoadingProgress(bool, CXSLoader*) override { calls.emplace_back("ShowLoadingProgress"); }
    bool ShowLoadingWarnings(CXSInstance* context, const std::vector<tLoadProblem>&,
                             const std::string&) override
    {
        Record("ShowLoadingWarnings", context);
        return true;
    }

private:
    void Record(const char* call, CXSInstance* context)
    {
        calls.emplace_back(call);
        contexts.push_back(context);
    }
};

} // namespace

TEST_F(CPluginTest, TheEditorObjectReachesTheWindowOnlyThroughItsLink)
{
    VexaPlugin* plugin = Open();
    ASSERT_NE(nullptr, plugin);
    PluginEditor* editor = plugin->GetPluginEditor();
    ASSERT_NE(nullptr, editor);

    // This binary carries no editor window: the editor answers as a closed one does.
    ERect* rect = nullptr;
    ASSERT_EQ(1, Dispatch(plugin, effEditGetRect, 0, 0, &rect));
    ASSERT_NE(nullptr, rect);
    EXPECT_EQ(kEditorWidth, rect->right - rect->left);
    EXPECT_EQ(kEditorHeight, rect->bottom - rect->top);
    EXPECT_EQ(1, Dispatch(plugin, effEditOpen, 0, 0, nullptr));
    Dispatch(plugin, effEditIdle);
    Dispatch(plugin, effEditClose);
    // Without a window there is no state to save and nothing to hold up closing, hence 0 here and
    // true below.
    EXPECT_EQ(0u, editor->GetEditorStateSize());
    EXPECT_TRUE(editor->QueryClose());

    // A registered window gets each of the host's calls for this instance.
    CRecordingWindowLink link;
    SetEditorWindowLink(&link);
    // An invented handle: the recorder only stores it, and the test only compares it, so no real
    // window is needed.
    const HWND hostWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
    ASSERT_EQ(1, Dispatch(plugin, effEditGetRect, 0, 0, &rect));
    EXPECT_EQ(900, rect->right - rect->left);
    EXPECT_EQ(700, rect->bottom - rect->top);
    EXPECT_EQ(1, Dispatch(plugin, effEditOpen, 0, 0, hostWindow));
    Dispatch(plugin, effEditIdle);
    EXPECT_EQ(12u, editor->GetEditorStateSize());
    EXPECT_FALSE(editor->QueryClose());
    Dispatch(plugin, effEditClose);
    // The link is a local object, so it must be unregistered before the test ends, or the plug-in
    // would keep a pointer to a destroyed recorder.
    SetEditorWindowLink(nullptr);

    EXPECT_EQ(hostWindow, link.parent);
    // The exact list shows that each host call arrives once, in order, and that nothing else, such
    // as StartUI, reaches the window.
    EXPECT_EQ((std::vector<std::string>{"GetSize", "Open", "Idle", "GetStateSize", "QueryClose", "Close"}),
              link.calls);
    // The window knows the plug-in by its CXSInstance base, whose address may differ from the
    // plug-in's own pointer, so the cast is needed for a fair comparison.
    for (CXSInstance* context : link.contexts)
        EXPECT_EQ(static_cast<CXSInstance*>(plugin), context);

    // Unregistered, the closed editor's answers are back.
    ASSERT_EQ(1, Dispatch(plugin, effEditGetRect, 0, 0, &rect));
    EXPECT_EQ(kEditorWidth, rect->right - rect->left);
}

TEST_F(CPluginTest, EditorMidiReachesTheFirstPort)
{
    VexaPlugin* plugin = Open();
    ASSERT_NE(nullptr, plugin);
    CVexaUserInterface* client = plugin->GetEngineClient();
    // Learning is switched on before the message is sent, because the learned controller is how
    // the test sees that it arrived.
    client->LearnController(1);
    char controller[3] = {char(0xB2), 7, 99};
    EXPECT_EQ(0, EditorHostCallback(plugin, kEditorSendMidi, controller, 0, 0));
    // From the top, 0x02 is the channel of 0xB2 counted from 0, 0x07 the controller and 0x63 the
    // value 99. The mask drops what lies above them.
    EXPECT_EQ(0x020763, client->LearnController(0) & 0xFFFFFF); // port 0, channel 3
    EXPECT_EQ(0, EditorHostCallback(plugin, kEditorSendMidi, nullptr, 0, 0));
}

TEST_F(CPluginTest, StandAloneHostNamesTheOutputs)
{
    g_host.standAloneAnswer = 24;
    g_host.channelCount = 8;
    VexaPlugin* plugin = Open();
    ASSERT_NE(nullptr, plugin);
    char buffer[64] = "";
    // Emptied after opening, so the probe's own questions are gone and calls[0] is the request for
    // a name.
    g_host.calls.clear();
    EXPECT_EQ(0, EditorHostCallback(plugin, kEditorOutputName, buffer, 2, 1));
    EXPECT_STREQ("Card 2 pair", buffer);
    ASSERT_EQ(1u, g_host.calls.size());
    // The plug-in passes the name request on to the host: the channel number goes unchanged into
    // value, and opt is 1 for a pair and 0 for a single channel.
    EXPECT_EQ(2048, g_host.calls[0].index);
    EXPECT_EQ(2, g_host.calls[0].value);
    EXPECT_EQ(1.0f, g_host.calls[0].opt);
    EXPECT_EQ(0, EditorHostCallback(plugin, kEditorOutputName, buffer, 5, 0));
    EXPECT_STREQ("Card 5", buffer);
    EXPECT_EQ(0.0f, g_host.calls[1].opt);
}

TEST_F(CPluginTest, TwoInstancesRunTheirOwnEngines)
{
    VexaPlugin* a = Open();
    // Changed between the two openings, so b finds a stand-alone host while a keeps what it
    // learned from the plain one.
    g_host.standAloneAnswer = 24;
    g_host.channelCount = 6;
    VexaPlugin* b = Open();
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    ASSERT_NE(Engine(a), Engine(b));
    EXPECT_NE(a->GetProductInfoBlock(), b->GetProductInfoBlock());
    EXPECT_EQ(32, a->getAeffect()->numOutputs);
    EXPECT_EQ(6, b->getAeffect()->numOutputs);
    EXPECT_FALSE(a->IsStandAlone());
    EXPECT_TRUE(b->IsStandAlone());

    const uint32_t waitingA = Waiting(Engine(a)->MessageRing), waitingB = Waiting(Engine(b)->MessageRing);
    uint8_t record[16] = {0x90, 60, 100};
    Dispatch(b, effVendorSpecific, kVendorMidiShortMessage, 0, record);
    // If the two shared a ring, the message sent to b would raise this count as well.
    EXPECT_EQ(waitingA, Waiting(Engine(a)->MessageRing));
    EXPECT_EQ(waitingB + 1, Waiting(Engine(b)->MessageRing));

    // Closing one leaves the other rendering.
    Close(b);
    std::vector<float> left(256, 1.0f), right(256, 1.0f);
    std::vector<float*> outs(32, nullptr);
    // Filled with 1, so that rendered silence can be told from a buffer that was never written.
    std::vector<std::vector<float>> buffers(32, std::vector<float>(256, 1.0f));
    for (int i = 0; i < 32; ++i)
        outs[i] = buffers[i].data();
    a->getAeffect()->processReplacing(a->getAeffect(), nullptr, outs.data(), 256);
    // The last sample of the first output and the first sample of the last output stand for the
    // whole block.
    EXPECT_EQ(0.0f, buffers[0][255]);
    EXPECT_EQ(0.0f, buffers[31][0]);
}
