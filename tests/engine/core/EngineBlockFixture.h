// An engine block made by CreateEngineBlock and taken as far as a test needs it (just
// created, with its defaults, ready to open instruments, or running), a private folder
// for the files a test writes, and helpers that open instrument files the way the
// command channel does. Tear-down closes what is open, frees the engine's memory and
// destroys the block.
//
// A test class sets the knobs in its constructor and may extend SetUp/TearDown (its
// own tear-down runs first, then CEngineBlockTest::TearDown()).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/base/EngineCommands.h"
#include "engine/core/kernel/EngineKernel.h"
#include "engine/core/load/FileHandler.h"
#include "engine/core/base/InstrumentFields.h"
#include "engine/core/kernel/LumoraManager.h"
#include "engine/core/base/MemMgr.h"
#include "tests/engine/core/TestInstrumentFiles.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "utils/Settings.h"

class CEngineBlockTest : public CKorvelRegistryTest
{
protected:
    // How far SetUp takes the block; each stage includes the ones before it.
    enum class EStage
    {
        Created,  // as CreateEngineBlock leaves it
        Defaults, // ResetEngineDefaults, then the sample rate and memory limit below
        Loading,  // a voice count and the memory pools: instruments can be opened
        Running,  // a voice table of `voiceCount`, the kernel initialised and running
                  // without dither, its queued voice resets already run
    };

    // Knobs, set in the test class's constructor.
    EStage stage = EStage::Loading;
    uint16_t voiceCount = 8;
    uint32_t memLimit = 1u << 30;
    uint32_t sampleRate = 0; // 0 keeps the default rate
    bool loadGolden = false; // open the golden instrument into `ins`

    void SetUp() override
    {
        CKorvelRegistryTest::SetUp();
        SetSettingsProductName(nullptr);
        tEngineStartRecord record{};
        e = CreateEngineBlock(&record);
        ASSERT_NE(nullptr, e);
        ASSERT_EQ(0u, record.dwError);
        kernel = e->pKernel;
        if (stage == EStage::Created)
            return;

        ResetEngineDefaults(e, 0);
        if (sampleRate)
            e->dwSampleRate = sampleRate;
        switch (stage) {
        case EStage::Created:
        case EStage::Defaults:
            e->dwMemLimit = memLimit;
            break;
        case EStage::Loading:
            // The pools are sized while the block still has the limit it was made with.
            e->wVoiceCount = voiceCount;
            CMemMgr(e).InitMemory();
            e->dwMemLimit = memLimit;
            break;
        case EStage::Running:
            e->dwMemLimit = memLimit;
            e->wVoiceCount = voiceCount;
            CMemMgr(e).SetVoiceCount(voiceCount);
            EngineControl(e, kCtlInitialise, nullptr);
            kernel->RunQueuedEvents(); // the table rebuild queued voice resets
            e->dwStateFlags |= kStateRunning;
            e->wEngineFlags |= kEngineFlagNoDither;
            break;
        }
        if (loadGolden) {
            ins = Load(BuildGoldenInstrumentFile());
            ASSERT_NE(nullptr, ins);
        }
    }

    void TearDown() override
    {
        if (e) {
            CFileHandler::UnloadAll(e, 4);
            CMemMgr(e).FreeAllMemory();
            DestroyEngineBlock(e);
            e = nullptr;
        }
        CKorvelRegistryTest::TearDown();
    }

    tLoadRequest& Req() { return *reinterpret_cast<tLoadRequest*>(e->LoadRequest); }

    // Writes `bytes` to `name` in the private folder; returns the path.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = dir.File(name);
        EXPECT_TRUE(WriteBytesToFile(path, bytes));
        return path;
    }

    // Command 0x8005 on the file, as the command channel runs it: the whole file
    // (index < 0) or one instrument of it, under the given bank and program (255 keeps
    // the file's own). Returns the result word.
    uint32_t OpenInstrument(const std::string& path, int index = -1, uint8_t patch = 255, uint8_t bank = 0)
    {
        memset(e->LoadRequest, 0, sizeof(e->LoadRequest));
        Req().dwLoadFlags = index < 0 ? uint32_t(kLoadAll) : 0u;
        Req().bIndex = uint8_t(index < 0 ? 0 : index);
        Req().bPatch = patch;
        Req().bBank = bank;
        strncpy(Req().szPath, path.c_str(), sizeof(Req().szPath) - 1);
        e->dwCommandResult = 0;
        DispatchEngineCommand(e, kCmdOpenInstrument, 0, 0);
        return e->dwCommandResult;
    }

    // An instrument file of these bytes, opened whole; returns the new instrument (the
    // last on the kernel-side list).
    tInstrumentRecord* Load(const std::vector<uint8_t>& bytes)
    {
        const std::string path = Write("Golden" + std::to_string(loads++) + ".vxi", bytes);
        EXPECT_EQ(kCommandDone, OpenInstrument(path));
        // New instruments join the end of the list.
        void* last = e->pFirstInstrumentK;
        while (last && InstrumentNextKernel(last))
            last = InstrumentNextKernel(last);
        return static_cast<tInstrumentRecord*>(last);
    }

    // The instrument file (and wave files) of a plan, written under `base` and opened
    // whole; returns the new instrument (the last on the list).
    tInstrumentRecord* Load(const tTestFile& plan, const std::string& base)
    {
        const std::string path = WriteTestFiles(dir.Path(), base, plan);
        EXPECT_EQ(kCommandDone, OpenInstrument(path));
        tInstrumentRecord* last = nullptr;
        for (auto* r = static_cast<tInstrumentRecord*>(e->pFirstInstrument); r; r = r->pNext)
            last = r;
        return last;
    }

    tLumoraEngine* e = nullptr;
    CEngineKernel* kernel = nullptr;
    tInstrumentRecord* ins = nullptr; // the golden instrument when `loadGolden` is set
    CTempDir dir;
    uint32_t loads = 0; // files written by Load(bytes)
};
