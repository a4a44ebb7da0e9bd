// The instrument state buffer: written from the instrument list, parsed back into
// queue items, version words, damaged buffers, queue requests and the status texts.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/services/access/XSEngine.h"
#include "engine/services/loader/XSLoader.h"
#include "tests/engine/services/loader/FakeClientObjects.h"
#include "tests/engine/services/loader/LoaderTestSupport.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/RiffBuilder.h"

namespace {

// A stack state of two members with ids 0x11... and 0x22....
std::vector<uint8_t> StackState()
{
    // Layout: a version word, a member count, two member records of 48 bytes and 256 more bytes,
    // 360 in all. Each record starts with its 16-byte id, so the ids sit at 8 and 56.
    std::vector<uint8_t> s(8 + 2 * 48 + 256, 0);
    PutDword(s, 0, 0x305);
    PutDword(s, 4, 2);
    memset(s.data() + 8, 0x11, 16);
    memset(s.data() + 8 + 48, 0x22, 16);
    return s;
}

class CStateBufferTest : public CLoaderFolderTest
{
protected:
    void SetUp() override
    {
        CLoaderFolderTest::SetUp();
        pathA = dir.File("A.vxa");
        pathB = dir.File("B.vxa");
        ASSERT_TRUE(WriteBytesToFile(pathA, BuildGoldenInstrumentFile()));
        ASSERT_TRUE(WriteBytesToFile(pathB, BuildGoldenInstrumentFile()));
    }

    // Instrument A on channel 0, a stack on channel 2, instrument B on channel 2 (the
    // stack's second member), in that list order; saved by a loader over them.
    std::vector<uint8_t> SaveThree(uint32_t* neededOut = nullptr)
    {
        // The stack sits between the instruments in the list, which lets a test see that saving
        // puts stacks first. The masks 0x1 and 0x4 stand for channels 0 and 2.
        auto* objects = new CFakeClientObjects;
        objects->Add(2, "Keys A", pathA.c_str(), 0x11, 0x1, {1, 2, 3});
        objects->Add(3, "Stack", "", 0x33, 0x4, StackState());
        objects->Add(2, "Keys B", pathB.c_str(), 0x22, 0x4, {});
        CXSLoader saver(nullptr, objects);
        uint32_t size = 0;
        // A call with no buffer and size 0 reports the size needed; the second call passes a
        // buffer of exactly that size. The size is kept in its own variable, as SaveStates also
        // takes `given` by pointer.
        EXPECT_EQ(kLoaderBufferTooSmall, saver.SaveStates(nullptr, &size));
        std::vector<uint8_t> buffer(size, 0xEE);
        uint32_t given = size;
        EXPECT_EQ(kLoaderOk, saver.SaveStates(buffer.data(), &given));
        if (neededOut)
            *neededOut = size;
        return buffer;
    }

    std::string pathA, pathB;
};

TEST_F(CStateBufferTest, SavedStackAndTwoInstrumentsParseBackIntoEqualItems)
{
    uint32_t needed = 0;
    const std::vector<uint8_t> buffer = SaveThree(&needed);
    const uint32_t stackStateSize = uint32_t(StackState().size());
    // Header 24, stack record 316 with 360 bytes of state, instrument record 584 with 3 bytes of
    // state, and a second one without state: 1871 bytes. State bytes directly follow their record
    // with no padding, which puts A at 700 and B at 1287.
    ASSERT_EQ(24u + 316 + stackStateSize + 584 + 3 + 584, needed);

    // Header: version 3.5, 2 instruments, 1 stack, the size, lowest port 0 and channel 0.
    EXPECT_EQ(0x305u, Dword(buffer, 0));
    EXPECT_EQ(2u, Dword(buffer, 4));
    EXPECT_EQ(1u, Dword(buffer, 8));
    EXPECT_EQ(needed, Dword(buffer, 12));
    EXPECT_EQ(0u, Dword(buffer, 16));
    EXPECT_EQ(0u, Dword(buffer, 20));
    // The stack comes first, then the instruments in list order.
    const size_t stack = 24, a = stack + 316 + stackStateSize, b = a + 584 + 3;
    EXPECT_STREQ("Stack", reinterpret_cast<const char*>(&buffer[stack]));
    EXPECT_EQ(0x33, buffer[stack + 260]);
    EXPECT_EQ(0x4u, Dword(buffer, stack + 276));
    EXPECT_EQ(5u, Dword(buffer, stack + 308));
    EXPECT_EQ(stackStateSize, Dword(buffer, stack + 312));
    EXPECT_EQ(0, memcmp(StackState().data(), &buffer[stack + 316], stackStateSize));
    EXPECT_EQ(pathA, reinterpret_cast<const char*>(&buffer[a]));
    EXPECT_STREQ("Keys A", reinterpret_cast<const char*>(&buffer[a + 260]));
    EXPECT_EQ(0x11, buffer[a + 520]);
    EXPECT_EQ(0u, Dword(buffer, a + 536));
    // The channel masks take eight dwords from 540 to 571, one per port, so the first one covers
    // port 0.
    EXPECT_EQ(0x1u, Dword(buffer, a + 540));
    EXPECT_EQ(1u, Dword(buffer, a + 572));
    EXPECT_EQ(5u, Dword(buffer, a + 576));
    EXPECT_EQ(3u, Dword(buffer, a + 580));
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), std::vector<uint8_t>(&buffer[a + 584], &buffer[a + 587]));
    EXPECT_EQ(0x22, buffer[b + 520]);
    EXPECT_EQ(0u, Dword(buffer, b + 580));

    CFakeClientObjects* objects = new CFakeClientObjects;
    CXSLoader loader(nullptr, objects);
    ASSERT_EQ(kLoaderOk, loader.ParseStateBuffer(buffer.data(), uint32_t(buffer.size())));
    EXPECT_EQ(0x30005u, loader.GetStateVersion());

    CQueuedStack* s = loader.FirstStack();
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(0, memcmp(&s->Saved(), &buffer[stack], 316));
    EXPECT_EQ(stackStateSize, s->GetSavedStateSize());
    EXPECT_EQ(0u, s->GetStatus());
    EXPECT_EQ(nullptr, loader.NextStack());

    const size_t records[2] = {a, b};
    const std::vector<uint8_t> states[2] = {{1, 2, 3}, {}};
    // A's id is also a member of the stack, the first, but A plays on channel 0 and the stack on
    // channel 2, so its position stays -1. B shares the stack's channel, and its id matches the
    // second record, which counts as 2 because positions start at 1.
    const tLoaderTarget targets[2] = {{0, 0, -1}, {0, 2, 2}}; // B is the stack's member 2
    int n = 0;
    // FirstInstrument and NextInstrument share a position held in the loader, so one loop at a
    // time can walk the queue. The check against 2 keeps the index inside the arrays should more
    // items come back.
    for (CQueuedInstrument* i = loader.FirstInstrument(); i; i = loader.NextInstrument(), ++n) {
        ASSERT_LT(n, 2);
        EXPECT_EQ(0, memcmp(&i->Saved(), &buffer[records[n]], 584)) << n;
        EXPECT_EQ(states[n],
                  std::vector<uint8_t>(i->GetSavedState(), i->GetSavedState() + i->GetSavedStateSize()));
        // The saved path leads to an existing file, so the item isn't counted as missing below
        // even though kNotFoundInCM is set.
        EXPECT_EQ(uint32_t(kNotFoundInCM | kFoundOrigPath), i->GetStatus()) << n;
        ASSERT_EQ(1u, i->Targets().size());
        EXPECT_EQ(targets[n].port, i->Targets()[0].port);
        EXPECT_EQ(targets[n].channel, i->Targets()[0].channel);
        EXPECT_EQ(targets[n].stackPos, i->Targets()[0].stackPos);
    }
    EXPECT_EQ(2, n);
    EXPECT_FALSE(loader.HasMissingItems());
    EXPECT_TRUE(loader.TargetsChannel(0, 2));
    EXPECT_FALSE(loader.TargetsChannel(0, 1));
}

TEST_F(CStateBufferTest, BasesFollowTheLowestPortAndChannel)
{
    auto* objects = new CFakeClientObjects;
    tFakeInstrument* i = objects->Add(2, "On port 6", pathA.c_str(), 0x11, 0, {});
    i->facts.nChannelMask[6] = 0x8;
    i->facts.dwPortMask = 1u << 6;
    CXSLoader saver(nullptr, objects);
    uint32_t size = 24 + 584;
    std::vector<uint8_t> buffer(size);
    ASSERT_EQ(kLoaderOk, saver.SaveStates(buffer.data(), &size));
    EXPECT_EQ(4u, Dword(buffer, 16));
    EXPECT_EQ(16u, Dword(buffer, 20));
}

TEST_F(CStateBufferTest, VersionWordsDecideTheParser)
{
    // Version 3 is accepted with minor 5 in both the short and the wide form. 0x306 and 0x400 are
    // reported as unsupported, whereas 0x500 and 0x100 are refused as bad buffers.
    struct
    {
        uint32_t word;
        int result;
    } cases[] = {
        {0x305, kLoaderOk},
        {0x30005, kLoaderOk},
        {0x306, kLoaderUnsupportedVersion},
        {0x400, kLoaderUnsupportedVersion},
        {0x500, kLoaderBadBuffer},
        {0x100, kLoaderBadBuffer},
    };
    for (const auto& c : cases) {
        // A header with zero counts is a complete buffer of its own. The size word at 12 states
        // the full 24 bytes, so the version alone decides the result.
        std::vector<uint8_t> header(24, 0);
        PutDword(header, 0, c.word);
        PutDword(header, 12, 24);
        CXSLoader loader(nullptr, new CFakeClientObjects);
        EXPECT_EQ(c.result, loader.ParseStateBuffer(header.data(), 24)) << std::hex << c.word;
    }
    CXSLoader loader(nullptr, new CFakeClientObjects);
    // Three bytes are too few for a version word, even though they begin like 0x305; a null buffer
    // is refused even with a size of 100.
    const uint8_t three[3] = {5, 3, 0};
    EXPECT_EQ(kLoaderBadBuffer, loader.ParseStateBuffer(three, 3));
    EXPECT_EQ(kLoaderBadBuffer, loader.ParseStateBuffer(nullptr, 100));

    struct
    {
        uint32_t word;
        bool supported;
    } words[] = {
        {0x305, true}, {0x300, true}, {0x306, false}, {0x405, false}, {0x205, false}, {0x30005, true},
    };
    for (const auto& w : words)
        EXPECT_EQ(w.supported, CXSEngine::IsVersionSupported(w.word)) << std::hex << w.word;
}

TEST_F(CStateBufferTest, DamagedBufferIsRefusedWithNothingQueued)
{
    const std::vector<uint8_t> good = SaveThree();
    const uint32_t stackStateSize = uint32_t(StackState().size());
    const size_t a = 24 + 316 + stackStateSize;
    // Each case changes one dword of a good buffer and may pass a shorter size. A state size of
    // 0xFFFFFFFD is -3 when read as signed, and added to a 32-bit offset it wraps to a smaller
    // one, so a plain end check would accept it. In the last case 0x305 is already there, and the
    // passed size is one below the size in the header.
    struct
    {
        const char* what;
        size_t at;
        uint32_t value;
        size_t cut;
    } cases[] = {
        {"one instrument more than the buffer holds", 4, 3, 0},
        {"stacks counted beyond any buffer", 8, 0xFFFFFFFFu, 0},
        {"a state running past the end", a + 580, 0x7FFFFFF0u, 0},
        {"a negative state size", a + 580, 0xFFFFFFFDu, 0},
        {"the stack's state running into the instruments", 24 + 312, stackStateSize + 2000, 0},
        {"the last byte missing", 0, 0x305, 1},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bad = good;
        PutDword(bad, c.at, c.value);
        CXSLoader loader(nullptr, new CFakeClientObjects);
        EXPECT_EQ(kLoaderBadBuffer, loader.ParseStateBuffer(bad.data(), uint32_t(bad.size() - c.cut)))
            << c.what;
        // The stack record comes first and is intact in several cases, yet it must not stay
        // queued: a buffer is taken whole or not at all.
        EXPECT_EQ(nullptr, loader.FirstInstrument()) << c.what;
        EXPECT_EQ(nullptr, loader.FirstStack()) << c.what;
    }
}

TEST_F(CStateBufferTest, Version2RecordsQueueWithoutStateOrDropTargetMove)
{
    // Version 2 has a 12-byte header (version, count, size) and 552-byte records. After path, name
    // and id, a record holds one port number at 540 and one channel mask at 544, where version 3
    // has eight masks.
    std::vector<uint8_t> buffer(12 + 552, 0);
    PutDword(buffer, 0, 0x200);
    PutDword(buffer, 4, 1);
    PutDword(buffer, 8, uint32_t(buffer.size()));
    strcpy(reinterpret_cast<char*>(&buffer[12]), pathA.c_str());
    strcpy(reinterpret_cast<char*>(&buffer[12 + 260]), "Old Keys");
    memcpy(&buffer[12 + 520], golden::kInstrumentGuid, 16);
    PutDword(buffer, 12 + 536, 0);
    PutDword(buffer, 12 + 540, 1);    // port 1
    PutDword(buffer, 12 + 544, 0x10); // channel 4
    PutDword(buffer, 12 + 548, 3);

    CXSLoader loader(nullptr, new CFakeClientObjects);
    tPerfConfiguration config{};
    config.ulComponentMasks = 1; // moves to the drop target for version 3 buffers
    // Setup asks for a move to port 2, channel 3. Parsing a version 2 buffer switches the move
    // off, so the instrument stays on port 1, channel 4.
    loader.Setup(kPerformanceLoad, dir.File("perf.xsp").c_str(), nullptr, 2, 3, &config, false, -1);
    ASSERT_TRUE(loader.IsAdjustingToDropTarget());
    ASSERT_EQ(kLoaderOk, loader.ParseStateBuffer(buffer.data(), uint32_t(buffer.size())));
    EXPECT_FALSE(loader.IsAdjustingToDropTarget());
    CQueuedInstrument* i = loader.FirstInstrument();
    ASSERT_NE(nullptr, i);
    EXPECT_EQ(0x10u, i->Adjusted().nChannelMask[1]);
    EXPECT_EQ(0xFFFFFFFFu, i->Adjusted().ulAssignedPatch);
    EXPECT_EQ(3u, i->Adjusted().ulBank);
    EXPECT_EQ(0u, i->GetSavedStateSize());
    ASSERT_EQ(1u, i->Targets().size());
    EXPECT_EQ(1, i->Targets()[0].port);
    EXPECT_EQ(4, i->Targets()[0].channel);
    EXPECT_EQ(nullptr, loader.NextInstrument());

    // A record naming a port outside the eight refuses the buffer.
    PutDword(buffer, 12 + 540, 8);
    CXSLoader other(nullptr, new CFakeClientObjects);
    EXPECT_EQ(kLoaderBadBuffer, other.ParseStateBuffer(buffer.data(), uint32_t(buffer.size())));
    EXPECT_EQ(nullptr, other.FirstInstrument());
}

TEST_F(CStateBufferTest, DropTargetMovesChannelsAndPorts)
{
    std::vector<uint8_t> buffer(24 + 584, 0);
    PutDword(buffer, 0, 0x305);
    PutDword(buffer, 4, 1);
    PutDword(buffer, 12, uint32_t(buffer.size()));
    PutDword(buffer, 16, 0); // base port
    PutDword(buffer, 20, 1); // base channel
    strcpy(reinterpret_cast<char*>(&buffer[24]), pathA.c_str());
    PutDword(buffer, 24 + 540, 0x6);         // port 0, channels 1 and 2
    PutDword(buffer, 24 + 540 + 4 * 7, 0x1); // port 7 moves past the last port

    CXSLoader loader(nullptr, new CFakeClientObjects);
    tPerfConfiguration config{};
    config.ulComponentMasks = 1;
    loader.Setup(kPerformanceInstrumentLoad, dir.File("drop.xsi").c_str(), nullptr, 1, 3, &config, false, -1);
    EXPECT_TRUE(loader.IsXsi());
    ASSERT_EQ(kLoaderOk, loader.ParseStateBuffer(buffer.data(), uint32_t(buffer.size())));
    CQueuedInstrument* i = loader.FirstInstrument();
    ASSERT_NE(nullptr, i);
    // The move is the drop target minus the bases: one port up (1 - 0) and two channels up (3 -
    // 1). So 0x6 on port 0 becomes 0x18 on port 1, and the bit on port 7 would land on port 8 and
    // is dropped.
    const uint32_t expected[8] = {0, 0x18, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(expected, i->Adjusted().nChannelMask, sizeof(expected)));
    EXPECT_EQ(0x6u, i->Saved().nChannelMask[0]);
    ASSERT_EQ(2u, i->Targets().size());
    EXPECT_EQ(3, i->Targets()[0].channel);
    EXPECT_EQ(4, i->Targets()[1].channel);
    EXPECT_EQ(1, i->Targets()[1].port);
}

TEST_F(CStateBufferTest, QueueRequestsReadTheFilesIdentity)
{
    CXSLoader loader(nullptr, new CFakeClientObjects);
    loader.Setup(kInstrumentLoad, pathA.c_str(), nullptr, 0, 0, nullptr, false, -1);
    EXPECT_TRUE(loader.QueueInstrument({pathA.c_str(), 2, 5, 0, -1, 1, 5, 1}));
    const std::string missing = dir.File("Missing Piano.vxa");
    // False here does not mean the item was left out: the missing file and the path without a
    // backslash both stay in the queue, and the NextInstrument calls below reach them in request
    // order.
    EXPECT_FALSE(loader.QueueInstrument({missing.c_str(), 1, 3, -1, -1, 0, 0xFFFFFFFFu, 0}));
    EXPECT_TRUE(loader.QueueInstrument({pathB.c_str(), 3, -1, 0, 2, 0, 0, 0}));
    EXPECT_FALSE(loader.QueueInstrument({"nobackslash.vxa", 0, 0, 0, -1, 0, 0, 0}));

    CQueuedInstrument* i = loader.FirstInstrument();
    ASSERT_NE(nullptr, i);
    EXPECT_STREQ(golden::kInstrumentName, i->Saved().szInstrumentName);
    EXPECT_EQ(0, memcmp(golden::kInstrumentGuid, i->Saved().guid, 16));
    EXPECT_EQ(0x20u, i->Saved().nChannelMask[2]);
    EXPECT_EQ(0u, i->GetStatus());
    EXPECT_TRUE(i->IsGeneralMidi());

    i = loader.NextInstrument();
    EXPECT_STREQ("Missing Piano", i->Saved().szInstrumentName);
    EXPECT_EQ(uint32_t(kCouldNotFind), i->GetStatus());
    EXPECT_EQ(uint32_t(kProblemFileNotFound), i->GetProblems());

    i = loader.NextInstrument();
    // Channel -1 means no channel of its own, so HasAnyTarget is false; the target entry still
    // records port 3 and stack position 2.
    EXPECT_FALSE(i->HasAnyTarget());
    ASSERT_EQ(1u, i->Targets().size());
    EXPECT_EQ(3, i->Targets()[0].port);
    EXPECT_EQ(-1, i->Targets()[0].channel);
    EXPECT_EQ(2, i->Targets()[0].stackPos);

    i = loader.NextInstrument();
    EXPECT_STREQ("", i->Saved().szInstrumentName);
    EXPECT_TRUE(loader.HasMissingItems());
    EXPECT_TRUE(loader.HasProblems());
}

struct CStatusItem : QueuedItem
{
    CStatusItem(uint32_t status, uint32_t problems) : QueuedItem(nullptr)
    {
        m_status = status;
        m_problems = problems;
    }
};

TEST(QueuedItemTexts, StatusNamesProblemsAndErrors)
{
    // Every name is followed by a space, the last one included. The value 3 adds no word of its
    // own, 0 gives the ready text, and kStackNotAttached alone brings out two names.
    struct
    {
        uint32_t status;
        const char* text;
    } statuses[] = {
        {0, "kReadyForDownload "},
        {3 | kFoundOrigPath, "kFoundOrigPath "},
        {kCouldNotFind | kNotFoundInCM | kFoundInSameFolder,
         "kCouldNotFind kNotFoundInCM kFoundInSameFolder "},
        {kStackNotAttached, "kAborttedStatus kStackNotAttached "},
        {1 | kFoundInCM | kGuidChangedFromPerformance,
         "kAlreadyLoadedInMem kFoundInCM kGuidChangedFromPerformance "},
        {2 | kFoundInDbase | kFoundInRelFolder, "kAlreadyInQueue kFoundInDbase kFoundInRelFolder "},
    };
    for (const auto& s : statuses) {
        char text[260] = "";
        CStatusItem(s.status, 0).FormatStatus(text);
        EXPECT_STREQ(s.text, text) << std::hex << s.status;
    }

    const char kFileText[] = "The instrument's file could not be found on your system. "
                             "The instrument may have been moved or deleted from the hard drive. ";
    char text[520];
    CStatusItem(0, 6).FormatProblems(text, sizeof(text));
    EXPECT_STREQ(kFileText, text);
    CStatusItem(0, 0).FormatProblems(text, sizeof(text));
    EXPECT_STREQ("No Error", text);
    CStatusItem(0, 3).FormatProblems(text, sizeof(text));
    EXPECT_EQ(0, strncmp(text, "The instrument was built with an embedded FX processing", 55));
    // The size counts the closing zero, so 11 leaves ten characters. Over-long text is cut, not
    // refused.
    CStatusItem(0, 1).FormatProblems(text, 11);
    EXPECT_STREQ("The instru", text);

    CXSLoader::FormatError(1, text, sizeof(text));
    EXPECT_STREQ("Invalid buffer(stream) passed to the process method.", text);
    CXSLoader::FormatError(2, text, 10);
    EXPECT_STREQ("This vers", text);
    CXSLoader::FormatError(7, text, sizeof(text));
    EXPECT_STREQ("Unknown error", text);
}

TEST(MakeRelativePath, RebuildsPathsOfMovedPerformances)
{
    // The path `p` is moved along with the performance from `o` to `n`. In the first case the
    // performance goes from D:\Libs\Songs to E:\Backup\Songs, so D:\Libs corresponds to E:\Backup.
    // Letter case is ignored. Different drives leave the result untouched, while a changed
    // performance folder (Songs to Other) or a path climbing above the root empties it.
    struct
    {
        const char* p;
        const char* o;
        const char* n;
        const char* result;
    } cases[] = {
        {"D:\\Libs\\Piano\\grand.vxa", "D:\\Libs\\Songs\\demo.xsp", "E:\\Backup\\Songs\\demo.xsp",
         "E:\\Backup\\Piano\\grand.vxa"},
        {"d:\\libs\\Piano\\grand.vxa", "D:\\LIBS\\Songs\\demo.xsp", "E:\\Backup\\songs\\DEMO.xsp",
         "E:\\Backup\\Piano\\grand.vxa"},
        {"C:\\Libs\\Piano\\grand.vxa", "D:\\Libs\\Songs\\demo.xsp", "E:\\Backup\\Songs\\demo.xsp", "keep"},
        {"D:\\Libs\\Piano\\grand.vxa", "D:\\Libs\\Songs\\demo.xsp", "E:\\Backup\\Other\\demo.xsp", ""},
        {"D:\\Libs\\..\\..\\x.vxa", "D:\\Libs\\Songs\\demo.xsp", "E:\\Backup\\Songs\\demo.xsp", ""},
    };
    for (const auto& c : cases) {
        char result[MAX_PATH] = "keep";
        // Both kinds of refusal return 0; "keep" in the buffer beforehand tells an untouched
        // result from an emptied one.
        const int n = MakeRelativePath(result, c.p, c.o, c.n);
        EXPECT_STREQ(c.result, result) << c.p;
        EXPECT_EQ(strcmp(c.result, "keep") == 0 ? 0 : int(strlen(c.result)), n) << c.p;
    }
    // A result that would not fit a path is refused.
    std::string longNew = "E:\\" + std::string(250, 'x') + "\\Songs\\demo.xsp";
    // The result would be 3 + 250 + 16 = 269 characters, over MAX_PATH (260 with the closing
    // zero).
    char result[MAX_PATH] = "";
    EXPECT_EQ(0, MakeRelativePath(result, "D:\\Libs\\Piano\\grand.vxa", "D:\\Libs\\Songs\\demo.xsp",
                                  longNew.c_str()));
    EXPECT_STREQ("", result);
}

} // namespace
