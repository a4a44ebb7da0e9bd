// Loading requirements computed from a written instrument file by the engine's
// formulas (64 KB sample heads, current format), walking the file with the RIFF layer
// alone: an answer independent of the model code, for the writer's 'einf' seam.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "instfile/InstrFormat.h"
#include "instfile/LoadRequirements.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"

constexpr uint32_t kFormulaHeadBytes = 0x10000;

int FormulaLoadRequirements(void* context, const char* path, int formatVersion, int instrumentIndex,
                            LoadReqRecord* record, uint8_t* bitmap, uint32_t bitmapBytes);

// A provider that always fails, counting its calls in *context (an int).
int FailingLoadRequirements(void* context, const char* path, int formatVersion, int instrumentIndex,
                            LoadReqRecord* record, uint8_t* bitmap, uint32_t bitmapBytes);

// Tests that write instrument files: the formula provider answers the writer's
// requirement queries, no message box is left from an earlier test, and files go to a
// private folder.
class CFormulaProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMessageBoxRecorder::Reset();
        SetLoadRequirementsProvider(FormulaLoadRequirements, nullptr);
    }
    void TearDown() override { SetLoadRequirementsProvider(nullptr, nullptr); }

    // Writes the bytes to `name` in the private folder; returns the path.
    std::string Put(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::string path = dir.File(name);
        EXPECT_TRUE(WriteBytesToFile(path, bytes));
        return path;
    }

    CTempDir dir;
};
