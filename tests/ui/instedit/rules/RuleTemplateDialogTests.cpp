// The rule template menu and dialogs over a templates folder of our own: collections
// written by the template set or crafted byte by byte, the menu's structure looked at
// through the menu seam, and the modal dialogs driven through the dialog hook.
#include <gtest/gtest.h>

#include "engine/services/rules/RuleTemplateSet.h"
#include "tests/engine/services/rules/RuleModelFixture.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/TestFiles.h"
#include "tests/ui/instedit/rules/RuleDialogSupport.h"
#include "ui/instedit/rules/EditTemplatesDlg.h"
#include "ui/instedit/rules/RuleResources.h"
#include "ui/instedit/rules/SaveTemplateDlg.h"
#include "ui/instedit/rules/TemplateMenu.h"
#include "ui/instedit/rules/TemplateTexts.h"
#include "utils/Settings.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using ruletest::IsTemplate;
using ruletest::Press;
using ruletest::SetText;
using ruletest::TextOf;

namespace {

// The tests use this rule because its data is just four bytes, with the transposition in the
// first.
constexpr uint32_t kTranspose = 256;

// A collection entry with no rule data: enough for the lists, which read headers only.
std::vector<uint8_t> HeaderEntry(const char* name, const char* description, uint32_t flags, uint32_t offset)
{
    // The zero fill ends both texts, as they are copied without their terminators. The name has 64
    // bytes, from 4 up to the flags at 68, and the description has the 256 from 148 to the end, so
    // each must stay shorter than its field.
    std::vector<uint8_t> b(404, 0);
    const uint32_t version = 0x30000;
    std::memcpy(b.data(), &version, 4);
    std::memcpy(b.data() + 4, name, std::strlen(name));
    std::memcpy(b.data() + 68, &flags, 4);
    // The offset is where the entry itself starts in the file. With entries of 404 bytes the
    // second passes 404 and the third 808.
    std::memcpy(b.data() + 76, &offset, 4);
    std::memcpy(b.data() + 148, description, std::strlen(description));
    return b;
}

class CTemplateDialogTest : public CRuleTargetTest
{
protected:
    void SetUp() override
    {
        CRuleTargetTest::SetUp();
        // A failed assertion in the base class ends only its own SetUp, so it has to be asked for
        // here before going on.
        if (HasFatalFailure())
            return;
        SetSettingsProductName(nullptr);
        // The template set and the dialogs find their folder through this setting, so it has to
        // point to the temporary directory before a test creates one of them.
        ASSERT_TRUE(WriteSettingString(SettingId::InstallDirectory19, install.Path().c_str()));
        // The trailing backslash lets Col append a name directly.
        folder = install.Path() + "\\templates\\";
        ::CreateDirectoryA(folder.c_str(), nullptr);
        // The recorder's list is shared by all tests in the process. It is emptied here and again
        // in TearDown so that a test counts its own boxes only.
        CMessageBoxRecorder::Reset();
        // The "Load template" button the menu opens beside.
        ASSERT_TRUE(anchor.CreateEx(0, nullptr, "Load template", WS_POPUP | WS_VISIBLE, 300, 200, 94, 20,
                                    nullptr, nullptr));
    }
    void TearDown() override
    {
        // The window goes before the base class takes down what it set up.
        anchor.DestroyWindow();
        CMessageBoxRecorder::Reset();
        CRuleTargetTest::TearDown();
    }
    std::string Col(const char* name) const { return folder + name + ".col"; }
    // The entries are joined in the order given and their offsets are not adjusted, so the caller
    // must pass offsets that match that order.
    bool WriteCollection(const char* name, std::vector<std::vector<uint8_t>> entries)
    {
        std::vector<uint8_t> all;
        for (const auto& entry : entries)
            all.insert(all.end(), entry.begin(), entry.end());
        return WriteBytesToFile(Col(name), all);
    }
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : CMessageBoxRecorder::Boxes())
            texts.push_back(box.text);
        return texts;
    }

    CTempDir install;
    std::string folder;
    CWnd anchor;
};

std::string MenuText(HMENU menu, int position)
{
    // The zeroed buffer gives an empty string for an item without text, such as a separator.
    // Longer texts are cut at 127 characters.
    char text[128] = {};
    ::GetMenuStringA(menu, static_cast<UINT>(position), text, sizeof(text), MF_BYPOSITION);
    return text;
}

} // namespace

TEST(TemplateTexts, ValidOnTextAndIconFollowTheTargetFlags)
{
    // The bits 0x08, 0x10 and 0x20 stand for instrument, stack and channel. The text names each
    // one set, in that order, and the icon is that of the first: 0x30 is 0x10 plus 0x20, so it
    // reads "Stack, Channel" with icon 1. Icon 3 means no target.
    const struct
    {
        uint32_t flags;
        const char* text;
        int icon;
    } cases[] = {
        {0x00, "", 3},
        {0x08, "Instrument", 0},
        {0x10, "Stack", 1},
        {0x20, "Channel", 2},
        {0x18, "Instrument, Stack", 0},
        {0x30, "Stack, Channel", 1},
        {0x38, "Instrument, Stack, Channel", 0},
        {0x47, "", 3}, // the editors' own bits and "joins others" name no target
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TemplateValidOnText(c.flags), c.text) << std::hex << c.flags;
        EXPECT_EQ(TemplateValidOnIcon(c.flags), c.icon) << std::hex << c.flags;
    }
}

TEST_F(CTemplateDialogTest, WithoutTemplatesTheMenuSaysSoAndShowsNothing)
{
    CRXRule rule(instrument);
    int tracked = 0;
    // The tracker takes the place of showing the menu. Counting its calls tells "no menu at all"
    // apart from a menu that was dismissed, which would also return 0.
    ruletest::ScopedMenuTracker tracker([&](HMENU, UINT, int, int, HWND) -> UINT {
        ++tracked;
        return 0;
    });
    EXPECT_FALSE(ShowTemplateMenu(&anchor, &rule, kTranspose, nullptr, &anchor, 0));
    EXPECT_EQ(tracked, 0);
    // Comparing the whole list checks the text and also that there was exactly one box.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"No templates have been saved"});
}

TEST_F(CTemplateDialogTest, MenuListsFittingTemplatesAndGreysCollectionsWithoutAny)
{
    // "default" holds an instrument template and a channel template; "Pads" only a
    // channel template, which does not fit an instrument.
    ASSERT_TRUE(WriteCollection(
        "default", {HeaderEntry("Channel map", "", 0x20, 0), HeaderEntry("Lead", "", 0x08, 404)}));
    ASSERT_TRUE(WriteCollection("Pads", {HeaderEntry("Pad channel", "", 0x20, 0)}));
    // "Zest" is written by the set from the golden instrument, which transposes by 5.
    {
        // The template is taken from a live rule, so the rule is added and given its value before
        // the set stores it.
        CRXRule source(instrument);
        ASSERT_EQ(1u, source.AddRule(kTranspose));
        // The value 5 is laid out as a little-endian 32-bit number.
        uint8_t up[4] = {5, 0, 0, 0};
        ASSERT_EQ(1u, source.SendRuleData(kTranspose, up, true));
        CRuleTemplateSet set;
        ASSERT_GE(set.StoreTemplate("Zest", "Up five", "", &source, 0), 0);
        // With the rule removed again, a 5 found in the record at the end can only have come from
        // applying the template.
        ASSERT_EQ(1u, source.RemoveRule(kTranspose));
    }
    // This set is created after all three files exist, so it lists them all. The index is looked
    // up by name because it depends on the order in which the folder gives its files.
    CRuleTemplateSet listing;
    int upFive = -1;
    for (int i = 0; i < listing.GetTemplateCount(); ++i)
        if (std::strcmp(listing.GetTemplateName(i), "Up five") == 0)
            upFive = i;
    ASSERT_GE(upFive, 0);

    CRXRule rule(instrument);
    std::vector<std::string> seen;
    ruletest::ScopedMenuTracker tracker([&](HMENU menu, UINT flags, int x, int y, HWND) -> UINT {
        // TPM_RETURNCMD makes the choice come back as the return value instead of as a message to
        // the owner, and the tracker imitates that with its own return value.
        EXPECT_EQ(flags & (TPM_RETURNCMD | TPM_NONOTIFY), static_cast<UINT>(TPM_RETURNCMD | TPM_NONOTIFY));
        // At the button's top-right corner.
        EXPECT_EQ(x, 300 + 94);
        EXPECT_EQ(y, 200);
        // Each top-level item becomes one line, with the entries of its submenu added after " > ".
        // A collection with one template thus reads "Zest > Up five".
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
            std::string line = MenuText(menu, i);
            if (HMENU sub = ::GetSubMenu(menu, i)) {
                for (int j = 0; j < ::GetMenuItemCount(sub); ++j) {
                    const bool grey =
                        (::GetMenuState(sub, static_cast<UINT>(j), MF_BYPOSITION) & MF_GRAYED) != 0;
                    line += std::string(" > ") + MenuText(sub, j) + (grey ? " (grey)" : "");
                }
            }
            seen.push_back(line);
        }
        // Command numbers are the template's index plus one, because 0 is the answer for nothing
        // chosen.
        return static_cast<UINT>(upFive + 1);
    });
    // The record starts at zero, so the value checked at the end must have been filled in by the
    // menu call.
    uint8_t record[4] = {};
    EXPECT_TRUE(ShowTemplateMenu(&anchor, &rule, kTranspose, record, &anchor, 0));
    // The collections come in the folder's order; the current one's templates are first.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "Lead");
    // The order of the other collections is not fixed, so the lines are sorted before comparing.
    // The first one was checked before this, while its place still meant something. "Channel map"
    // is missing from the result because it does not fit an instrument.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen,
              (std::vector<std::string>{"Lead", "Pads > No compatible templates (grey)", "Zest > Up five"}));
    // The chosen template was applied and the record read back from the engine.
    EXPECT_EQ(record[0], 5);
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
}

TEST_F(CTemplateDialogTest, SaveDialogKeepsAskingUntilBothNamesAreUsable)
{
    CRXRule rule(instrument);
    // The rule gives the dialog something to save.
    ASSERT_EQ(1u, rule.AddRule(kTranspose));
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr));
    CRXSaveTemplateDlg dialog(&rule, 0, &owner);
    std::vector<std::string> openAfter;
    bool pictured = false;
    ruletest::ScopedDialogHook hook([&](CDialog& shown) {
        // An assertion that fails here leaves the hook's function, not the test.
        ASSERT_TRUE(IsTemplate(shown, IDD_SAVE_TEMPLATE));
        EXPECT_EQ(TextOf(::GetDlgItem(shown.m_hWnd, IDC_TEMPLATE_COLLECTION)), "default");
        pictured = ruletest::SaveWindowPicture(shown.m_hWnd, "save_template");
        // Visible fault checks: every control inside the dialog, the description field
        // drawn (white inside).
        EXPECT_TRUE(ruletest::ChildrenInside(shown.m_hWnd));
        HWND description = ::GetDlgItem(shown.m_hWnd, IDC_TEMPLATE_DESCRIPTION);
        EXPECT_EQ(ruletest::ScreenPixel(description, 4, 4), RGB(255, 255, 255));
        const struct
        {
            const char* collection;
            const char* name;
        } tries[] = {{"", "Up"},       {"Mine", ""},  {"..\\escape", "Up"},
                     {"C:evil", "Up"}, {"NUL", "Up"}, {"Mine", "a/b"}};
        // In turn: no collection, no template name, a path out of the folder, a drive prefix, a
        // reserved device name, and a slash in the template's name. Each must bring one message
        // and leave the dialog open for the next.
        for (const auto& t : tries) {
            SetText(shown, IDC_TEMPLATE_COLLECTION, t.collection);
            SetText(shown, IDC_TEMPLATE_NAME_LIST, t.name);
            Press(shown, IDOK);
            // Ending a dialog hides its window at once, although DoModal has not returned yet, so
            // visibility tells whether the OK was accepted.
            openAfter.push_back(shown.IsWindowVisible() ? "open" : "closed");
        }
        // All three fields are set again, since the last try left an unusable name behind.
        SetText(shown, IDC_TEMPLATE_COLLECTION, "Mine");
        SetText(shown, IDC_TEMPLATE_NAME_LIST, "Up");
        SetText(shown, IDC_TEMPLATE_DESCRIPTION, "Transposes");
        Press(shown, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(pictured);
    // One "open" for each of the six tries; the accepted OK is not recorded here.
    EXPECT_EQ(openAfter, std::vector<std::string>(6, "open"));
    const std::vector<std::string> texts = BoxTexts();
    // Six boxes for six refusals also means that the final save showed none. The check comes first
    // because the lines below index the list.
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[0], "The collection must have a name.");
    EXPECT_EQ(texts[1], "The template must have a name.");
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the message and leaves the rest of its wording free.
    for (size_t i = 2; i < texts.size(); ++i)
        EXPECT_EQ(texts[i].rfind("Names may not contain", 0), 0u) << texts[i];
    // Nothing was written outside the templates folder; the good name made its file.
    EXPECT_EQ(::GetFileAttributesA((install.Path() + "\\escape.col").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(::GetFileAttributesA(Col("Mine").c_str()), INVALID_FILE_ATTRIBUTES);
    // A new set reads the folder again, so this checks what was written to disk and not what the
    // dialog remembers.
    CRuleTemplateSet after;
    ASSERT_EQ(after.GetTemplateCount(), 1);
    EXPECT_STREQ(after.GetTemplateName(0), "Up");
    EXPECT_STREQ(after.GetTemplateDescription(0), "Transposes");
    owner.DestroyWindow();
}

TEST_F(CTemplateDialogTest, SaveDialogOffersOnlyFittingTemplatesOfTheChosenCollection)
{
    ASSERT_TRUE(WriteCollection(
        "default", {HeaderEntry("Keys", "Key map", 0x20, 0), HeaderEntry("Lead", "For leads", 0x08, 404)}));
    ASSERT_TRUE(WriteCollection("Other", {HeaderEntry("Bass", "Low", 0x18, 0)}));
    // The rule is on an instrument, so "Keys", which is for channels, must not be offered. "Bass"
    // carries 0x18, instrument and stack, and fits.
    CRXRule rule(instrument);
    CRXSaveTemplateDlg dialog(&rule, 0);
    ruletest::ScopedDialogHook hook([&](CDialog& shown) {
        // FromHandlePermanent finds only controls that the dialog has attached to an object of its
        // own, and returns null for others, hence the assertions before use.
        auto* names = static_cast<CComboBox*>(CWnd::FromHandlePermanent(::GetDlgItem(shown.m_hWnd, 1172)));
        auto* collections =
            static_cast<CComboBox*>(CWnd::FromHandlePermanent(::GetDlgItem(shown.m_hWnd, 1170)));
        ASSERT_NE(names, nullptr);
        ASSERT_NE(collections, nullptr);
        ASSERT_EQ(names->GetCount(), 1);
        CString text;
        names->GetLBText(0, text);
        EXPECT_EQ(text, "Lead");
        // Picking the template shows its description.
        names->SetCurSel(0);
        // SetCurSel does not notify the parent, so the message that a user's choice would cause is
        // sent by hand.
        shown.SendMessage(WM_COMMAND, MAKEWPARAM(1172, CBN_SELCHANGE),
                          reinterpret_cast<LPARAM>(names->m_hWnd));
        EXPECT_EQ(TextOf(::GetDlgItem(shown.m_hWnd, IDC_TEMPLATE_DESCRIPTION)), "For leads");
        // Another collection: its fitting templates, no name chosen, no description.
        collections->SetCurSel(collections->FindStringExact(-1, "Other"));
        // The old description must not stay behind, as it belongs to a template of the collection
        // just left.
        shown.SendMessage(WM_COMMAND, MAKEWPARAM(1170, CBN_SELCHANGE),
                          reinterpret_cast<LPARAM>(collections->m_hWnd));
        ASSERT_EQ(names->GetCount(), 1);
        names->GetLBText(0, text);
        EXPECT_EQ(text, "Bass");
        EXPECT_EQ(names->GetCurSel(), CB_ERR);
        EXPECT_EQ(TextOf(::GetDlgItem(shown.m_hWnd, IDC_TEMPLATE_DESCRIPTION)), "");
        Press(shown, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST_F(CTemplateDialogTest, EditDialogListsDeletesAndMovesTemplates)
{
    ASSERT_TRUE(WriteCollection("default", {HeaderEntry("Keys", "Key map", 0x20, 0),
                                            HeaderEntry("Alpha", "Stacks and instruments", 0x18, 404),
                                            HeaderEntry("Gone", "To delete", 0x10, 808)}));
    ASSERT_TRUE(WriteCollection("Other", {HeaderEntry("Bass", "Low", 0x08, 0)}));
    CRXEditTemplatesDlg dialog;
    // The hook adds one entry each time it sees the main dialog, and the check for exactly one
    // entry at the end relies on that.
    std::vector<std::string> rows;
    std::string afterDelete;
    std::string afterMove;
    bool pictured = false;
    bool propertiesPictured = false;
    // The list is flattened to one string, columns and icon parted by bars and rows by semicolons,
    // so that order, texts and icons are compared in one step. A missing control gives an empty
    // string.
    auto listRows = [](HWND list) {
        std::string out;
        auto* ctrl = static_cast<CListCtrl*>(CWnd::FromHandlePermanent(list));
        for (int i = 0; ctrl != nullptr && i < ctrl->GetItemCount(); ++i)
            out += std::string(ctrl->GetItemText(i, 0)) + "|" + std::string(ctrl->GetItemText(i, 1)) + "|" +
                   std::string(ctrl->GetItemText(i, 2)) + "|" + std::to_string(ctrl->GetItemImage(i)) + ";";
        return out;
    };
    ruletest::ScopedDialogHook hook([&](CDialog& shown) {
        // The hook also runs for the properties dialog that the double-click opens from inside
        // this same function. That case is handled first and returns, so the steps for the main
        // dialog do not run a second time.
        if (IsTemplate(shown, IDD_TEMPLATE_PROPERTIES)) {
            // The properties of "Bass": its name has the focus; move it to a new collection.
            EXPECT_EQ(TextOf(::GetDlgItem(shown.m_hWnd, IDC_TEMPLATE_NAME)), "Bass");
            EXPECT_EQ(::GetFocus(), ::GetDlgItem(shown.m_hWnd, IDC_TEMPLATE_NAME));
            EXPECT_EQ(TextOf(::GetDlgItem(shown.m_hWnd, IDC_TEMPLATE_COLLECTION)), "Other");
            propertiesPictured = ruletest::SaveWindowPicture(shown.m_hWnd, "template_properties");
            EXPECT_TRUE(ruletest::ChildrenInside(shown.m_hWnd));
            // No collection of this name exists yet, so the move has to create it.
            SetText(shown, IDC_TEMPLATE_COLLECTION, "Moved");
            Press(shown, IDOK);
            return;
        }
        ASSERT_TRUE(IsTemplate(shown, IDD_EDIT_TEMPLATES));
        HWND list = ::GetDlgItem(shown.m_hWnd, IDC_TEMPLATE_LIST);
        rows.push_back(listRows(list));
        EXPECT_EQ(::GetFocus(), list);
        // The dialog destroys the icons itself: a list view that owned them too would
        // destroy them a second time.
        EXPECT_NE(0, ::GetWindowLongA(list, GWL_STYLE) & LVS_SHAREIMAGELISTS);
        pictured = ruletest::SaveWindowPicture(shown.m_hWnd, "edit_templates");
        // Visible fault checks: the list is drawn (white inside) and every control lies in
        // the dialog.
        EXPECT_TRUE(ruletest::ChildrenInside(shown.m_hWnd));
        CRect inside;
        ::GetClientRect(list, &inside);
        // The point is five pixels in from the bottom right corner, away from the three rows at
        // the top, where the plain background shows.
        EXPECT_EQ(ruletest::ScreenPixel(list, inside.right - 5, inside.bottom - 5), RGB(255, 255, 255));

        // Delete "Gone" (second in the sorted list, selected by hand) at once, without a
        // question.
        auto* ctrl = static_cast<CListCtrl*>(CWnd::FromHandlePermanent(list));
        // The sorted rows are Alpha, Gone and Keys, so index 1 is "Gone", although it was written
        // last in the file.
        ctrl->SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        Press(shown, IDC_TEMPLATE_DELETE);
        afterDelete = listRows(list);

        // Show "Other", double-click its only template and move it to "Moved": "Other"
        // goes with its last template, so the dialog shows "Moved".
        auto* box = static_cast<CComboBox*>(CWnd::FromHandlePermanent(::GetDlgItem(shown.m_hWnd, 1170)));
        box->SetCurSel(box->FindStringExact(-1, "Other"));
        shown.SendMessage(WM_COMMAND, MAKEWPARAM(1170, CBN_SELCHANGE), reinterpret_cast<LPARAM>(box->m_hWnd));
        // The list view would send this notification to its parent. NM_DBLCLK is a negative
        // number, hence the cast to the unsigned code field. Just the header is passed, without
        // the fields for the clicked item.
        NMHDR click{list, IDC_TEMPLATE_LIST, static_cast<UINT>(NM_DBLCLK)};
        // The call does not return until the properties dialog has opened, been answered by the
        // branch above and closed, so the next line sees the result of the move.
        shown.SendMessage(WM_NOTIFY, IDC_TEMPLATE_LIST, reinterpret_cast<LPARAM>(&click));
        afterMove = TextOf(box->m_hWnd) + ":" + listRows(list);
        Press(shown, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(pictured);
    EXPECT_TRUE(propertiesPictured);
    ASSERT_EQ(rows.size(), 1u);
    // Sorted by name; each row: name, description, valid on, icon.
    EXPECT_EQ(rows[0], "Alpha|Stacks and instruments|Instrument, Stack|0;Gone|To delete|Stack|1;"
                       "Keys|Key map|Channel|2;");
    EXPECT_EQ(afterDelete, "Alpha|Stacks and instruments|Instrument, Stack|0;Keys|Key map|Channel|2;");
    EXPECT_EQ(afterMove, "Moved:Bass|Low|Instrument|0;");
    // No box at all means that deleting and moving neither asked nor complained.
    EXPECT_TRUE(CMessageBoxRecorder::Boxes().empty());
    // The collection's file must be gone too, not just its entry in the dialog's list.
    EXPECT_EQ(::GetFileAttributesA(Col("Other").c_str()), INVALID_FILE_ATTRIBUTES);
}
