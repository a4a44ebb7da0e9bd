// The system's file dialog with a pane of our own and the property sheet, as the window
// layer runs them: driven by messages from inside their own modal loops.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "platform/mfc/FileDialog.h"
#include "platform/mfc/PropertySheet.h"
#include "platform/mfc/SliderCtrl.h"
#include "platform/mfc/SpinButtonCtrl.h"
#include "tests/platform/mfc/MfcTestSupport.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TempDir.h"

namespace {

// A file dialog with the test pane that records what reached it.
class CPaneFileDialog : public CFileDialog
{
public:
    // "xsp" is the default extension, which completes a name typed without one: "song" comes back
    // as "song.xsp". The pane's template goes into m_ofn here because the structure must be
    // complete before DoModal hands it to the system.
    CPaneFileDialog(BOOL open, const char* initialDir)
        : CFileDialog(open, "xsp", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_ENABLESIZING,
                      "Performances (*.xsp)|*.xsp|All Files (*.*)|*.*||")
    {
        // With a template the system creates the pane as a child of its own dialog. The object's
        // m_hWnd is then the pane, and the surrounding window has to be fetched with
        // GetExplorerWindow.
        m_ofn.Flags |= OFN_ENABLETEMPLATE;
        m_ofn.lpTemplateName = TEXT("IDD_TESTFILEPANE");
        m_ofn.FlagsEx = OFN_EX_NOPLACESBAR;
        m_ofn.lpstrInitialDir = initialDir;
    }

    int inits = 0;
    int initDones = 0;
    int fileOks = 0;
    int endWith = 0; // a code to end with from the file-OK, or 0 to accept
    RECT paneAtInit = {};

protected:
    BOOL OnInitDialog() override
    {
        ++inits;
        return TRUE;
    }
    void OnInitDone() override
    {
        ++initDones;
        GetClientRect(&paneAtInit);
    }
    // FALSE accepts the name and lets the dialog close with IDOK. TRUE stops the system's own
    // handling, which is needed once EndDialog has set another result.
    BOOL OnFileNameOK() override
    {
        ++fileOks;
        if (endWith != 0) {
            EndDialog(endWith);
            return TRUE;
        }
        return FALSE;
    }
};

// The hooks are plain function pointers that carry no data, so the running dialog and its script
// are passed through these globals. They point at locals of the current test and are good only
// while its DoModal runs.
CPaneFileDialog* g_running = nullptr;
mfctest::CModalScript* g_script = nullptr;

// The cast holds because the hook is installed only around the DoModal of a CPaneFileDialog. A
// test must set g_script before that call, since it is used here without a check.
void StartScript(CFileDialog* dialog)
{
    g_running = static_cast<CPaneFileDialog*>(dialog);
    g_script->Start();
}

// The explorer's file-name field as the user types into it: the plain edit, or the edit
// inside the name combo box.
HWND NameEdit(HWND explorer)
{
    if (HWND edit = ::GetDlgItem(explorer, 1152))
        return edit;
    HWND edit = nullptr;
    if (HWND combo = ::GetDlgItem(explorer, 1148)) {
        ::EnumChildWindows(
            combo,
            [](HWND child, LPARAM found) -> BOOL {
                char name[16] = {};
                ::GetClassNameA(child, name, sizeof(name));
                // EnumChildWindows also visits children of children, so the edit is found even
                // when the combo box lies inside another control. Windows of other classes are
                // passed over.
                if (lstrcmpiA(name, "Edit") != 0)
                    return TRUE;
                *reinterpret_cast<HWND*>(found) = child;
                // FALSE ends the enumeration at the first edit, so a later one cannot replace it.
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&edit));
    }
    // Null when neither field exists; callers have to test for it before typing.
    return edit;
}

// Types `text` key by key into a field, replacing what it held.
void TypeInto(HWND edit, const std::string& text)
{
    ::SendMessageA(edit, EM_SETSEL, 0, -1);
    ::SendMessageA(edit, WM_CHAR, VK_BACK, 0);
    // Characters are sent one by one because an edit applies its length limit to typing but not to
    // text set by a program. The cast through unsigned char keeps a byte such as 0xE9 from being
    // sign-extended into 0xFFFFFFE9.
    for (char c : text)
        ::SendMessageA(edit, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 0);
}

int Width(const RECT& r)
{
    return r.right - r.left;
}
int Height(const RECT& r)
{
    return r.bottom - r.top;
}

} // namespace

TEST(FileDialogTest, PaneIsPlacedResizedWithTheDialogAndCancelEndsIt)
{
    CTempDir dir;
    CPaneFileDialog dialog(TRUE, dir.Path().c_str());
    RECT explorerBefore = {};
    RECT paneBefore = {};
    RECT paneAfter = {};
    bool standardControls = false;
    bool paneControls = false;
    bool sizable = false;
    // The steps run while DoModal holds the test, so they can only store what they see in the
    // locals above; most checks follow after the dialog has closed.
    mfctest::CModalScript script({
        [&] {
            HWND explorer = g_running->GetExplorerWindow();
            // The name field may be either of two controls, a combo box or a plain edit, so one of
            // them is enough.
            standardControls =
                ::GetDlgItem(explorer, 1136) != nullptr && ::GetDlgItem(explorer, 1137) != nullptr &&
                (::GetDlgItem(explorer, 1148) != nullptr || ::GetDlgItem(explorer, 1152) != nullptr);
            paneControls =
                ::GetDlgItem(g_running->m_hWnd, 2001) != nullptr && ::IsWindowVisible(g_running->m_hWnd);
            sizable = (::GetWindowLongPtr(explorer, GWL_STYLE) & WS_THICKFRAME) != 0;
            ::GetWindowRect(explorer, &explorerBefore);
            g_running->GetClientRect(&paneBefore);
            ::SetWindowPos(explorer, nullptr, 0, 0, Width(explorerBefore) + 120, Height(explorerBefore) + 90,
                           SWP_NOMOVE | SWP_NOZORDER);
        },
        [&] {
            // Measured in a later step than the resize, so the dialog has had its turn to lay out
            // the pane again.
            g_running->GetClientRect(&paneAfter);
            mfctest::PostClick(g_running->GetExplorerWindow(), IDCANCEL);
        },
    });
    // The order matters: the script first, then the hook that starts it, then DoModal, which
    // returns only when the dialog has ended.
    g_script = &script;
    CFileDialog::SetInitDoneHook(&StartScript);
    const INT_PTR result = dialog.DoModal();
    // Cleared at once, because the script is a local and a later dialog would otherwise start one
    // that no longer exists.
    CFileDialog::SetInitDoneHook(nullptr);

    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(dialog.inits, 1) << "the pane was made from the template";
    EXPECT_EQ(dialog.initDones, 1);
    EXPECT_TRUE(standardControls);
    EXPECT_TRUE(paneControls);
    EXPECT_TRUE(sizable) << "OFN_ENABLESIZING gives the dialog a sizing frame";
    EXPECT_GT(Width(paneBefore), 0);
    // The two growths differ, 120 and 90, so a pane that mixed up width and height would fail.
    EXPECT_EQ(Width(paneAfter), Width(paneBefore) + 120) << "the pane follows the dialog's width";
    EXPECT_EQ(Height(paneAfter), Height(paneBefore) + 90) << "and its height";
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(FileDialogTest, TypedNameAndOkGiveThePathAndAHandlerMayEndWithItsOwnCode)
{
    CTempDir dir;
    // 0 lets OnFileNameOK accept the name; 1025 makes it end the dialog with that code, which
    // DoModal must return unchanged.
    for (int endWith : {0, 1025}) {
        SCOPED_TRACE(endWith);
        CPaneFileDialog dialog(FALSE, dir.Path().c_str());
        dialog.endWith = endWith;
        std::string folderShown;
        mfctest::CModalScript script({
            [&] {
                folderShown = g_running->GetFolderPath();
                // The name is set in one step and OK pressed in the next, so the field has its
                // text before the click is handled.
                g_running->SetControlText(mfctest::FileNameFieldId(g_running->GetExplorerWindow()), "song");
            },
            [&] { mfctest::PostClick(g_running->GetExplorerWindow(), IDOK); },
        });
        g_script = &script;
        CFileDialog::SetInitDoneHook(&StartScript);
        const INT_PTR result = dialog.DoModal();
        CFileDialog::SetInitDoneHook(nullptr);

        // Compared without regard to case, as Windows treats paths, since the system may return
        // the folder in another spelling.
        EXPECT_EQ(lstrcmpiA(folderShown.c_str(), dir.Path().c_str()), 0) << folderShown;
        EXPECT_EQ(dialog.fileOks, 1);
        if (endWith == 0) {
            EXPECT_EQ(result, IDOK);
            // Only "song" was entered; the extension comes from the default given in the
            // constructor.
            EXPECT_EQ(lstrcmpiA(dialog.GetPathName().c_str(), dir.File("song.xsp").c_str()), 0)
                << dialog.GetPathName();
            EXPECT_EQ(dialog.GetFileName(), "song.xsp");
            EXPECT_EQ(dialog.GetFileExt(), "xsp");
        } else {
            EXPECT_EQ(result, 1025);
        }
    }
}

// A name longer than any path, typed into the name field, never reaches the system's
// handling of it nor the caller: the field takes the whole text, and a folder and name
// that together do not fit a path, or a whole path typed that is one character too long,
// are refused with the message a picked path gets while the dialog stays open (the field
// once cut the text at the longest path, making a 256-character path another name that
// the system reported as missing). Typing and OK in both kinds of dialog; the dialog then
// still ends normally.
TEST(FileDialogTest, NamesThatDoNotFitAPathAreRefusedWithAMessage)
{
    CTempDir dir;
    for (BOOL open : {FALSE, TRUE}) {
        SCOPED_TRACE(open ? "open" : "save");
        // The recorder is shared between dialogs, so without the reset the second pass would also
        // count the boxes of the first.
        CMessageBoxRecorder::Reset();
        CPaneFileDialog dialog(open, dir.Path().c_str());
        size_t typedLength = 0;
        size_t typedPathLength = 0;
        bool stillOpen = false;
        size_t boxesAfterName = 0;
        size_t boxesAfterPath = 0;
        // The open dialog wants a file that exists; the save dialog one that does not (no
        // question to replace it).
        const std::string fits = open ? "short.xsp" : "saved.xsp";
        // Only the open pass needs the file on disk. It stays empty, and its handle is closed at
        // once so that the dialog finds no open file.
        if (open) {
            ASSERT_TRUE(::CloseHandle(::CreateFileA(dir.File(fits).c_str(), GENERIC_WRITE, 0, nullptr,
                                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
        }
        // A whole path one character longer than a dialog answers with.
        const std::string longPath = dir.Path() + "\\" +
                                     std::string(kFileDialogMaxPathChars + 1 - dir.Path().size() - 5, 'p') +
                                     ".xsp";
        // The 5 stands for the backslash and ".xsp". With a folder of 40 characters and a limit of
        // N, there are N + 1 - 45 letters, and 40 + 1 + (N - 44) + 4 = N + 1. The folder must be
        // short enough for that count not to fall below zero.
        ASSERT_EQ(size_t(kFileDialogMaxPathChars + 1), longPath.size());
        mfctest::CModalScript script({
            [&] {
                HWND edit = NameEdit(g_running->GetExplorerWindow());
                // An ASSERT here would return from the lambda before the OK click, so a missing
                // field is only noted and the script goes on.
                EXPECT_NE(edit, nullptr);
                if (edit != nullptr)
                    TypeInto(edit, std::string(286, 'n') + ".xsp");
                // 286 letters and the four of ".xsp" make 290, more than MAX_PATH, so a field that
                // cut the text would report less.
                typedLength = size_t(::GetWindowTextLengthA(edit));
                mfctest::PostClick(g_running->GetExplorerWindow(), IDOK);
            },
            [&] {
                // The OK click was only posted by the step before, so its message box can be
                // counted no earlier than here.
                boxesAfterName = CMessageBoxRecorder::Boxes().size();
                HWND edit = NameEdit(g_running->GetExplorerWindow());
                if (edit != nullptr)
                    TypeInto(edit, longPath);
                // Read before the click, so the length shows what the field took and not what the
                // dialog made of it.
                typedPathLength = size_t(::GetWindowTextLengthA(edit));
                mfctest::PostClick(g_running->GetExplorerWindow(), IDOK);
            },
            [&] {
                // Both refusals are over by now: the pane and the window around it must still
                // exist.
                stillOpen = g_running->m_hWnd != nullptr && ::IsWindow(g_running->GetExplorerWindow());
                boxesAfterPath = CMessageBoxRecorder::Boxes().size();
                // The fitting name replaces the long path, and OK then ends the dialog. Without a
                // field there is nothing to type into, so Cancel is posted to keep DoModal from
                // waiting for ever.
                if (HWND edit = NameEdit(g_running->GetExplorerWindow()))
                    TypeInto(edit, fits);
                else
                    mfctest::PostClick(g_running->GetExplorerWindow(), IDCANCEL);
                mfctest::PostClick(g_running->GetExplorerWindow(), IDOK);
            },
        });
        g_script = &script;
        CFileDialog::SetInitDoneHook(&StartScript);
        const INT_PTR result = dialog.DoModal();
        CFileDialog::SetInitDoneHook(nullptr);

        EXPECT_EQ(typedLength, size_t(290)) << "the field takes the whole name";
        EXPECT_EQ(typedPathLength, longPath.size()) << "the field takes the whole path";
        EXPECT_TRUE(stillOpen) << "a path too long keeps the dialog open";
        EXPECT_EQ(boxesAfterName, 1u);
        // An ASSERT, because the comparison below takes entries 0 and 1 and must not run with
        // fewer boxes.
        ASSERT_EQ(boxesAfterPath, 2u);
        for (const auto& box : CMessageBoxRecorder::Boxes())
            EXPECT_NE(box.text.find("too long"), std::string::npos) << box.text;
        EXPECT_EQ(CMessageBoxRecorder::Boxes()[0].text, CMessageBoxRecorder::Boxes()[1].text)
            << "a typed path is told what a picked one is";
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(lstrcmpiA(dialog.GetPathName().c_str(), dir.File(fits).c_str()), 0) << dialog.GetPathName();
        // OK was pressed three times, but just the last press, with the name that fits, may reach
        // OnFileNameOK.
        EXPECT_EQ(dialog.fileOks, 1) << "the caller never saw the long name";
    }
}

// ---------------------------------------------------------------------------------
// Property sheets

namespace {

class CTestPage : public CPropertyPage
{
public:
    explicit CTestPage(UINT id) : CPropertyPage(id) {}
    int inits = 0;
    int applies = 0;
    bool refuseApply = false;

protected:
    BOOL OnInitDialog() override
    {
        ++inits;
        return TRUE;
    }
    // Counts the call before answering, so refused attempts are included. FALSE tells the sheet
    // that the page does not accept, and the sheet then stays open.
    BOOL OnApply() override
    {
        ++applies;
        return refuseApply ? FALSE : TRUE;
    }
};

class CTestSheet : public CPropertySheet
{
public:
    CTestSheet() : CPropertySheet("Test sheet") {}
    std::string commands;

protected:
    // The command is noted before the base class acts on it, so even one that closes the sheet is
    // recorded, in click order. The call must still be passed on, or the buttons would do nothing.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        const int id = LOWORD(wParam);
        if (id == IDOK)
            commands += "ok ";
        else if (id == IDCANCEL)
            commands += "cancel ";
        else if (id == kIdApplyNow)
            commands += "apply ";
        return CPropertySheet::OnCommand(wParam, lParam);
    }
};

CTestSheet* g_sheet = nullptr;

// Uses the same g_script as the file dialog tests, so the test has to set it before DoModal here
// as well.
void StartSheetScript(CPropertySheet* sheet)
{
    g_sheet = static_cast<CTestSheet*>(sheet);
    g_script->Start();
}

} // namespace

TEST(PropertySheetTest, PagesAreMadeWhenShownAndTheButtonsReachTheSheet)
{
    CTestPage first(301);
    CTestPage second(302);
    CTestSheet sheet;
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    // Choosing the second page leaves the first unshown, which lets the test prove that its window
    // is never made.
    sheet.SetActivePage(1);

    bool applyEnabled = false;
    bool secondShownFirst = false;
    char caption[64] = {};
    int spinPosition = 0;
    mfctest::CModalScript script({
        [&] {
            secondShownFirst = sheet.GetActiveIndex() == 1 && first.m_hWnd == nullptr;
            ::GetWindowTextA(sheet.m_hWnd, caption, sizeof(caption));
            CSpinButtonCtrl spin;
            // The wrapper takes over a control that already exists on the second page, which works
            // only once that page has been created, hence from inside the script.
            spin.SubclassDlgItem(3003, &second);
            spin.SetRange32(4, 32);
            spin.SetPos32(10);
            spinPosition = spin.GetPos32();
            // The control belongs to the page. Detaching lets the local wrapper go out of scope
            // without taking the control's window with it.
            spin.Detach();
            // Marking the page as changed is what enables Apply; the next step needs that, because
            // a disabled button ignores a click.
            second.SetModified(TRUE);
            applyEnabled = ::IsWindowEnabled(::GetDlgItem(sheet.m_hWnd, kIdApplyNow)) != FALSE;
        },
        [&] { mfctest::PostClick(sheet.m_hWnd, kIdApplyNow); },
        [&] { mfctest::PostClick(sheet.m_hWnd, IDOK); },
    });
    g_script = &script;
    CPropertySheet::SetInitHook(&StartSheetScript);
    const INT_PTR result = sheet.DoModal();
    CPropertySheet::SetInitHook(nullptr);

    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(secondShownFirst) << "the chosen page first; a page never shown has no window";
    EXPECT_STREQ(caption, "Test sheet");
    EXPECT_EQ(spinPosition, 10);
    EXPECT_TRUE(applyEnabled) << "a changed page enables Apply";
    // Each button is pressed in a step of its own, so the order is fixed, and nothing but these
    // two commands may have arrived.
    EXPECT_EQ(sheet.commands, "apply ok ");
    EXPECT_EQ(first.inits, 0);
    EXPECT_EQ(second.inits, 1);
    // OK asks the page again even though Apply has just succeeded, so OnApply must cope with being
    // called twice in a row.
    EXPECT_EQ(second.applies, 2) << "Apply, then OK";
    EXPECT_EQ(sheet.m_hWnd, nullptr);
}

TEST(PropertySheetTest, RefusedApplyKeepsTheSheetOpenAndCancelEndsIt)
{
    CTestPage page(301);
    page.refuseApply = true;
    CTestSheet sheet;
    sheet.AddPage(&page);
    bool stillOpen = false;
    mfctest::CModalScript script({
        [&] { mfctest::PostClick(sheet.m_hWnd, IDOK); },
        [&] {
            // Checked one step after OK, when the refusal has been handled. Cancel does not ask
            // OnApply for leave, so it can close a sheet whose page keeps refusing.
            stillOpen = ::IsWindow(sheet.m_hWnd) != FALSE;
            mfctest::PostClick(sheet.m_hWnd, IDCANCEL);
        },
    });
    g_script = &script;
    CPropertySheet::SetInitHook(&StartSheetScript);
    const INT_PTR result = sheet.DoModal();
    CPropertySheet::SetInitHook(nullptr);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, IDCANCEL);
    // Both clicks reached the sheet, so it stayed open because the page refused and not because OK
    // was lost.
    EXPECT_EQ(sheet.commands, "ok cancel ");
}
