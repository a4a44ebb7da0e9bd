// The campaign's drivers: every reader starts and takes the seeds it makes (a driver
// whose own seeds are refused reaches nothing behind the first check), and the mutations
// of readers that feed audio write float specials into sample data.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "plugin/CompoundFileCheck.h"
#include "plugin/StgFile.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tools/fuzz/ChunkShapeMutator.h"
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

// A performance-like compound file written by our own file class: short and long streams
// in the root and in a storage.
tFuzzBytes CompoundSeed(const CTempDir& dir)
{
    const std::string path = dir.File("seed.xsp");
    CStgFile file;
    if (!file.CreateStg(path.c_str()) || !file.MkStg("\\Sub"))
        return {};
    const std::pair<const char*, size_t> streams[] = {
        {"0", 120}, {"4000", 9000}, {"Sub\\a", 700}, {"Sub\\b", 5000}};
    for (const auto& [name, size] : streams) {
        const std::string bytes(size, char(size));
        if (!file.Open(name, CFile::modeCreate) || file.Write(bytes.data(), UINT(size)) != size)
            return {};
        file.Close();
    }
    file.CloseStg();
    return ReadFileBytes(path);
}

} // namespace

// Mutations that know the compound file's tables reach what the check before the
// structured-storage library refuses - chains that loop or run past the end, a
// directory tree that loops, a list of allocation sectors that loops - which blind
// mutations seldom do among the streams' data.
TEST(FuzzDrivers, CompoundMutationsReachTheTablesTheLibraryWalks)
{
    CTempDir dir;
    const tFuzzBytes seed = CompoundSeed(dir);
    ASSERT_FALSE(seed.empty());
    const std::vector<tFuzzBytes> seeds = {seed};
    const std::string path = dir.File("input.xsp");
    const char* const kinds[] = {"chain loops back on itself", "points past the end of the file",
                                 "directory tree loops back on itself",
                                 "list of allocation sectors loops back on itself"};
    // Refusals of a loop, by blind and by compound mutations; refusals by compound ones.
    int loops[2] = {};
    std::map<std::string, int> reached;
    for (int compound = 0; compound < 2; ++compound) {
        for (uint64_t n = 0; n < 400; ++n) {
            tFuzzBytes input = seed;
            CFuzzRandom random(n * 7919 + 11);
            MutateInput(input, seeds, compound ? EChunkLayout::Compound : EChunkLayout::None, random, true);
            ASSERT_TRUE(WriteBytesToFile(path, input));
            CCompoundFileCheck check;
            if (check.Run(path.c_str()))
                continue;
            loops[compound] += check.Reason().find("loops back") != std::string::npos;
            for (const char* kind : kinds)
                if (compound && check.Reason().find(kind) != std::string::npos)
                    ++reached[kind];
        }
    }
    for (const char* kind : kinds)
        EXPECT_GT(reached[kind], 0) << kind;
    EXPECT_GT(loops[1], 5 * std::max(loops[0], 1));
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

// The chunk-shape mutations make what a reader's walks must be bounded against, and keep
// the sizes around what they grow or shrink true: runs of tiny chunks, a chunk repeated,
// data grown and shrunk, cuts exactly at chunk bounds, and the sizes 0 and 0xFFFFFFFF.
TEST(FuzzDrivers, ChunkShapeMutationsMakeTinyRunsRepeatsCutsAndExtremeSizes)
{
    const std::vector<uint8_t> seed =
        MakeForm("DLS ", {MakeChunk("vers", CByteWriter().U32(3).U32(0)),
                          MakeList("lins", {MakeList("ins ", {MakeChunk("insh", CByteWriter().Zeros(12))})}),
                          MakeChunk("ptbl", CByteWriter().U32(8).U32(0))});
    std::vector<size_t> bounds;
    for (const tFuzzChunk& c : ParseChunks(seed, EChunkLayout::Riff)) {
        bounds.push_back(c.header);
        bounds.push_back(c.end);
    }
    int tinyRuns = 0, sizesKept = 0, cuts = 0, zeroSizes = 0, fullSizes = 0;
    for (uint64_t n = 0; n < 3000; ++n) {
        CFuzzRandom random(n);
        tFuzzBytes input = seed;
        ASSERT_TRUE(MutateChunkShape(input, random));
        if (input.size() < seed.size() &&
            std::find(bounds.begin(), bounds.end(), input.size()) != bounds.end())
            ++cuts;
        if (input.size() > seed.size() && Dword(input, 4) == input.size() - 8)
            ++sizesKept;
        // Twenty chunks of size 0 or more in a row.
        size_t run = 0;
        for (const tFuzzChunk& c : ParseChunks(input, EChunkLayout::Riff)) {
            const bool tiny = c.end - c.header <= 12 && std::memcmp(&input[c.header], "RIFF", 4) != 0;
            run = tiny ? run + 1 : 0;
            if (run == 20) {
                ++tinyRuns;
                break;
            }
        }
        bool zero = false, full = false;
        for (const tFuzzChunk& c : ParseChunks(input, EChunkLayout::Riff)) {
            zero = zero || Dword(input, c.header + 4) == 0;
            full = full || Dword(input, c.header + 4) == 0xFFFFFFFFu;
        }
        zeroSizes += zero ? 1 : 0;
        fullSizes += full ? 1 : 0;
    }
    EXPECT_GT(tinyRuns, 50);
    EXPECT_GT(sizesKept, 500);
    EXPECT_GT(cuts, 100);
    EXPECT_GT(zeroSizes, 50);
    EXPECT_GT(fullSizes, 50);
    // Nothing to work on: the input stays as it was.
    tFuzzBytes none = {'a', 'b'};
    CFuzzRandom random(1);
    EXPECT_FALSE(MutateChunkShape(none, random));
    EXPECT_EQ((tFuzzBytes{'a', 'b'}), none);
}
