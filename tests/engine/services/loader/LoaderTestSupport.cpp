/*
 * Reads the loader's log back as separate strings, finds one of them by exact text, and gives a
 * loader test its own installation folder through the settings.
 */
#include "tests/engine/services/loader/LoaderTestSupport.h"

#include <cstdio>

#include "utils/Settings.h"

std::vector<std::string> ReadLogEntries(const std::string& path)
{
    std::vector<std::string> entries;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return entries;
    std::string current;
    int c;
    while ((c = fgetc(f)) != EOF) {
        if (c == 0) {
            entries.push_back(current);
            current.clear();
        } else {
            current.push_back(char(c));
        }
    }
    // Bytes after the last zero byte are dropped, so an unfinished entry is not reported.
    fclose(f);
    return entries;
}

int FindEntry(const std::vector<std::string>& log, const std::string& line, int from)
{
    for (size_t i = size_t(from); i < log.size(); ++i)
        if (log[i] == line)
            return int(i);
    return -1;
}

void CLoaderFolderTest::SetUp()
{
    CKorvelRegistryTest::SetUp();
    SetSettingsProductName(nullptr);
    ASSERT_TRUE(WriteSettingString(SettingId::InstallDirectory19, dir.Path().c_str()));
}
