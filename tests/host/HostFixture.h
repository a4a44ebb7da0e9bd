// Shared set-up of the host's tests: the maker's registry keys removed before and after,
// the settings rooted as the program leaves them, no message box recorded, and the
// stand-in instrument library loaded and its log reset before the host loads it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "tests/host/fakeinstrument/FakeHostInstrument.h"
#include "tests/support/RegistryFixture.h"

class CStandaloneHost;
class CPropertySheet;

// Waits until `done` holds, within a generous bound (this checks no timing); false when
// it never did.
bool WaitUntil(const std::function<bool()>& done);
// What the host's conversion makes of one sample.
int32_t ConvertedSample(float sample);

class CHostTest : public CKorvelRegistryTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads a stand-in library from the binaries' folder and returns its reset log (the
    // default set-up: product information answered, two outputs, no editor).
    tFakeHostLog* LoadFake(const char* name = "FakeHostInstrument.dll");
    std::string FakePath(const char* name = "FakeHostInstrument.dll") const;

    // Hands the instrument file to the host's instrument as a saved project; "" when
    // it took it, else what failed.
    static std::string RestoreInstrument(CStandaloneHost& host, const std::string& file);

    // Calls recorded with this opcode (and index, for vendor-specific calls; -1 any).
    int CountCalls(VstInt32 opcode, VstInt32 index = -1) const;
    // Position of the first such call, -1 when there is none.
    int FindCall(VstInt32 opcode, VstInt32 index = -1, int from = 0) const;

    HMODULE m_fake = nullptr;
    tFakeHostLog* m_log = nullptr;
    // Configuration sheets shown (and cancelled) since the test began.
    static int s_sheetsShown;
    static void CancelSheet(CPropertySheet* sheet);
};
