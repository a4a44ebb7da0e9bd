/*
 * Writes and removes the registry entries of a test driver, and loads its library into the test
 * process to reach its exports. Open has to succeed first: it finds the functions that Setup,
 * State and Capture call without a null check, and the module in which RegisterDriver looks up its
 * export. The registry helpers are static and need no open library.
 */
#include "tests/platform/asio/TestAsioDriverFixture.h"

#include <cstring>
#include <string>

#include "tests/support/TestFiles.h"

namespace {

template <typename T> T Export(HMODULE module, const char* name)
{
    // The step through void (*)() avoids the compiler's warning about casts between unlike
    // function types. A missing export comes out as null.
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

} // namespace

void CTestAsioLibrary::DeleteDriverKeys()
{
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO");
    RegDeleteTreeA(HKEY_CLASSES_ROOT, "CLSID\\" TEST_ASIO_CLSID_TEXT);
}

void CTestAsioLibrary::AddDriverKey(const char* subkey, const char* clsid, const char* description)
{
    std::string path = "SOFTWARE\\ASIO\\";
    path += subkey;
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    if (clsid != nullptr)
        RegSetValueExA(key, "CLSID", 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid),
                       DWORD(strlen(clsid) + 1));
    if (description != nullptr)
        RegSetValueExA(key, "Description", 0, REG_SZ, reinterpret_cast<const BYTE*>(description),
                       DWORD(strlen(description) + 1));
    RegCloseKey(key);
}

bool CTestAsioLibrary::Open()
{
    if (m_module == nullptr)
        m_module = LoadLibraryA(BinaryPath(kTestAsioFile).c_str());
    if (m_module == nullptr)
        return false;
    m_setup = Export<TestAsioSetupProc>(m_module, "TestAsioSetup");
    m_getState = Export<TestAsioGetStateProc>(m_module, "TestAsioGetState");
    m_capture = Export<TestAsioCaptureProc>(m_module, "TestAsioCapture");
    if (m_setup == nullptr || m_getState == nullptr || m_capture == nullptr)
        return false;
    // Runs on each Open, so a library still loaded from an earlier test loses its old counters and
    // captures.
    Setup(TestAsioDefaultSetup());
    return true;
}

bool CTestAsioLibrary::RegisterDriver()
{
    using RegisterProc = HRESULT(STDAPICALLTYPE*)();
    auto doRegister = Export<RegisterProc>(m_module, "DllRegisterServer");
    return doRegister != nullptr && doRegister() == S_OK;
}

void CTestAsioLibrary::Setup(const tTestAsioSetup& setup)
{
    m_setup(&setup);
}

tTestAsioState CTestAsioLibrary::State() const
{
    tTestAsioState state = {};
    m_getState(&state);
    return state;
}

std::vector<unsigned char> CTestAsioLibrary::Capture(int channel) const
{
    // Asked first with no destination, the export only returns the size; the second call copies.
    std::vector<unsigned char> bytes(m_capture(channel, nullptr, 0));
    if (!bytes.empty())
        m_capture(channel, bytes.data(), bytes.size());
    return bytes;
}
