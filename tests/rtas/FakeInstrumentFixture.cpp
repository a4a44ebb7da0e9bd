/*
 * Makes the shell's loader pick up the fake library by way of the registry and gives a test an
 * emptied call log. SetUp writes the image value before it loads, since the loader reads that
 * value, and TearDown releases the library before it deletes the keys. CallsOf searches the log
 * that m_log points at.
 */
#include "tests/rtas/FakeInstrumentFixture.h"

#include <windows.h>

#include "rtas/InstrumentProductInfo.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TestFiles.h"

std::string OwnInstrumentKey()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string name = path;
    // A path ending in "\rtas_tests.exe" is cut to "rtas_tests.exe" here and to "rtas_tests" by
    // the next line.
    name.erase(0, name.find_last_of('\\') + 1);
    name.erase(name.find_last_of('.'));
    return std::string(kInstrumentsKey) + name;
}

void SetInstrumentImage(const std::string& key, const std::string& image)
{
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                             nullptr, &k, nullptr));
    RegSetValueExA(k, "image", 0, REG_SZ, reinterpret_cast<const BYTE*>(image.c_str()),
                   DWORD(image.size() + 1));
    RegCloseKey(k);
}

void CFakeInstrumentTest::SetUp()
{
    DeleteKorvelKeys();
    // A library still held would satisfy the load below without a look at the new key.
    ReleaseInstrumentLibrary();
    SetInstrumentImage(OwnInstrumentKey(), BinaryPath("FakeInstrument.dll"));
    ASSERT_TRUE(LoadInstrumentProductInfo());
    auto log = reinterpret_cast<FakeInstrumentLogProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetInstrumentLibrary(), "FakeInstrumentLog")));
    ASSERT_NE(nullptr, log);
    m_log = log();
    *m_log = tFakeLog{};
    m_log->level = 0.25f;
}

void CFakeInstrumentTest::TearDown()
{
    ReleaseInstrumentLibrary();
    DeleteKorvelKeys();
}

std::vector<int> CFakeInstrumentTest::CallsOf(VstInt32 opcode, VstInt32 index) const
{
    std::vector<int> found;
    for (int i = 0; i < m_log->callCount; ++i)
        if (m_log->calls[i].opcode == opcode && (index == -1 || m_log->calls[i].index == index))
            found.push_back(i);
    return found;
}
