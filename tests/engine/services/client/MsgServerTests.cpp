/*
 * Checks how a command passes through the engine's one-command mailbox and how the engine dispatch
 * answers file information requests. SendCommand fills the mailbox in the engine block, calls the
 * block's dispatcher on the same thread, returns the low 16 bits of the result and clears
 * dwCommand, which is what marks the channel as busy. The first fixture needs only a zeroed block
 * with a recording dispatcher, while the second writes instrument files to a temporary folder.
 * XSEngineDispatch returns 0 in each case here, so those tests judge success by the bytes of the
 * record.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/base/EngineCommands.h"
#include "engine/core/kernel/LumoraManager.h"
#include "engine/services/access/MsgServer.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"

namespace {

// What the dispatcher saw, recorded by a stand-in that reports `result`.
struct tSeen
{
    tLumoraEngine* engine;
    uint16_t command, a;
    uint32_t b;
    uint32_t inChannel;
};
// Plain globals, because the dispatcher is a bare function pointer with no context argument beyond
// the engine; SetUp clears them so that no test reads another's call.
tSeen g_seen;
uint16_t g_result = 0;
void RecordingDispatch(tLumoraEngine* e, uint16_t command, uint16_t a, uint32_t b)
{
    g_seen = {e, command, a, b, e->dwCommand};
    e->dwCommandResult = kCommandDone | g_result;
}

class CMsgServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Zero in dwCommand means a free channel, so the block is ready for a command without an
        // engine start.
        memset(&block, 0, sizeof(block));
        block.pfnDispatch = RecordingDispatch;
        g_seen = {};
        g_result = 0;
    }
    tLumoraEngine block;
};

TEST_F(CMsgServerTest, RunsTheCommandOnTheCallersThreadAndFreesTheChannel)
{
    for (uint16_t result : {uint16_t(0), uint16_t(0x1004), uint16_t(0xFFFF)}) {
        g_result = result;
        // The second argument arrives as the 32-bit b and the third as the 16-bit a, so 128 and 64
        // swap places in the handler's view.
        EXPECT_EQ(result, CMsgServer(&block).SendCommand(0x800D, 128, 64));
        EXPECT_EQ(&block, g_seen.engine);
        EXPECT_EQ(0x800D, g_seen.command);
        EXPECT_EQ(64, g_seen.a);
        EXPECT_EQ(128u, g_seen.b);
        EXPECT_EQ(0x800Du, g_seen.inChannel) << "the channel is held while the command runs";
        EXPECT_EQ(0u, block.dwCommand) << "free again, also after an error";
    }
}

TEST_F(CMsgServerTest, BusyChannelRefusesAndLeavesTheMailbox)
{
    block.dwCommand = 0x8005;
    // The odd values make a write by the refused call visible in the checks below.
    block.wCommandArg = 7;
    block.dwCommandArg = 9;
    block.dwCommandResult = 0x10003;
    EXPECT_EQ(kMsgChannelBusy, CMsgServer(&block).SendCommand(0x8011, 1, 0));
    EXPECT_EQ(nullptr, g_seen.engine);
    EXPECT_EQ(0x8005u, block.dwCommand);
    EXPECT_EQ(7, block.wCommandArg);
    EXPECT_EQ(9u, block.dwCommandArg);
    EXPECT_EQ(0x10003u, block.dwCommandResult);
}

TEST_F(CMsgServerTest, CommandWithoutHandlerReportsTheClearedResult)
{
    block.pfnDispatch = DispatchEngineCommand;
    // A stale result is planted: if it were not cleared before the dispatch, the caller would read
    // 0xFFFF from a command that nobody handled.
    block.dwCommandResult = 0x1FFFF;
    EXPECT_EQ(0, CMsgServer(&block).SendCommand(0x800A, 0, 0));
    EXPECT_EQ(0u, block.dwCommandResult);
    EXPECT_EQ(kMsgNoEngine, CMsgServer(nullptr).SendCommand(0x8009, 0, 0));
}

class CEngineDispatchFileTest : public CKorvelRegistryTest
{
protected:
    std::string Write(const char* name, const std::vector<uint8_t>& bytes)
    {
        // Requests keep only a pointer to the path, so the caller must hold the returned string
        // for as long as the request is used.
        const std::string path = dir.File(name);
        EXPECT_TRUE(WriteBytesToFile(path, bytes));
        return path;
    }
    CTempDir dir;
};

TEST_F(CEngineDispatchFileTest, AnswersZeroAndLeavesTheRequestOfAMissingFileOrOtherCode)
{
    char info[64];
    memset(info, 0x5A, sizeof(info));
    tEngineFileInfoRequest request{"C:\\nowhere\\a.vxi", info, -1, 3};
    for (uint32_t code : {0x100Du, 0x100Eu, 0u}) {
        EXPECT_EQ(0, XSEngineDispatch(code, 0, &request));
        EXPECT_EQ(0, XSEngineDispatch(code, 0, nullptr));
    }
    for (char c : info)
        ASSERT_EQ(0x5A, uint8_t(c));
}

TEST_F(CEngineDispatchFileTest, FillsTheRecordOfAGoldenFile)
{
    struct
    {
        std::vector<uint8_t> file;
        uintptr_t version;
        intptr_t index;
        uint32_t head, total;
    } cases[] = {
        {BuildGoldenInstrumentFile(), 0, -1, golden::kEinfHeadBytes, golden::kEinfTotalBytes},
        {BuildGoldenInstrumentFile(), 0, 0, golden::kEinfHeadBytes, golden::kEinfTotalBytes},
        {BuildGoldenInstrumentFileV2(), 2, -1, golden::kEinfHeadBytesV2, golden::kEinfTotalBytesV2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " index " << c.index);
        const std::string path = Write("golden.vxa", c.file);
        tLoadReqRecord record = {};
        record.dwRecordSize = sizeof(record);
        // Starts at a value no case asks for, so a match with -1 or 0 proves that the call wrote
        // the field.
        record.lIndex = 77;
        tEngineFileInfoRequest request{path.c_str(), &record, c.index, c.version};
        EXPECT_EQ(0, XSEngineDispatch(kDispatchFileInfo, 0, &request));
        EXPECT_EQ(sizeof(record), record.dwRecordSize);
        EXPECT_EQ(golden::kEinfChannels, record.dwChannels);
        EXPECT_EQ(2u, record.dwWaves);
        EXPECT_EQ(1u, record.dwInstruments);
        EXPECT_EQ(c.head, record.dwHeadBytes);
        EXPECT_EQ(c.total, record.dwTotalBytes);
        EXPECT_EQ(int32_t(c.index), record.lIndex);
        EXPECT_EQ(0u, record.dwBitmapSlot);
    }
}

TEST_F(CEngineDispatchFileTest, UnreadableFilesAndBadIndexesLeaveTheRecord)
{
    std::vector<uint8_t> broken = BuildGoldenInstrumentFile();
    broken.resize(broken.size() / 3);
    const std::string good = Write("good.vxa", BuildGoldenInstrumentFile());
    const std::string bad = Write("broken.vxa", broken);
    // At 400 characters the path is longer than the 260 of MAX_PATH.
    const std::string longPath(400, 'a');
    struct
    {
        const char* path;
        intptr_t index;
    } cases[] = {
        {bad.c_str(), -1},
        {good.c_str(), -2},
        {good.c_str(), 256},
        {longPath.c_str(), -1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.index);
        tLoadReqRecord record;
        memset(&record, 0x5A, sizeof(record));
        tEngineFileInfoRequest request{c.path, &record, c.index, 0};
        EXPECT_EQ(0, XSEngineDispatch(kDispatchFileInfo, 0, &request));
        for (size_t i = 0; i < sizeof(record); ++i)
            ASSERT_EQ(0x5A, reinterpret_cast<uint8_t*>(&record)[i]);
    }
    tEngineFileInfoRequest noRecord{good.c_str(), nullptr, -1, 0};
    EXPECT_EQ(0, XSEngineDispatch(kDispatchFileInfo, 0, &noRecord));
}

} // namespace
