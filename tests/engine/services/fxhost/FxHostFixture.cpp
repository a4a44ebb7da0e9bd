/*
 * Starts each effect host test with the registry fixture set up and no recorded message boxes,
 * copies test plug-ins into the private folder, and reads the counters of copies that are already
 * loaded.
 */
#include "tests/engine/services/fxhost/FxHostFixture.h"

#include "tests/support/TestFiles.h"
#include "utils/Folders.h"

void CFxHostTest::SetUp()
{
    CKorvelRegistryTest::SetUp();
    CMessageBoxRecorder::Reset();
}

void CFxHostTest::TearDown()
{
    CMessageBoxRecorder::Reset();
    CKorvelRegistryTest::TearDown();
}

std::string CFxHostTest::Install(const char* plugin, const std::string& relative) const
{
    std::string path = m_dir.File(relative);
    std::string folder = path.substr(0, path.find_last_of('\\'));
    CreateFolderPath(folder.c_str());
    EXPECT_TRUE(CopyFileA(BinaryPath(plugin).c_str(), path.c_str(), FALSE)) << plugin;
    return path;
}

long CFxHostTest::Counter(const std::string& path, const char* name)
{
    // GetModuleHandleA neither loads the library nor adds a reference, so reading a counter does
    // not change how long the copy stays loaded.
    HMODULE library = GetModuleHandleA(path.c_str());
    if (!library)
        return -1;
    // The step through void (*)() keeps compilers from warning about a cast between unlike
    // function types. A missing export answers -1, as an unloaded library does.
    auto counter = reinterpret_cast<LONG (*)()>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
    return counter ? counter() : -1;
}
