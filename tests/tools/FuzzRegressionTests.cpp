// Inputs the mutation campaign found faulty, minimised against the seed they came from
// and kept here as that seed with the bytes the campaign changed. Each runs through the
// same in-process reader driver as the campaign: it must neither crash nor hang.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/GoldenInstruments.h"
#include "tests/support/TempDir.h"
#include "tools/fuzz/FuzzReaders.h"

namespace {

struct tFoundInput
{
    const char* what;
    const char* reader;
    std::function<std::vector<uint8_t>()> seed;
    std::vector<std::pair<size_t, uint8_t>> changes; // offset, new byte
    bool accepted;
};

} // namespace

TEST(FuzzRegression, FoundInputsRunCleanlyThroughTheirReaders)
{
    const tFoundInput found[] = {
        // The second byte of EG2's second-decay word of the format-2 golden file's third
        // dimension region: 0x7FFFFFFF (infinite) became 0x7FFF00FF, a time of some
        // 2^27 seconds, whose stage rate once divided by zero at the voice start.
        {"an endless second decay of EG2", "playback", BuildGoldenInstrumentFileV2, {{4989, 0x00}}, true},
    };
    for (const tFoundInput& f : found) {
        SCOPED_TRACE(f.what);
        CTempDir dir;
        std::unique_ptr<CFuzzReader> reader = MakeFuzzReader(f.reader);
        ASSERT_NE(nullptr, reader);
        std::vector<tFuzzBytes> seeds;
        std::string error;
        ASSERT_TRUE(reader->Setup(dir.Path(), seeds, error)) << error;
        std::vector<uint8_t> input = f.seed();
        for (const auto& change : f.changes) {
            ASSERT_LT(change.first, input.size());
            input[change.first] = change.second;
        }
        EXPECT_EQ(f.accepted, reader->Run(input));
        reader->Teardown();
    }
}
