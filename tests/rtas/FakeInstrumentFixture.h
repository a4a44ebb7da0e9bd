// Tests of the shell's parts linked in directly, with the fake instrument library as the
// instrument: the registry names it under this test program's own base name, so the
// shell's loader finds it as VXI.dpm finds VXI.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "rtas/VstProcess.h"
#include "tests/rtas/fakeinstrument/FakeInstrument.h"

// The key the shell's loader reads in this program ("rtas_tests").
std::string OwnInstrumentKey();
// Writes the "image" value of the key (a REG_SZ of the text as given, with its zero).
void SetInstrumentImage(const std::string& key, const std::string& image);

class CFakeInstrumentTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The fake's log, shared by its instances; null when it is not loaded.
    tFakeLog* Log() const { return m_log; }
    // Indexes of the recorded calls with this opcode (and index, when not -1).
    std::vector<int> CallsOf(VstInt32 opcode, VstInt32 index = -1) const;

    tFakeLog* m_log = nullptr;
};

// A process as the wrapper sees it, with figures set by the test.
class CFakeProcess : public IVstProcess
{
public:
    int32_t outputs = 2;
    double sampleRate = 44100.0;
    int32_t blockSize = 64;

    ComponentResult SetControlValueByIndex(int32_t, double) override { return 0; }
    ComponentResult GetControlValueByIndex(int32_t, double*) const override { return 0; }
    ComponentResult GetControlDefaultByIndex(int32_t, double*) const override { return 0; }
    void SetEditorWindow(HWND) override {}
    bool GetControlNameByIndex(int32_t, char*, int32_t) const override { return false; }
    bool IsControlAutomatable(int32_t) const override { return false; }
    int32_t GetControlCount() const override { return 0; }
    HINSTANCE GetModuleInstanceHandle() const override { return GetModuleHandleA(nullptr); }
    int32_t GetMainOutputCount() const override { return 2; }
    int32_t GetAuxStemCount() const override { return 0; }
    double GetProcessSampleRate() const override { return sampleRate; }
    int32_t GetProcessBlockSize() const override { return blockSize; }
    int32_t GetTotalOutputCount() const override { return outputs; }
};
