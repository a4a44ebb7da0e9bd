// The instrument writer stores the loading requirements the engine's own reader
// computes: a golden file read into the model and written again (always in the current
// format) carries the 'einf' records of the hand-built current-format original.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/kernel/FileInfoQuery.h"
#include "instfile/FileHelpers.h"
#include "instfile/InstrFile.h"
#include "instfile/LoadRequirements.h"
#include "tests/support/GoldenInstruments.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// The data of the first chunk with this id.
Bytes ChunkData(const Bytes& file, const char* id)
{
    // Starts behind the 12-byte RIFF header and moves one byte at a time, so it also finds chunks
    // nested inside lists without parsing them.
    for (size_t i = 12; i + 8 <= file.size(); ++i) {
        if (memcmp(&file[i], id, 4) != 0)
            continue;
        uint32_t size = 0;
        memcpy(&size, &file[i + 4], 4);
        // A match whose size runs past the end of the file is passed over, and the search goes on.
        if (i + 8 + size <= file.size())
            return Bytes(file.begin() + std::ptrdiff_t(i + 8), file.begin() + std::ptrdiff_t(i + 8 + size));
    }
    // Empty when no chunk matches, so a caller must check for that before comparing two results.
    return {};
}

class CFileInfoQueryTest : public CKorvelRegistryTest
{
protected:
    void TearDown() override
    {
        // The provider is shared by the whole process; cleared here, it does not stay in place for
        // later tests.
        SetLoadRequirementsProvider(nullptr, nullptr);
        CKorvelRegistryTest::TearDown();
    }
    CTempDir dir;
};

} // namespace

TEST_F(CFileInfoQueryTest, WrittenFilesCarryTheRequirementsTheEngineComputes)
{
    // Must come before the writes below, since the provider supplies the requirements that the
    // writer stores.
    InstallLoadRequirementsProvider();
    struct
    {
        Bytes golden;
        const char* name;
    } cases[] = {
        {BuildGoldenInstrumentFile(), "current.vxa"},
        {BuildGoldenInstrumentFileV2(), "format2.vxa"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir.File(std::string("src-") + c.name);
        ASSERT_TRUE(WriteBytesToFile(source, c.golden));
        CInstrFile model;
        ASSERT_EQ(1, model.Read(source.c_str(), nullptr, nullptr));
        const std::string target = dir.File(c.name);
        ASSERT_EQ(1, model.Write(target.c_str(), nullptr, nullptr));

        // Taken from the current-format file in both cases, so the format 2 file must end up with
        // the same records after its rewrite.
        const Bytes expected = ChunkData(BuildGoldenInstrumentFile(), "einf");
        const Bytes written = ChunkData(ReadFileBytes(target), "einf");
        // Without this check two missing chunks would compare as equal and the test would pass.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(expected, written);
    }
}

TEST_F(CFileInfoQueryTest, AFileTheEngineCannotReadFailsTheQuery)
{
    const std::string path = dir.File("broken.vxa");
    Bytes bytes = BuildGoldenInstrumentFile();
    // Cut to a third, the file keeps its start, but the sizes given there now reach past its end.
    bytes.resize(bytes.size() / 3);
    ASSERT_TRUE(WriteBytesToFile(path, bytes));
    tLoadReqRecord record = {};
    // The caller fills in the record size before the query.
    record.dwRecordSize = 49;
    uint8_t bitmap[4] = {};
    EXPECT_FALSE(QueryInstrumentFileInfo(path.c_str(), 0, -1, &record, bitmap, sizeof bitmap));
    // A path with no file behind it fails the same way as a damaged file, with a plain false.
    EXPECT_FALSE(
        QueryInstrumentFileInfo(dir.File("missing.vxa").c_str(), 0, -1, &record, bitmap, sizeof bitmap));
}
