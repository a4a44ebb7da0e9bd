// The host layer against the stand-in instrument: what it sends and in which order, what
// it answers, what it does with the instrument's pointers and strings, MIDI input, the
// settings it keeps, and the block step that renders and converts for the devices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

#include "host/SampleConverter.h"
#include "host/StandaloneHost.h"
#include "plugin/VendorProtocol.h"
#include "tests/host/HostFixture.h"
#include "tests/support/TempDir.h"
#include "utils/Settings.h"

namespace {

// Calls the host's static callback as an instrument would, but with a null effect pointer, so an
// answer has to come from the opcode, the arguments and the host living at that moment. The zero
// defaults let a test name just the arguments its opcode uses.
VstIntPtr Ask(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
{
    return CStandaloneHost::HostAudioMasterCallback(nullptr, opcode, index, value, ptr, opt);
}

// Opcodes the host never sends.
const VstInt32 kNeverSent[] = {effOpen, effMainsChanged, effSetProgram, effProcessEvents};

} // namespace

// Adds nothing to CHostTest. Its own name keeps these tests apart from the block step tests below,
// whose fixture takes the device threads out in SetUp.
class StandaloneHostTest : public CHostTest
{};

// The whole exchange happens inside the host's constructor, so the test reads it afterwards from
// the instrument's log: the entry taken, the answers the instrument got to its own questions, and
// the first call it received.
TEST_F(StandaloneHostTest, LoadingAsksForTheProductInformationRightAfterTheEntry)
{
    // The test loads the library before the host does. Windows keeps one copy of a DLL per path in
    // a process, so the log reached through this load is the one the host's instrument writes to,
    // and m_fake serves for the export lookup below.
    ASSERT_NE(LoadFake(), nullptr);
    CStandaloneHost host(FakePath().c_str(), nullptr);
    ASSERT_NE(host.GetEffect(), nullptr);
    EXPECT_EQ(m_log->entryUsed, kFakeEntryPluginMain);
    // The questions the instrument asks from its entry.
    EXPECT_EQ(m_log->versionAnswer, 7);
    EXPECT_EQ(m_log->standAloneAnswer, 24);
    EXPECT_EQ(m_log->channelAnswer, 2);
    // Stops the test here if nothing was sent, since calls[0] would otherwise hold no real call.
    ASSERT_GE(m_log->callCount, 1);
    EXPECT_EQ(m_log->calls[0].opcode, effVendorSpecific);
    EXPECT_EQ(m_log->calls[0].index, kVendorGetProductInfo);
    EXPECT_TRUE(m_log->calls[0].hadPtr);
    // The detour through a plain void function pointer keeps compilers from warning about a cast
    // between unrelated function types, as GetProcAddress returns a generic one.
    auto block = reinterpret_cast<FakeHostProductBlockProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(m_fake, "FakeHostProductBlock")));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(host.GetProductInfoPointer(), block());
    // Still one call after the product pointer has been read: the getter hands out what the
    // constructor obtained and does not ask the instrument again. It also shows that construction
    // sends no other opcode.
    EXPECT_EQ(m_log->callCount, 1);
    EXPECT_EQ(GetStandaloneHost(), &host);
}

// The log names the entry that was used, and the product pointer shows that an instrument started
// through the old entry is asked the same product question.
TEST_F(StandaloneHostTest, TheOldEntryIsTakenWhenTheNewOneIsMissing)
{
    ASSERT_NE(LoadFake("FakeMainOnly.dll"), nullptr);
    CStandaloneHost host(FakePath("FakeMainOnly.dll").c_str(), nullptr);
    EXPECT_EQ(m_log->entryUsed, kFakeEntryMain);
    EXPECT_NE(host.GetProductInfoPointer(), nullptr);
}

// Both cases end without a product pointer but differ in the effect: it is null when the library
// cannot be loaded, and present when the instrument merely gives no answer. A caller that checks
// the effect alone would take the second case for a usable instrument.
TEST_F(StandaloneHostTest, NoLibraryOrNoProductAnswerLeavesNoProductPointer)
{
    {
        CStandaloneHost host("C:\\no\\such\\library.dll", nullptr);
        EXPECT_EQ(host.GetEffect(), nullptr);
        EXPECT_EQ(host.GetProductInfoPointer(), nullptr);
        host.Run(true); // nothing at all without an instrument
        EXPECT_FALSE(host.CanClose());
    }
    ASSERT_NE(LoadFake(), nullptr);
    // Must be set between the load and the constructor, because the constructor is what asks the
    // question.
    m_log->answerProductInfo = false;
    CStandaloneHost host(FakePath().c_str(), nullptr);
    EXPECT_NE(host.GetEffect(), nullptr);
    EXPECT_EQ(host.GetProductInfoPointer(), nullptr);
}

// One round with a missing file and one with an existing file. Start-up sends the block size
// first, then the rate, then the path; the last step is dropped when the file is not there.
TEST_F(StandaloneHostTest, RunSendsBlockSizeAndRateAndTheLoadPathOnlyWhenItsFileExists)
{
    CTempDir dir;
    const std::string loadFile = dir.File("Song.xsp");
    std::ofstream(loadFile) << "x";
    for (const bool exists : {false, true}) {
        ASSERT_NE(LoadFake(), nullptr);
        const std::string loadPath = exists ? loadFile : dir.File("Missing.xsp");
        {
            CStandaloneHost host(FakePath().c_str(), loadPath.c_str());
            // The searches below start from this count, so they look at calls made by Run and not
            // at those made by the constructor.
            const int before = m_log->callCount;
            host.Run(true);
            const int block = FindCall(effSetBlockSize, -1, before);
            const int rate = FindCall(effSetSampleRate, -1, before);
            ASSERT_GE(block, 0);
            ASSERT_GT(rate, block);
            // Nothing is stored for either setting here, so 1024 frames and, below, 48000 Hz are
            // the values the host uses by default.
            EXPECT_EQ(m_log->calls[block].value, 1024);
            EXPECT_EQ(m_log->calls[rate].opt, 48000.0f);
            const int chunk = FindCall(effSetChunk);
            if (exists) {
                ASSERT_EQ(chunk, rate + 1);
                EXPECT_EQ(m_log->calls[chunk].index, 0);
                // The value is the size of a full MAX_PATH buffer, 260, and not the length of the
                // string that is passed.
                EXPECT_EQ(m_log->calls[chunk].value, 260);
                EXPECT_STREQ(m_log->chunk, loadFile.c_str());
            } else {
                // FindCall gives -1 when the log holds no such call. The check after it pins the
                // rate as the last thing sent.
                EXPECT_EQ(chunk, -1);
                EXPECT_EQ(m_log->callCount, rate + 1);
            }
            // A stop and a second start on the same host. With the file present the count goes
            // from 1 to 2, so Run(true) sends the path anew and does not remember having sent it.
            host.Run(false);
            host.Run(true);
            EXPECT_EQ(CountCalls(effSetChunk), exists ? 2 : 0) << "the path goes with every start";
        }
        // Checked after the scope above has destroyed the host, so that calls made during
        // destruction are covered too.
        for (const VstInt32 opcode : kNeverSent)
            EXPECT_EQ(CountCalls(opcode), 0) << opcode;
        // Destroy ends the effect, last of all.
        EXPECT_EQ(CountCalls(effClose), 1);
        EXPECT_EQ(m_log->calls[m_log->callCount - 1].opcode, effClose);
        EXPECT_EQ(m_log->liveEffects, 0);
        // The counts are meant for one round: effClose has to come out as 1 both times. The handle
        // is cleared so that the freed module is not used again before the next load.
        FreeLibrary(m_fake);
        m_fake = nullptr;
    }
}

// A load path longer than MAX_PATH less the terminator is never handed on cut: cut to 259
// characters, "....xsp" would be "....xs", which here is another existing file.
TEST_F(StandaloneHostTest, ALoadPathTooLongIsNotHandedOnCut)
{
    CTempDir dir;
    const std::string folder = dir.Path() + "\\";
    // The length comes to 260 whatever the folder is. With a folder of 40 characters there are 216
    // of 's' and 4 for the extension. That is one more than the 259 that fit beside a terminator,
    // and the first 259 end in ".xs".
    const std::string given = folder + std::string(260 - folder.size() - 4, 's') + ".xsp";
    const std::string cut = given.substr(0, 259);
    std::ofstream(cut) << "x";
    // Without this file the test would prove nothing: a cut path that names no file is not sent
    // either, and the count of zero below would hold for the wrong reason.
    ASSERT_NE(GetFileAttributesA(cut.c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_NE(LoadFake(), nullptr);
    {
        CStandaloneHost host(FakePath().c_str(), given.c_str());
        host.Run(true);
        EXPECT_EQ(CountCalls(effSetChunk), 0);
        host.Run(false);
    }
    {
        // The boundary from the other side: 259 characters and the terminator fill 260 exactly.
        // The first host sent no path, so a total of 1 belongs to this one.
        CStandaloneHost host(FakePath().c_str(), cut.c_str());
        host.Run(true);
        EXPECT_EQ(CountCalls(effSetChunk), 1) << "the longest path goes as given";
        EXPECT_STREQ(m_log->chunk, cut.c_str());
        host.Run(false);
    }
}

TEST_F(StandaloneHostTest, BlockSizesFromTheSettingsAreHeldToTheChannelBuffers)
{
    // Regression: a stored block size above the buffers' 16384 frames was handed on
    // unchecked, and every block then overran the channel buffers.
    const struct
    {
        // Unsigned, as the registry holds it. Read as a signed int, 0xFFFFFFFF would be -1 and be
        // raised to 1; the expected 16384 requires the limit to be applied to the unsigned value.
        DWORD stored;
        // The result stays within 1 to 16384. Zero is raised to 1, so the instrument is not given
        // an empty block, and 16385 checks the first value past the upper limit.
        VstIntPtr sent;
    } cases[] = {{512, 512}, {16384, 16384}, {16385, 16384}, {100000, 16384}, {0, 1}, {0xFFFFFFFF, 16384}};
    for (const auto& c : cases) {
        ASSERT_NE(LoadFake(), nullptr);
        WriteSettingDword(SettingId::UserModePluginLatency, c.stored);
        CStandaloneHost host(FakePath().c_str(), nullptr);
        host.Run(true);
        const int block = FindCall(effSetBlockSize);
        ASSERT_GE(block, 0);
        EXPECT_EQ(m_log->calls[block].value, c.sent) << c.stored;
        // With no destination the block step still runs the instrument, so lastFrames shows the
        // size really rendered and not just the size announced in effSetBlockSize.
        host.RenderInterleaved(nullptr);
        EXPECT_EQ(m_log->lastFrames, int(c.sent)) << c.stored;
        // SetBlockSize takes an int, which 0xFFFFFFFF does not fit, so that row is tested through
        // the stored setting alone. The other rows must give the same limits through the setter.
        if (c.stored <= 100000) {
            host.SetBlockSize(int(c.stored));
            EXPECT_EQ(host.GetBlockSize(), int(c.sent)) << c.stored;
        }
        host.Run(false);
    }
}

// The two interfaces keep their rates in separate rows. Different values are stored in them, so
// the rate that arrives tells which row was read.
TEST_F(StandaloneHostTest, TheRateRowFollowsTheInterfaceType)
{
    WriteSettingDword(SettingId::OutputSampleRate135, 44100);
    WriteSettingDword(SettingId::OutputSampleRateASIO, 96000);
    ASSERT_NE(LoadFake(), nullptr);
    CStandaloneHost host(FakePath().c_str(), nullptr);
    host.Run(true);
    EXPECT_EQ(host.GetSampleRate(), 44100);
    host.Run(false);
    // Changed between a stop and a start on a living host: the type and its rate are read again at
    // the start, so no new host is needed.
    WriteSettingDword(SettingId::InterfaceType, 1);
    // Without this starting point the search would find the first start's call, which carried
    // 44100.
    const int before = m_log->callCount;
    host.Run(true);
    const int rate = FindCall(effSetSampleRate, -1, before);
    ASSERT_GE(rate, 0);
    EXPECT_EQ(m_log->calls[rate].opt, 96000.0f);
    host.Run(false);
}

TEST_F(StandaloneHostTest, AudioMasterAnswers)
{
    ASSERT_NE(LoadFake(), nullptr);
    CStandaloneHost host(FakePath().c_str(), nullptr);
    char text[64];
    EXPECT_EQ(Ask(audioMasterVersion), 7);
    // The fill makes the extent of the write visible. "Korvel" and its terminator take indexes 0
    // to 6, so index 7 must still hold 'x'.
    memset(text, 'x', sizeof(text));
    EXPECT_EQ(Ask(audioMasterGetVendorString, 0, 0, text), 0);
    EXPECT_EQ(memcmp(text, "Korvel\0", 7), 0);
    EXPECT_EQ(text[7], 'x') << "7 bytes with the terminator";
    memset(text, 'x', sizeof(text));
    EXPECT_EQ(Ask(audioMasterGetProductString, 0, 0, text), 0);
    // Fourteen characters and the terminator make 15 bytes; memcmp over 15 checks the terminator
    // along with the text.
    EXPECT_EQ(memcmp(text, "VexaStudio 3.0\0", 15), 0);
    EXPECT_EQ(text[15], 'x');
    EXPECT_EQ(Ask(audioMasterGetVendorVersion), 5000);
    EXPECT_EQ(Ask(audioMasterVendorSpecific, 0, 0, const_cast<char*>("VexaRackAreYouStandAlone")), 24);
    // One character short here and one too many in the next line: both are answered 0, so the
    // question is compared as a whole string and not by its beginning.
    EXPECT_EQ(Ask(audioMasterVendorSpecific, 0, 0, const_cast<char*>("VexaRackAreYouStandAlon")), 0);
    EXPECT_EQ(Ask(audioMasterVendorSpecific, 0, 0, const_cast<char*>("VexaRackAreYouStandAloneX")), 0);
    EXPECT_EQ(Ask(audioMasterVendorSpecific, 0, 0, const_cast<char*>("VexaRackHowManyChannels")), 2);
    EXPECT_EQ(Ask(audioMasterVendorSpecific, 0, 0, const_cast<char*>("AreYouRTASShell")), 0);
    EXPECT_EQ(Ask(audioMasterCanDo, 0, 0, const_cast<char*>("shellCategory")), 1);
    EXPECT_EQ(Ask(audioMasterCanDo, 0, 0, const_cast<char*>("shellCategor")), 0);
    EXPECT_EQ(Ask(audioMasterCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")), 0);
    EXPECT_EQ(Ask(audioMasterGetLanguage), 1);
    EXPECT_EQ(Ask(audioMasterWantMidi), 0);
    // The callback does not supply the rate. The instrument learns it from effSetSampleRate, which
    // Run sends. For the time question, 0 means that there is no time information to point to.
    EXPECT_EQ(Ask(audioMasterGetSampleRate), 0);
    EXPECT_EQ(Ask(audioMasterGetTime), 0);
    EXPECT_EQ(Ask(12345), 0);
    // The difference is what counts: updating the display makes the host send effEditIdle back.
    // Ask passes no effect, so the host sends it to the instrument it holds itself.
    const int idles = CountCalls(effEditIdle);
    EXPECT_EQ(Ask(audioMasterUpdateDisplay), 0);
    EXPECT_EQ(CountCalls(effEditIdle), idles + 1);
}

TEST_F(StandaloneHostTest, NullPointersFromTheInstrumentAreNeverUsed)
{
    // Regression: the vendor-specific question was compared as a string without a check
    // of its pointer.
    ASSERT_NE(LoadFake(), nullptr);
    CStandaloneHost host(FakePath().c_str(), nullptr);
    EXPECT_EQ(Ask(audioMasterGetVendorString), 0);
    EXPECT_EQ(Ask(audioMasterGetProductString), 0);
    EXPECT_EQ(Ask(audioMasterVendorSpecific), 0);
    // The index of the channel name question is answered 1 when a text buffer is given, even if
    // nothing is written to it. A null buffer must turn that into 0.
    EXPECT_EQ(Ask(audioMasterVendorSpecific, kHostIndexChannelName, 3, nullptr, 1.0f), 0);
    EXPECT_EQ(Ask(audioMasterCanDo), 0);
}

TEST_F(StandaloneHostTest, ChannelNamesUnderKernelStreamingAreTheStoredDeviceName)
{
    ASSERT_NE(LoadFake(), nullptr);
    CStandaloneHost host(FakePath().c_str(), nullptr);
    char text[64];
    strcpy(text, "unchanged");
    // An answer of 1 means the question was recognised, not that a name was written. With nothing
    // stored the caller's text is left as it was.
    EXPECT_EQ(Ask(audioMasterVendorSpecific, kHostIndexChannelName, 3, text, 1.0f), 1);
    EXPECT_STREQ(text, "unchanged") << "no stored name";
    WriteSettingString(SettingId::WaveOutDrv132, "Speakers (USB Audio)");
    // Both values of opt must give the same name; under this interface type the argument makes no
    // difference.
    for (const float opt : {1.0f, 0.0f}) {
        memset(text, 'x', sizeof(text));
        EXPECT_EQ(Ask(audioMasterVendorSpecific, kHostIndexChannelName, 3, text, opt), 1);
        EXPECT_STREQ(text, "Speakers (USB Audio)") << opt;
    }
    // A stored name longer than the 64-byte text is cut there.
    const std::string longName(100, 'n');
    WriteSettingString(SettingId::WaveOutDrv132, longName.c_str());
    // Larger than the 64 bytes the host may fill, so the rest acts as a guard. Of the 100
    // characters 63 arrive, the terminator sits at index 63, and index 64 is the first byte that
    // must stay 'g'.
    char guarded[80];
    memset(guarded, 'g', sizeof(guarded));
    EXPECT_EQ(Ask(audioMasterVendorSpecific, kHostIndexChannelName, 0, guarded, 0.0f), 1);
    EXPECT_EQ(strlen(guarded), 63u);
    EXPECT_EQ(guarded[64], 'g');
}

TEST_F(StandaloneHostTest, MidiInputForwardsOnlyShortMessagesWithAnInstrument)
{
    ASSERT_NE(LoadFake(), nullptr);
    CStandaloneHost host(FakePath().c_str(), nullptr);
    // The callback is static and gets its target through the instance data, which here is the
    // effect itself and not the host.
    const DWORD_PTR instance = DWORD_PTR(host.GetEffect());
    // A short message is packed with its first byte lowest. 0x00643C90 unpacks to 0x90, 0x3C and
    // 0x64: a note-on for note 60 with velocity 100.
    CStandaloneHost::MidiInProc(nullptr, MIM_DATA, instance, 0x00643C90, 0);
    EXPECT_EQ(m_log->shortCalls, 1);
    EXPECT_EQ(m_log->lastShort[0], 0x90);
    EXPECT_EQ(m_log->lastShort[1], 0x3C);
    EXPECT_EQ(m_log->lastShort[2], 0x64);
    const int call = FindCall(effVendorSpecific, kVendorMidiShortMessage);
    ASSERT_GE(call, 0);
    EXPECT_TRUE(m_log->calls[call].hadPtr);
    // Long messages, errors and other notifications, and a callback without instance
    // data, reach nothing.
    for (const UINT message : {UINT(MIM_LONGDATA), UINT(MIM_ERROR), UINT(MIM_LONGERROR), UINT(MIM_OPEN),
                               UINT(MIM_CLOSE), UINT(MIM_MOREDATA)})
        CStandaloneHost::MidiInProc(nullptr, message, instance, 0x00403C80, 0);
    CStandaloneHost::MidiInProc(nullptr, MIM_DATA, 0, 0x00403C80, 0);
    EXPECT_EQ(m_log->shortCalls, 1);
    // The fourth byte of the message is not forwarded.
    CStandaloneHost::MidiInProc(nullptr, MIM_DATA, instance, 0x7F403C80, 0);
    // Two in total, so the messages refused above left nothing behind. 0x7F403C80 gives 0x80, 0x3C
    // and 0x40; the 0x7F on top is dropped.
    EXPECT_EQ(m_log->shortCalls, 2);
    EXPECT_EQ(m_log->lastShort[0], 0x80);
    EXPECT_EQ(m_log->lastShort[2], 0x40);
}

TEST_F(StandaloneHostTest, MidiInputDeviceByStoredName)
{
    ASSERT_NE(LoadFake(), nullptr);
    CStandaloneHost host(FakePath().c_str(), nullptr);
    // A fixed list makes the test independent of the MIDI devices of the machine. The second name
    // is the beginning of the third, so a comparison by prefix would pick the wrong one.
    host.SetMidiInDeviceNames({"Port A", "USB MIDI Keys", "USB MIDI Keys 2"});
    EXPECT_EQ(host.FindMidiInDevice(), 0) << "no stored name";
    // Lower case must still find index 2: case is ignored, and the shorter name at index 1 does
    // not count as a match.
    WriteSettingString(SettingId::MidiInDriver, "usb midi keys 2");
    EXPECT_EQ(host.FindMidiInDevice(), 2);
    WriteSettingString(SettingId::MidiInDriver, "USB MIDI Keys");
    EXPECT_EQ(host.FindMidiInDevice(), 1);
    WriteSettingString(SettingId::MidiInDriver, "Unplugged Keyboard");
    // A name that is not in the list falls back to the first device, as does a missing setting.
    // The result 0 therefore does not tell a match from a fallback.
    EXPECT_EQ(host.FindMidiInDevice(), 0);
    EXPECT_STREQ(host.GetMidiInDeviceName(1), "USB MIDI Keys");
    // Three names have indexes 0 to 2, so 3 is the first one outside and gives null.
    EXPECT_EQ(host.GetMidiInDeviceName(3), nullptr);
}

TEST_F(StandaloneHostTest, InterfaceTypeChannelCountAndBitWidthSettings)
{
    ASSERT_NE(LoadFake(), nullptr);
    CStandaloneHost host(FakePath().c_str(), nullptr);
    EXPECT_EQ(host.GetInterfaceType(), 0);
    EXPECT_EQ(host.GetBitWidthSetting(), 16);
    EXPECT_EQ(host.GetSampleRateSetting(), 48000);
    host.SetChannelCount(8);
    EXPECT_EQ(host.GetChannelCount(), 2) << "only while the interface is ASIO";
    // A type of 2 passed to the setter comes out as 1. With the type at 1, the channel count is
    // read from the ASIO row.
    host.SetInterfaceType(2);
    EXPECT_EQ(host.GetInterfaceType(), 1);
    EXPECT_EQ(host.GetChannelCount(), 2);
    // The fallback passed here is 0, so reading 2 shows that the row really exists and that the
    // refused 8 was not stored in it.
    EXPECT_EQ(ReadSettingDword(SettingId::NumChannelsASIO, 0), 2u);
    host.SetChannelCount(8);
    EXPECT_EQ(host.GetChannelCount(), 8);
    EXPECT_EQ(ReadSettingDword(SettingId::NumChannelsASIO, 0), 8u);
    // Switching away makes the count 2 again without touching the ASIO row, so the 8 is back after
    // the switch to type 1.
    host.SetInterfaceType(0);
    EXPECT_EQ(host.GetChannelCount(), 2);
    host.SetInterfaceType(1);
    EXPECT_EQ(host.GetChannelCount(), 8);
    host.SetBitWidth(24);
    EXPECT_EQ(host.GetBitWidthSetting(), 24);
    EXPECT_EQ(host.GetDeviceCount(-1), 0);
    EXPECT_EQ(host.GetDeviceCount(0), 0);
    EXPECT_EQ(host.GetDeviceCount(1), 0);
}

TEST_F(StandaloneHostTest, EditorCallsNeedTheEditorFlag)
{
    ASSERT_NE(LoadFake(), nullptr);
    {
        CStandaloneHost host(FakePath().c_str(), nullptr);
        RECT rect = {1, 2, 3, 4};
        EXPECT_FALSE(host.GetEditorRect(&rect));
        EXPECT_FALSE(host.OpenEditor(nullptr));
        host.CloseEditor();
        // Without the flag the calls are refused in the host, before they reach the instrument;
        // even the close sends nothing.
        EXPECT_EQ(CountCalls(effEditGetRect) + CountCalls(effEditOpen) + CountCalls(effEditClose), 0);
    }
    ASSERT_NE(LoadFake(), nullptr);
    // The flag has to be there before the constructor, which runs the instrument's entry and takes
    // over the effect.
    m_log->flags |= effFlagsHasEditor;
    m_log->editorRect = {-5, 10, 603, 850}; // top, left, bottom, right
    CStandaloneHost host(FakePath().c_str(), nullptr);
    RECT rect = {};
    ASSERT_TRUE(host.GetEditorRect(&rect));
    // The instrument's rectangle starts with top and RECT with left, so a plain copy would swap
    // them. The four values differ to reveal that, and the -5 shows that a negative coordinate
    // keeps its sign.
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, -5);
    EXPECT_EQ(rect.right, 850);
    EXPECT_EQ(rect.bottom, 603);
    // OpenEditor lowers the priority of the calling thread, which here is the test runner's. It is
    // saved and put back so that later tests do not run at the lowered one.
    const int priority = GetThreadPriority(GetCurrentThread());
    EXPECT_TRUE(host.OpenEditor(HWND(nullptr)));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
    SetThreadPriority(GetCurrentThread(), priority);
    host.CloseEditor();
    EXPECT_EQ(CountCalls(effEditOpen), 1);
    EXPECT_EQ(CountCalls(effEditClose), 1);
}

TEST_F(StandaloneHostTest, CloseFollowsTheInstrumentsAnswer)
{
    ASSERT_NE(LoadFake(), nullptr);
    CStandaloneHost host(FakePath().c_str(), nullptr);
    EXPECT_TRUE(host.CanClose());
    m_log->closeAnswer = 0;
    EXPECT_FALSE(host.CanClose());
    // Both calls of CanClose reached the instrument: the answer is not remembered, so a refusal
    // now does not rule out a later consent.
    EXPECT_EQ(CountCalls(effVendorSpecific, kVendorQueryCloseEditor), 2);
    uint32_t words[7] = {};
    host.GetMemoryStats(words);
    host.ApplyVoiceSettings();
    EXPECT_EQ(CountCalls(effVendorSpecific, kVendorGetMemoryStats), 1);
    EXPECT_EQ(CountCalls(effVendorSpecific, kVendorApplyVoiceSettings), 1);
}

// ---- The block step ----------------------------------------------------------------------

class HostRenderTest : public CHostTest
{
protected:
    // The test is the device: it calls the block step itself. A device thread of the
    // host's would render beside it and, given a width the device path cannot write (8),
    // set 16 while the test renders.
    void SetUp() override
    {
        CHostTest::SetUp();
        // With no thread procedure registered, Run(true) still prepares the buffers that the block
        // step needs but starts nothing that would call it.
        SetHostAudioThreadProc(kInterfaceKernelStreaming, nullptr);
        SetHostAudioThreadProc(kInterfaceAsio, nullptr);
    }
    // A pattern of levels that covers the edges: full scale, overshoot, silence, NaN.
    void FillPattern()
    {
        for (int i = 0; i < kFakePatternFrames; ++i) {
            // The factor 1.2 pushes the peaks past full scale: frame 4 gives sin(1.2) * 1.2, about
            // 1.12.
            m_log->pattern[0][i] = std::sin(float(i) * 0.3f) * 1.2f;
            // A ramp through zero: frame 0 gives -32/31, just below -1, frame 1 exactly -1 and
            // frame 32 exactly 0.
            m_log->pattern[1][i] = float(i - 32) / 31.0f;
        }
        // Set after the loop so that they replace its values; the sine would not land exactly on 1
        // or -1.
        m_log->pattern[0][5] = 1.0f;
        m_log->pattern[0][6] = -1.0f;
        m_log->pattern[1][7] = std::numeric_limits<float>::quiet_NaN();
    }
    static int32_t Expected(float sample)
    {
        // The expected value comes from the converter's own single-sample function. These tests
        // therefore check that the block path agrees with it in order, width and extent, and not
        // the arithmetic of the conversion itself.
        return CSampleConverter::ConvertOne(sample, kConverterFullScale);
    }
};

TEST_F(HostRenderTest, InterleavedForEveryBitWidth)
{
    // 100 frames are 12 groups of eight and a rest of four, so code that works in groups has to
    // handle the rest as well.
    WriteSettingDword(SettingId::UserModePluginLatency, 100); // not a multiple of eight
    for (const int bits : {16, 20, 24, 32, 8}) {
        ASSERT_NE(LoadFake(), nullptr);
        FillPattern();
        WriteSettingDword(SettingId::BitWidth138, DWORD(bits));
        CStandaloneHost host(FakePath().c_str(), nullptr);
        host.Run(true);
        // The widest case takes 100 frames * 2 channels * 4 bytes = 800 bytes; the other 64 are a
        // guard. In the 16-bit case just 400 bytes are used and the remainder must keep the fill.
        std::vector<uint8_t> device(100 * 8 + 64, 0xAB);
        host.RenderInterleaved(device.data());
        EXPECT_EQ(m_log->lastFrames, 100);
        // Widths of 20 and 24 bits travel in 4-byte samples just like 32.
        const size_t sampleBytes = bits == 16 ? 2 : 4;
        for (int i = 0; i < 100 && bits != 8; ++i) {
            for (int c = 0; c < 2; ++c) {
                // The instrument repeats its pattern when the block is longer, hence the
                // remainder.
                const int32_t full = Expected(m_log->pattern[c][i % kFakePatternFrames]);
                if (bits == 16) {
                    int16_t v;
                    memcpy(&v, &device[(size_t(i) * 2 + size_t(c)) * 2], 2);
                    // A 16-bit sample is the upper half of the 32-bit one. Frame 3 of channel 1 is
                    // sample 3 * 2 + 1 = 7 and starts at byte 14, or at byte 28 in the 4-byte
                    // layout.
                    ASSERT_EQ(v, int16_t(full >> 16)) << bits << " frame " << i << " channel " << c;
                } else {
                    int32_t v;
                    memcpy(&v, &device[(size_t(i) * 2 + size_t(c)) * 4], 4);
                    ASSERT_EQ(v, full) << bits << " frame " << i << " channel " << c;
                }
            }
        }
        // Nothing beyond the block; an unknown width writes nothing at all.
        const size_t end = bits == 8 ? 0 : 100 * 2 * sampleBytes;
        for (size_t b = end; b < device.size(); ++b)
            ASSERT_EQ(device[b], 0xAB) << bits << " byte " << b;
        host.Run(false);
    }
}

TEST_F(HostRenderTest, OneBufferPerChannelForEveryBitWidth)
{
    WriteSettingDword(SettingId::UserModePluginLatency, 100);
    WriteSettingDword(SettingId::InterfaceType, 1);
    WriteSettingDword(SettingId::NumChannelsASIO, 4);
    // The -1 is no real width. This path then writes 32-bit samples, unlike the interleaved one,
    // which writes nothing for a width it does not know.
    for (const int bits : {16, 32, -1}) {
        ASSERT_NE(LoadFake(), nullptr);
        FillPattern();
        m_log->numOutputs = 4;
        CStandaloneHost host(FakePath().c_str(), nullptr);
        ASSERT_EQ(host.GetChannelCount(), 4);
        host.Run(true);
        // Set after the start: the block step goes by the width in force when it renders.
        host.SetBitWidth(bits);
        std::vector<std::vector<uint8_t>> buffers(4, std::vector<uint8_t>(100 * 4 + 16, 0xCD));
        void* destinations[4];
        for (int c = 0; c < 4; ++c)
            destinations[c] = buffers[size_t(c)].data();
        host.RenderDeinterleaved(destinations);
        for (int c = 0; c < 4; ++c) {
            for (int i = 0; i < 100; ++i) {
                // The pattern has two rows for four outputs: channels 0 and 2 carry the first,
                // channels 1 and 3 the second.
                const int32_t full = Expected(m_log->pattern[c & 1][i % kFakePatternFrames]);
                if (bits == 16) {
                    int16_t v;
                    memcpy(&v, &buffers[size_t(c)][size_t(i) * 2], 2);
                    ASSERT_EQ(v, int16_t(full >> 16)) << "channel " << c << " frame " << i;
                } else {
                    int32_t v;
                    memcpy(&v, &buffers[size_t(c)][size_t(i) * 4], 4);
                    ASSERT_EQ(v, full) << bits << " channel " << c << " frame " << i;
                }
            }
            const size_t end = 100 * (bits == 16 ? 2 : 4);
            for (size_t b = end; b < buffers[size_t(c)].size(); ++b)
                ASSERT_EQ(buffers[size_t(c)][b], 0xCD) << bits << " channel " << c << " byte " << b;
        }
        host.Run(false);
    }
}

TEST_F(HostRenderTest, AnInstrumentWithMoreOutputsThanChannelsRendersIntoBuffersOfItsOwn)
{
    ASSERT_NE(LoadFake(), nullptr);
    FillPattern();
    // The instrument writes to as many buffers as it has outputs, so the host must supply six even
    // though two reach the device.
    m_log->numOutputs = 6; // more than the two channels of kernel streaming
    CStandaloneHost host(FakePath().c_str(), nullptr);
    host.Run(true);
    std::vector<int16_t> device(1024 * 2);
    host.RenderInterleaved(device.data());
    EXPECT_EQ(m_log->processCount, 1);
    EXPECT_EQ(device[0], int16_t(Expected(m_log->pattern[0][0]) >> 16));
    host.Run(false);
    // Without buffers (audio stopped) nothing is rendered.
    host.RenderInterleaved(device.data());
    // The count stays at 1 after the second call: once Run(false) has ended the audio, the block
    // step returns before it reaches the instrument.
    EXPECT_EQ(m_log->processCount, 1);
}

// ---- The audio thread seam ---------------------------------------------------------------

namespace {

// Shared by the device thread and the test without a lock. The test reads the counts after
// Run(false) has joined the thread.
struct tSeamLog
{
    int runs = 0;
    int stops = 0;
    int blocks = 0;
    // Set on the quit event alone, so it tells an orderly end from a wait that failed or timed
    // out.
    bool quit = false;
    HANDLE rendered = nullptr;
};
tSeamLog g_seam;

// A device thread as the device paths run one: waits on the host's control events and
// renders a block for each run it sees.
DWORD WINAPI FakeDeviceThread(LPVOID param)
{
    auto* host = static_cast<CStandaloneHost*>(param);
    // The order matters: the wait reports an index into this array, and the comparisons below take
    // it for the event's own number.
    HANDLE events[kControlEventCount];
    for (int i = 0; i < kControlEventCount; ++i)
        events[i] = host->GetControlEvent(i);
    std::vector<int16_t> device(size_t(host->GetBlockSize()) * 2);
    for (;;) {
        // Returns for one signalled event, the lowest index first if there are several. A timeout
        // falls through to the last branch and ends the thread with 1, so a lost quit cannot keep
        // it waiting for good.
        const DWORD which = WaitForMultipleObjects(kControlEventCount, events, FALSE, 10000);
        if (which == WAIT_OBJECT_0 + kEventQuit) {
            g_seam.quit = true;
            return 0;
        }
        if (which == WAIT_OBJECT_0 + kEventStop) {
            ++g_seam.stops;
        } else if (which == WAIT_OBJECT_0 + kEventRun) {
            ++g_seam.runs;
            host->RenderInterleaved(device.data());
            ++g_seam.blocks;
            // Signalled last, when the block is rendered and counted, so that whoever waits for it
            // finds the work done.
            SetEvent(g_seam.rendered);
        } else if (which != WAIT_OBJECT_0 + kEventPause && which != WAIT_OBJECT_0 + kEventSpare) {
            return 1;
        }
    }
}

} // namespace

TEST_F(StandaloneHostTest, RunStartsTheRegisteredDeviceThreadAndStopJoinsIt)
{
    SetHostAudioThreadProc(kInterfaceKernelStreaming, &FakeDeviceThread);
    ASSERT_NE(LoadFake(), nullptr);
    g_seam = {};
    {
        CStandaloneHost host(FakePath().c_str(), nullptr);
        g_seam.rendered = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        host.Run(true);
        // Waits for the block before stopping. Without this, the stop could reach the thread
        // before it had seen the run, and the counts below would depend on timing.
        EXPECT_EQ(WaitForSingleObject(g_seam.rendered, 10000), WAIT_OBJECT_0);
        host.Run(false);
        // Closed after Run(false) has joined the thread, which would otherwise still signal it.
        CloseHandle(g_seam.rendered);
        EXPECT_EQ(g_seam.runs, 1);
        EXPECT_EQ(g_seam.blocks, 1);
        EXPECT_TRUE(g_seam.quit);
        EXPECT_EQ(m_log->processCount, 1);

        // Interface type 2 starts no audio thread.
        g_seam = {};
        WriteSettingDword(SettingId::InterfaceType, 2);
        host.Run(true);
        host.Run(false);
        EXPECT_EQ(g_seam.runs, 0);
        // A thread that had been started and stopped would have set this, so false shows that none
        // ran.
        EXPECT_FALSE(g_seam.quit);
        // ASIO has no device path registered.
        WriteSettingDword(SettingId::InterfaceType, 1);
        // With no procedure for this interface, start and stop must pass without a thread to run
        // or to wait for.
        host.Run(true);
        host.Run(false);
        EXPECT_EQ(g_seam.runs, 0);
    }
}
