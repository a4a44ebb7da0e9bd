// The typed engine-control calls: each call puts its opcode and its words on the bus in
// the order and form the kernel reads them (pointers whole, flags as 1 or 0, the fixed
// words of its opcode), and hands back the answer the engine stores, or the value it
// names when the engine stores none. The engine core itself never goes through the bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/base/EngineControlInstruments.h"
#include "engine/core/base/EngineControlKernel.h"
#include "engine/core/base/EngineControlPorts.h"
#include "engine/core/base/EngineControlRules.h"
#include "engine/core/base/EngineCommands.h"
#include "engine/core/midi/MidiDevices.h"
#include "engine/core/midi/MidiProcessor.h"
#include "tests/engine/services/EngineFixture.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"

namespace {

// One call as the bus saw it.
struct tSeenCall
{
    tLumoraEngine* engine = nullptr;
    uint32_t opcode = 0;
    // The address the caller passed, kept for comparison only. It may point to a local of the
    // call, so it must not be read once the call has returned.
    void* result = nullptr;
    // A copy, since the argument array is the caller's and is only lent to the watch.
    std::vector<uintptr_t> words;
};

// Watches the bus for the life of the object; `answer`, when set, stores into the
// result pointer as the kernel would.
struct tBusWatch
{
    // The bus keeps the address of this object, so a tBusWatch must stay where it was built. The
    // destructor clears the watch instead of putting an earlier one back, so two must not be alive
    // at once; the tests use inner scopes to end one before the next starts.
    tBusWatch() { SetEngineControlWatch(Seen, this); }
    ~tBusWatch() { SetEngineControlWatch(nullptr, nullptr); }
    static void Seen(void* context, tLumoraEngine* engine, uint32_t opcode, void* result,
                     const uintptr_t* args, int argCount)
    {
        tBusWatch* w = static_cast<tBusWatch*>(context);
        w->calls.push_back({engine, opcode, result, std::vector<uintptr_t>(args, args + argCount)});
        // The call is recorded first, so it shows up whether or not it is answered. A call without
        // a result pointer gets no answer.
        if (w->answer && result)
            w->answer(result);
    }
    std::vector<tSeenCall> calls;
    // Must store exactly the width the call under test expects: a 32-bit word for counts and
    // codes, a whole pointer for FindByProgram.
    std::function<void(void*)> answer;
};

// An engine block without a kernel: the bus runs nothing, so only the watch sees calls.
class CEngineControlCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Zeroed memory with no constructor run, so pKernel and the other pointers are null.
        block = static_cast<tLumoraEngine*>(calloc(1, sizeof(tLumoraEngine)));
        ASSERT_NE(nullptr, block);
    }
    void TearDown() override { free(block); }
    tLumoraEngine* block = nullptr;
};

// Bus words are pointer-sized, so a pointer fits in one word and can be compared with plain
// numbers.
uintptr_t W(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// Makes each typed call once on the empty block and compares the engine, opcode and words the
// watch recorded. Result pointers are not compared here, which is why calls such as List and
// ReadRules expect no word for their destination; the next test covers those.
TEST_F(CEngineControlCallTest, EachCallPutsItsOpcodeAndWordsOnTheBus)
{
    // Distinct addresses, so that a swapped or cut pointer shows.
    static uint8_t a[64], b[64], c[64], d[64];
    // These are static so that the lambdas in the table can use them without a capture. Only their
    // addresses matter, as no kernel runs to read or write them.
    static uint32_t values[8];
    static uint8_t keyMap[128], controllerMap[128];
    static char name[256];
    static tMidiEventRecord midi;
    static tInstrumentRecord* record = reinterpret_cast<tInstrumentRecord*>(d);
    static const uint16_t channelMasks[8] = {};
    // Not a real handle, just an address unlike the others; nothing waits on it. The same goes for
    // ackEvent.
    static const HANDLE renderEvent = reinterpret_cast<HANDLE>(a + 1);
    static const HANDLE ackEvent = reinterpret_cast<HANDLE>(b + 1);
    static uint32_t size = 0;
    static void* list[4];

    struct tCase
    {
        const char* name;
        std::function<void(tLumoraEngine*)> call;
        uint32_t opcode;
        // Compared at full word width. Arguments with the top bit set, such as 0x80000001 and
        // 0xFFFFFFFF, must arrive zero-extended: in a 64-bit build a signed conversion would turn
        // the first into 0xFFFFFFFF80000001 and fail.
        std::vector<uintptr_t> words;
    };
    // Several calls share an opcode and differ only in a fixed word: 4 links a host port and 5
    // unlinks it, 0 reads a loop record and 1 writes it, 1 takes an id and 0 releases one.
    // SetStackMemberValue ends with a fixed 1 and ReadKeyMaps with a fixed 0. Some arguments must
    // not appear among the words: the 17 given to ReleaseInstrumentId, the 64 given to
    // RuleStorageSize and the last argument of RestoreRules, which comes back when nothing
    // answers.
    const tCase cases[] = {
        {"initialise", [](tLumoraEngine* e) { EngineCtl::Initialise(e); }, kCtlInitialise, {}},
        {"reset event",
         [](tLumoraEngine* e) { EngineCtl::PushResetEvent(e, 2, 7, 15, a); },
         kCtlPushEvent,
         {2, 7, 15, W(a)}},
        {"process midi",
         [](tLumoraEngine* e) { EngineCtl::ProcessMidi(e, &midi); },
         kCtlProcessMidi,
         {W(&midi)}},
        {"render hold", [](tLumoraEngine* e) { EngineCtl::RenderHold(e, true); }, kCtlRenderHold, {1}},
        {"render release", [](tLumoraEngine* e) { EngineCtl::RenderHold(e, false); }, kCtlRenderHold, {0}},
        {"kernel reset",
         [](tLumoraEngine* e) { EngineCtl::KernelReset(e, 0xFFFF0022u); },
         kCtlKernelReset,
         {0xFFFF0022u}},
        {"channel instrument",
         [](tLumoraEngine* e) { EngineCtl::SetChannelInstrument(e, a, 7, 15); },
         kCtlSetChannelInstrument,
         {W(a), 7, 15}},
        {"find by program",
         [](tLumoraEngine* e) { EngineCtl::FindByProgram(e, 0x80000001u, 127); },
         kCtlFindByProgram,
         {0x80000001u, 127}},
        {"host mode on",
         [](tLumoraEngine* e) { EngineCtl::HostMode(e, true, renderEvent, ackEvent); },
         kCtlHostMode,
         {1, W(renderEvent), W(ackEvent)}},
        {"host mode off",
         [](tLumoraEngine* e) { EngineCtl::HostMode(e, false, nullptr, nullptr); },
         kCtlHostMode,
         {0, 0, 0}},
        {"disk engine stopping",
         [](tLumoraEngine* e) { EngineCtl::DiskEngineStopping(e); },
         kCtlDiskEngineStopping,
         {}},
        {"paused", [](tLumoraEngine* e) { EngineCtl::Paused(e); }, kCtlPaused, {}},
        {"resumed", [](tLumoraEngine* e) { EngineCtl::Resumed(e); }, kCtlResumed, {}},
        {"link host port",
         [](tLumoraEngine* e) { EngineCtl::LinkHostPort(e, 11); },
         kCtlHostPortLink,
         {11, 4}},
        {"unlink host port",
         [](tLumoraEngine* e) { EngineCtl::UnlinkHostPort(e, 11); },
         kCtlHostPortLink,
         {11, 5}},
        {"attach",
         [](tLumoraEngine* e) { EngineCtl::AttachToChannel(e, a, 3, 9, true); },
         kCtlAttach,
         {W(a), 3, 9, 1}},
        {"detach",
         [](tLumoraEngine* e) { EngineCtl::AttachToChannel(e, a, 3, 9, false); },
         kCtlAttach,
         {W(a), 3, 9, 0}},
        {"stack count", [](tLumoraEngine* e) { EngineCtl::StackMemberCount(e, a); }, kCtlStackCount, {W(a)}},
        {"stack value",
         [](tLumoraEngine* e) { EngineCtl::SetStackMemberValue(e, a, b, 6, 0xFFFFFFFFu); },
         kCtlStackValue,
         {W(a), W(b), 6, 0xFFFFFFFFu, 1}},
        {"stack values",
         [](tLumoraEngine* e) { EngineCtl::ReadStackMemberValues(e, a, b, values); },
         kCtlStackValues,
         {W(a), W(b), W(values)}},
        {"remove stack",
         [](tLumoraEngine* e) { EngineCtl::RemoveStack(e, a, 42); },
         kCtlRemoveStack,
         {W(a), 42}},
        {"list count", [](tLumoraEngine* e) { EngineCtl::ListCount(e); }, kCtlListCount, {}},
        {"list", [](tLumoraEngine* e) { EngineCtl::List(e, list); }, kCtlList, {}},
        {"stack members",
         [](tLumoraEngine* e) { EngineCtl::StackMembers(e, a, list); },
         kCtlStackMembers,
         {W(a)}},
        {"record",
         [](tLumoraEngine* e) { EngineCtl::ReadInstrumentRecord(e, a, record); },
         kCtlInstrumentRecord,
         {W(a)}},
        {"key maps",
         [](tLumoraEngine* e) { EngineCtl::ReadKeyMaps(e, a, keyMap, controllerMap); },
         kCtlKeyMap,
         {W(a), W(keyMap), W(controllerMap), 0}},
        {"bank and program",
         [](tLumoraEngine* e) { EngineCtl::SetBankProgram(e, a, 0x80000003u, 99); },
         kCtlSetProgram,
         {W(a), 0x80000003u, 99}},
        {"name", [](tLumoraEngine* e) { EngineCtl::SetName(e, a, name); }, kCtlSetName, {W(a), W(name)}},
        {"take id",
         [](tLumoraEngine* e) { EngineCtl::TakeInstrumentId(e, &size); },
         kCtlTakeInstrumentId,
         {1}},
        {"release id",
         [](tLumoraEngine* e) { EngineCtl::ReleaseInstrumentId(e, 17); },
         kCtlTakeInstrumentId,
         {0}},
        {"clear change bits",
         [](tLumoraEngine* e) { EngineCtl::ClearChangeBits(e, 17); },
         kCtlClearIdBits,
         {17}},
        {"mark changed", [](tLumoraEngine* e) { EngineCtl::MarkChanged(e, 3); }, kCtlOrIdBits, {3}},
        {"get loop",
         [](tLumoraEngine* e) { EngineCtl::GetLoopRecord(e, a, b); },
         kCtlLoopRecord,
         {W(a), W(b), 0}},
        {"set loop",
         [](tLumoraEngine* e) { EngineCtl::SetLoopRecord(e, a, b); },
         kCtlLoopRecord,
         {W(a), W(b), 1}},
        {"save state",
         [](tLumoraEngine* e) { EngineCtl::SaveInstrumentState(e, a, nullptr, &size); },
         kCtlSaveInstrumentState,
         {W(a), 0, W(&size)}},
        {"restore state",
         [](tLumoraEngine* e) { EngineCtl::RestoreInstrumentState(e, a, b, 1234, record); },
         kCtlRestoreInstrumentState,
         {W(a), W(b), 1234, W(record)}},
        {"add rule",
         [](tLumoraEngine* e) { EngineCtl::AddRule(e, a, 261, b, 300); },
         kCtlRuleAdd,
         {W(a), 261, W(b), 300}},
        {"add empty rule",
         [](tLumoraEngine* e) { EngineCtl::AddRule(e, a, 262, nullptr, 16); },
         kCtlRuleAdd,
         {W(a), 262, 0, 16}},
        {"remove rule",
         [](tLumoraEngine* e) { EngineCtl::RemoveRule(e, a, 261); },
         kCtlRuleRemove,
         {W(a), 261}},
        {"read rule data",
         [](tLumoraEngine* e) { EngineCtl::RuleData(e, a, 260, b, 700, false); },
         kCtlRuleData,
         {W(a), 260, W(b), 700, 0}},
        {"write rule data",
         [](tLumoraEngine* e) { EngineCtl::RuleData(e, a, 260, b, 700, true); },
         kCtlRuleData,
         {W(a), 260, W(b), 700, 1}},
        {"bypass",
         [](tLumoraEngine* e) { EngineCtl::SetRuleBypass(e, a, 261, 1); },
         kCtlRuleBypass,
         {W(a), 261, 1}},
        {"restore rules",
         [](tLumoraEngine* e) { EngineCtl::RestoreRules(e, a, b, 96, channelMasks, c, 0); },
         kCtlRuleRestore,
         {W(a), W(b), 96, W(channelMasks), W(c)}},
        {"restore rules without channel masks",
         [](tLumoraEngine* e) { EngineCtl::RestoreRules(e, a, b, 96, nullptr, c, 96); },
         kCtlRuleRestore,
         {W(a), W(b), 96, 0, W(c)}},
        {"read rules", [](tLumoraEngine* e) { EngineCtl::ReadRules(e, a, b); }, kCtlRuleRead, {W(a)}},
        {"rule storage size",
         [](tLumoraEngine* e) { EngineCtl::RuleStorageSize(e, a, 64); },
         kCtlRuleSize,
         {W(a)}},
    };
    for (const tCase& k : cases) {
        // A new watch for each case, so its list starts empty and calls[0] belongs to this case.
        tBusWatch watch;
        k.call(block);
        // Also catches a call that reaches the bus twice. It has to be an assertion, because the
        // next line reads the first element.
        ASSERT_EQ(1u, watch.calls.size()) << k.name;
        const tSeenCall& seen = watch.calls[0];
        EXPECT_EQ(block, seen.engine) << k.name;
        EXPECT_EQ(k.opcode, seen.opcode) << k.name << std::hex << " opcode 0x" << seen.opcode;
        EXPECT_EQ(k.words, seen.words) << k.name;
    }
}

// Checks the pointer each call hands over for its answer, which the word comparison above leaves
// out.
TEST_F(CEngineControlCallTest, ResultPointersAreTheOnesTheOpcodesFillIn)
{
    uint8_t destination[64] = {};
    void* list[4] = {};
    // 5 here and -7 below are marks: they must survive, since no answer is set and the calls may
    // not clear the caller's variables themselves.
    uint32_t id = 5;
    int32_t error = -7;
    {
        tBusWatch watch;
        // The instrument argument is destination + 1, so passing the wrong one of the two as the
        // result would show.
        EngineCtl::ReadRules(block, destination + 1, destination);
        EngineCtl::List(block, list);
        EngineCtl::StackMembers(block, destination, list);
        EngineCtl::TakeInstrumentId(block, &id);
        EngineCtl::DiskEngineStarting(block, &error);
        ASSERT_EQ(5u, watch.calls.size());
        EXPECT_EQ(static_cast<void*>(destination), watch.calls[0].result);
        EXPECT_EQ(static_cast<void*>(list), watch.calls[1].result);
        EXPECT_EQ(static_cast<void*>(list), watch.calls[2].result);
        EXPECT_EQ(static_cast<void*>(&id), watch.calls[3].result);
        EXPECT_EQ(static_cast<void*>(&error), watch.calls[4].result);
    }
    // Unanswered, the caller's words stay as they were.
    EXPECT_EQ(5u, id);
    EXPECT_EQ(-7, error);

    // The id to release rides in the result word, as the kernel reads it there.
    tBusWatch watch;
    uint32_t seenId = 0;
    // Reads the word while the call is still running. For id 17 the bus carries the single word 0,
    // and the 17 is found only behind the result pointer.
    watch.answer = [&seenId](void* result) { seenId = *static_cast<uint32_t*>(result); };
    EngineCtl::ReleaseInstrumentId(block, 17);
    EXPECT_EQ(17u, seenId);
}

// Covers the return values: first with the watch silent, then with 32-bit answers, then with a
// pointer.
TEST_F(CEngineControlCallTest, AnswersComeBackWholeAndUnansweredCallsGiveTheirNamedValue)
{
    // Unanswered: the value each call names.
    {
        tBusWatch watch;
        EXPECT_EQ(0u, EngineCtl::RenderHold(block, true));
        EXPECT_EQ(0, EngineCtl::AttachToChannel(block, nullptr, 0, 0, true));
        EXPECT_EQ(nullptr, EngineCtl::FindByProgram(block, 0, 0));
        EXPECT_EQ(0u, EngineCtl::ListCount(block));
        EXPECT_EQ(0u, EngineCtl::AddRule(block, nullptr, 261, nullptr, 0));
        // The last argument is what the call returns when nothing answers.
        EXPECT_EQ(77u, EngineCtl::RuleStorageSize(block, nullptr, 77));
        // Both calls pass 96 as the fourth argument and differ only in the last one, so the
        // results 96 and 0 show that the last argument is the value returned.
        EXPECT_EQ(96u, EngineCtl::RestoreRules(block, nullptr, nullptr, 96, nullptr, nullptr, 96));
        EXPECT_EQ(0u, EngineCtl::RestoreRules(block, nullptr, nullptr, 96, nullptr, nullptr, 0));
    }
    // Answered with 32-bit words.
    {
        tBusWatch watch;
        // All bits set, so the same stored word reads as -1 from the calls with a signed result
        // and as 0xFFFFFFFF from the unsigned ones. It also shows that an answer replaces the 77
        // given to RuleStorageSize.
        watch.answer = [](void* result) { *static_cast<uint32_t*>(result) = 0xFFFFFFFFu; };
        EXPECT_EQ(-1, EngineCtl::AttachToChannel(block, nullptr, 0, 0, true));
        EXPECT_EQ(-1, EngineCtl::SetChannelInstrument(block, nullptr, 0, 0));
        EXPECT_EQ(0xFFFFFFFFu, EngineCtl::RuleStorageSize(block, nullptr, 77));
        EXPECT_EQ(0xFFFFFFFFu, EngineCtl::SaveInstrumentState(block, nullptr, nullptr, nullptr));
    }
    // A pointer answer is read whole.
    static uint8_t instrument[16];
    tBusWatch watch;
    // Stores a whole pointer. In a 64-bit build a call that took only 32 bits of it could lose the
    // upper half of the address, and the comparison would fail.
    watch.answer = [](void* result) { *static_cast<void**>(result) = instrument + 3; };
    EXPECT_EQ(static_cast<void*>(instrument + 3), EngineCtl::FindByProgram(block, 0, 1));
}

// The engine core's own routines (start-up, loading, unloading, direct MIDI sends) run
// the kernel's methods: the bus sees none of their calls.
class CEngineCoreBusTest : public CStartedEngineTest
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp starts the engine, so calls made during start-up would be
        // recorded too.
        watch = new tBusWatch;
        CStartedEngineTest::SetUp();
    }
    void TearDown() override
    {
        // Removed before the engine shuts down, so the watch does not cover the shutdown.
        delete watch;
        CStartedEngineTest::TearDown();
    }
    // Loads a file the way a client request does: fills the engine's own LoadRequest buffer, runs
    // the open command and returns the low 16 bits of the result, where the tests expect 0. The
    // loaded ids stay in the buffer until the next Open clears it.
    uint16_t Open(const std::string& path)
    {
        auto& req = *reinterpret_cast<tLoadRequest*>(e->LoadRequest);
        // Drops the ids and path of an earlier request. The zeroes also end the path, since
        // strncpy below copies at most size - 1 characters and adds no terminator when the path
        // fills them.
        memset(e->LoadRequest, 0, sizeof(e->LoadRequest));
        req.dwLoadFlags = kLoadAll;
        req.bChannel = 3;
        req.bPatch = 255;
        strncpy(req.szPath, path.c_str(), sizeof(req.szPath) - 1);
        // Cleared first, so a result left by an earlier command cannot be taken for this one's.
        e->dwCommandResult = 0;
        // Calls the dispatcher directly rather than through pfnDispatch, so the fixture's filter
        // is not involved.
        DispatchEngineCommand(e, kCmdOpenInstrument, 0, 0);
        return uint16_t(e->dwCommandResult & 0xFFFF);
    }
    // A pointer instead of a plain member, because the watch has to start before the engine does
    // and end before its shutdown.
    tBusWatch* watch = nullptr;
    CTempDir dir;
};

TEST_F(CEngineCoreBusTest, StartLoadUnloadAndDirectMidiSendNothingThroughTheBus)
{
    // The start-up's initialise ran the mixer's initialise and the kernel reset.
    ASSERT_NE(nullptr, e->pKernel);
    const std::string path = dir.File("golden.vxa");
    ASSERT_TRUE(WriteBytesToFile(path, BuildGoldenInstrumentFile()));

    ASSERT_EQ(0, Open(path));
    ASSERT_NE(nullptr, e->pFirstInstrument);
    // Copied now, because the second Open clears the request buffer that holds it.
    const uint32_t id = reinterpret_cast<const tLoadRequest*>(e->LoadRequest)->dwLoadedIds[0];
    ASSERT_NE(0u, id);
    // The file again: its open instrument goes on the requested channel.
    ASSERT_EQ(0, Open(path));
    // Index 3 is the bChannel that Open put into the request.
    EXPECT_NE(nullptr, e->Ports[0].pChannelInstrument[3]);

    tMidiEventRecord program{};
    // 0xC0 is a program change and the low four bits are the channel counted from 0, so this goes
    // to channel 3, where the instrument is.
    program.bStatus = 0xC3;
    program.bData1 = 5;
    program.dwFlags = kMidiNoNotify;
    EXPECT_EQ(0, SendStrevelMidi(e, &program));

    auto& req = *reinterpret_cast<tLoadRequest*>(e->LoadRequest);
    // The close command finds the instrument by the id in this first entry, so it is written back
    // before the dispatch.
    req.dwLoadedIds[0] = id;
    DispatchEngineCommand(e, kCmdCloseInstrument, 0, 0);
    // One close is enough after two opens, since the second open reused the instrument already
    // loaded. The channel must let go of it as well.
    EXPECT_EQ(nullptr, e->pFirstInstrument);
    EXPECT_EQ(nullptr, e->Ports[0].pChannelInstrument[3]);

    // Checked last, so it covers every step since the watch was set, start-up included. The
    // message names the first opcode seen, to show which routine went through the bus.
    EXPECT_TRUE(watch->calls.empty()) << watch->calls.size() << " calls, the first with opcode 0x" << std::hex
                                      << (watch->calls.empty() ? 0u : watch->calls[0].opcode);
}

} // namespace
