// The test driver seen from a test: its registry keys removed before and after, the
// library loaded from the binaries' folder (COM then finds it loaded), registered as an
// installed driver, set up afresh and read back.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "tests/platform/asio/testdriver/TestAsioDriver.h"

class CTestAsioLibrary
{
public:
    // Loads the library and resets it to the default set-up; false when it is missing.
    bool Open();
    // Registers the test driver as the system's installer would.
    bool RegisterDriver();
    void Setup(const tTestAsioSetup& setup);
    tTestAsioState State() const;
    std::vector<unsigned char> Capture(int channel) const;

    // Adds an entry under HKLM\software\asio (a null value is left out).
    static void AddDriverKey(const char* subkey, const char* clsid, const char* description);
    static void DeleteDriverKeys();

private:
    HMODULE m_module = nullptr; // stays loaded: COM keeps the server it loaded
    TestAsioSetupProc m_setup = nullptr;
    TestAsioGetStateProc m_getState = nullptr;
    TestAsioCaptureProc m_capture = nullptr;
};

class CTestAsioDriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CTestAsioLibrary::DeleteDriverKeys();
        ASSERT_TRUE(m_asio.Open());
    }
    void TearDown() override { CTestAsioLibrary::DeleteDriverKeys(); }

    CTestAsioLibrary m_asio;
};
