// The preset organiser as the user meets it: its tree of the user banks and presets,
// renames by label editing, the move dialog, deletes, new banks, the context menu, the
// keys, drags onto banks (through the drag hook: a real drag loop cannot be driven
// here), and the preset save dialog; each change checked against the files on disk, and
// every refused or failed change shown to leave them as they were. The instance's own
// content manager runs them, over the user presets of its product.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/base/EngineRecords.h"
#include "engine/services/client/VexaUserInterface.h"
#include "engine/services/content/ContentManager.h"
#include "engine/services/content/ContentNames.h"
#include "engine/services/content/Preset.h"
#include "engine/services/content/PresetFile.h"
#include "platform/mfc/OleDataSource.h"
#include "plugin/VendorProtocol.h"
#include "plugin/VexaPlugin.h"
#include "plugin/VexaPresetPerformance.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TextContrast.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WindowShot.h"
#include "tests/ui/window/EditorTestHost.h"
#include "tests/ui/window/EditorTestSupport.h"
#include "tests/ui/window/presets/UserPresetsTest.h"
#include "ui/window/EditorEntry.h"
#include "ui/window/EditorFloatingWindows.h"
#include "ui/window/EditorStateKeeper.h"
#include "ui/window/PluginEditorWnd.h"
#include "ui/window/RackAdapters.h"
#include "ui/window/presets/PresetMoveDlg.h"
#include "ui/window/presets/PresetNames.h"
#include "ui/window/presets/PresetSaveDlg.h"
#include "ui/window/presets/PresetsWnd.h"
#include "ui/window/rack/PluginToolbar.h"
#include "utils/Settings.h"

namespace presetswnd {

using Bytes = CUserPresetsTest::Bytes;
// Every file and folder below a folder: relative path -> bytes ("<dir>" for folders).
typedef std::map<std::string, Bytes> FolderImage;

// Adds everything below `folder` to `out`, calling itself for each subfolder with the path so far,
// so one map holds the whole tree. Two such maps are equal only if no file or folder was added,
// lost, renamed or changed.
void ImageFolder(const std::string& folder, const std::string& relative, FolderImage& out)
{
    WIN32_FIND_DATAA found{};
    // A folder that cannot be listed adds nothing beyond the entry its caller made for it.
    HANDLE find = ::FindFirstFileA((folder + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::string name = found.cFileName;
        // Following these two entries would recurse into the same folder or its parent without
        // end.
        if (name == "." || name == "..")
            continue;
        // At the top `relative` is empty and the key is just "Pads"; one level down it becomes
        // "Pads\Warm".
        const std::string rel = relative.empty() ? name : relative + "\\" + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            // Folders get an entry of their own, so a bank without presets, such as "Empty", is
            // part of the comparison too.
            out[rel] = Bytes{'<', 'd', 'i', 'r', '>'};
            ImageFolder(folder + "\\" + name, rel, out);
        } else {
            out[rel] = ReadFileBytes(folder + "\\" + name);
        }
    } while (::FindNextFileA(find, &found));
    ::FindClose(find);
}

// Reads a window's caption or a control's text, up to 511 characters.
std::string WindowTextOf(HWND hwnd)
{
    char text[512] = {};
    ::GetWindowTextA(hwnd, text, sizeof(text));
    return text;
}

// The message is sent, not posted: when this returns, the dialog's handler has run and its message
// boxes and focus can be checked at once.
void PressDialogButton(HWND dialog, int id)
{
    ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                  reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

// Entries come back in the order the combo holds them, so comparing with a list also checks the
// sorting.
std::vector<std::string> ComboEntries(HWND combo)
{
    std::vector<std::string> out;
    const int count = static_cast<int>(::SendMessage(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        // CB_GETLBTEXT is not told the buffer's size, so an entry has to fit here; bank and preset
        // names have at most 63 characters.
        char text[300] = {};
        ::SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        out.push_back(text);
    }
    return out;
}

using edtest::CScopedDialogHook;
using edtest::CScopedDragHook;

// Starts each test with four presets: "Warm" and "Cold" in "Pads", "Bright" in "Keys" and "Solo"
// without a bank, plus the empty bank "Empty". Their bytes are Preset(1) to Preset(4), so a file
// can be told by its contents after a move or rename. Most tests call Open() for an organiser over
// the plain `owner` frame; the last ones go through the editor of `host`.
class PresetsOrganiser : public CUserPresetsTest
{
protected:
    void SetUp() override
    {
        // Drag and drop needs OLE on this thread before the organiser opens with its drop target.
        // TearDown undoes this last, after the windows are gone.
        ASSERT_TRUE(SUCCEEDED(::OleInitialize(nullptr)));
        CUserPresetsTest::SetUp();
        Write("Warm", "Pads", 1);
        Write("Cold", "Pads", 2);
        Write("Bright", "Keys", 3);
        Write("Solo", "", 4);
        // A folder alone makes a bank, so this one is created directly, without a preset in it.
        ASSERT_TRUE(::CreateDirectoryA((user + "\\Empty").c_str(), nullptr));
        // The content manager's lists take up the files and the folder made above; the organiser
        // shows those lists.
        content->Rescan();
        ASSERT_EQ(4, content->GetUserPresetCount());
        ASSERT_TRUE(edtest::CreateFrame(owner, 700, 560));
    }
    void TearDown() override
    {
        // A test may have closed the window already, and the object deletes itself with its
        // window, so `wnd` may only be used while the handle still names a window.
        if (wnd != nullptr && ::IsWindow(hwnd))
            wnd->DestroyWindow(); // it deletes itself
        owner.DestroyWindow();
        CUserPresetsTest::TearDown();
        ::OleUninitialize();
    }

    // A preset without a bank lies in the user folder itself: FileOf("", "Solo") is user\Solo, and
    // FileOf("Pads", "Warm") is user\Pads\Warm.
    std::string FileOf(const std::string& bank, const std::string& name) const
    {
        return bank.empty() ? user + "\\" + name : user + "\\" + bank + "\\" + name;
    }
    // True for a file and for a folder alike.
    bool Exists(const std::string& path) const
    {
        return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    // A snapshot of the whole user folder. Tests take one before an action that must be refused
    // and compare it with another afterwards.
    FolderImage Files() const
    {
        FolderImage image;
        ImageFolder(user, "", image);
        return image;
    }
    // The window is 250 by 350 pixels and has the control id 109, the same id the organiser has in
    // the editor. Nothing here deletes the object, as it does that itself when its window is
    // destroyed.
    void Open()
    {
        wnd = new CPresetsWnd(content);
        ASSERT_TRUE(wnd->Create(CRect(100, 40, 350, 390), &owner, 109));
        hwnd = wnd->m_hWnd;
        edtest::Pump();
    }
    CPresetsTreeCtrl& Tree() { return wnd->GetTree(); }
    // The labels of the top level in the order shown, so a comparison checks the sorting of the
    // banks as well.
    std::vector<std::string> Roots()
    {
        std::vector<std::string> out;
        for (HTREEITEM i = Tree().GetRootItem(); i != nullptr; i = Tree().GetNextSiblingItem(i))
            out.push_back(std::string(Tree().GetItemText(i)));
        return out;
    }
    // Matches the label exactly, capitals included. Presets without a bank are found under "<No
    // bank>". The handles may no longer be valid once the tree is rebuilt, so tests look items up
    // again after a change.
    HTREEITEM Bank(const char* label)
    {
        for (HTREEITEM i = Tree().GetRootItem(); i != nullptr; i = Tree().GetNextSiblingItem(i))
            if (std::string(Tree().GetItemText(i)) == label)
                return i;
        return nullptr;
    }
    // Null when either the bank or the preset is not in the tree, which lets a test check with one
    // call that an item has gone.
    HTREEITEM Item(const char* bank, const char* preset)
    {
        HTREEITEM b = Bank(bank);
        for (HTREEITEM i = b != nullptr ? Tree().GetChildItem(b) : nullptr; i != nullptr;
             i = Tree().GetNextSiblingItem(i))
            if (std::string(Tree().GetItemText(i)) == preset)
                return i;
        return nullptr;
    }
    // An unknown bank gives the same empty list as a bank without presets, so an expected empty
    // list proves something only if the bank is known to be there.
    std::vector<std::string> Children(const char* bank)
    {
        std::vector<std::string> out;
        HTREEITEM b = Bank(bank);
        for (HTREEITEM i = b != nullptr ? Tree().GetChildItem(b) : nullptr; i != nullptr;
             i = Tree().GetNextSiblingItem(i))
            out.push_back(std::string(Tree().GetItemText(i)));
        return out;
    }
    // Opens the banks so that their presets are visible and can be clicked. It has to be called
    // again after the tree is rebuilt.
    void ExpandAll()
    {
        for (HTREEITEM i = Tree().GetRootItem(); i != nullptr; i = Tree().GetNextSiblingItem(i))
            Tree().Expand(i, TVE_EXPAND);
        edtest::Pump();
    }
    // The centre of an item's label (shown first), in the tree's client coordinates.
    CPoint LabelCentre(HTREEITEM item)
    {
        // Scrolls the item into view first, because the tree gives a rectangle only for an item
        // that is visible.
        Tree().EnsureVisible(item);
        CRect r;
        // TRUE asks for the rectangle of the text alone. The middle of the whole row could lie
        // beside the label, where a click does not hit the item.
        Tree().GetItemRect(item, &r, TRUE);
        return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // Edits the label as the user does: typed text, then Enter (or Escape).
    void EditLabel(HTREEITEM item, const char* text, bool cancel = false)
    {
        // The item is selected first, as it would be when a user starts to edit it.
        Tree().SelectItem(item);
        HWND edit = Tree().EditLabel(item);
        // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
        ASSERT_NE(nullptr, edit) << text;
        ::SetWindowTextA(edit, text);
        ::SendMessage(edit, WM_KEYDOWN, cancel ? VK_ESCAPE : VK_RETURN, 0);
        edtest::Pump();
        // If the key did not end the edit, it is ended here in the same sense: TRUE throws the
        // text away, FALSE keeps it.
        if (Tree().GetEditControl() != nullptr)
            Tree().EndEditLabelNow(cancel ? TRUE : FALSE);
        edtest::Pump();
        // An edit box left open would get in the way of the next step, so the helper insists that
        // it is gone.
        ASSERT_EQ(nullptr, Tree().GetEditControl());
    }
    void Press(UINT id)
    {
        ::SendMessage(::GetDlgItem(hwnd, static_cast<int>(id)), BM_CLICK, 0, 0);
        // Works off what the click left in the queue, so the caller sees the finished result.
        edtest::Pump();
    }
    bool Enabled(UINT id) { return ::IsWindowEnabled(::GetDlgItem(hwnd, static_cast<int>(id))) != FALSE; }
    // A right click on the tree at a point of its client area; the release waits in the
    // queue for the tree's own tracking.
    void RightClick(CPoint at)
    {
        const LPARAM packed = MAKELPARAM(at.x, at.y);
        ::PostMessage(Tree().m_hWnd, WM_RBUTTONUP, 0, packed);
        ::SendMessage(Tree().m_hWnd, WM_RBUTTONDOWN, MK_RBUTTON, packed);
        edtest::Pump();
    }
    // Presses the mouse on an item's label and moves it away with the button held: the
    // move waits in the queue for the tree's own tracking.
    void DragFrom(HTREEITEM item)
    {
        // Moving 30 pixels each way is well past the usual drag distance, so the tree takes it for
        // a drag and not a click. The release is sent after the press has returned, which leaves
        // the button up for the next test step.
        const CPoint at = LabelCentre(item);
        ::PostMessage(Tree().m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x + 30, at.y + 30));
        ::SendMessage(Tree().m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        ::SendMessage(Tree().m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(at.x + 30, at.y + 30));
        edtest::Pump();
    }
    // The drop target's side of a drag over a bank item: enter, over, then drop (or
    // leave when `drop` is false); the effect the drop answered.
    DWORD PlayDrop(IDataObject* data, HTREEITEM bank, DWORD keyState, bool drop = true)
    {
        CPoint at = LabelCentre(bank);
        // IDropTarget takes its points in screen coordinates, while LabelCentre answers in the
        // tree's own.
        Tree().ClientToScreen(&at);
        const POINTL point{at.x, at.y};
        IDropTarget* target = wnd->GetDropTarget().GetInterface();
        DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        target->DragEnter(data, keyState, point, &effect);
        // The effect goes both ways: in with what the source allows, out with what the target
        // chose. It is set anew before each call, or the answer to one call would narrow the next.
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        target->DragOver(keyState, point, &effect);
        // Both are noted between DragOver and the drop, since the highlight is gone once the drag
        // ends.
        overEffect = effect;
        highlighted = Tree().GetDropHilightItem();
        // Leaving is the other way a drag can end. The caller then looks at `overEffect` and
        // `highlighted` only.
        if (!drop) {
            target->DragLeave();
            return DROPEFFECT_NONE;
        }
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        target->Drop(data, keyState, point, &effect);
        return effect;
    }

    // Parent of the organiser and of the save dialog; its `closing` list collects the windows that
    // reported their closing to it.
    edtest::CPopupOwner owner;
    // Null until a test opens an organiser. The window helpers above use `wnd` and `hwnd`, so a
    // test that works on the editor's own organiser has to set both first.
    CPresetsWnd* wnd = nullptr;
    HWND hwnd = nullptr;
    // What the last PlayDrop saw while hovering: the effect offered, and the item highlighted or
    // null.
    DWORD overEffect = 0;
    HTREEITEM highlighted = nullptr;
};

// ---- The name rules --------------------------------------------------------------------------

TEST(PresetNames, NamesAreCheckedByEveryRuleAndNewBanksNumbered)
{
    const std::string forbidden = "Bank and preset names cannot contain the characters \\ / : * ? \" < > |";
    // An empty problem means the name is allowed. The `bank` flag changes the text only for the
    // empty name. "<No bank>" is refused because of its angle brackets, so no real bank can take
    // the name of that label. "..x" passes, as only "." and ".." as whole names are barred, and
    // "com1.vxp" shows that an extension does not free a device name.
    const struct
    {
        const char* name;
        bool bank;
        std::string problem;
    } cases[] = {
        {"Warm pad", false, ""},
        {"Warm pad (2)", true, ""},
        {"a:b", false, forbidden},
        {"..\\x", false, forbidden},
        {"a/b", true, forbidden},
        {"Why?", false, forbidden},
        {"*", false, forbidden},
        {"\"quoted\"", false, forbidden},
        {"<No bank>", true, forbidden},
        {"a|b", false, forbidden},
        {"", false, "You must provide a name for the preset"},
        {"", true, "You must provide a name for the bank"},
        {".", false, "\".\" and \"..\" cannot be used as bank or preset names"},
        {"..", true, "\".\" and \"..\" cannot be used as bank or preset names"},
        {"..x", false, ""},
        {"NUL", false, kUserNameNotAFileText},
        {"com1.vxp", true, kUserNameNotAFileText},
        {"Piano.", false, kUserNameNotAFileText},
        {"Pads ", true, kUserNameNotAFileText},
        {" Pads", true, kUserNameNotAFileText},
        {"   ", true, kUserNameNotAFileText},
        {"tab\tname", false, kUserNameNotAFileText},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.problem, PresetNameProblem(c.name, c.bank)) << c.name;
    // The limit from both sides: 63 characters pass, 64 do not.
    EXPECT_EQ("", PresetNameProblem(std::string(63, 'x').c_str()));
    EXPECT_EQ("Bank and preset names cannot be longer than 63 characters",
              PresetNameProblem(std::string(64, 'x').c_str()));

    // The second argument says whether capitals are ignored. The angle brackets are needed in
    // either case.
    EXPECT_TRUE(IsNoBankText("<no BANK>", true));
    EXPECT_FALSE(IsNoBankText("<no BANK>", false));
    EXPECT_TRUE(IsNoBankText("<No bank>", false));
    EXPECT_FALSE(IsNoBankText("No bank", true));

    std::vector<std::string> taken = {"New bank", "New bank (2)"};
    // Looks at `taken` by reference, so emptying and filling the list below changes its answers.
    auto isTaken = [&](const std::string& n) {
        return std::find(taken.begin(), taken.end(), n) != taken.end();
    };
    // The plain name comes first and numbering starts at 2, so with "New bank" and "New bank (2)"
    // taken the next is 3.
    EXPECT_EQ("New bank (3)", NextNewBankName(isTaken));
    taken.clear();
    EXPECT_EQ("New bank", NextNewBankName(isTaken));
    // Together with the plain name added below, this takes 98 names: "New bank" and the numbers 2
    // to 98. The search then gives up with an empty name.
    for (int i = 2; i <= 98; ++i)
        taken.push_back("New bank (" + std::to_string(i) + ")");
    taken.push_back("New bank");
    EXPECT_EQ("", NextNewBankName(isTaken)) << "none after \"New bank (98)\"";
}

// ---- The tree --------------------------------------------------------------------------------

TEST_F(PresetsOrganiser, OpensInsideItsOwnerWithEveryBankAndPreset)
{
    // Everything here looks at a freshly opened organiser: where it sits, what its tree holds,
    // which buttons can be used and how it is laid out.
    Open();
    EXPECT_EQ(owner.m_hWnd, ::GetParent(hwnd));
    EXPECT_EQ(109, ::GetDlgCtrlID(hwnd));
    EXPECT_EQ("Organize presets", WindowTextOf(hwnd));
    // The tool window style gives it the small caption and keeps it out of the taskbar.
    EXPECT_NE(0, ::GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    // The banks sorted by name, the bank without a name shown as "<No bank>".
    EXPECT_EQ((std::vector<std::string>{"<No bank>", "Empty", "Keys", "Pads"}), Roots());
    std::vector<std::string> pads = Children("Pads");
    // Sorted before comparing, so the test does not depend on the order of presets within a bank.
    std::sort(pads.begin(), pads.end());
    EXPECT_EQ((std::vector<std::string>{"Cold", "Warm"}), pads);
    EXPECT_EQ((std::vector<std::string>{"Solo"}), Children("<No bank>"));
    EXPECT_TRUE(Children("Empty").empty());
    // Item data: the bank's and the preset's index in the content manager's lists.
    for (HTREEITEM b = Tree().GetRootItem(); b != nullptr; b = Tree().GetNextSiblingItem(b)) {
        const std::string label(Tree().GetItemText(b));
        // The item data has to lead back to the entry the label came from, as renames, moves and
        // deletes find their target through it.
        const char* title = content->GetBankTitle(static_cast<int>(Tree().GetItemData(b)));
        ASSERT_NE(nullptr, title) << label;
        // The bank without a name has an empty title in the content manager; only the tree puts
        // the "<No bank>" label in its place.
        EXPECT_EQ(label, title[0] != 0 ? std::string(title) : std::string(kNoBankLabel));
        EXPECT_TRUE(wnd->IsBankItem(b));
        for (HTREEITEM p = Tree().GetChildItem(b); p != nullptr; p = Tree().GetNextSiblingItem(p)) {
            EXPECT_TRUE(wnd->IsPresetItem(p));
            EXPECT_STREQ(std::string(Tree().GetItemText(p)).c_str(),
                         content->GetPresetTitle(static_cast<int>(Tree().GetItemData(p))));
        }
    }
    // The first item is selected: a bank can be renamed and deleted, not moved.
    EXPECT_EQ(Bank("<No bank>"), Tree().GetSelectedItem());
    EXPECT_TRUE(Enabled(CPresetsWnd::kRenameId));
    EXPECT_FALSE(Enabled(CPresetsWnd::kMoveId));
    EXPECT_TRUE(Enabled(CPresetsWnd::kDeleteId));
    // With a preset selected, moving becomes possible.
    Tree().SelectItem(Item("Keys", "Bright"));
    edtest::Pump();
    EXPECT_TRUE(Enabled(CPresetsWnd::kMoveId));

    // The tree right of the button column; the smallest size keeps "Import" in view.
    CRect client;
    CRect tree;
    wnd->GetClientRect(&client);
    Tree().GetWindowRect(&tree);
    // Brings the tree's screen rectangle into the organiser's client coordinates, to compare it
    // with the client area.
    wnd->ScreenToClient(&tree);
    // The tree fills the whole client area from kTreeLeft to the right edge, at full height.
    EXPECT_EQ(CRect(CPresetsWnd::kTreeLeft, 0, client.right, client.bottom), tree);
    EXPECT_EQ(CPresetsWnd::kTreeBackground, Tree().GetBkColor());
    MINMAXINFO info{};
    ::SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(228, info.ptMinTrackSize.x);
    CRect outer;
    wnd->GetWindowRect(&outer);
    CRect import;
    ::GetWindowRect(::GetDlgItem(hwnd, CPresetsWnd::kImportId), &import);
    wnd->ScreenToClient(&import);
    EXPECT_EQ(CRect(7, 158, 69, 180), import);
    // The least height is the bottom of "Import", 180, plus a margin of 6, which is 186 pixels of
    // client area. The difference between the outer and the client height then adds the caption
    // and borders.
    EXPECT_EQ(import.bottom + 6 + (outer.Height() - client.Height()), info.ptMinTrackSize.y);

    // F5 reads what changed on disk since.
    Write("Late", "Keys", 5);
    // The content manager takes up the new file here; F5 then has to bring the tree in line with
    // it.
    content->Rescan();
    ::SendMessage(Tree().m_hWnd, WM_KEYDOWN, VK_F5, 0);
    std::vector<std::string> keys = Children("Keys");
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ((std::vector<std::string>{"Bright", "Late"}), keys);
}

// ---- Renaming --------------------------------------------------------------------------------

TEST_F(PresetsOrganiser, LabelEditsRenameFilesAndBanksAndRefuseBadNamesLeavingFilesAsTheyWere)
{
    // Good renames come first, for a preset and for a bank. Then each refused name is tried
    // against a snapshot of the files.
    Open();
    ExpandAll();
    EditLabel(Item("Pads", "Warm"), "Hot");
    EXPECT_TRUE(BoxTexts().empty());
    // The same bytes under the new name and no file under the old one: it was renamed, not copied
    // or written again.
    EXPECT_EQ(Preset(1), ReadFileBytes(FileOf("Pads", "Hot")));
    EXPECT_FALSE(Exists(FileOf("Pads", "Warm")));
    ASSERT_NE(nullptr, Item("Pads", "Hot"));

    EditLabel(Bank("Keys"), "Synths");
    // Renaming a bank renames its folder, so the presets in it come along unchanged.
    EXPECT_EQ(Preset(3), ReadFileBytes(FileOf("Synths", "Bright")));
    EXPECT_FALSE(Exists(user + "\\Keys"));
    EXPECT_EQ("Synths", std::string(Tree().GetItemText(Bank("Synths"))));

    // Refused names and a name that is taken: a message each, nothing changes.
    const FolderImage before = Files();
    const std::string forbidden = "Bank and preset names cannot contain the characters \\ / : * ? \" < > |";
    // `bank` chooses which item is edited: the bank "Synths" or the preset "Hot" in "Pads". The
    // last two rows are allowed names that are already taken, "Cold" by the other preset in "Pads"
    // and "Pads" by the other bank.
    const struct
    {
        bool bank;
        const char* text;
        std::string message;
    } cases[] = {
        {false, "..\\x", forbidden},
        {false, "a/b", forbidden},
        {true, "a:b", forbidden},
        {true, "..", "\".\" and \"..\" cannot be used as bank or preset names"},
        {false, "", "You must provide a name for the preset"},
        {false, "Cold",
         "The preset could not be renamed.  The bank may already contain a preset by this name."},
        {true, "Pads", "The bank could not be renamed.  There may already be a bank by this name."},
    };
    for (const auto& c : cases) {
        CMessageBoxRecorder::Reset();
        // Looked up by its old label in every round, which also proves that the refusal before
        // left that label in place.
        HTREEITEM item = c.bank ? Bank("Synths") : Item("Pads", "Hot");
        ASSERT_NE(nullptr, item) << c.text;
        EditLabel(item, c.text);
        EXPECT_EQ(std::vector<std::string>{c.message}, BoxTexts()) << c.text;
        // The tree must not keep the typed text when the file was not renamed.
        EXPECT_EQ(c.bank ? "Synths" : "Hot", std::string(Tree().GetItemText(item))) << c.text;
        EXPECT_EQ(before, Files()) << c.text;
    }

    // A cancelled edit and an unchanged name change nothing and say nothing.
    CMessageBoxRecorder::Reset();
    EditLabel(Item("Pads", "Hot"), "Other", true);
    // Entering the same name must not be reported as a name that is taken, although a file of that
    // name exists: the preset's own.
    EditLabel(Item("Pads", "Hot"), "Hot");
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(before, Files());
    // The bank without a name has no name to edit.
    EXPECT_EQ(nullptr, Tree().EditLabel(Bank("<No bank>")));
}

// ---- Moving ----------------------------------------------------------------------------------

TEST_F(PresetsOrganiser, TheMoveDialogMovesToAChosenOrNewBankAndRefusesBadNames)
{
    // The first move checks the dialog closely. The later ones go through `moveTo` and cover a new
    // bank, no bank, a collision and Cancel.
    Open();
    ExpandAll();
    Tree().SelectItem(Item("Pads", "Warm"));
    int shown = 0;
    {
        // The hook holds only for this block, so the moves further down can set their own.
        CScopedDialogHook hook([&](CDialog& dialog) {
            ++shown;
            HWND d = dialog.m_hWnd;
            EXPECT_EQ("Move user preset", WindowTextOf(d));
            HWND combo = ::GetDlgItem(d, CPresetMoveDlg::kBankComboId);
            EXPECT_EQ("Pads", WindowTextOf(combo)) << "the preset's bank to start with";
            // Unlike the save dialog, this list has no "<No bank>" entry; that target has to be
            // typed.
            EXPECT_EQ((std::vector<std::string>{"Empty", "Keys", "Pads"}), ComboEntries(combo));
            // Index 2 is "Pads", the bank the preset is in now.
            EXPECT_EQ(2, ::SendMessage(combo, CB_GETCURSEL, 0, 0));
            // Centred over the organiser, below the last visible item.
            CRect placed;
            CRect organiser;
            ::GetWindowRect(d, &placed);
            wnd->GetWindowRect(&organiser);
            // The sums of left and right are twice the centres, so a difference of 2 allows the
            // dialog to be one pixel off.
            EXPECT_LE(std::abs((organiser.left + organiser.right) - (placed.left + placed.right)), 2);
            EXPECT_GT(placed.top, organiser.top);
            EXPECT_LE(placed.top, organiser.bottom);
            ::UpdateWindow(d);
            EXPECT_TRUE(shot::SaveWindow("presets", "preset_move_dialog", d));
            EXPECT_EQ(std::vector<std::string>(), shot::ClippedTexts(d));
            EXPECT_GT(shot::TextPixels(::GetDlgItem(d, IDOK)), 0);
            EXPECT_GT(shot::TextPixels(combo), 0) << "the bank name shows";

            // A colon is refused with the combo focused; the dialog stays.
            ::SetWindowTextA(combo, "Pads: old");
            // The refusal has to leave the dialog open, since the same hook goes on to correct the
            // name and press OK again.
            PressDialogButton(d, IDOK);
            EXPECT_EQ(
                std::vector<std::string>{"Bank and preset names cannot contain the characters \\ / : * ? "
                                         "\" < > |"},
                BoxTexts());
            EXPECT_TRUE(::IsWindowVisible(d));
            HWND focus = ::GetFocus();
            // In a combo box with an edit field the focus sits in that child window, so either
            // handle counts.
            EXPECT_TRUE(focus == combo || ::GetParent(focus) == combo);
            ::SetWindowTextA(combo, "Keys");
            PressDialogButton(d, IDOK);
        });
        // Returns only after the dialog has closed, that is, after the hook above has run to its
        // end.
        Press(CPresetsWnd::kMoveId);
    }
    EXPECT_EQ(1, shown);
    EXPECT_EQ(Preset(1), ReadFileBytes(FileOf("Keys", "Warm")));
    // Moved, not copied: the old file is gone.
    EXPECT_FALSE(Exists(FileOf("Pads", "Warm")));
    HTREEITEM moved = Item("Keys", "Warm");
    ASSERT_NE(nullptr, moved);
    // The selection follows the preset to its new bank, so the next command still means the same
    // preset.
    EXPECT_EQ(moved, Tree().GetSelectedItem());
    EXPECT_EQ(nullptr, Item("Pads", "Warm"));

    // A new bank by name, then out of every bank with "<No bank>" in any capitals.
    auto moveTo = [&](const char* bank) {
        // Each call has a hook of its own that types the bank and presses OK. What moves is
        // whatever is selected in the tree at that moment.
        CScopedDialogHook hook([&](CDialog& dialog) {
            ::SetWindowTextA(::GetDlgItem(dialog.m_hWnd, CPresetMoveDlg::kBankComboId), bank);
            PressDialogButton(dialog.m_hWnd, IDOK);
        });
        Press(CPresetsWnd::kMoveId);
    };
    CMessageBoxRecorder::Reset();
    Tree().SelectItem(Item("Keys", "Warm"));
    moveTo("Fresh");
    EXPECT_EQ(Preset(1), ReadFileBytes(FileOf("Fresh", "Warm")));
    EXPECT_NE(nullptr, Item("Fresh", "Warm"));
    // The new bank stands in its sorted place, and "Keys" stays although the preset left it again.
    EXPECT_EQ((std::vector<std::string>{"<No bank>", "Empty", "Fresh", "Keys", "Pads"}), Roots());
    // Nothing is selected here first: the move to "Fresh" left "Warm" selected, and this call
    // relies on it.
    moveTo("<no BANK>");
    EXPECT_EQ(Preset(1), ReadFileBytes(FileOf("", "Warm")));
    EXPECT_NE(nullptr, Item("<No bank>", "Warm"));
    EXPECT_TRUE(BoxTexts().empty());

    // Into a bank with a preset of that name: the message, and nothing moves.
    Write("Warm", "Pads", 9);
    // There are now two presets named "Warm": Preset(9) in "Pads" and Preset(1) without a bank.
    content->Rescan();
    ::SendMessage(Tree().m_hWnd, WM_KEYDOWN, VK_F5, 0);
    // The refresh rebuilt the tree, so the banks are opened again before a preset is selected.
    ExpandAll();
    const FolderImage before = Files();
    Tree().SelectItem(Item("<No bank>", "Warm"));
    // The lower-case "pads" has to be taken for the existing bank "Pads"; its "Warm" then stands
    // in the way.
    moveTo("pads");
    EXPECT_EQ(
        std::vector<std::string>{"The preset could not be moved.  The bank may already contain a preset by "
                                 "this name."},
        BoxTexts());
    EXPECT_EQ(before, Files());
    EXPECT_NE(nullptr, Item("<No bank>", "Warm"));
    // Cancel changes nothing.
    CMessageBoxRecorder::Reset();
    {
        // The preset without a bank is still selected, so the same dialog opens once more.
        CScopedDialogHook hook([&](CDialog& dialog) { PressDialogButton(dialog.m_hWnd, IDCANCEL); });
        Press(CPresetsWnd::kMoveId);
    }
    EXPECT_EQ(before, Files());
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(PresetsOrganiser, MovingOutOfEveryBankWorksWhenNoPresetIsWithoutOne)
{
    // Without a preset in the user presets folder itself there is no "<No bank>" yet.
    ASSERT_TRUE(::DeleteFileA(FileOf("", "Solo").c_str()));
    // With "Solo" gone, the lists hold no preset outside a bank when the organiser opens.
    content->Rescan();
    Open();
    EXPECT_EQ((std::vector<std::string>{"Empty", "Keys", "Pads"}), Roots());
    ExpandAll();
    Tree().SelectItem(Item("Keys", "Bright"));
    {
        CScopedDialogHook hook([&](CDialog& dialog) {
            ::SetWindowTextA(::GetDlgItem(dialog.m_hWnd, CPresetMoveDlg::kBankComboId), "<No bank>");
            PressDialogButton(dialog.m_hWnd, IDOK);
        });
        Press(CPresetsWnd::kMoveId);
    }
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(Preset(3), ReadFileBytes(FileOf("", "Bright")));
    // The "<No bank>" item has to be added for the moved preset, as the tree had none before.
    EXPECT_NE(nullptr, Item("<No bank>", "Bright"));
}

// ---- Deleting and new banks ------------------------------------------------------------------

TEST_F(PresetsOrganiser, DeletesAskByWhatTheBankHoldsAndNoLeavesEverything)
{
    // Every question is answered with No first, against one snapshot. Only then does the test
    // really delete.
    Open();
    const FolderImage before = Files();
    // The question depends on what would go: an empty bank, a bank with its presets counted, or
    // the presets without a bank, which have no folder of their own.
    const struct
    {
        const char* bank;
        std::string question; // empty: nothing is asked
    } cases[] = {
        {"Empty", "Are you sure you want to delete the empty bank \"Empty\"?"},
        {"Pads", "Are you sure you want to delete bank \"Pads\" and the 2 presets it contains?"},
        {"<No bank>", "This will delete the 1 presets that are not assigned to any bank.  Continue?"},
    };
    for (const auto& c : cases) {
        CMessageBoxRecorder::Reset();
        // The answer is queued before the button is pressed, because the box opens and closes
        // inside Press.
        CMessageBoxRecorder::QueueAnswer(IDNO);
        Tree().SelectItem(Bank(c.bank));
        Press(CPresetsWnd::kDeleteId);
        ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size()) << c.bank;
        EXPECT_EQ(c.question, CMessageBoxRecorder::Boxes()[0].text);
        EXPECT_EQ("Confirm delete", CMessageBoxRecorder::Boxes()[0].caption);
        // The lowest four bits of the style hold the choice of buttons; icon and default button
        // lie above them.
        EXPECT_EQ(UINT(MB_YESNO), CMessageBoxRecorder::Boxes()[0].style & 0xF);
        EXPECT_EQ(before, Files()) << c.bank;
    }

    // Yes with the Delete key: the bank's folder goes and the tree is rebuilt.
    CMessageBoxRecorder::Reset();
    CMessageBoxRecorder::QueueAnswer(IDYES);
    Tree().SelectItem(Bank("Pads"));
    // The Delete key belongs to the tree, so the tree has the focus as it would have when the user
    // presses it.
    Tree().SetFocus();
    ::SendMessage(Tree().m_hWnd, WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_FALSE(Exists(user + "\\Pads"));
    EXPECT_EQ((std::vector<std::string>{"<No bank>", "Empty", "Keys"}), Roots());
    // A preset in another bank is untouched, so only the chosen folder went.
    EXPECT_EQ(Preset(3), ReadFileBytes(FileOf("Keys", "Bright")));

    // The bank without a name and without presets: nothing is asked, nothing happens.
    CMessageBoxRecorder::Reset();
    CMessageBoxRecorder::QueueAnswer(IDYES);
    // The first round still finds "Solo" there and deletes it, which leaves the group without
    // presets for the check below.
    Tree().SelectItem(Bank("<No bank>"));
    Press(CPresetsWnd::kDeleteId);
    EXPECT_FALSE(Exists(FileOf("", "Solo")));
    content->Rescan();
    ::SendMessage(Tree().m_hWnd, WM_KEYDOWN, VK_F5, 0);
    CMessageBoxRecorder::Reset();
    // After the refresh the group may be gone from the tree. The check that nothing is asked
    // applies only if it is still shown.
    if (HTREEITEM noBank = Bank("<No bank>")) {
        Tree().SelectItem(noBank);
        Press(CPresetsWnd::kDeleteId);
        EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    }
    // These presets lie in the user folder itself, so deleting the group must not take that folder
    // away as a bank's folder would go.
    EXPECT_TRUE(Exists(user));
}

TEST_F(PresetsOrganiser, DeletingAPresetRenumbersTheLaterOnesSoTheyStillAddressTheirFiles)
{
    // Items hold indexes into the content manager's list, and deleting an entry moves all later
    // ones down by one. An item that kept its old index would then act on the wrong file.
    Open();
    ExpandAll();
    // The preset first in the list goes; the last in the list is renamed afterwards.
    const std::string first = content->GetPresetTitle(0);
    // With four presets this is index 3.
    const std::string last = content->GetPresetTitle(content->GetUserPresetCount() - 1);
    ASSERT_NE(first, last);
    // Searches every bank by label. One name is enough, since the four presets all have different
    // names.
    auto find = [&](const std::string& name) {
        for (HTREEITEM b = Tree().GetRootItem(); b != nullptr; b = Tree().GetNextSiblingItem(b))
            for (HTREEITEM p = Tree().GetChildItem(b); p != nullptr; p = Tree().GetNextSiblingItem(p))
                if (std::string(Tree().GetItemText(p)) == name)
                    return p;
        // The cast gives both return statements the same type, which a lambda without a stated
        // return type needs.
        return HTREEITEM(nullptr);
    };
    HTREEITEM gone = find(first);
    ASSERT_NE(nullptr, gone);
    // Noted before the delete, while the item still has a place in the tree.
    HTREEITEM above = Tree().GetPrevVisibleItem(gone);
    CMessageBoxRecorder::QueueAnswer(IDYES);
    Tree().SelectItem(gone);
    Press(CPresetsWnd::kDeleteId);
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ("Are you sure you want to delete preset \"" + first + "\"?",
              CMessageBoxRecorder::Boxes()[0].text);
    EXPECT_EQ(nullptr, find(first));
    EXPECT_EQ(above, Tree().GetSelectedItem()) << "the item above takes the selection";
    EXPECT_EQ(3, content->GetUserPresetCount());

    HTREEITEM renamed = find(last);
    ASSERT_NE(nullptr, renamed);
    // The last preset was index 3; with the entry at 0 gone it is 2.
    EXPECT_EQ(2u, Tree().GetItemData(renamed));
    const std::string bank(Tree().GetItemText(Tree().GetParentItem(renamed)));
    // Turns the tree's label back into the folder name FileOf expects, which is empty for presets
    // without a bank.
    const std::string folder = bank == kNoBankLabel ? std::string() : bank;
    const Bytes bytes = ReadFileBytes(FileOf(folder, last));
    // The rename goes through the new index. If that were wrong, another file would get the name
    // and the byte comparison below would fail.
    EditLabel(renamed, "Renamed");
    EXPECT_EQ(bytes, ReadFileBytes(FileOf(folder, "Renamed")));
    EXPECT_FALSE(Exists(FileOf(folder, last)));
}

TEST_F(PresetsOrganiser, NewBankTakesTheFirstFreeNumberAndStartsItsLabelEdit)
{
    // The second folder is written in other capitals. Windows treats such names as equal, so "New
    // bank (2)" has to count as taken and 3 is the first free number.
    ASSERT_TRUE(::CreateDirectoryA((user + "\\New bank").c_str(), nullptr));
    ASSERT_TRUE(::CreateDirectoryA((user + "\\new BANK (2)").c_str(), nullptr));
    content->Rescan();
    Open();
    Press(CPresetsWnd::kNewBankId);
    // The folder is made before the name is typed; the edit that follows is an ordinary rename of
    // it.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA((user + "\\New bank (3)").c_str()));
    HTREEITEM item = Bank("New bank (3)");
    ASSERT_NE(nullptr, item);
    HWND edit = Tree().GetEditControl();
    ASSERT_NE(nullptr, edit) << "its label is being edited";
    // The edit box stops at the longest name the name rules allow, so a name that is too long
    // cannot be typed.
    EXPECT_EQ(63, static_cast<int>(::SendMessage(edit, EM_GETLIMITTEXT, 0, 0)));
    ::SetWindowTextA(edit, "Strings");
    ::SendMessage(edit, WM_KEYDOWN, VK_RETURN, 0);
    edtest::Pump();
    // The same fallback as in EditLabel, for the case that Enter did not end the edit.
    if (Tree().GetEditControl() != nullptr)
        Tree().EndEditLabelNow(FALSE);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA((user + "\\Strings").c_str()));
    // The provisional folder was renamed, and no second bank stayed behind.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA((user + "\\New bank (3)").c_str()));
}

// ---- The context menu ------------------------------------------------------------------------

TEST_F(PresetsOrganiser, RightClicksOpenTheMenuOfTheItemUnderTheMouse)
{
    // Four places are clicked in turn: a bank, "<No bank>", a preset and the empty space below the
    // items. Each menu is recorded, and afterwards commands are chosen from it.
    Open();
    ExpandAll();
    struct tShown
    {
        std::vector<std::string> texts;
        std::vector<bool> greyed;
    };
    std::vector<tShown> menus;
    // What the tracker answers for the menu: 0 stands for a menu closed without a choice. It is
    // read at each call, so setting it later makes the next right click pick a command.
    UINT answer = 0;
    edtest::CScopedMenuTracker tracker([&](HMENU menu, UINT flags, int, int, HWND) {
        tShown shown{edtest::MenuTexts(menu), {}};
        // A separator has no text and is never counted as greyed, so the lists hold one entry for
        // each line of the menu.
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i)
            shown.greyed.push_back(!shown.texts[static_cast<size_t>(i)].empty() &&
                                   (::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED) !=
                                       0);
        EXPECT_NE(0u, flags & TPM_RIGHTBUTTON);
        menus.push_back(shown);
        return answer;
    });
    RightClick(LabelCentre(Bank("Pads")));
    RightClick(LabelCentre(Bank("<No bank>")));
    RightClick(LabelCentre(Item("Keys", "Bright")));
    CRect last;
    Tree().GetItemRect(Tree().GetRootItem(), &last, FALSE);
    CRect client;
    Tree().GetClientRect(&client);
    // A point 4 pixels from the bottom right corner lies clear of every item, so only the commands
    // that need no item are offered.
    RightClick(CPoint(client.right - 4, client.bottom - 4));
    ASSERT_EQ(4u, menus.size());
    EXPECT_EQ((std::vector<std::string>{"Rename bank", "Delete bank", "", "New bank", "Refresh tree"}),
              menus[0].texts);
    // The separator at index 2 appears as false here, as it does in every list.
    EXPECT_EQ((std::vector<bool>{false, false, false, false, false}), menus[0].greyed);
    EXPECT_EQ((std::vector<bool>{true, true, false, false, false}), menus[1].greyed) << "<No bank>";
    EXPECT_EQ((std::vector<std::string>{"Rename preset", "Delete preset", "Move to bank", "", "New bank",
                                        "Refresh tree"}),
              menus[2].texts);
    EXPECT_EQ((std::vector<std::string>{"New bank", "Refresh tree"}), menus[3].texts);

    // "Rename preset" edits the clicked item's label; "Delete preset" asks about it.
    answer = CPresetsWnd::kMenuRenamePreset;
    RightClick(LabelCentre(Item("Keys", "Bright")));
    EXPECT_NE(nullptr, Tree().GetEditControl());
    // TRUE drops the edit, so "Bright" keeps its name and the next click starts from a tree at
    // rest.
    Tree().EndEditLabelNow(TRUE);
    edtest::Pump();
    answer = CPresetsWnd::kMenuDeletePreset;
    // Answered with No: the test wants to see which preset the question names, not to lose it.
    CMessageBoxRecorder::QueueAnswer(IDNO);
    RightClick(LabelCentre(Item("Pads", "Cold")));
    EXPECT_EQ(std::vector<std::string>{"Are you sure you want to delete preset \"Cold\"?"}, BoxTexts());
    EXPECT_TRUE(Exists(FileOf("Pads", "Cold")));
}

// ---- Drag and drop ---------------------------------------------------------------------------

TEST_F(PresetsOrganiser, DraggingAPresetOntoABankMovesItAndWithCtrlCopiesIt)
{
    // The hook takes the place of the system's drag loop. It gets the data object the organiser
    // offers and plays it back onto the same organiser's drop target.
    Open();
    ExpandAll();
    DWORD allowed = 0;
    DWORD dropped = DROPEFFECT_NONE;
    // The hook reads the bank and the key state when a drag begins, so the second drag only has to
    // change these two.
    const char* targetBank = "Keys";
    DWORD keys = 0;
    int drags = 0;
    CScopedDragHook drag([&](IDataObject* data, DWORD effects) {
        ++drags;
        allowed = effects;
        // The same value goes back to the organiser as the result of the drag, as the real loop
        // would report the target's answer to the source.
        dropped = PlayDrop(data, Bank(targetBank), keys);
        return dropped;
    });
    DragFrom(Item("Pads", "Warm"));
    ASSERT_EQ(1, drags) << "the mouse started a drag";
    EXPECT_EQ(DWORD(DROPEFFECT_COPY | DROPEFFECT_MOVE), allowed);
    EXPECT_EQ(DWORD(DROPEFFECT_MOVE), overEffect);
    // The highlight is the value PlayDrop noted while hovering; by now the tree has none, as the
    // check further down shows.
    EXPECT_EQ(Bank("Keys"), highlighted) << "the bank under the mouse shows the drop";
    EXPECT_EQ(DWORD(DROPEFFECT_MOVE), dropped);
    EXPECT_EQ(nullptr, Tree().GetDropHilightItem());
    EXPECT_EQ(Preset(1), ReadFileBytes(FileOf("Keys", "Warm")));
    EXPECT_FALSE(Exists(FileOf("Pads", "Warm")));
    EXPECT_NE(nullptr, Item("Keys", "Warm"));
    EXPECT_EQ(nullptr, Item("Pads", "Warm"));

    // Ctrl copies: the preset stays and a copy lands in the bank.
    keys = MK_CONTROL;
    // "Empty" has no preset named "Bright", so the copy meets no collision.
    targetBank = "Empty";
    DragFrom(Item("Keys", "Bright"));
    EXPECT_EQ(DWORD(DROPEFFECT_COPY), overEffect);
    EXPECT_EQ(DWORD(DROPEFFECT_COPY), dropped);
    EXPECT_EQ(Preset(3), ReadFileBytes(FileOf("Empty", "Bright")));
    // The source file is still there with the same bytes, which tells a copy from a move.
    EXPECT_EQ(Preset(3), ReadFileBytes(FileOf("Keys", "Bright")));
    EXPECT_NE(nullptr, Item("Empty", "Bright"));
    EXPECT_NE(nullptr, Item("Keys", "Bright"));
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(PresetsOrganiser, RefusedDropsAndCollisionsLeaveFilesAndTreeAsTheyWere)
{
    // Puts a second "Warm" into "Keys", so that dragging the one from "Pads" there collides.
    Write("Warm", "Keys", 7);
    content->Rescan();
    Open();
    ExpandAll();
    const FolderImage before = Files();
    const char* targetBank = "Pads";
    DWORD keys = 0;
    // Starts at a value no drop answers, so a check for DROPEFFECT_NONE cannot pass unless the
    // hook has run.
    DWORD dropped = 0xFF;
    CScopedDragHook drag([&](IDataObject* data, DWORD) {
        dropped = PlayDrop(data, Bank(targetBank), keys);
        return dropped;
    });
    // Onto its own bank: no drop.
    DragFrom(Item("Pads", "Warm"));
    EXPECT_EQ(DWORD(DROPEFFECT_NONE), dropped);
    EXPECT_TRUE(BoxTexts().empty());
    // Onto a bank that has a preset of that name: moving or copying says why.
    targetBank = "Keys";
    DragFrom(Item("Pads", "Warm"));
    // Pumps once more before the result is read, so that a message still waiting in the queue is
    // counted as well.
    edtest::Pump();
    EXPECT_EQ(DWORD(DROPEFFECT_NONE), dropped);
    // The same collision once more with Ctrl held, which changes the wording from moved to copied.
    keys = MK_CONTROL;
    DragFrom(Item("Pads", "Warm"));
    edtest::Pump();
    EXPECT_EQ(DWORD(DROPEFFECT_NONE), dropped);
    // Both boxes were collected over the two drags, in that order. The drop onto its own bank
    // before them added none.
    EXPECT_EQ((std::vector<std::string>{
                  "The preset could not be moved.  The bank may already contain a preset by this name.",
                  "The preset could not be copied.  The bank may already contain a preset by this name."}),
              BoxTexts());
    EXPECT_EQ(before, Files());
    EXPECT_NE(nullptr, Item("Pads", "Warm"));

    // Data from another organiser (another content manager), and a drop while no drag of
    // this window runs, are refused.
    const uint32_t other[2] = {wnd->GetContentTag() ^ 0x5A5A5A5Au, 0};
    // Clipboard data in global memory has to be a movable block, which is locked only while it is
    // filled.
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, sizeof(other));
    std::memcpy(::GlobalLock(block), other, sizeof(other));
    ::GlobalUnlock(block);
    COleDataSource foreign;
    // Registering the same format name gives the same id, so the organiser does recognise the data
    // and has to refuse it by its content. The block is not freed here, as the data source holds
    // it from now on.
    foreign.CacheGlobalData(static_cast<CLIPFORMAT>(::RegisterClipboardFormatA(CPresetsWnd::kDragFormat)),
                            block);
    // "Empty" would take a preset of any name, so a collision cannot be the reason for this
    // refusal.
    EXPECT_EQ(DWORD(DROPEFFECT_NONE), PlayDrop(foreign.GetInterface(), Bank("Empty"), 0));
    EXPECT_EQ(before, Files());
    // Over an item that is no bank, nothing is offered and nothing is highlighted.
    PlayDrop(foreign.GetInterface(), Item("Keys", "Bright"), 0, false);
    EXPECT_EQ(DWORD(DROPEFFECT_NONE), overEffect);
    EXPECT_EQ(nullptr, highlighted);
}

// ---- The window ------------------------------------------------------------------------------

TEST_F(PresetsOrganiser, MovingStaysInsideTheOwnerAndCloseReportsToIt)
{
    // The organiser corrects the proposed rectangle while it is being dragged, and tells its owner
    // when it closes.
    Open();
    CRect ownerRect;
    owner.GetWindowRect(&ownerRect);
    // The proposed place is 250 pixels wide and sticks out 40 pixels past the owner's left edge.
    RECT moving{ownerRect.left - 40, ownerRect.top + 10, ownerRect.left + 210, ownerRect.top + 360};
    ::SendMessage(hwnd, WM_MOVING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&moving));
    EXPECT_EQ(ownerRect.left, moving.left);
    // The width is kept: the window was pushed right by 40 pixels, from left - 40 to left, and not
    // cut at the edge.
    EXPECT_EQ(250, moving.right - moving.left);
    ::SendMessage(hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(::IsWindow(hwnd));
    // The owner heard of the closing exactly once, with the organiser's handle.
    EXPECT_EQ(std::vector<HWND>{hwnd}, owner.closing);
    // The object went with its window, so the pointer is cleared before TearDown looks at it.
    wnd = nullptr;
}

TEST_F(PresetsOrganiser, PictureWithARenameInProgressShowsIconsLabelsAndTheEditBox)
{
    // "Glass" gives "Keys" a second preset, so one label next to the edited one has to show as
    // well.
    Write("Glass", "Keys", 8);
    content->Rescan();
    Open();
    ExpandAll();
    // "Rename" on the selected preset.
    Tree().SelectItem(Item("Keys", "Bright"));
    Press(CPresetsWnd::kRenameId);
    HWND edit = Tree().GetEditControl();
    ASSERT_NE(nullptr, edit);
    ::SetWindowTextA(edit, "Bright piano");
    // Paints the window and its children at once, so the picture is not taken with parts still
    // waiting to be drawn.
    wnd->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE | RDW_ALLCHILDREN);
    edtest::Pump();
    HBITMAP picture = shot::CaptureWindow(hwnd);
    ASSERT_NE(nullptr, picture);
    EXPECT_TRUE(shot::SavePng("presets", "preset_organiser_rename", picture));
    ::DeleteObject(picture);

    // The picture above includes the caption and frame. This one is the client area alone, so its
    // pixels match client coordinates without an offset.
    HBITMAP client = edtest::CaptureClient(hwnd);
    ASSERT_NE(nullptr, client);
    CRect area;
    wnd->GetClientRect(&area);
    // The images' green is transparent everywhere.
    int green = 0;
    // Green is the images' mask colour; a single pixel of it would mean that an icon was drawn
    // without its transparency.
    for (int y = 0; y < area.Height(); ++y)
        for (int x = 0; x < area.Width(); ++x)
            green += edtest::PixelOf(client, x, y) == RGB(0, 255, 0) ? 1 : 0;
    EXPECT_EQ(0, green);
    // The button column in the system's button colour, the tree's background below the
    // items.
    EXPECT_EQ(::GetSysColor(COLOR_BTNFACE), edtest::PixelOf(client, 3, area.bottom - 3));
    // Six pixels in from the right and bottom edges lies inside the tree and below its last item.
    EXPECT_EQ(CPresetsWnd::kTreeBackground, edtest::PixelOf(client, area.right - 6, area.bottom - 6));
    // A bank's folder icon and its white label.
    CRect label;
    Tree().GetItemRect(Bank("Pads"), &label, TRUE);
    // The rectangle is in the tree's coordinates and the picture in the organiser's. The tree
    // starts at kTreeLeft and at the top, so only x is shifted.
    label.OffsetRect(CPresetsWnd::kTreeLeft, 0);
    int folder = 0;
    int white = 0;
    for (int y = label.top; y < label.bottom; ++y) {
        // The icon lies directly left of the label, so the columns searched are the icon's width
        // and 2 pixels more.
        for (int x = label.left - CPresetsWnd::kImageWidth - 2; x < label.left; ++x) {
            const COLORREF c = edtest::PixelOf(client, x, y);
            // Counts yellowish pixels: strong red and green with little blue. The ranges leave
            // room for the shades within the icon.
            folder += GetRValue(c) > 180 && GetGValue(c) > 120 && GetBValue(c) < 130 ? 1 : 0;
        }
        for (int x = label.left; x < label.right; ++x) {
            const COLORREF c = edtest::PixelOf(client, x, y);
            white += GetRValue(c) > 200 && GetGValue(c) > 200 && GetBValue(c) > 200 ? 1 : 0;
        }
    }
    EXPECT_GT(folder, 20) << "the bank's folder icon";
    EXPECT_GT(white, 10) << "the bank's name";
    // Every other label shows while one is edited.
    for (const char* name : {"Cold", "Warm", "Glass", "Solo"}) {
        HTREEITEM other = nullptr;
        // Keeps the first match and goes on otherwise, so the list of names need not say which
        // bank each is in.
        for (const char* bank : {"Pads", "Keys", "<No bank>"})
            other = other != nullptr ? other : Item(bank, name);
        ASSERT_NE(nullptr, other) << name;
        Tree().GetItemRect(other, &label, TRUE);
        label.OffsetRect(CPresetsWnd::kTreeLeft, 0);
        // Only pixels of exactly the tree's text colour count, so blended edges do not, and more
        // than ten still prove that the label was drawn.
        int text = 0;
        for (int y = label.top; y < label.bottom; ++y)
            for (int x = label.left; x < label.right; ++x)
                text += edtest::PixelOf(client, x, y) == CPresetsWnd::kTreeText ? 1 : 0;
        EXPECT_GT(text, 10) << name;
    }
    ::DeleteObject(client);
    // The edit box lies on its item inside the tree, and shows its text.
    CRect editRect;
    CRect treeRect;
    ::GetWindowRect(edit, &editRect);
    Tree().GetWindowRect(&treeRect);
    RECT inside{};
    // The common part of the two rectangles equals the edit box only if the box lies completely
    // inside the tree.
    EXPECT_TRUE(::IntersectRect(&inside, &editRect, &treeRect) && CRect(inside) == editRect);
    EXPECT_GT(shot::TextPixels(edit), 10);
    // Walks the ids from "Rename" to "Import" and so relies on the buttons having consecutive ids.
    for (UINT id = CPresetsWnd::kRenameId; id <= CPresetsWnd::kImportId; ++id)
        EXPECT_GT(shot::TextPixels(::GetDlgItem(hwnd, static_cast<int>(id))), 10) << id;
    // Gives up the edit, so "Bright piano" does not become a file name while the window closes.
    Tree().EndEditLabelNow(TRUE);
}

// The selected bank's label can be read while the tree has no focus (the window just
// opened, a button pressed): its ink against the selection's fill; with the focus the
// label takes the system's own selection colours.
TEST_F(PresetsOrganiser, TheSelectedLabelIsLegibleWithoutTheFocus)
{
    Open();
    // The measurements below look at this item only, so the test needs it to be the one selected.
    ASSERT_EQ(Bank("<No bank>"), Tree().GetSelectedItem());
    // The label's fill, the colour most of its pixels have, and its contrast with the
    // ink farthest from it.
    auto label = [&](const char* picture, COLORREF* fill) {
        // Drawn anew for each measurement, since the colours depend on who has the focus at that
        // moment.
        wnd->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE | RDW_ALLCHILDREN);
        edtest::Pump();
        HBITMAP client = edtest::CaptureClient(hwnd);
        EXPECT_TRUE(shot::SavePng("presets", picture, client));
        CRect area;
        Tree().GetItemRect(Bank("<No bank>"), &area, TRUE);
        area.OffsetRect(CPresetsWnd::kTreeLeft, 0);
        // Counts how often each colour occurs in the label. The fill covers more of it than the
        // letters do, so the most frequent colour is taken for the fill.
        std::map<COLORREF, int> counts;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
                ++counts[edtest::PixelOf(client, x, y)];
        int most = 0;
        for (const auto& [colour, count] : counts) {
            if (count > most) {
                *fill = colour;
                most = count;
            }
        }
        // A contrast ratio of 1 means two equal colours and is the least there is; the fill
        // compared with itself gives just that.
        double best = 1.0;
        for (const auto& entry : counts)
            best = std::max(best, shot::ContrastRatio(entry.first, *fill));
        ::DeleteObject(client);
        return best;
    };
    COLORREF fill = 0;
    ::SetFocus(::GetDlgItem(hwnd, static_cast<int>(CPresetsWnd::kRenameId)));
    // The first measurement only means something if the focus really left the tree.
    ASSERT_NE(Tree().m_hWnd, ::GetFocus());
    EXPECT_GE(label("preset_organiser_selection_unfocused", &fill), shot::kLeastTextContrast)
        << "the selected \"<No bank>\" cannot be read while the tree has no focus";
    // Readable text would not be enough: a fill in the tree's plain background would hide which
    // item is selected.
    EXPECT_NE(CPresetsWnd::kTreeBackground, fill) << "the selection does not show";
    Tree().SetFocus();
    // Called for the fill alone. With the focus the colours are the system's, so their contrast is
    // not tested.
    label("preset_organiser_selection_focused", &fill);
    EXPECT_EQ(::GetSysColor(COLOR_HIGHLIGHT), fill) << "the focused selection in the system's colours";
}

// ---- Saving ----------------------------------------------------------------------------------

TEST_F(PresetsOrganiser, TheSaveDialogListsTheBanksPresetsChecksNamesAndSaves)
{
    // The instance's state, as the editor hands it to the content manager.
    CVexaPresetPerformance performance(host.Plugin()->GetEngineClient());
    // Saving takes the state from this object. It is a local, so the last line of the test takes
    // it out of the content manager again before it goes.
    content->SetPerformance(&performance);
    int shown = 0;
    CPresetSaveDlg dialog(content, &owner);
    // The preset the dialog starts with; saving over it later needs no question.
    dialog.m_name = "Warm";
    dialog.m_bank = "Pads";
    {
        CScopedDialogHook hook([&](CDialog& d) {
            ++shown;
            HWND h = d.m_hWnd;
            HWND name = ::GetDlgItem(h, CPresetSaveDlg::kNameComboId);
            HWND bank = ::GetDlgItem(h, CPresetSaveDlg::kBankComboId);
            EXPECT_EQ("Save user preset", WindowTextOf(h));
            // Centred on its owner, not at the owner's corner over its caption.
            RECT self = {};
            RECT around = {};
            ::GetWindowRect(h, &self);
            ::GetWindowRect(owner.m_hWnd, &around);
            EXPECT_NEAR((self.left + self.right) / 2.0, (around.left + around.right) / 2.0, 3);
            EXPECT_NEAR((self.top + self.bottom) / 2.0, (around.top + around.bottom) / 2.0, 3);
            EXPECT_EQ("Warm", WindowTextOf(name));
            EXPECT_EQ("Pads", WindowTextOf(bank));
            // Here "<No bank>" is one of the choices, and it comes first.
            EXPECT_EQ((std::vector<std::string>{"<No bank>", "Empty", "Keys", "Pads"}), ComboEntries(bank));
            // The name list holds the presets of the bank that is chosen, here "Pads".
            EXPECT_EQ((std::vector<std::string>{"Cold", "Warm"}), ComboEntries(name));
            ::UpdateWindow(h);
            EXPECT_TRUE(shot::SaveWindow("presets", "preset_save_dialog", h));
            EXPECT_EQ(std::vector<std::string>(), shot::ClippedTexts(h));
            EXPECT_GT(shot::TextPixels(name), 0);
            EXPECT_GT(shot::TextPixels(::GetDlgItem(h, IDCANCEL)), 0);

            // Another bank lists its presets and keeps the typed name.
            ::SendMessage(bank, CB_SETCURSEL, 2, 0);
            ::SendMessage(h, WM_COMMAND, MAKEWPARAM(CPresetSaveDlg::kBankComboId, CBN_SELCHANGE),
                          reinterpret_cast<LPARAM>(bank));
            // Entry 2 of the bank list is "Keys", and "Bright" is its only preset.
            EXPECT_EQ((std::vector<std::string>{"Bright"}), ComboEntries(name));
            EXPECT_EQ("Warm", WindowTextOf(name));

            // Refused: no name, a colon in the name, "<no bank>" (only the exact text
            // means no bank).
            const struct
            {
                const char* name;
                const char* bank;
                std::string message;
                HWND focused;
            } cases[] = {
                {"", "Keys", "You must provide a name for the preset", name},
                {"a:b", "Keys", "Bank and preset names cannot contain the characters \\ / : * ? \" < > |",
                 name},
                {"Fine", "<no bank>",
                 "Bank and preset names cannot contain the characters \\ / : * ? \" < > |", bank},
            };
            // All three attempts happen in the same open dialog, so each refusal must leave it
            // able to take the next one.
            for (const auto& c : cases) {
                CMessageBoxRecorder::Reset();
                ::SetWindowTextA(name, c.name);
                ::SetWindowTextA(bank, c.bank);
                PressDialogButton(h, IDOK);
                EXPECT_EQ(std::vector<std::string>{c.message}, BoxTexts()) << c.name;
                ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size()) << c.name;
                EXPECT_EQ(UINT(MB_ICONEXCLAMATION), CMessageBoxRecorder::Boxes()[0].style & MB_ICONMASK)
                    << c.name;
                HWND focus = ::GetFocus();
                // The focus goes to the field that has to be corrected: the name in the first two
                // cases, the bank in the third.
                EXPECT_TRUE(focus == c.focused || ::GetParent(focus) == c.focused) << c.name;
                EXPECT_TRUE(::IsWindowVisible(h));
            }
            CMessageBoxRecorder::Reset();
            ::SetWindowTextA(name, "Fresh");
            ::SetWindowTextA(bank, "<No bank>");
            // A name and a bank that are allowed; this OK closes the dialog and ends DoModal
            // below.
            PressDialogButton(h, IDOK);
        });
        EXPECT_EQ(IDOK, dialog.DoModal());
    }
    EXPECT_EQ(1, shown);
    EXPECT_TRUE(dialog.m_saved);
    EXPECT_EQ("Fresh", dialog.m_name);
    // The label "<No bank>" is turned into the empty bank name, so it does not reach the caller as
    // a bank.
    EXPECT_EQ("", dialog.m_bank);
    EXPECT_TRUE(Exists(FileOf("", "Fresh")));
    EXPECT_TRUE(BoxTexts().empty()) << "a new preset asks nothing";

    // Saving over the preset it started with asks nothing; over another one it asks.
    auto save = [&](const char* startName, const char* startBank, const char* name, const char* bank) {
        // A new dialog for each save, because the names it starts with decide whether the
        // overwrite question is asked.
        CPresetSaveDlg again(content, &owner);
        again.m_name = startName;
        again.m_bank = startBank;
        CScopedDialogHook hook([&](CDialog& d) {
            ::SetWindowTextA(::GetDlgItem(d.m_hWnd, CPresetSaveDlg::kNameComboId), name);
            ::SetWindowTextA(::GetDlgItem(d.m_hWnd, CPresetSaveDlg::kBankComboId), bank);
            PressDialogButton(d.m_hWnd, IDOK);
        });
        // The dialog ends with IDOK even when the overwrite was declined, so a caller has to look
        // at m_saved to know whether a file was written.
        EXPECT_EQ(IDOK, again.DoModal());
        return again.m_saved;
    };
    CMessageBoxRecorder::Reset();
    // The names it starts with differ from the typed ones only in capitals and still count as the
    // same preset, so nothing is asked.
    EXPECT_TRUE(save("cold", "PADS", "Cold", "Pads"));
    EXPECT_TRUE(BoxTexts().empty());
    // The file held the test's bytes and now holds the instance's state, so it must differ from
    // Preset(2).
    EXPECT_NE(Preset(2), ReadFileBytes(FileOf("Pads", "Cold"))) << "written anew";
    CMessageBoxRecorder::QueueAnswer(IDNO);
    // Read before the attempt, to show that the declined overwrite left the bytes alone.
    const Bytes warm = ReadFileBytes(FileOf("Pads", "Warm"));
    EXPECT_FALSE(save("Cold", "Pads", "Warm", "Pads"));
    EXPECT_EQ(std::vector<std::string>{"That preset already exists.  Overwrite it?"}, BoxTexts());
    EXPECT_EQ(warm, ReadFileBytes(FileOf("Pads", "Warm")));
    content->SetPerformance(nullptr);
}

// ---- Through the editor ----------------------------------------------------------------------

TEST_F(PresetsOrganiser, TheToolbarOpensItInTheEditorWhichKeepsItsPlace)
{
    // The place of the window is followed through three stages: closing and opening it within one
    // editor, closing the editor, and opening the next one.
    ASSERT_TRUE(host.Open());
    host.FitFrameToEditor();
    CPluginEditorWnd* editor = host.Window();
    ASSERT_NE(nullptr, editor);
    {
        // Answers the toolbar's menu with the command for the organiser, as if the user had picked
        // it.
        edtest::CScopedMenuTracker tracker(
            [](HMENU, UINT, int, int, HWND) { return UINT(kToolbarOrganizePresets); });
        editor->GetToolbar()->ShowPresetsMenu(10, 10);
    }
    CPresetsWnd* organiser = editor->Floating().GetPresetsWnd();
    ASSERT_NE(nullptr, organiser);
    EXPECT_EQ(editor->m_hWnd, ::GetParent(organiser->m_hWnd));
    EXPECT_EQ(109, ::GetDlgCtrlID(organiser->m_hWnd));
    // Asks the editor for its current organiser on every call, since closing and opening makes a
    // new window each time.
    auto place = [&]() {
        CRect rect;
        editor->Floating().GetPresetsWnd()->GetWindowRect(&rect);
        editor->ScreenToClient(&rect);
        return rect;
    };
    EXPECT_EQ(CEditorFloatingWindows::kDefaultPresetsRect, place());
    // A second request only brings it forward.
    editor->Floating().ShowPresetsWnd();
    // The same object as before, so no second window was made.
    EXPECT_EQ(organiser, editor->Floating().GetPresetsWnd());

    // MoveWindow takes a width and a height: 150 + 260 is 410 and 120 + 360 is 480, the right and
    // bottom edges expected below.
    organiser->MoveWindow(150, 120, 260, 360);
    ::SendMessage(organiser->m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(nullptr, editor->Floating().GetPresetsWnd());
    // The editor remembers the place although the window itself is gone.
    EXPECT_EQ(CRect(150, 120, 410, 480), editor->Floating().GetSavedPresetsRect());
    editor->Floating().ShowPresetsWnd();
    ASSERT_NE(nullptr, editor->Floating().GetPresetsWnd());
    EXPECT_EQ(CRect(150, 120, 410, 480), place());

    // Closing the editor writes the place (setting 144); the next editor opens it there.
    host.Close();
    RECT stored{};
    DWORD size = sizeof(stored);
    ASSERT_TRUE(ReadSetting(SettingId::PresetWndPos, &stored, &size));
    EXPECT_EQ(CRect(150, 120, 410, 480), CRect(stored));
    ASSERT_TRUE(host.Open());
    // The old editor window went with Close, so the pointer has to be fetched again.
    editor = host.Window();
    editor->Floating().ShowPresetsWnd();
    ASSERT_NE(nullptr, editor->Floating().GetPresetsWnd());
    EXPECT_EQ(CRect(150, 120, 410, 480), place());
    host.Close();
}

TEST_F(PresetsOrganiser, TheEditorsSaveStoresTheNamesAndCountsAsSavedOnlyWhenWritten)
{
    // The first save is declined at the overwrite question, the second is written. Only the second
    // may change the names and clear the modified state.
    ASSERT_TRUE(host.Open());
    CPluginEditorWnd* editor = host.Window();
    ASSERT_NE(nullptr, editor);
    // The dialog starts with these names; "Cold" typed over "Warm" is then another existing
    // preset, which brings up the question.
    editor->State().SetPresetNames("Warm", "Pads");
    editor->SetModified(true);
    // Declined overwrite: nothing written, the performance stays modified.
    CMessageBoxRecorder::QueueAnswer(IDNO);
    {
        CScopedDialogHook hook([&](CDialog& d) {
            EXPECT_EQ("Warm", WindowTextOf(::GetDlgItem(d.m_hWnd, CPresetSaveDlg::kNameComboId)));
            ::SetWindowTextA(::GetDlgItem(d.m_hWnd, CPresetSaveDlg::kNameComboId), "Cold");
            PressDialogButton(d.m_hWnd, IDOK);
        });
        editor->SavePreset();
    }
    EXPECT_TRUE(editor->IsModified());
    // The editor must not take over a name under which nothing was saved.
    EXPECT_STREQ("Warm", editor->State().GetPresetName());
    EXPECT_EQ(Preset(2), ReadFileBytes(FileOf("Pads", "Cold")));
    {
        CScopedDialogHook hook([&](CDialog& d) {
            ::SetWindowTextA(::GetDlgItem(d.m_hWnd, CPresetSaveDlg::kNameComboId), "Mine");
            ::SetWindowTextA(::GetDlgItem(d.m_hWnd, CPresetSaveDlg::kBankComboId), "Keys");
            PressDialogButton(d.m_hWnd, IDOK);
        });
        editor->SavePreset();
    }
    // Three things follow from the written file: no unsaved changes, and the new preset and bank
    // names in the editor's state.
    EXPECT_FALSE(editor->IsModified());
    EXPECT_STREQ("Mine", editor->State().GetPresetName());
    EXPECT_STREQ("Keys", editor->State().GetBankName());
    EXPECT_TRUE(Exists(FileOf("Keys", "Mine")));
    host.Close();
}

// The host's close question, asked as the stand-alone program asks it (save prompt on) with
// the performance unsaved: Yes opens the save dialog. Cancel there, or a save that writes
// nothing (an overwrite declined), keeps the editor and the unsaved performance, as Cancel
// in the question does; a preset written lets the host close.
TEST_F(PresetsOrganiser, TheCloseQuestionLetsTheHostCloseOnlyWhenThePresetWasWritten)
{
    ASSERT_TRUE(host.Open());
    CPluginEditorWnd* editor = host.Window();
    ASSERT_NE(nullptr, editor);
    // Turns on the save prompt, without which the host's query would not ask.
    SetEditorOptions(host.Plugin(), CPluginEditorWnd::kOptionStatusAndSavePrompt, 1);
    // One snapshot serves the first three cases. The case that writes a file comes last, so the
    // files are still as they were for those before it.
    const FolderImage before = Files();
    // `closes` is the answer the host gets: 1 lets it close, 0 keeps the editor open.
    const struct
    {
        const char* what;
        std::vector<int> answers; // the question's, then the overwrite question's
        const char* name;         // typed into the dialog; null: Cancel
        VstIntPtr closes;
    } cases[] = {
        {"Cancel in the save dialog", {IDYES}, nullptr, 0},
        {"an overwrite declined", {IDYES, IDNO}, "Cold", 0},
        {"Cancel in the question", {IDCANCEL}, nullptr, 0},
        {"a preset written", {IDYES}, "Fresh", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set in every round, because the question is asked only about an unsaved performance.
        editor->SetModified(true);
        CMessageBoxRecorder::Reset();
        for (int answer : c.answers)
            CMessageBoxRecorder::QueueAnswer(answer);
        int dialogs = 0;
        {
            CScopedDialogHook hook([&](CDialog& d) {
                ++dialogs;
                if (c.name == nullptr) {
                    PressDialogButton(d.m_hWnd, IDCANCEL);
                    return;
                }
                ::SetWindowTextA(::GetDlgItem(d.m_hWnd, CPresetSaveDlg::kNameComboId), c.name);
                ::SetWindowTextA(::GetDlgItem(d.m_hWnd, CPresetSaveDlg::kBankComboId), "Pads");
                PressDialogButton(d.m_hWnd, IDOK);
            });
            // The dispatcher call returns after the question and the dialog are done, so the hook
            // only has to live for this block.
            EXPECT_EQ(c.closes, host.Dispatch(effVendorSpecific, kVendorQueryCloseEditor));
        }
        // As many boxes as answers: the overwrite question came in the one case that expects it
        // and in no other.
        ASSERT_EQ(c.answers.size(), CMessageBoxRecorder::Boxes().size());
        EXPECT_EQ("Do you want to save this performance?", CMessageBoxRecorder::Boxes()[0].text);
        // The save dialog opens only after Yes, and only once.
        EXPECT_EQ(c.answers[0] == IDYES ? 1 : 0, dialogs);
        EXPECT_EQ(c.closes == 0, editor->IsModified()) << "the performance counts as saved";
        // The query only asks for permission. The editor stays open even when the answer is yes,
        // as closing it is up to the host.
        EXPECT_EQ(editor, host.Window()) << "the editor went";
        if (c.closes == 0) {
            EXPECT_EQ(before, Files()) << "a file changed";
        }
    }
    EXPECT_TRUE(Exists(FileOf("Pads", "Fresh")));
    host.Close();
}

// The presets change outside the open organiser (the toolbar's menu deletes and saves
// them): it shows them as they are now, and an item it can no longer name does nothing,
// so that no other preset's file is renamed, moved or deleted.
TEST_F(PresetsOrganiser, TheOpenOrganiserFollowsPresetsChangedElsewhereAndActsOnlyOnOnesItCanName)
{
    ASSERT_TRUE(host.Open());
    CPluginEditorWnd* editor = host.Window();
    ASSERT_NE(nullptr, editor);
    editor->Floating().ShowPresetsWnd();
    // Points the fixture's helpers at the editor's own organiser. Closing the editor destroys it,
    // and TearDown then finds no window behind the handle.
    wnd = editor->Floating().GetPresetsWnd();
    ASSERT_NE(nullptr, wnd);
    hwnd = wnd->m_hWnd;
    ExpandAll();
    auto find = [&](const std::string& name) {
        for (HTREEITEM b = Tree().GetRootItem(); b != nullptr; b = Tree().GetNextSiblingItem(b))
            for (HTREEITEM p = Tree().GetChildItem(b); p != nullptr; p = Tree().GetNextSiblingItem(p))
                if (std::string(Tree().GetItemText(p)) == name)
                    return p;
        return HTREEITEM(nullptr);
    };
    // Works out the path from the list entry, so it has to be called before a delete changes the
    // list.
    auto fileOf = [&](int index) {
        const CPreset* preset = content->GetUserPreset(index);
        return FileOf(preset->m_bank, preset->m_name);
    };

    // The toolbar menu's "Delete" on the first preset of the list.
    const std::string first = content->GetPresetTitle(0);
    const int lastIndex = content->GetUserPresetCount() - 1;
    const std::string last = content->GetPresetTitle(lastIndex);
    const std::string lastFile = fileOf(lastIndex);
    // Goes through the interface the toolbar itself uses, so the editor learns of the delete and
    // can tell the organiser.
    ASSERT_TRUE(static_cast<IToolbarHost*>(editor->GetRackLink())->DeletePreset(0));
    // Lets the organiser finish its refresh; the rebuilt tree then needs its banks opened again.
    edtest::Pump();
    ExpandAll();
    EXPECT_EQ(nullptr, find(first)) << "the organiser still shows the deleted preset";
    // The organiser's "Delete" on the last one deletes its file, and only it.
    FolderImage before = Files();
    ASSERT_NE(nullptr, find(last));
    Tree().SelectItem(find(last));
    CMessageBoxRecorder::QueueAnswer(IDYES);
    Press(CPresetsWnd::kDeleteId);
    ASSERT_EQ(1u, CMessageBoxRecorder::Boxes().size());
    EXPECT_EQ("Are you sure you want to delete preset \"" + last + "\"?",
              CMessageBoxRecorder::Boxes()[0].text);
    EXPECT_FALSE(Exists(lastFile));
    // Folders count in the snapshot too, so one entry less means that one file went and its bank's
    // folder stayed.
    EXPECT_EQ(before.size() - 1, Files().size()) << "another preset's file went too";

    // A save from the toolbar's menu shows at once.
    {
        CScopedDialogHook hook([&](CDialog& d) {
            ::SetWindowTextA(::GetDlgItem(d.m_hWnd, CPresetSaveDlg::kNameComboId), "Fresh");
            ::SetWindowTextA(::GetDlgItem(d.m_hWnd, CPresetSaveDlg::kBankComboId), "Keys");
            PressDialogButton(d.m_hWnd, IDOK);
        });
        // Adds a third preset to the two that are left, which the last part of the test needs.
        editor->SavePreset();
    }
    EXPECT_STREQ("Fresh", editor->State().GetPresetName()) << ::testing::PrintToString(BoxTexts());
    ExpandAll();
    EXPECT_NE(nullptr, find("Fresh"));

    // Behind its back, with no word to the editor: the first preset of the list goes.
    // The item of the second keeps an index that now names the third; deleting through
    // it asks nothing and leaves every file.
    ASSERT_GE(content->GetUserPresetCount(), 3);
    const int stale = 1;
    // The name is taken while the list and the tree still agree on index 1.
    const std::string staleName = content->GetPresetTitle(stale);
    // Called on the content manager directly, so neither the editor nor the organiser hears of it.
    // Three presets become two, and what was index 1 is now 0.
    ASSERT_EQ(1, content->DeletePreset(0));
    before = Files();
    CMessageBoxRecorder::Reset();
    Tree().SelectItem(find(staleName));
    // Yes is waiting, so if the organiser did ask, a file would be deleted and the comparison
    // below would show it.
    CMessageBoxRecorder::QueueAnswer(IDYES);
    Press(CPresetsWnd::kDeleteId);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    EXPECT_EQ(before, Files());
    // Then it shows the list as it is.
    edtest::Pump();
    ExpandAll();
    EXPECT_NE(nullptr, find(staleName));
    // Every preset is found in the tree and its item holds the index the list gives it now, so no
    // stale index is left.
    for (int i = 0; i < content->GetUserPresetCount(); ++i)
        EXPECT_EQ(static_cast<DWORD_PTR>(i), Tree().GetItemData(find(content->GetPresetTitle(i))));
    host.Close();
}

} // namespace presetswnd
