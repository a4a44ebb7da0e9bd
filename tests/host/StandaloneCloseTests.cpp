// VXIx closed with unsaved work, with the instrument library it ships with: the close box
// and System > Exit ask "Do you want to save this performance?", and Yes opens the preset
// save dialog. A save that does not happen (Cancel in the dialog; a name the dialog refuses,
// then Cancel) keeps the program, its editor and the unsaved work, as Cancel in the
// question does: the next close asks again. No closes the program. The question, the
// dialog and its refusal are the instrument's real windows, answered as a user does while
// they are up; each is pictured under screenshots\host-close.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/HostResources.h"
#include "host/MainFrame.h"
#include "host/StandaloneHost.h"
#include "tests/e2e/editor/UserInput.h"
#include "tests/host/HostFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WindowShot.h"
#include "tools/demo/DemoInstrument.h"
#include "utils/Settings.h"

namespace {

using namespace e2e;

constexpr const char* kShotFolder = "host-close";
constexpr const char* kQuestion = "Do you want to save this performance?";
// The preset save dialog's caption and its name field.
constexpr const char* kSaveCaption = "Save user preset";
constexpr int kNameField = 1036;

// The texts of a dialog's static controls, one after the other.
std::string StaticTexts(HWND dialog)
{
    std::string texts;
    for (HWND child = ::FindWindowExA(dialog, nullptr, "Static", nullptr); child != nullptr;
         child = ::FindWindowExA(dialog, child, "Static", nullptr))
        texts += WindowText(child);
    return texts;
}

// The dialog of this thread whose caption or text holds `text`; null when none shows.
HWND DialogWith(const std::string& text)
{
    for (HWND dialog : ThreadWindows("#32770")) {
        if (WindowText(dialog).find(text) != std::string::npos ||
            StaticTexts(dialog).find(text) != std::string::npos)
            return dialog;
    }
    return nullptr;
}

} // namespace

class StandaloneCloseTest : public CHostTest
{
protected:
    void TearDown() override
    {
        if (m_frame != nullptr && ::IsWindow(m_window))
            m_frame->DestroyWindow();
        CHostTest::TearDown();
    }

    // A picture of the screen over the program's window and the dialogs open over it; it
    // must show more than a blank area.
    void Shot(const std::string& name, std::vector<HWND> open)
    {
        open.push_back(m_window);
        HBITMAP picture = shot::CaptureScreen(UnionOf(open));
        ASSERT_NE(nullptr, picture) << name;
        EXPECT_GT(ColourCount(picture), 16) << name << " shows a blank area";
        EXPECT_TRUE(shot::SavePng(kShotFolder, name.c_str(), picture)) << name;
        ::DeleteObject(picture);
    }

    // Steps that find the question, picture it and answer it with `button`.
    std::vector<tUserStep> AnswerQuestion(int button, const std::string& name)
    {
        return {{"the question \"" + std::string(kQuestion) + "\"", [this, button, name] {
                     HWND box = DialogWith(kQuestion);
                     if (box == nullptr)
                         return false;
                     Shot(name + "-question", {box});
                     PostClickCentre(::GetDlgItem(box, button));
                     return true;
                 }}};
    }

    // Steps that end with the save dialog cancelled; a name given first is typed and
    // offered with OK, and the refusal that must follow is read and answered.
    std::vector<tUserStep> CancelSave(const std::string& name, const std::string& refusedName = "")
    {
        auto dialog = std::make_shared<HWND>(nullptr);
        std::vector<tUserStep> steps = {{"the preset save dialog", [this, dialog, name] {
                                             *dialog = DialogWith(kSaveCaption);
                                             if (*dialog == nullptr)
                                                 return false;
                                             Shot(name + "-save-dialog", {*dialog});
                                             return true;
                                         }}};
        if (!refusedName.empty()) {
            steps.push_back({"a refused name typed and offered", [dialog, refusedName] {
                                 ::SetWindowTextA(::GetDlgItem(*dialog, kNameField), refusedName.c_str());
                                 PostClickCentre(::GetDlgItem(*dialog, IDOK));
                                 return true;
                             }});
            steps.push_back({"the refusal", [this, name] {
                                 HWND box = DialogWith("Bank and preset names cannot contain");
                                 if (box == nullptr)
                                     return false;
                                 Shot(name + "-refusal", {box});
                                 PostClickCentre(::GetDlgItem(box, IDOK));
                                 return true;
                             }});
            steps.push_back({"the refusal closed, the save dialog still up", [dialog] {
                                 return DialogWith("Bank and preset names cannot contain") == nullptr &&
                                        ::IsWindowVisible(*dialog);
                             }});
        }
        steps.push_back({"Cancel in the save dialog", [dialog] {
                             PostClickCentre(::GetDlgItem(*dialog, IDCANCEL));
                             return true;
                         }});
        steps.push_back({"the save dialog closed", [dialog] { return !::IsWindow(*dialog); }});
        return steps;
    }

    // Plays the steps while `close` asks the program to close.
    void Play(std::vector<tUserStep> steps, const std::function<void()>& close, const std::string& what)
    {
        CUserScript script(std::move(steps));
        script.Start();
        close();
        const bool ended = WaitFor([&] { return script.Finished() || !script.Failure().empty(); },
                                   [this] { m_host->SendEditorIdle(); }, 120000);
        ASSERT_TRUE(ended) << what << ": the question and dialogs did not end";
        ASSERT_TRUE(script.Failure().empty()) << what << ": " << script.Failure();
    }

    // The program's window and the instrument's editor in it are still there.
    bool Kept() const
    {
        return ::IsWindow(m_window) && ::FindWindowExA(m_window, nullptr, nullptr, nullptr) != nullptr;
    }

    CStandaloneHost* m_host = nullptr;
    CMainFrame* m_frame = nullptr; // deletes itself with its window
    HWND m_window = nullptr;
};

TEST_F(StandaloneCloseTest, ASaveThatDoesNotHappenKeepsTheProgramAndTheWork)
{
    CTempDir dir;
    const std::string instrument = dir.File("Demo.vxa");
    ASSERT_TRUE(MakeDemoInstrument(instrument.c_str()));
    SetSettingsProductName("Instruments\\VXI");
    CStandaloneHost host(BinaryPath("VXI.dll").c_str(), nullptr);
    ASSERT_NE(host.GetEffect(), nullptr);
    m_host = &host;
    m_frame = new CMainFrame(&host);
    ASSERT_TRUE(m_frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW));
    m_window = m_frame->GetSafeHwnd();
    ::ShowWindow(m_window, SW_SHOW);
    ASSERT_TRUE(Kept()) << "no editor in the window";

    // The work: an instrument loaded into the program and not saved.
    ASSERT_EQ(RestoreInstrument(host, instrument), "");
    for (int i = 0; i < 20; ++i) {
        host.SendEditorIdle();
        Pump();
    }

    // Yes, then Cancel in the save dialog, from the close box.
    std::vector<tUserStep> steps = AnswerQuestion(IDYES, "close-box");
    for (tUserStep& s : CancelSave("close-box"))
        steps.push_back(std::move(s));
    ASSERT_NO_FATAL_FAILURE(Play(
        std::move(steps), [&] { ::SendMessageA(m_window, WM_CLOSE, 0, 0); }, "close box"));
    EXPECT_TRUE(Kept()) << "Cancel in the save dialog ended the program";

    // Yes, a name the dialog refuses, then Cancel, from System > Exit.
    steps = AnswerQuestion(IDYES, "exit");
    for (tUserStep& s : CancelSave("exit", "Strings/Pads"))
        steps.push_back(std::move(s));
    ASSERT_NO_FATAL_FAILURE(Play(
        std::move(steps), [&] { ::SendMessageA(m_window, WM_COMMAND, MAKEWPARAM(ID_APP_EXIT, 0), 0); },
        "exit"));
    EXPECT_TRUE(Kept()) << "a refused save ended the program";
    Shot("kept", {});

    // The work is still unsaved: the next close asks again, and No ends the program.
    ASSERT_NO_FATAL_FAILURE(Play(
        AnswerQuestion(IDNO, "no"), [&] { ::SendMessageA(m_window, WM_CLOSE, 0, 0); }, "No"));
    EXPECT_FALSE(::IsWindow(m_window)) << "No kept the program";
    m_host = nullptr;
}
