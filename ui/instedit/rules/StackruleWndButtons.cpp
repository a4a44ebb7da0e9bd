// CRXStackruleWnd's menus and buttons: the mode, controller and members-used menus,
// learning the switch keys or controller, clearing the settings, and the buttons' state
// changes.
#include "ui/instedit/rules/StackruleWnd.h"

#include "engine/services/rules/RXRule.h"
#include "ui/toolkit/PopupAtCorner.h"
#include "ui/instedit/rules/ControllerNames.h"
#include "ui/instedit/rules/EditTemplatesDlg.h"
#include "ui/instedit/rules/RulePanelLook.h"
#include "ui/instedit/rules/RuleRecords.h"
#include "ui/instedit/rules/SaveTemplateDlg.h"
#include "ui/instedit/rules/TemplateMenu.h"
#include "ui/toolkit/Adornments.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/EditTextControl.h"
#include "ui/toolkit/controls/GroupControl.h"
#include "ui/toolkit/controls/LedControl.h"
#include "ui/toolkit/controls/VexaScrollBar.h"
#include "ui/toolkit/keyboard/KeyboardControl.h"
#include "ui/toolkit/keyboard/KeyboardRangeControl.h"
#include "utils/NoteNames.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using namespace RuleRecords;

// ---- Menus and buttons ----------------------------------------------------------------------

void CRXStackruleWnd::LearnButtonOff()
{
    m_learn->SetStatePair(true, false);
    if (m_drawingEnabled)
        m_learn->Redraw(false);
}

void CRXStackruleWnd::ChooseMode()
{
    // Learning ends before the menu opens, so it stays off even when the menu is dismissed without
    // a choice. Refresh at the end runs in that case too.
    m_edit.StopLearn();
    LearnButtonOff();
    m_status->SetText("");
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 1, TEXT("None (all members active)"));
    menu.AppendMenu(MF_STRING, 2, TEXT("MIDI Controller"));
    menu.AppendMenu(MF_STRING, 3, TEXT("Keyswitch"));
    ::SetMenuDefaultItem(menu.m_hMenu, std::min(m_edit.Mode(), 2U) + 1, FALSE);
    const int chosen = TrackPopupAtCorner(menu.m_hMenu, m_mode, this);
    menu.DestroyMenu();
    if (chosen >= 1 && chosen <= 3) {
        // Menu ids are the mode plus one: mode 2 (keyswitch) is item 3. ChooseMode is given the
        // item id, not the mode, and the record goes to the engine only after it has changed.
        m_edit.ChooseMode(chosen);
        WriteRecord();
    }
    Refresh();
}

void CRXStackruleWnd::ChooseController()
{
    CMenu menu;
    menu.CreatePopupMenu();
    // A column break comes before items 31, 61 and 91, so the 119 controllers stand in four
    // columns. Item ids are the controller numbers themselves, which is why the list starts at 1
    // and leaves 0 free for "nothing chosen".
    for (int n = 1; n <= 119; ++n)
        ::AppendMenuA(menu.m_hMenu, MF_STRING | (n % 30 == 1 && n > 1 ? MF_MENUBARBREAK : 0),
                      static_cast<UINT_PTR>(n), ControllerName(n).c_str());
    ::SetMenuDefaultItem(menu.m_hMenu, m_edit.Controller(), FALSE);
    const int chosen = TrackPopupAtCorner(menu.m_hMenu, m_controller, this);
    menu.DestroyMenu();
    if (chosen < 1 || chosen > 119)
        return;
    WriteU32(m_record, kStackController, static_cast<uint32_t>(chosen));
    ShowController();
    WriteRecord();
}

void CRXStackruleWnd::ChooseMembersUsed()
{
    CMenu menu;
    menu.CreatePopupMenu();
    // The ids are the counts. With four members the items are 1, 2, 3 and "All", where "All" has
    // id 4. With no members "All" still gets id 1, because 0 would be taken below as no choice.
    for (uint32_t n = 1; n < m_memberCount; ++n)
        ::AppendMenuA(menu.m_hMenu, MF_STRING, n, std::to_string(n).c_str());
    ::AppendMenuA(menu.m_hMenu, MF_STRING, std::max(m_memberCount, 1U), "All");
    ::SetMenuDefaultItem(menu.m_hMenu, m_edit.MembersUsed(), FALSE);
    const int chosen = TrackPopupAtCorner(menu.m_hMenu, m_membersUsed, this);
    menu.DestroyMenu();
    if (chosen > 0 && m_edit.ChooseMembersUsed(static_cast<uint32_t>(chosen))) {
        WriteRecord();
        Refresh();
    }
}

void CRXStackruleWnd::StartLearn()
{
    if (m_edit.Mode() == 2) {
        // A keyswitch may use the keys on which the selected member plays nothing.
        std::array<uint8_t, 128> free{};
        for (int k = 0; k < 128; ++k) {
            bool inZone = false;
            for (uint32_t m = 0; m < m_memberCount && !inZone; ++m) {
                const Zone zone = MemberZone(static_cast<int>(m));
                inZone = k >= zone.first && k <= zone.second;
            }
            free[static_cast<size_t>(k)] =
                (m_memberMask[static_cast<size_t>(k)] & 0x01) != 0 && inZone ? 0 : 1;
        }
        m_edit.StartLearn(free.data());
        if (m_rule != nullptr)
            m_rule->GetLearnValue2(1);
    } else {
        // With all members active (mode 0) there is nothing to ask the rule for; only controller
        // mode reads its learn value.
        m_edit.StartLearn(nullptr);
        if (m_edit.Mode() == 1 && m_rule != nullptr)
            m_rule->GetLearnValue(1);
    }
    // The text comes from m_edit, so it must be fetched after StartLearn has set the new state.
    m_status->SetText(m_edit.Status());
    if (m_drawingEnabled)
        m_status->Redraw(false);
    Colour();
}

// Puts the selection and the zones back to their defaults in the record, then writes it once at
// the end. The number of members used is not among the fields reset here.
void CRXStackruleWnd::ClearSettings()
{
    WriteU32(m_record, kStackMode, 0);
    m_record[kStackSwitchLow] = 0;
    m_record[kStackSwitchHigh] = 0;
    WriteU32(m_record, kStackController, 0);
    // The loop covers the record's full member table, not just the members present, so no old zone
    // is left behind in an unused slot. Present members get a zone derived from their own key
    // mask, the others 0 to 127. Each zone takes two bytes: member 3 has its low key at
    // kStackZones + 6 and its high key at + 7.
    for (uint32_t m = 0; m < kMaxMembers; ++m) {
        Zone zone(0, 127);
        if (m < m_memberCount) {
            std::array<uint8_t, 128> mask{};
            m_engine->GetMemberKeyMask(m, mask.data());
            zone = DefaultZone(mask.data());
        }
        m_record[kStackZones + 2 * m] = zone.first;
        m_record[kStackZones + 2 * m + 1] = zone.second;
    }
    m_edit.StopLearn();
    LearnButtonOff();
    m_status->SetText("");
    WriteRecord();
    Refresh();
}

// Menu buttons act on the press and the other buttons on the release, told apart by the low word
// of lParam. kReplyRestore puts the button back, so it never stays down after its action; ids not
// handled here keep their new state.
LRESULT CRXStackruleWnd::OnButtonState(WPARAM wParam, LPARAM lParam)
{
    const bool up = (lParam & 0xFFFF) != 0;
    const auto id = static_cast<UINT>(wParam);
    if (!up) {
        // The menus open as the press begins.
        if (id == kModeId)
            ChooseMode();
        else if (id == kControllerId)
            ChooseController();
        else if (id == kMembersUsedId)
            ChooseMembersUsed();
        else
            return kReplyGoOn;
        return kReplyRestore;
    }
    switch (id) {
    case kLearnId:
        StartLearn();
        return kReplyRestore;
    case kClearId:
        ClearSettings();
        return kReplyRestore;
    case kLoadTemplateId:
        // On true the menu has already applied the template and read the rule again into m_record,
        // so the controls only need refreshing and nothing is written back. Scope 0 is the value
        // for a stack rule.
        if (m_rule != nullptr && ShowTemplateMenu(this, m_rule, kRuleStack, m_record, m_bottom[1], 0))
            Refresh();
        return kReplyRestore;
    case kSaveTemplateId: {
        CRXSaveTemplateDlg dialog(m_rule, 0, this);
        dialog.DoModal();
        return kReplyRestore;
    }
    case kEditTemplatesId: {
        CRXEditTemplatesDlg dialog(this);
        dialog.DoModal();
        return kReplyRestore;
    }
    case kOkId:
    case kCancelId:
        // The panel does not close itself. It passes the button on as the host dialog's own OK or
        // Cancel command, and that dialog decides what follows.
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_COMMAND, id == kOkId ? IDOK : IDCANCEL);
        return kReplyRestore;
    default:
        return kReplyGoOn;
    }
}
