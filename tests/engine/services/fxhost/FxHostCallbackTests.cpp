// What a hosted VST effect hears back from the host callback, and how the shell probe
// lists a shell's members.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/services/fxhost/FxHostCallbacks.h"
#include "engine/services/fxhost/FxPluginManager.h"
#include "tests/engine/services/fxhost/FxHostFixture.h"

namespace {
// Each row calls the callback afresh and checks two ways of answering: the return value for
// numbers, and the text left in the buffer for strings, whose return value is 0.
TEST(FxHostCallbackTest, AnswersOfTheVstHostCallback)
{
    struct tCase
    {
        VstInt32 opcode;
        const char* in;
        VstIntPtr answer;
        const char* text; // written into ptr, or null
    };
    const tCase cases[] = {
        {audioMasterVersion, nullptr, 7, nullptr},
        {audioMasterGetVendorString, nullptr, 0, "Korvel"},
        {audioMasterGetProductString, nullptr, 0, "VexaStudio 3.0"},
        {audioMasterGetVendorVersion, nullptr, 5000, nullptr},
        {audioMasterCanDo, "shellCategory", 1, nullptr},
        {audioMasterCanDo, "sendVstEvents", 0, nullptr},
        {audioMasterGetLanguage, nullptr, 1, nullptr},
        {audioMasterGetTime, nullptr, 0, nullptr},
        {audioMasterWantMidi, nullptr, 0, nullptr},
    };
    for (const tCase& c : cases) {
        // The buffer carries the question in and the text answer out. A new zeroed one for each
        // row keeps the text of an earlier row from passing as this row's answer.
        char buffer[128] = {};
        if (c.in)
            strcpy(buffer, c.in);
        EXPECT_EQ(HostedEffectCallback(nullptr, c.opcode, 0, 0, buffer, 0.0f), c.answer) << c.opcode;
        if (c.text) {
            EXPECT_STREQ(buffer, c.text) << c.opcode;
        }
    }
    // The id is shared state outside the callback, so it is put back to 0 here; an id left set
    // would still be answered to whoever asks next.
    SetCurrentFxShellId(0x1234);
    EXPECT_EQ(HostedEffectCallback(nullptr, audioMasterCurrentId, 0, 0, nullptr, 0.0f), 0x1234);
    SetCurrentFxShellId(0);
    EXPECT_EQ(HostedEffectCallback(nullptr, audioMasterCurrentId, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(BuiltInEffectCallback(nullptr, 0, 0, 0), 0u);
}

using FxShellProbeTest = CFxHostTest;

TEST_F(FxShellProbeTest, ShellMembersAreCountedAndTheLibraryLetGo)
{
    CFxPluginManager manager(nullptr, nullptr);
    std::string shell = Install("FakeVstShell.dll", "FakeVstShell.dll");
    std::vector<uint32_t> ids;
    // The outcome starts as hung so that the finished value below can only come from the probe.
    eFxProbeOutcome outcome = kFxProbeHung;
    EXPECT_EQ(manager.CountShellPlugins(shell.c_str(), &ids, &outcome), 2);
    EXPECT_EQ(outcome, kFxProbeFinished);
    EXPECT_EQ(ids, (std::vector<uint32_t>{0x466B4131, 0x466B4232})); // 'FkA1', 'FkB2'
    // A null handle means the library is no longer loaded in this process once the count has
    // returned.
    EXPECT_EQ(GetModuleHandleA(shell.c_str()), nullptr);

    std::string plain = Install("FakeVstGain.dll", "FakeVstGain.dll");
    // No members is the answer for a plain effect, a missing file and a crash alike. Only the
    // outcome sets the crash apart, and the id list may be null.
    EXPECT_EQ(manager.CountShellPlugins(plain.c_str(), nullptr, &outcome), 0);
    EXPECT_EQ(manager.CountShellPlugins(m_dir.File("missing.dll").c_str(), nullptr, &outcome), 0);
    EXPECT_EQ(outcome, kFxProbeFinished);
    std::string crash = Install("FakeVstCrash.dll", "FakeVstCrash.dll");
    EXPECT_EQ(manager.CountShellPlugins(crash.c_str(), &ids, &outcome), 0);
    EXPECT_EQ(outcome, kFxProbeCrashed);
}
// The probe is handed the whole name or nothing: with 259 characters the shell is probed;
// with 260 or 261 (the shell's name and more) it is refused, where a copy cut back to 259
// would have probed the shell, another file than the one named.
TEST_F(FxShellProbeTest, NamesLongerThanAPathBufferAreRefusedNotCut)
{
    const std::string file = "\\FakeVstShell.dll";
    // With MAX_PATH at 260, the full name must come to 259 characters: folder, one backslash,
    // padding and the 17 of the file part. A private folder of 40 characters gives 259 - 40 - 1 -
    // 17 = 201.
    const size_t pad = size_t(MAX_PATH) - 1 - m_dir.Path().size() - 1 - file.size();
    // The subtraction is unsigned, so a private folder that is too long wraps to a huge number and
    // stops here. The limit also keeps the padding within what Windows allows for one folder name.
    ASSERT_LT(pad, size_t(240));
    const std::string relative = std::string(pad, 'p') + file;
    const std::string shell = Install("FakeVstShell.dll", relative);
    ASSERT_EQ(shell.size(), size_t(MAX_PATH - 1));
    CFxPluginManager manager(nullptr, nullptr);
    const struct
    {
        std::string path;
        int members;
        eFxProbeOutcome outcome;
    } cases[] = {
        {shell, 2, kFxProbeFinished},
        {shell + "x", 0, kFxProbeNotRun},
        {shell + "xy", 0, kFxProbeNotRun},
    };
    for (const auto& c : cases) {
        eFxProbeOutcome outcome = kFxProbeHung;
        EXPECT_EQ(manager.CountShellPlugins(c.path.c_str(), nullptr, &outcome), c.members) << c.path.size();
        EXPECT_EQ(outcome, c.outcome) << c.path.size();
    }
}
} // namespace
