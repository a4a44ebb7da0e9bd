// Streaming throughput: how many 16-bit mono voices at 44.1 kHz the disk engine keeps
// fed. A figure, not a test: run it by hand with
//   --gtest_also_run_disabled_tests --gtest_filter=*StreamingThroughput*
// With VXI_BENCH_FILE naming an instrument file made by an earlier run (its single
// wave streamed), the file is read as it is, so its pages may be cold.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/EngineCommands.h"
#include "engine/core/FileHandler.h"
#include "engine/core/LumoraManager.h"
#include "engine/core/MemMgr.h"
#include "engine/core/StreamAccess.h"
#include "tests/engine/core/TestInstrumentFiles.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TempDir.h"
#include "utils/Settings.h"

class CStreamBenchmark : public CKorvelRegistryTest
{
};

TEST_F(CStreamBenchmark, DISABLED_StreamingThroughput)
{
    SetSettingsProductName(nullptr);
    tEngineStartRecord record{};
    tLumoraEngine* e = CreateEngineBlock(&record);
    ASSERT_NE(nullptr, e);
    ResetEngineDefaults(e, 0);
    const uint32_t voices = 128;
    e->wVoiceCount = voices;
    CMemMgr(e).InitMemory();
    e->dwMemLimit = 0x7FFFFFFF;
    e->dwHostOptions |= kHostOptInProcess;
    e->wEngineFlags |= kEngineFlagStreamVisits;

    CTempDir dir;
    std::string path;
    if (const char* given = getenv("VXI_BENCH_FILE")) {
        path = given;
    } else {
        tTestFile plan;
        plan.waves = {RampWave(24u << 20)};  // 48 MB
        path = WriteTestFiles(dir.Path(), "Bench", plan);
        // Kept for a cold run when asked to.
        if (getenv("VXI_BENCH_KEEP"))
            CopyFileA(path.c_str(), getenv("VXI_BENCH_KEEP"), FALSE);
    }
    auto& req = *reinterpret_cast<tLoadRequest*>(e->LoadRequest);
    req.dwLoadFlags = kLoadAll;
    req.bPatch = 255;
    strcpy(req.szPath, path.c_str());
    DispatchEngineCommand(e, kCmdOpenInstrument, 0, 0);
    ASSERT_EQ(kCommandDone, e->dwCommandResult);
    tWaveRecord* wave = static_cast<tInstrumentRecord*>(e->pFirstInstrument)->pKeyRegions[0]->Slots[0].pUser->pWave;
    const uint32_t stride = wave->dwDataBytes / voices & ~1u;
    for (uint32_t i = 0; i < voices; ++i) {
        tVoiceRecord& v = e->pVoiceTableUser[i];
        tStreamRecord* s = v.pStreamRecordUser;
        v.wVoiceFlags = kVoiceStreaming | kVoiceNew;
        v.wEmptySegments = 3;
        s->pWave = wave;
        s->hFile = wave->hFile;
        s->dwFilePos = wave->dwDataOffset + i * stride;
        s->dwBytesLeft = wave->dwDataBytes - i * stride;
    }
    CStreamAccess streams(e);
    LARGE_INTEGER f, t0, t1;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t0);
    uint64_t bytes = 0;
    const int rounds = 10;
    for (int r = 0; r < rounds; ++r) {
        for (uint32_t i = 0; i < voices; ++i)
            e->pVoiceTableUser[i].wEmptySegments = r == 0 ? 3 : 1;
        streams.ServiceStreams();
        bytes += uint64_t(voices) * e->dwBufSegBytes * (r == 0 ? 4 : 1);
    }
    QueryPerformanceCounter(&t1);
    const double seconds = double(t1.QuadPart - t0.QuadPart) / double(f.QuadPart);
    const double perSecond = double(bytes) / seconds;
    printf("streamed %.1f MB in %.3f s: %.1f MB/s, %.0f voices of 16-bit mono at 44.1 kHz\n",
           double(bytes) / 1048576.0, seconds, perSecond / 1048576.0, perSecond / (44100.0 * 2));
    CFileHandler::UnloadAll(e, 4);
    CMemMgr(e).FreeAllMemory();
    DestroyEngineBlock(e);
}
