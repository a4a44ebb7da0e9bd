// The driver audio path against the test driver, registered in the test's prefix and
// created through COM: the probe, the set-up the audio thread does, each buffer switch
// answered with one block in the half it names, stop and run again, every sample type
// the host writes converted exactly, and the types it cannot write refused.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/AsioDriverInfo.h"
#include "host/HostResources.h"
#include "host/StandaloneHost.h"
#include "platform/asio/AsioCalls.h"
#include "plugin/VendorProtocol.h"
#include "tests/host/HostAsioFixture.h"
#include "tests/host/HostErrorWindow.h"
#include "utils/Settings.h"

namespace {

// The index counts samples, not bytes: i = 3 reads bytes 12 to 15. Copying with memcpy avoids an
// unaligned or wrongly typed read from the byte buffer.
int32_t Read32(const std::vector<unsigned char>& bytes, size_t i)
{
    int32_t v;
    memcpy(&v, bytes.data() + i * 4, 4);
    return v;
}

// Works as Read32 does with two bytes a sample, so i = 3 reads bytes 6 and 7.
int16_t Read16(const std::vector<unsigned char>& bytes, size_t i)
{
    int16_t v;
    memcpy(&v, bytes.data() + i * 2, 2);
    return v;
}

// The values the stand-in instrument renders (the host's conversion saturates 1.5).
constexpr float kPatternValues[] = {0.0f, 1.0f, -1.0f, 0.5f, -0.25f, 1.5f, 1e-9f, -0.999f};

} // namespace

// Adds to the driver fixture a window that collects posted errors, and a helper that prepares
// instrument and settings. A test sets up the driver, calls UseDriver, and only then creates its
// host, so that the audio thread finds both in place when it starts.
class HostAsioTest : public CHostAsioTest
{
protected:
    void SetUp() override
    {
        CHostAsioTest::SetUp();
        ASSERT_TRUE(m_errors.Open());
    }
    void TearDown() override
    {
        m_errors.Close();
        CHostAsioTest::TearDown();
    }

    // The stand-in instrument set to render the pattern, and the driver chosen.
    void UseDriver(int channels = 2)
    {
        // The pattern is written straight into the record the loaded library shares with the test.
        // A failed ASSERT here leaves only this helper, not the test that called it.
        m_log = LoadFake();
        ASSERT_NE(m_log, nullptr);
        for (int c = 0; c < 2; ++c) {
            // The second channel is shifted by one value and negated, so swapped channels cannot
            // pass: frame 0 holds 0.0 on the left and -1.0 on the right. The 1.5 thus comes up
            // with both signs, at frame 5 on the left and as -1.5 at frame 4 on the right.
            for (int i = 0; i < kFakePatternFrames; ++i)
                m_log->pattern[c][i] = kPatternValues[(i + c) % 8] * (c == 0 ? 1.0f : -1.0f);
        }
        WriteSettingDword(SettingId::InterfaceType, kInterfaceAsio);
        WriteSettingDword(SettingId::NumChannelsASIO, DWORD(channels));
        WriteSettingString(SettingId::ActiveASIODriver, kTestAsioDriverName);
    }

    // Error texts the audio thread asked the main window to show.
    std::vector<LPARAM> PostedErrors() { return m_errors.Take(); }

    float Pattern(int channel, size_t frame) const
    {
        // Even channels map to the left pattern and odd ones to the right, and frames past the end
        // of the pattern wrap round.
        return m_log->pattern[channel & 1][frame % kFakePatternFrames];
    }

    CHostErrorWindow m_errors;
};

// ---- The probe and the set-up -----------------------------------------------------------

TEST_F(HostAsioTest, ProbeReadsTheDriverAndPutsARateOfZeroTo44100)
{
    tTestAsioSetup setup = TestAsioDefaultSetup();
    setup.rate = 0.0;
    m_asio.Setup(setup);
    // The host is made without an instrument library, since these device questions need none.
    CStandaloneHost host(nullptr, nullptr);
    ASSERT_EQ(host.GetDeviceCount(kInterfaceAsio), 1);

    AsioDriverInfo info;
    // A filler that is not zero shows that the probe itself writes the fields expected to be 0
    // below, such as requestedRate and outputBuffers.
    memset(&info, 0x55, sizeof(info));
    ASSERT_TRUE(host.LoadAsioDriver(0, &info));
    EXPECT_STREQ(info.driverName, kTestAsioDriverName);
    EXPECT_STREQ(info.driverInfo.name, kTestAsioDriverName);
    EXPECT_EQ(info.inputChannels, 2);
    EXPECT_EQ(info.outputChannels, 8);
    EXPECT_EQ(info.preferredSize, 256);
    EXPECT_EQ(info.sampleRate, 44100.0);
    EXPECT_EQ(info.supportedRates, 2 | 4 | 8 | 16);
    EXPECT_EQ(info.requestedRate, 0);
    EXPECT_TRUE(info.postOutput);
    EXPECT_EQ(info.outputBuffers, 0) << "a probe makes no buffers";
    EXPECT_STREQ(info.channelInfos[7].name, "Out 8");
    const tTestAsioState state = m_asio.State();
    // Fatal, because the next two checks read the first two recorded rates.
    ASSERT_GE(state.setRateCalls, 2);
    EXPECT_EQ(state.setRates[0], 0.0) << "the probe asks for rate 0 first";
    EXPECT_EQ(state.setRates[1], 44100.0);
    EXPECT_EQ(state.instances, 0) << "the probe unloads the driver";

    // With one driver registered, index 0 is the only valid one; the indexes just past it on
    // either side must fail.
    EXPECT_FALSE(host.LoadAsioDriver(1, &info));
    EXPECT_FALSE(host.LoadAsioDriver(-1, &info));

    // The device questions of the configuration: the name, and the rates from a probe.
    EXPECT_STREQ(host.GetDeviceName(0, kInterfaceAsio), kTestAsioDriverName);
    EXPECT_EQ(host.GetDeviceName(1, kInterfaceAsio), nullptr);
    // The answer is the same mask the probe put in supportedRates, and an index without a driver
    // gives an empty mask.
    EXPECT_EQ(host.GetDeviceFormats(0, kInterfaceAsio), 2 | 4 | 8 | 16);
    EXPECT_EQ(host.GetDeviceFormats(1, kInterfaceAsio), 0);
    // Asking for names and formats must not leave a driver loaded either.
    EXPECT_EQ(m_asio.State().instances, 0);
}

TEST_F(HostAsioTest, ProbeFailsWhenInitFailsOrNoRateCanBeSet)
{
    CStandaloneHost host(nullptr, nullptr);
    AsioDriverInfo info;
    tTestAsioSetup setup = TestAsioDefaultSetup();
    setup.initFails = true;
    m_asio.Setup(setup);
    EXPECT_FALSE(host.LoadAsioDriver(0, &info));
    // A driver that was created but failed to initialise still has to be released.
    EXPECT_EQ(m_asio.State().instances, 0);

    // Starting from the defaults again clears initFails, so the second failure comes from the
    // rates alone.
    setup = TestAsioDefaultSetup();
    setup.rate = 0.0;
    // The driver reports rate 0 and accepts no other, so the probe has nothing to fall back on.
    setup.rateCount = 0;
    m_asio.Setup(setup);
    EXPECT_FALSE(host.LoadAsioDriver(0, &info));
    // The record was never cleared by the test, so a failed probe has to write the empty mask
    // itself.
    EXPECT_EQ(info.supportedRates, 0);
    EXPECT_EQ(host.GetDeviceFormats(0, kInterfaceAsio), 0);
}

TEST_F(HostAsioTest, ChannelRecordsStopAtTheTablesEnd)
{
    tTestAsioSetup setup = TestAsioDefaultSetup();
    setup.outputs = 70;
    m_asio.Setup(setup);
    // Goes through the driver calls without a host. The order matters: the driver is loaded, then
    // initialised, and the wanted rate is in the record before the static data is read.
    CAsioDriverList list;
    ASSERT_TRUE(list.LoadDriver(kTestAsioDriverName));
    static AsioDriverInfo info;
    memset(&info, 0, sizeof(info));
    ASSERT_EQ(ASIOInit(&info.driverInfo), ASE_OK);
    info.requestedRate = 48000;
    ASSERT_EQ(AsioInitStaticData(&info), 0);
    // The count stays as the driver gave it, though records exist for fewer channels; code that
    // walks the table must not use the count alone as its limit.
    EXPECT_EQ(info.outputChannels, 70);
    // The highest channel the driver was asked about is the last one with a place in the table, so
    // nothing was written past its end.
    EXPECT_EQ(m_asio.State().highestInfoChannel, kAsioMaxChannelEntries - 1);
    EXPECT_EQ(info.sampleRate, 48000.0);
    // Records count from 0 and the driver's names from 1.
    EXPECT_STREQ(info.channelInfos[63].name, "Out 64");
    list.RemoveCurrentDriver();
}

TEST_F(HostAsioTest, MessagesAnswerAsTheHostSupportsThem)
{
    // For kAsioSelectorSupported the value is the number of the selector asked about, and the
    // answer is 1 for yes and 0 for no. For the other selectors the value has no such meaning.
    // Numbers the host does not know, such as 0 and 99, answer 0.
    struct tCase
    {
        long selector;
        long value;
        long answer;
    };
    const tCase cases[] = {
        {kAsioSelectorSupported, 1, 0},
        {kAsioSelectorSupported, 2, 1},
        {kAsioSelectorSupported, 3, 1},
        {kAsioSelectorSupported, 4, 0},
        {kAsioSelectorSupported, 5, 1},
        {kAsioSelectorSupported, 6, 1},
        {kAsioSelectorSupported, 7, 1},
        {kAsioSelectorSupported, 8, 1},
        {kAsioSelectorSupported, 9, 0},
        {kAsioSelectorSupported, 10, 1},
        {kAsioSelectorSupported, 11, 0},
        {kAsioEngineVersion, 0, 2},
        {kAsioResetRequest, 0, 1},
        {kAsioBufferSizeChange, 0, 0},
        {kAsioResyncRequest, 0, 1},
        {kAsioLatenciesChanged, 0, 1},
        {kAsioSupportsTimeInfo, 0, 1},
        {kAsioSupportsTimeCode, 0, 0},
        {kAsioMMCCommand, 0, 0},
        {kAsioSupportsInputMonitor, 0, 0},
        {0, 0, 0},
        {99, 1, 0},
    };
    // Called directly with null pointers and with no host alive, so these answers may depend on
    // neither.
    for (const tCase& c : cases)
        EXPECT_EQ(AsioMessages(c.selector, c.value, nullptr, nullptr), c.answer)
            << "selector " << c.selector << " value " << c.value;
}

TEST_F(HostAsioTest, SampleWidthComesFromTheFirstOutputBufferOfAWritableType)
{
    struct tCase
    {
        long types[3];
        // How many of the entries count as made buffers; the types are filled in for three entries
        // whatever this says.
        int buffers;
        int width;
    };
    // The first writable type decides, not the first entry: a float followed by a 32-bit integer
    // gives 32, and two packed 24-bit entries followed by a 16-bit one give 16.
    const tCase cases[] = {
        {{ASIOSTInt16LSB, ASIOSTInt16LSB, 0}, 2, 16},
        {{ASIOSTInt32LSB, ASIOSTInt32LSB, 0}, 2, 32},
        {{ASIOSTFloat32LSB, ASIOSTInt32LSB, 0}, 2, 32},
        {{ASIOSTInt24LSB, ASIOSTInt24LSB, ASIOSTInt16LSB}, 3, 16},
        // Big-endian types, packed 24-bit, floats and short containers are not written.
        {{ASIOSTInt16MSB, 0, 0}, 1, -1},
        {{ASIOSTInt32MSB16, ASIOSTInt32MSB24, 0}, 2, -1},
        {{ASIOSTInt24LSB, ASIOSTFloat32LSB, ASIOSTFloat64LSB}, 3, -1},
        {{ASIOSTInt32LSB24, ASIOSTInt32LSB16, 0}, 2, -1},
        // Entries past the buffers made are not the driver's.
        {{ASIOSTInt16LSB, 0, 0}, 0, -1},
    };
    for (const tCase& c : cases) {
        static AsioDriverInfo info;
        // The record is static and shared by the cases, so it is cleared to keep one case's types
        // out of the next.
        memset(&info, 0, sizeof(info));
        info.outputChannels = 3;
        // The channel count stays at 3 while the buffer count varies, so a width taken by channel
        // count would fail the case with no buffers.
        info.outputBuffers = c.buffers;
        for (int i = 0; i < 3; ++i) {
            info.bufferInfos[i].channelNum = i;
            info.channelInfos[i].type = c.types[i];
        }
        EXPECT_EQ(CStandaloneHost::GetAsioSampleWidth(&info), c.width) << c.types[0] << " " << c.types[1];
    }
    static AsioDriverInfo zeroed;
    memset(&zeroed, 0, sizeof(zeroed));
    // Eight channels but no buffers: the answer must still be that there is no width.
    zeroed.outputChannels = 8;
    EXPECT_EQ(CStandaloneHost::GetAsioSampleWidth(&zeroed), -1) << "a zeroed table is no 16-bit driver";
    EXPECT_EQ(CStandaloneHost::GetAsioSampleWidth(nullptr), -1);
}

// ---- Playing --------------------------------------------------------------------------------

TEST_F(HostAsioTest, AudioThreadSetsUpTheDriverAndAnswersEverySwitchWithOneBlockInItsHalf)
{
    tTestAsioSetup setup = TestAsioDefaultSetup();
    // More outputs than the host makes buffers for, so the limit comes into play.
    setup.outputs = 40;
    setup.rate = 0.0;
    m_asio.Setup(setup);
    // The configuration asks for every output of the driver, and a rate it cannot run at.
    UseDriver(40);
    WriteSettingDword(SettingId::OutputSampleRateASIO, 22050);
    // A value other than the expected 32, so the check further down proves that the audio thread
    // stored the width.
    WriteSettingDword(SettingId::BitWidth138, 16);
    {
        // The inner scope destroys the host before the state is read, so the counts are final and
        // the driver's release can be checked.
        CStandaloneHost host(FakePath().c_str(), nullptr);
        ASSERT_NE(host.GetEffect(), nullptr);
        host.Run(true);
        // Audio runs on other threads, so the test waits for captured blocks instead of a fixed
        // time.
        ASSERT_TRUE(WaitUntil([&] { return m_asio.State().captured >= 40; }));
        char name[kOutputNameLen] = {};
        // Asked while audio runs, because the names come from the driver's own channel records.
        host.GetVendorChannelName(name, 0, true);
        EXPECT_STREQ(name, "Out 1,Out 2");
        host.Run(false);

        // Block size and width are still readable after the audio has stopped.
        EXPECT_EQ(host.GetBlockSize(), 256);
        EXPECT_EQ(host.GetBitWidth(), 32);
    }
    const tTestAsioState state = m_asio.State();
    EXPECT_EQ(state.createCalls, 1);
    EXPECT_EQ(state.createdCount, kAsioMaxOutputBuffers) << "40 outputs get 32 buffers";
    EXPECT_EQ(state.createdInputs, 0);
    for (int i = 0; i < kAsioMaxOutputBuffers; ++i)
        EXPECT_EQ(state.createdChannels[i], i);
    EXPECT_EQ(state.createdSize, 256);
    EXPECT_EQ(state.rate, 44100.0) << "a driver at rate 0 runs at 44100";
    EXPECT_EQ(ReadSettingDword(SettingId::OutputSampleRateASIO, 0), 44100u)
        << "the real rate is written back";
    EXPECT_EQ(ReadSettingDword(SettingId::BitWidth138, 0), 32u);
    EXPECT_EQ(state.missed, 0) << "a half was handed over and never written";
    EXPECT_EQ(state.starts, 1);
    EXPECT_EQ(state.disposeCalls, 1);
    EXPECT_EQ(state.instances, 0);
    // A lower bound, as calls outside a switch are allowed too.
    EXPECT_GE(state.outputReadyCalls, state.switches);
    EXPECT_GE(state.samplePositionCalls, state.switches);
    // One block per switch: the instrument rendered as often as the driver switched.
    EXPECT_GE(m_log->processCount, state.captured);
    // Stopping may leave a last switch rendered but not captured, so the count lies between the
    // captured blocks and the switches.
    EXPECT_LE(m_log->processCount, state.switches);
    EXPECT_EQ(m_log->lastFrames, 256);
    // The instrument is told exactly once to ask for its channels again.
    EXPECT_EQ(CountCalls(effVendorSpecific, kVendorRequeryChannels), 1);
    EXPECT_TRUE(PostedErrors().empty());

    // Every captured block holds the instrument's samples, frame for frame.
    for (int c = 0; c < 2; ++c) {
        const std::vector<unsigned char> bytes = m_asio.Capture(c);
        ASSERT_EQ(bytes.size(), size_t(state.captured) * 256 * 4);
        // Each block starts the pattern afresh, so sample 300 is compared with frame 44. As the
        // blocks are alike, a skipped or repeated one shows in the counts above and not here.
        for (size_t i = 0; i < bytes.size() / 4; ++i)
            ASSERT_EQ(Read32(bytes, i), ConvertedSample(Pattern(c, i % 256)))
                << "channel " << c << " frame " << i;
    }
}

TEST_F(HostAsioTest, SixteenBitBuffersGetTheUpperHalfOfEachSample)
{
    tTestAsioSetup setup = TestAsioDefaultSetup();
    setup.sampleType = ASIOSTInt16LSB;
    // The driver passes the time along with the switch, so the host has no need to ask for the
    // sample position.
    setup.useTimeInfo = true;
    // A hundred frames are twelve groups of eight and four left over, so the tail of the
    // conversion is tested too.
    setup.preferredSize = 100; // not a multiple of the conversion's eight
    m_asio.Setup(setup);
    UseDriver(2);
    {
        CStandaloneHost host(FakePath().c_str(), nullptr);
        host.Run(true);
        ASSERT_TRUE(WaitUntil([&] { return m_asio.State().captured >= 20; }));
        host.Run(false);
        EXPECT_EQ(host.GetBitWidth(), 16);
    }
    const tTestAsioState state = m_asio.State();
    EXPECT_EQ(state.missed, 0);
    EXPECT_EQ(state.samplePositionCalls, 0) << "the driver switched with its own time record";
    for (int c = 0; c < 2; ++c) {
        const std::vector<unsigned char> bytes = m_asio.Capture(c);
        // A hundred frames of two bytes for each captured block.
        ASSERT_EQ(bytes.size(), size_t(state.captured) * 100 * 2);
        // The lower half is cut off, not rounded: 0x7FFFFFFF becomes 0x7FFF, where rounding up
        // would overflow to the negative end.
        for (size_t i = 0; i < bytes.size() / 2; ++i)
            ASSERT_EQ(Read16(bytes, i), int16_t(ConvertedSample(Pattern(c, i % 100)) >> 16))
                << "channel " << c << " frame " << i;
    }
}

TEST_F(HostAsioTest, ChannelsOfAnotherTypeThanTheWidthStaySilent)
{
    tTestAsioSetup setup = TestAsioDefaultSetup();
    setup.sampleType = ASIOSTInt32LSB;
    // Channel 0 comes first and is writable, so it sets the width to 32 and leaves channel 1 as
    // the odd one out.
    setup.channelTypes[0] = ASIOSTInt32LSB;
    setup.channelTypes[1] = ASIOSTInt16LSB; // a 32-bit write would run past it
    setup.channelTypeCount = 2;
    setup.watchChannels = 1;
    m_asio.Setup(setup);
    UseDriver(2);
    {
        CStandaloneHost host(FakePath().c_str(), nullptr);
        host.Run(true);
        ASSERT_TRUE(WaitUntil([&] { return m_asio.State().captured >= 10; }));
        host.Run(false);
    }
    const std::vector<unsigned char> right = m_asio.Capture(1);
    // Without this check an empty capture would pass the loop below with nothing compared.
    ASSERT_FALSE(right.empty());
    // The marker the driver put in the buffer must still be there, sample by sample.
    for (size_t i = 0; i < right.size() / 2; ++i)
        ASSERT_EQ(Read16(right, i), int16_t(kTestAsioMarker16)) << "the host wrote into the 16-bit buffer";
    // The channel that does match the width plays on as usual beside the silent one.
    const std::vector<unsigned char> left = m_asio.Capture(0);
    for (size_t i = 0; i < left.size() / 4; ++i)
        ASSERT_EQ(Read32(left, i), ConvertedSample(Pattern(0, i % 256)));
}

TEST_F(HostAsioTest, TypesTheHostCannotWriteAreRefusedAndReported)
{
    const long refused[] = {ASIOSTInt16MSB,   ASIOSTInt32MSB,   ASIOSTInt32MSB24, ASIOSTInt24LSB,
                            ASIOSTFloat32LSB, ASIOSTFloat64LSB, ASIOSTInt32LSB24};
    for (long type : refused) {
        SCOPED_TRACE(type);
        tTestAsioSetup setup = TestAsioDefaultSetup();
        setup.sampleType = type;
        m_asio.Setup(setup);
        UseDriver(2);
        // Set again for each type, so that a width stored by mistake would show.
        WriteSettingDword(SettingId::BitWidth138, 16);
        {
            CStandaloneHost host(FakePath().c_str(), nullptr);
            host.Run(true);
            // The buffers are created before the type is refused, so their creation is the sign
            // that set-up has got that far.
            ASSERT_TRUE(WaitUntil([&] { return m_asio.State().createCalls == 1; }));
            // Leaves time for a wrongly started driver to switch; something that must not happen
            // gives no event to wait for.
            Sleep(50);
            host.Run(false);
        }
        const tTestAsioState state = m_asio.State();
        EXPECT_EQ(state.starts, 0) << "the driver was started";
        EXPECT_EQ(state.switches, 0);
        EXPECT_EQ(m_log->processCount, 0);
        EXPECT_EQ(ReadSettingDword(SettingId::BitWidth138, 0), 16u) << "no width was stored";
        // One refusal gives one message, however long the audio thread was left running.
        const std::vector<LPARAM> errors = PostedErrors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], IDS_DEVICE_FAILED);
        // UseDriver loads the instrument again in the next round, so this round's copy is released
        // first. The log pointer is taken afresh there and must not be used in between.
        FreeLibrary(m_fake);
        m_fake = nullptr;
    }
}

TEST_F(HostAsioTest, ADriverThatCannotBeLoadedIsReported)
{
    UseDriver(2);
    // Has to follow UseDriver, which writes the name of the real test driver.
    WriteSettingString(SettingId::ActiveASIODriver, "No Such Driver");
    // Taken before the host exists, so the later comparison shows that no driver object was
    // created in its place.
    const long created = m_asio.State().created;
    {
        CStandaloneHost host(FakePath().c_str(), nullptr);
        host.Run(true);
        // A fixed pause, since no driver count will change to signal that the attempt has failed.
        Sleep(50);
        host.Run(false);
    }
    const std::vector<LPARAM> errors = PostedErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], IDS_DEVICE_FAILED);
    EXPECT_EQ(m_asio.State().created, created);
    EXPECT_EQ(m_log->processCount, 0);
}

TEST_F(HostAsioTest, StopThenRunResumesWithTheSameBuffersAndTheCallbackIsLoggedOnce)
{
    m_asio.Setup(TestAsioDefaultSetup());
    UseDriver(2);
    {
        CStandaloneHost host(FakePath().c_str(), nullptr);
        host.Run(true);
        ASSERT_TRUE(WaitUntil([&] { return m_asio.State().captured >= 10; }));
        // Signals the running audio thread directly, unlike Run(false), which ends the audio
        // altogether.
        SetEvent(host.GetControlEvent(kEventStop));
        // The stop must have taken effect before the run event is set, or the thread could find
        // both events signalled at once.
        ASSERT_TRUE(WaitUntil([&] { return m_asio.State().stops == 1; }));
        SetEvent(host.GetControlEvent(kEventRun));
        ASSERT_TRUE(WaitUntil([&] { return m_asio.State().captured >= 30; }));
        host.Run(false);
        // Audio started again from scratch.
        host.Run(true);
        ASSERT_TRUE(WaitUntil([&] { return m_asio.State().captured >= 40; }));
        host.Run(false);
    }
    const tTestAsioState state = m_asio.State();
    // The first run, the resume after the stop event, and the second Run(true). Only the two runs
    // create buffers, which is why the next count is 2.
    EXPECT_EQ(state.starts, 3);
    EXPECT_EQ(state.createCalls, 2) << "stop and run keep the buffers";
    EXPECT_EQ(state.missed, 0);
    // The capture spans the stop and the restart, so a half left stale by either would break the
    // pattern.
    const std::vector<unsigned char> bytes = m_asio.Capture(0);
    for (size_t i = 0; i < bytes.size() / 4; ++i)
        ASSERT_EQ(Read32(bytes, i), ConvertedSample(Pattern(0, i % 256))) << "frame " << i;

    // Sharing for writing is needed in case the log is still open for writing elsewhere; without
    // it the open would fail.
    HANDLE file = CreateFileA("c:\\debugVi.log", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char text[4096] = {};
    DWORD read = 0;
    ReadFile(file, text, sizeof(text) - 1, &read, nullptr);
    CloseHandle(file);
    // Built from the length read, so a failed read gives an empty text and a count of 0 rather
    // than a false match.
    const std::string log(text, read);
    size_t count = 0;
    // Each search begins one character past the last match, so the loop ends when no further line
    // is found.
    for (size_t at = log.find("asio callback thread: handle: "); at != std::string::npos;
         at = log.find("asio callback thread: handle: ", at + 1))
        ++count;
    // Three starts of the driver still leave a single line.
    EXPECT_EQ(count, 1u) << log;
    EXPECT_NE(log.find("GetThreadPriority(): "), std::string::npos);
}
