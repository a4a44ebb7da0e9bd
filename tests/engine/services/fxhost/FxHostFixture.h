// Shared set-up of the effect host's tests: a clean registry, a private folder, the
// test plug-ins copied into it where a test wants them, and the counters the test
// plug-ins keep.
#pragma once

#include <windows.h>
#include <string>

#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RegistryFixture.h"
#include "tests/support/TempDir.h"

class CFxHostTest : public CKorvelRegistryTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Copies a built test plug-in to `relative` under the private folder (folders made
    // as needed); answers the copy's full path.
    std::string Install(const char* plugin, const std::string& relative) const;
    // Calls a counter the test plug-ins export ("FakeVstEntries", "FakeFxLiveObjects",
    // ...) in the copy at `path`, which must be loaded.
    static long Counter(const std::string& path, const char* name);

    CTempDir m_dir;
};
