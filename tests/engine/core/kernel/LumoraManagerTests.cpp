/*
 * Starts real engines through CLumoraManager, stops them again and checks the engine block, the
 * process-wide state and the heap around each run. A start-up takes a product info whose short
 * name decides the registry key the settings are read from, so values have to be written under
 * that key before InitLumoraManager is called. The live-engine count, the settings name and the
 * thread creator belong to the process rather than to one manager. Tests therefore compare against
 * a count taken beforehand and put back what they replace. The last test needs no engine and
 * checks the memory-limit arithmetic alone.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/core/kernel/LumoraManager.h"
#include "engine/core/base/MemMgr.h"
#include "engine/core/kernel/SystemInfo.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TempDir.h"
#include "utils/Settings.h"

namespace {

// Compared with strcmp against the key GetSettingLocation returns, so its spelling and letter case
// must match that result exactly, although registry lookups ignore case.
const char kLumoraKey[] = "SOFTWARE\\Korvel\\Instruments\\Abc\\Lumora\\Settings";
const char kAdvancedKey[] = "Software\\Korvel\\Instruments\\Abc\\Advanced";
const char kUserSettingsKey[] = "Software\\Korvel\\Instruments\\Abc\\Settings";

tProductInfo MakeInfo(const char* shortName)
{
    // The braces zero what is not set below, so the memcmp of the whole structure against the
    // engine's copy works on known bytes.
    tProductInfo info{};
    memset(info.bIdentity, 0xA5, sizeof(info.bIdentity));
    strcpy(info.szProductName, "Abc Strings");
    // The name has to fit the 64-byte field together with its zero. The test of an unterminated
    // name fills the field with memset instead.
    strcpy(info.szShortName, shortName);
    info.dwEngineVersion[0] = 3;
    info.dwEngineVersion[1] = 54;
    return info;
}

std::string ReadFile(const std::string& path)
{
    // Binary mode keeps carriage returns and zero bytes as stored; the log test counts both.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Bytes of the process heap's busy blocks.
uint64_t BusyHeapBytes()
{
    uint64_t bytes = 0;
    HANDLE heap = GetProcessHeap();
    // The lock keeps other threads from changing the heap during the walk. The walk starts at the
    // first block only because the entry is zeroed, and HeapWalk returns false at the end of the
    // heap.
    HeapLock(heap);
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
            bytes += entry.cbData;
    HeapUnlock(heap);
    return bytes;
}

// Stands in for CreateThread, with the same signature. It sets the last error before it returns
// null, as the real call does on failure, so a caller that reports GetLastError has a definite
// reason to show.
HANDLE WINAPI RefuseThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

class CLumoraManagerTest : public CKorvelRegistryTest
{
protected:
    void SetUp() override
    {
        // The base is set up first and torn down last, so the settings name changes only while the
        // registry fixture is in place.
        CKorvelRegistryTest::SetUp();
        SetSettingsProductName(nullptr);
        info = MakeInfo("Abc");
    }
    void TearDown() override
    {
        SetSettingsProductName(nullptr);
        CKorvelRegistryTest::TearDown();
    }
    // Points this instrument's system log at a private folder.
    std::string UseLogFolder(const CTempDir& dir)
    {
        // Has to run before the start-up whose log is wanted. The System folder is made here, and
        // the caller must keep the CTempDir alive while it uses the returned path.
        RegWriteString(HKEY_CURRENT_USER, kUserSettingsKey, "InstallDirectory", dir.Path().c_str());
        CreateDirectoryA(dir.File("System").c_str(), nullptr);
        return dir.File("System\\VexaSystem.log");
    }

    tProductInfo info;
};

} // namespace

TEST_F(CLumoraManagerTest, StartsWithDefaultsAndShutsDownCleanly)
{
    // Other engines may be alive in the process, so the test works with differences from this
    // count and not with absolute values.
    const LONG live = CLumoraManager::LiveEngineCount();
    CLumoraManager manager;
    ASSERT_TRUE(manager.InitLumoraManager(1, 0x1234, &info));
    tLumoraEngine* e = manager.GetEngine();
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(0, manager.GetError());
    EXPECT_EQ(live + 1, CLumoraManager::LiveEngineCount());
    EXPECT_EQ(GetCurrentThreadId(), CLumoraManager::MessageThreadId());
    EXPECT_EQ(1u, CLumoraManager::ProcessFlags() & 1);

    EXPECT_EQ(sizeof(tLumoraEngine), e->dwSize);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(e) % 16);
    EXPECT_EQ(e, e->pUserBase);
    EXPECT_EQ(e, e->pKernelBase);
    EXPECT_NE(nullptr, e->pKernel);
    EXPECT_EQ(0, memcmp(&info, &e->ProductInfo, sizeof(info)));
    EXPECT_EQ(0x1234u, e->dwInitValue);

    EXPECT_EQ(64, e->wVoiceCount);
    EXPECT_EQ(64, e->wVoiceCountReq);
    EXPECT_EQ(64, e->wVoiceCountAlloc);
    EXPECT_EQ(256u, e->dwVoiceTableCount);
    EXPECT_EQ(10, e->wTransitionVoices);
    EXPECT_EQ(0, e->wTransitionVoicesMax);
    EXPECT_EQ(1, e->wMasterAttn);
    EXPECT_EQ(8192u, e->dwStackedBank);
    // Bit 0x20 depends on the processor, so it is masked out here and compared with the probe
    // further down. The next check leaves out 0x80 and 0x100 in the same way.
    EXPECT_EQ(0x10 | 0x80 | 0x200 | 0x400, e->wEngineFlags & ~0x20);
    EXPECT_EQ(0x1u, e->dwStateFlags & ~0x180u);
    EXPECT_EQ(0x100u | 0x400u, e->dwHostOptions & ~0x40u);
    EXPECT_EQ(0x81u, e->dwHostFlags);
    EXPECT_EQ(0x3u, e->dwThreadFlags);
    EXPECT_EQ(8u, e->dwRenderCountdown); // the kernel reset ran
    EXPECT_NE(nullptr, e->hStreamMgrThread);
    EXPECT_NE(0u, e->dwStreamMgrThreadId);

    EXPECT_EQ(0x10000u, e->dwSampleHeadBytes);
    EXPECT_EQ(0x8000u, e->dwStreamSegBytes);
    EXPECT_EQ(0x4000u, e->dwStreamQuantum);
    // The shift is the base-2 logarithm of the quantum: 1 << 14 is 0x4000. A segment is two quanta
    // and the ring four segments, so these four values have to change together.
    EXPECT_EQ(14u, e->dwStreamQuantumShift);
    EXPECT_EQ(0x20000u, e->dwStreamRingBytes);
    EXPECT_EQ(4, e->wOptions & 4);

    EXPECT_EQ(8u, e->dwPortCount);
    for (int p = 0; p < kEnginePorts; ++p) {
        EXPECT_EQ(1u << p, e->bPortBit[p]);
        EXPECT_NE(nullptr, e->Ports[p].pChannelBlock);
        EXPECT_NE(nullptr, e->Ports[p].pCcBindings);
        for (const tRuleHeader& h : e->Ports[p].RuleHeaders)
            EXPECT_EQ(kRuleHeaderEmpty, h.dwRuleWord);
    }

    MEMORYSTATUSEX status;
    // GlobalMemoryStatusEx fails unless the length is filled in first.
    status.dwLength = sizeof(status);
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    // The engine keeps the figure in 32 bits, so a machine with 4 GB or more is expected to show
    // 0xFFFFFFFF and not the wrapped low half.
    const uint64_t phys = status.ullTotalPhys > 0xFFFFFFFFu ? 0xFFFFFFFFu : status.ullTotalPhys;
    EXPECT_EQ(phys, e->dwTotalPhys);
    EXPECT_EQ(CLumoraManager::MemoryLimitFor(e->dwTotalPhys), e->dwMemLimit);
    EXPECT_EQ(0u, e->dwMemUsed);
    EXPECT_EQ(100, e->bMemFreePct);

    // The processor flags follow the probe.
    CCpuInfo cpu;
    EXPECT_EQ(cpu.bMmx ? 0x20 : 0, e->wEngineFlags & 0x20);
    EXPECT_EQ(cpu.bSse ? 0x80u : 0u, e->dwStateFlags & 0x80);

    // The debug settings went back to the registry.
    for (int id = 106; id <= 111; ++id)
        EXPECT_EQ(0u, ReadSettingDword(id, 77)) << id;

    EXPECT_TRUE(manager.Shutdown());
    EXPECT_EQ(nullptr, manager.GetEngine());
    EXPECT_EQ(live, CLumoraManager::LiveEngineCount());
    EXPECT_EQ(0u, CLumoraManager::ProcessFlags() & 7);
    // With the engine gone, a second call has nothing to stop: it returns false and sets the
    // error, but must not free anything twice, which the heap check after it would notice.
    EXPECT_FALSE(manager.Shutdown());
    EXPECT_EQ(kEngineErrFailed, manager.GetError());
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

TEST_F(CLumoraManagerTest, ShutDownLeavesNoEngineMemory)
{
    // One start-up and shut-down first, so that lazily made process state is in place.
    CLumoraManager warm;
    ASSERT_TRUE(warm.InitLumoraManager(1, 0, &info));
    warm.Shutdown();

    const uint64_t before = BusyHeapBytes();
    CLumoraManager manager;
    ASSERT_TRUE(manager.InitLumoraManager(1, 0, &info));
    tLumoraEngine* e = manager.GetEngine();
    CMemMgr mem(e);
    mem.ObjectHeapCommand(0, 4096);
    // This block is left allocated on purpose; Shutdown has to release it.
    mem.AllocTagged(100, MakeTag("Deck"));
    // The count is raised by hand so that SetPolyphony sees an open instrument. It goes back to 0
    // before Shutdown because no instrument record stands behind it.
    e->wInstrumentCount = 1;
    mem.SetPolyphony(4);
    e->wInstrumentCount = 0;
    const uint64_t running = BusyHeapBytes();
    // Shows that the heap walk really sees the engine's memory. Without this lower bound, the
    // check after Shutdown could pass with nothing measured.
    EXPECT_LT(before + 256 * sizeof(tVoiceRecord), running);
    EXPECT_TRUE(manager.Shutdown());
    // Engine memory is hundreds of kilobytes; what is left is bookkeeping of the system.
    EXPECT_GT(before + 16384, BusyHeapBytes());
}

TEST_F(CLumoraManagerTest, ReadsItsSettingsUnderTheInstrumentsShortName)
{
    RegWriteDword(HKEY_LOCAL_MACHINE, kLumoraKey, "Polyphony", 300);
    RegWriteDword(HKEY_LOCAL_MACHINE, kLumoraKey, "TransitionVoices", 12);
    RegWriteDword(HKEY_LOCAL_MACHINE, kLumoraKey, "DitherEnable", 1);
    RegWriteDword(HKEY_LOCAL_MACHINE, kLumoraKey, "DitherType", 2);
    RegWriteDword(HKEY_LOCAL_MACHINE, kLumoraKey, "MasterAttn", 5);
    RegWriteDword(HKEY_LOCAL_MACHINE, kLumoraKey, "StackedBank", 100);
    RegWriteDword(HKEY_CURRENT_USER, kAdvancedKey, "Mask3DNOW", 1);
    RegWriteDword(HKEY_LOCAL_MACHINE, "Software\\Korvel\\Debug", "TraceLevelKernel", 9);
    // The shipped product's key is not this instrument's.
    RegWriteDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvel\\VexaStudio 4\\Lumora\\Settings", "PolyphonyRoof",
                  32);

    CLumoraManager manager;
    ASSERT_TRUE(manager.InitLumoraManager(1, 0, &info));
    tLumoraEngine* e = manager.GetEngine();
    EXPECT_EQ(256u, e->dwVoiceTableCount);
    EXPECT_EQ(256, e->wVoiceCount); // 300 asked, the table holds 256
    EXPECT_EQ(256, e->wVoiceCountReq);
    EXPECT_EQ(12, e->wTransitionVoices);
    // In a default start-up 0x80 is set and 0x100 is clear; with the values written above the two
    // change places.
    EXPECT_EQ(0, e->wEngineFlags & 0x80);
    EXPECT_EQ(0x100, e->wEngineFlags & 0x100);
    EXPECT_EQ(5, e->wMasterAttn);
    EXPECT_EQ(100u, e->dwStackedBank);
    EXPECT_EQ(0u, e->dwStateFlags & (0x80 | 0x100)); // masked by the setting
    EXPECT_EQ(9u, e->dwTraceLevelKernel);
    EXPECT_EQ(9u, RegReadValue(HKEY_LOCAL_MACHINE, "Software\\Korvel\\Debug", "TraceLevelKernel", 0));
    // The fallback is 5, so reading 0 proves that the start-up created the value. The 9 above was
    // there before and must survive the write-back.
    EXPECT_EQ(0u, RegReadValue(HKEY_LOCAL_MACHINE, "Software\\Korvel\\Debug", "LoggingEnabledFlags", 5));
    EXPECT_TRUE(manager.Shutdown());
}

TEST_F(CLumoraManagerTest, OnlyModeOneStartsAnEngine)
{
    for (int mode : {0, 2}) {
        // Cleared on each pass, so that the key read at the end shows what this mode did and not
        // an earlier one.
        SetSettingsProductName(nullptr);
        CLumoraManager manager;
        const LONG live = CLumoraManager::LiveEngineCount();
        EXPECT_FALSE(manager.InitLumoraManager(mode, 0, &info)) << mode;
        EXPECT_EQ(nullptr, manager.GetEngine());
        EXPECT_EQ(kEngineErrFailed, manager.GetError());
        EXPECT_EQ(live, CLumoraManager::LiveEngineCount());
        // Every mode but 0 re-roots the settings first.
        char key[kSettingLocationChars], value[kSettingLocationChars];
        HKEY root;
        GetSettingLocation(0, key, value, nullptr, nullptr, &root);
        EXPECT_EQ(mode != 0, strcmp(kLumoraKey, key) == 0) << mode << " " << key;
    }
}

TEST_F(CLumoraManagerTest, AShortNameThatIsNoKeyNameLeavesTheSettingsWhereTheyAre)
{
    // An empty name, either kind of slash and the parent-folder name are all turned down as key
    // names, yet the start-up itself still succeeds.
    for (const char* name : {"", "a\\b", "..", "x/y"}) {
        tProductInfo bad = MakeInfo(name);
        CLumoraManager manager;
        ASSERT_TRUE(manager.InitLumoraManager(1, 0, &bad)) << name;
        char key[kSettingLocationChars], value[kSettingLocationChars];
        HKEY root;
        GetSettingLocation(0, key, value, nullptr, nullptr, &root);
        EXPECT_STREQ("SOFTWARE\\Korvel\\VexaStudio 4\\Lumora\\Settings", key) << name;
        EXPECT_TRUE(manager.Shutdown());
    }
    // A full 64-byte name without its zero is cut, not read past.
    tProductInfo full = MakeInfo("");
    memset(full.szShortName, 'n', sizeof(full.szShortName));
    CLumoraManager manager;
    ASSERT_TRUE(manager.InitLumoraManager(1, 0, &full));
    char key[kSettingLocationChars], value[kSettingLocationChars];
    HKEY root;
    GetSettingLocation(0, key, value, nullptr, nullptr, &root);
    EXPECT_EQ("SOFTWARE\\Korvel\\Instruments\\" + std::string(63, 'n') + "\\Lumora\\Settings",
              std::string(key));
    EXPECT_TRUE(manager.Shutdown());
}

TEST_F(CLumoraManagerTest, AThreadThatCannotStartFailsTheStartUpCleanly)
{
    CTempDir dir;
    const std::string log = UseLogFolder(dir);
    const LONG live = CLumoraManager::LiveEngineCount();
    // The creator is static and reaches every manager, so it is put back straight after the one
    // call. That call is checked with EXPECT, since an ASSERT would leave the test before the
    // creator is restored.
    auto old = CLumoraManager::SetThreadCreator(RefuseThread);
    CLumoraManager manager;
    EXPECT_FALSE(manager.InitLumoraManager(1, 0, &info));
    CLumoraManager::SetThreadCreator(old);
    EXPECT_EQ(nullptr, manager.GetEngine());
    EXPECT_EQ(kEngineErrFailed, manager.GetError());
    EXPECT_EQ(live, CLumoraManager::LiveEngineCount());
    EXPECT_FALSE(manager.Shutdown());
    const std::string text = ReadFile(log);
    EXPECT_EQ(0u, text.find("InitLumoraManager(): CreateThread(): ")) << text;
    // The entry ends in a space, CR, LF and a zero, four characters in all. As find gives the
    // first match, this also proves that the log holds a single entry.
    EXPECT_EQ(text.size() - 4, text.find(" \r\n")) << text; // each entry ends with a zero byte
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

TEST_F(CLumoraManagerTest, TwoEnginesKeepTheirOwnState)
{
    const LONG live = CLumoraManager::LiveEngineCount();
    CLumoraManager first, second;
    ASSERT_TRUE(first.InitLumoraManager(1, 0, &info));
    ASSERT_TRUE(second.InitLumoraManager(1, 0, &info));
    tLumoraEngine* a = first.GetEngine();
    tLumoraEngine* b = second.GetEngine();
    // An engine's number is the live count at its start, and the second keeps its number after the
    // first has gone.
    EXPECT_EQ(uint32_t(live), a->dwInstance);
    EXPECT_EQ(uint32_t(live + 1), b->dwInstance);
    EXPECT_NE(a->pVoiceTable, b->pVoiceTable);
    EXPECT_NE(a->pKernel, b->pKernel);
    EXPECT_NE(a->hStreamMgrThread, b->hStreamMgrThread);

    CMemMgr memA(a);
    // Only the first engine is changed from here on, so the second must still show the default
    // table of 256 and 64 voices.
    memA.SetVoiceCount(16);
    memA.SetPolyphony(8);
    memA.ObjectHeapCommand(0, 64);
    CMemMgr memB(b);
    EXPECT_EQ(256u, b->dwVoiceTableCount);
    EXPECT_EQ(64, b->wVoiceCount);
    EXPECT_EQ(1u, memB.CountTags());
    EXPECT_EQ(nullptr, memB.TranslateAddress(a->pVoiceTableUser));
    EXPECT_EQ(0u, b->dwMemUsed);

    EXPECT_TRUE(first.Shutdown());
    EXPECT_EQ(uint32_t(live + 1), b->dwInstance);
    EXPECT_EQ(live + 1, CLumoraManager::LiveEngineCount());
    EXPECT_EQ(256u, b->dwVoiceTableCount);
    EXPECT_TRUE(second.Shutdown());
    EXPECT_EQ(live, CLumoraManager::LiveEngineCount());
}

// The limit is phys - phys / 4 in whole numbers. 0xFFFFFFFF / 4 is 0x3FFFFFFF, which leaves
// 0xC0000000, and 3 / 4 is 0, which leaves 3. Taking phys * 3 / 4 instead would give 2 for 3, and
// the product would overflow 32 bits for large sizes.
TEST(EngineMemoryLimit, PhysicalMemoryLessAQuarter)
{
    struct
    {
        uint32_t phys, limit;
    } cases[] = {
        {0x80000000u, 0x60000000u}, // 2 GB: 1.5 GB
        {0xC0000000u, 0x90000000u}, // 3 GB: 2.25 GB
        {0xFFFFFFFFu, 0xC0000000u}, {3, 3}, {0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.limit, CLumoraManager::MemoryLimitFor(c.phys)) << c.phys;
}
