// The renderer with an effect library's effect inserted on the instrument's strip: the
// effect comes from the plug-in's own catalogue (its installation's effect folders), so
// the plug-in restores it and the render carries it; a library the renderer cannot use
// gives a clear error and no file.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/RenderedWave.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/tools/ToneCheck.h"
#include "tools/render/RenderCommandLine.h"
#include "tools/render/Renderer.h"
#include "utils/Settings.h"

namespace {

// A temporary installation holding the effects library in its effect folder, named as
// the plug-in's installation folder for as long as the fixture lives, and the demo
// instrument with a song of one A3 held for a second.
class RenderEffect : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CMessageBoxRecorder::Reset();
        std::string error;
        ASSERT_TRUE(PrepareHeldNote(m_dir, m_options, error)) << error;
        m_options.tailSeconds = 0.5;
        // The dry render first: it also moves this process's settings to the plug-in's
        // own key, where the installation folder is then written.
        ASSERT_TRUE(Render("", 0, m_dir.File("dry.wav"), error)) << error;
        m_install = m_dir.File("install");
        m_library = InstallEffectsLibrary(m_install);
        ASSERT_FALSE(m_library.empty());
        m_keptInstall = std::make_unique<CKeptSetting>(SettingId::InstallDirectory18);
        ASSERT_TRUE(WriteSettingString(SettingId::InstallDirectory18, m_install.c_str()));
    }

    bool Render(const std::string& library, int32_t index, const std::string& output, std::string& error)
    {
        tRenderOptions options = m_options;
        options.effectPath = library;
        options.effectIndex = index;
        return RenderInto(options, output, error);
    }

    CTempDir m_dir;
    tRenderOptions m_options;
    std::string m_install, m_library;
    std::unique_ptr<CKeptSetting> m_keptInstall;
};

constexpr size_t kNoteOff = size_t(1060.0 / 960.0 * 44100.0);

} // namespace

// The contour EQ of the effects library (its effect 3) in its starting patch is flat with
// its levels about 11 dB down: the render through it is the dry render times that gain,
// sample by sample over the whole note and its release, with the same length and no
// click.
TEST_F(RenderEffect, ContourEqOfTheEffectsLibraryPlaysTheDryRenderThrough)
{
    std::string error;
    ASSERT_TRUE(Render(m_library, 3, m_dir.File("eq.wav"), error)) << error;
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    const std::vector<float> dry = Left16(ReadFileBytes(m_dir.File("dry.wav")));
    const std::vector<float> wet = Left16(ReadFileBytes(m_dir.File("eq.wav")));
    ASSERT_EQ(dry.size(), wet.size());
    double sum = 0.0, cross = 0.0, peak = 0.0;
    for (size_t i = 0; i < dry.size(); ++i) {
        sum += double(dry[i]) * dry[i];
        cross += double(dry[i]) * wet[i];
        peak = std::fmax(peak, std::fabs(dry[i]));
    }
    ASSERT_GT(peak, 0.05) << "the dry note is heard";
    const double gain = cross / sum;
    size_t worstAt = 0;
    double worst = 0.0;
    for (size_t i = 0; i < dry.size(); ++i) {
        const double off = std::fabs(wet[i] - gain * dry[i]);
        if (off > worst) {
            worst = off;
            worstAt = i;
        }
    }
    printf("gain %.5f, largest difference %.6f at %zu (peak %.4f)\n", gain, worst, worstAt, peak);
    EXPECT_NEAR(kEqStartGain, gain, 0.001);
    EXPECT_LT(worst, 4.0 / 32768.0) << "at sample " << worstAt;
    size_t clickAt = 0;
    EXPECT_LT(LargestSecondDifference(wet.data(), 0, kNoteOff, &clickAt),
              gain * LargestSecondDifference(dry.data(), 0, kNoteOff, nullptr) + 4.0 / 32768.0)
        << "a click at " << clickAt;
}

// Libraries the renderer cannot use: each fails with its own reason and writes no file.
TEST_F(RenderEffect, UnusableLibrariesFailClearlyWithoutAFile)
{
    char system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    const std::string outside = m_dir.File("QFX.dll");
    ASSERT_TRUE(CopyFileA(BinaryPath("QFX.dll").c_str(), outside.c_str(), FALSE));
    struct
    {
        std::string library;
        int32_t index;
        const char* reason;
    } cases[] = {
        {m_install + "\\qfxplugins\\Missing.dll", 0, "cannot be opened"},
        {std::string(system) + "\\version.dll", 0, "not an effect library"},
        {m_library, 200, "has no effect 200"},
        {outside, 3, "not there"},
    };
    for (const auto& c : cases) {
        const std::string output = m_dir.File("refused.wav");
        std::string error;
        EXPECT_FALSE(Render(c.library, c.index, output, error)) << c.library;
        EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(output.c_str())) << c.library;
    }
}

// What the process below does, in a process of its own: a render through the effects
// library (the plug-in's scan probes the library under its probe guard, which installs
// a fault handler), the plug-in unloaded when the render ends, then an exception in the
// host, as any host may raise one (the message every failed check also writes to the
// debugger is one). The process ends with kLivedThrough when it lives through that.
constexpr DWORD kLivedThrough = 7;
TEST_F(RenderEffect, DISABLED_ExceptionAfterThePluginIsUnloaded)
{
    std::string error;
    ASSERT_TRUE(Render(m_library, 3, m_dir.File("eq.wav"), error)) << error;
    OutputDebugStringA("vxi: an exception in the host after the plug-in was unloaded\n");
    m_keptInstall.reset();
    ExitProcess(kLivedThrough);
}

// The plug-in takes its probe guard's fault handler away when it is unloaded: an
// exception raised after that does not call into the unloaded plug-in.
TEST(RenderEffectUnload, AnExceptionAfterThePluginIsUnloadedDoesNotEndTheHost)
{
    char program[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(nullptr, program, MAX_PATH), 0u);
    std::string command = std::string("\"") + program +
                          "\" --gtest_also_run_disabled_tests "
                          "--gtest_filter=RenderEffect.DISABLED_ExceptionAfterThePluginIsUnloaded";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    CloseHandle(process.hThread);
    const DWORD waited = WaitForSingleObject(process.hProcess, 300000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    ASSERT_EQ(WAIT_OBJECT_0, waited);
    EXPECT_EQ(kLivedThrough, code) << "the host ended with 0x" << std::hex << code;
}

// "--effect <library>[:index]": the index after the last colon unless that colon is the
// drive's; an index out of range, an empty library or an effect without an instrument
// are refused.
TEST(RenderEffectCommandLine, LibraryAndIndex)
{
    struct
    {
        const char* value;
        bool ok;
        const char* path;
        int32_t index;
    } cases[] = {
        {"C:\\fx\\QFX.dll", true, "C:\\fx\\QFX.dll", 0},
        {"C:\\fx\\QFX.dll:3", true, "C:\\fx\\QFX.dll", 3},
        {"QFX.dll:12", true, "QFX.dll", 12},
        {"C:QFX.dll", true, "C:QFX.dll", 0},
        {"C:\\fx\\QFX.dll:256", false, "", 0},
        {"C:\\fx\\QFX.dll:x", false, "", 0},
        {"C:\\fx\\QFX.dll:", false, "", 0},
        {":3", false, "", 0},
    };
    for (const auto& c : cases) {
        const char* argv[] = {"vxi_render", "--plugin", "VXI.dll", "--instrument", "a.vxi", "--midi",
                              "a.mid",      "--out",    "a.wav",   "--effect",     c.value};
        tRenderOptions options;
        std::string error;
        EXPECT_EQ(c.ok, ParseRenderCommandLine(11, argv, options, error)) << c.value << ": " << error;
        if (c.ok) {
            EXPECT_EQ(c.path, options.effectPath) << c.value;
            EXPECT_EQ(c.index, options.effectIndex) << c.value;
        }
    }
    const char* noInstrument[] = {"vxi_render", "--plugin", "VXI.dll", "--chunk",  "a.chunk", "--midi",
                                  "a.mid",      "--out",    "a.wav",   "--effect", "QFX.dll"};
    tRenderOptions options;
    std::string error;
    EXPECT_FALSE(ParseRenderCommandLine(11, noInstrument, options, error));
    EXPECT_NE(std::string::npos, error.find("--instrument")) << error;
}
