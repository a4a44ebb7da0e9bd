// The campaign's drivers: every reader starts and takes the seeds it makes (a driver
// whose own seeds are refused reaches nothing behind the first check), and the mutations
// of readers that feed audio write float specials into sample data.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tools/fuzz/FuzzReaders.h"
#include "tools/fuzz/Mutator.h"
#include "utils/MessageBox.h"

TEST(FuzzDrivers, EveryReaderTakesTheSeedsItMakes)
{
    for (const std::string& name : FuzzReaderNames()) {
        SCOPED_TRACE(name);
        CTempDir dir;
        std::unique_ptr<CFuzzReader> reader = MakeFuzzReader(name);
        ASSERT_NE(nullptr, reader);
        std::vector<tFuzzBytes> seeds;
        std::string error;
        ASSERT_TRUE(reader->Setup(dir.Path(), seeds, error)) << error;
        ASSERT_FALSE(seeds.empty());
        for (size_t i = 0; i < seeds.size(); ++i)
            EXPECT_TRUE(reader->Run(seeds[i])) << "seed " << i << ": " << reader->Reason();
        reader->Teardown();
    }
}

// The campaign's workers answer every box themselves; a reader made in a test leaves the
// tests' recorder in place for the tests after it.
TEST(FuzzDrivers, MakingAReaderLeavesTheBoxHandlerInPlace)
{
    CMessageBoxRecorder::Reset();
    std::unique_ptr<CFuzzReader> reader = MakeFuzzReader("fx-bank");
    ASSERT_NE(nullptr, reader);
    ShowMessageBox("After a reader was made", "Fuzz", MB_OK);
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ("After a reader was made", CMessageBoxRecorder::Boxes()[0].text);
    CMessageBoxRecorder::Reset();
}

TEST(FuzzDrivers, AudioMutationsWriteFloatSpecialsIntoSampleData)
{
    // A RIFF file whose one leaf holds 256 float samples of 0.5.
    std::vector<uint8_t> samples(256 * 4);
    const float half = 0.5f;
    for (size_t i = 0; i < 256; ++i)
        memcpy(&samples[i * 4], &half, 4);
    const tFuzzBytes seed = MakeForm("TEST", {MakeChunk("data", samples)});
    const size_t dataAt = seed.size() - samples.size();
    const std::vector<tFuzzBytes> seeds = {seed};
    // Inputs whose data holds an infinity: no blind or structural mutation writes one.
    int infinite[2] = {};
    for (int withSamples = 0; withSamples < 2; ++withSamples) {
        for (uint64_t n = 0; n < 2000; ++n) {
            tFuzzBytes input = seed;
            CFuzzRandom random(n * 7919 + 3);
            MutateInput(input, seeds, EChunkLayout::Riff, random, withSamples != 0);
            for (size_t at = dataAt; at + 4 <= input.size() && at + 4 <= seed.size(); at += 4) {
                float v;
                memcpy(&v, &input[at], 4);
                if (std::isinf(v)) {
                    ++infinite[withSamples];
                    break;
                }
            }
        }
    }
    EXPECT_GT(infinite[1], 50);
    EXPECT_GT(infinite[1], 10 * infinite[0]);
}

namespace {

// Stands a file where the installation's preset folder is, for the guard's life, so that
// no preset can be saved there. A folder that was there is set aside and put back.
class CBlockedPresetFolder
{
public:
    CBlockedPresetFolder()
    {
        char appData[MAX_PATH] = {};
        SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData);
        const std::string maker = std::string(appData) + "\\Korvel";
        CreateDirectoryA(maker.c_str(), nullptr);
        CreateDirectoryA((maker + "\\VXI").c_str(), nullptr);
        m_path = maker + "\\VXI\\Presets";
        m_aside = m_path + ".aside";
        m_moved = MoveFileA(m_path.c_str(), m_aside.c_str()) != FALSE;
        HANDLE h = CreateFileA(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        m_blocked = h != INVALID_HANDLE_VALUE;
        if (m_blocked)
            CloseHandle(h);
    }
    ~CBlockedPresetFolder()
    {
        DeleteFileA(m_path.c_str());
        if (m_moved)
            MoveFileA(m_aside.c_str(), m_path.c_str());
    }
    CBlockedPresetFolder(const CBlockedPresetFolder&) = delete;
    CBlockedPresetFolder& operator=(const CBlockedPresetFolder&) = delete;
    bool Blocked() const { return m_blocked; }

private:
    std::string m_path, m_aside;
    bool m_moved = false, m_blocked = false;
};

} // namespace

// The campaign runs two workers of a reader at once in one installation, and each makes
// its seeds as it starts. The readers of an instance's saved states make their preset
// seed without the installation's preset folder: through it, one worker's save could
// replace or delete the other's before it was read back. Here the folder cannot be
// written at all.
TEST(FuzzDrivers, PresetSeedNeedsNoSharedPresetFolder)
{
    CBlockedPresetFolder blocked;
    ASSERT_TRUE(blocked.Blocked());
    CTempDir dir;
    std::unique_ptr<CFuzzReader> reader = MakeFuzzReader("preset");
    std::vector<tFuzzBytes> seeds;
    std::string error;
    ASSERT_TRUE(reader->Setup(dir.Path(), seeds, error)) << error;
    ASSERT_EQ(1u, seeds.size());
    EXPECT_TRUE(reader->Run(seeds[0])) << reader->Reason();
    reader->Teardown();
}
