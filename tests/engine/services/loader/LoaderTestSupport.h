// Shared pieces of the loader tests: a folder with the golden instrument file and the
// loader log, and readers for the log's entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/RegistryFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"

// The entries of a log file (each ends with a zero byte).
std::vector<std::string> ReadLogEntries(const std::string& path);
// Index of the first entry equal to `line` at or after `from`, -1 when none.
int FindEntry(const std::vector<std::string>& log, const std::string& line, int from = 0);

// The installation folder (setting 19) is a private temporary folder, so the loader
// log lands there.
class CLoaderFolderTest : public CKorvelRegistryTest
{
protected:
    void SetUp() override;
    std::string LogPath() const { return dir.File("loader.log"); }
    std::vector<std::string> Log() const { return ReadLogEntries(LogPath()); }
    CTempDir dir;
};
