// The dimensions editor's menus: its display, the edit model's modes and a dimension's
// controller. Each opens at its popup's top-right corner with the current choice as the
// default item; items are numbered from 1, since 0 answers a dismissed menu.
#include "ui/instedit/editpage/DimensionsWnd.h"

#include "ui/instedit/editpage/DimensionSplitControl.h"
#include "ui/instedit/model/EditModel.h"
#include "ui/instedit/model/InstrParamTable.h"
#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/PopupAtCorner.h"

namespace {

constexpr int kExpression = 11;
constexpr int kDimensionMenuLayer = 129;
constexpr int kDimensionMenuTextBytes = 64;

// One entry of a fixed menu. The value is what the model or view takes and is independent of the
// entry's place, so entries can be reordered without touching the callers.
struct tChoice
{
    const char* text;
    int value;
};

// Used in both directions by ChooseDimensionType: a row that has one of these types opens no menu,
// and none of them is offered to a row of another type.
bool OffersNoMenu(int type)
{
    return type == kDimTypeStereo || type == kDimensionMenuLayer || type == kDimTypeVelocity ||
           type == kDimTypeKeyboard;
}

} // namespace

// The Choose methods hand this private member to ChooseFrom as a pointer, which lets that free
// template open a menu without being a friend of the class.
int CDimensionsWnd::TrackMenu(HMENU menu, CWnd* at)
{
    return TrackPopupAtCorner(menu, at, this);
}

namespace {

// A menu of fixed choices; answers the chosen value, or `none`.
template <size_t N>
int ChooseFrom(CDimensionsWnd* wnd, const tChoice (&choices)[N], int current, CWnd* at,
               int (CDimensionsWnd::*track)(HMENU, CWnd*), int none)
{
    CMenu menu;
    if (!menu.CreatePopupMenu())
        return none;
    for (size_t i = 0; i < N; ++i) {
        menu.AppendMenu(MF_STRING, i + 1, choices[i].text);
        if (choices[i].value == current)
            menu.SetMenuDefaultItem(static_cast<UINT>(i + 1));
    }
    const int chosen = (wnd->*track)(menu.GetSafeHmenu(), at);
    // Turns the item number back into a value: for the display menu, item 3 is choices[2], which
    // is kFull. A dismissed menu gives 0 and falls to `none`.
    return chosen >= 1 && chosen <= static_cast<int>(N) ? choices[chosen - 1].value : none;
}

} // namespace

bool CDimensionsWnd::ChooseDisplay()
{
    static const tChoice choices[] = {
        {"Hide", kHidden}, {"Show (fixed size)", kFixed}, {"Show (full)", kFull}};
    // `none` has to be a value outside the choices. Here 0 is kHidden, a real choice, so -1 marks
    // a dismissed menu.
    const int mode = ChooseFrom(this, choices, GetDisplayMode(), m_display, &CDimensionsWnd::TrackMenu, -1);
    if (mode < 0)
        return false;
    SetDisplayMode(mode, true);
    return true;
}

bool CDimensionsWnd::ChooseEditMode()
{
    static const tChoice choices[] = {{"Absolute", 0}, {"Relative", 1}, {"Proportional", 2}};
    const int mode =
        ChooseFrom(this, choices, m_model->GetChangeMode(), m_editMode, &CDimensionsWnd::TrackMenu, -1);
    if (mode < 0)
        return false;
    m_model->SetChangeMode(mode);
    UpdateModeControls();
    return true;
}

bool CDimensionsWnd::ChooseRegionMode()
{
    static const tChoice choices[] = {{"All regions", 1}, {"Individual regions", 0}};
    const int mode =
        ChooseFrom(this, choices, m_model->GetSelectMode(), m_regionMode, &CDimensionsWnd::TrackMenu, -1);
    if (mode < 0)
        return false;
    m_model->SetSelectMode(mode);
    UpdateModeControls();
    // Sent after the model has taken the mode, so that a receiver reading the model finds the new
    // one. A new change mode, by contrast, sends no such message.
    SendEditor(UWM_EDIT_SELECTION_CHANGED, 0);
    return true;
}

bool CDimensionsWnd::ChooseSplitScope()
{
    // The menu order differs from the values: "Stereo pairs" is item 2 but gives scope 3.
    static const tChoice choices[] = {{"All splits", 4}, {"Stereo pairs", 3}, {"Individual splits", 2}};
    const int scope =
        ChooseFrom(this, choices, m_model->GetSelectScope(), m_splitScope, &CDimensionsWnd::TrackMenu, -1);
    if (scope < 0)
        return false;
    m_model->SetSelectScope(scope);
    UpdateModeControls();
    SendEditor(UWM_EDIT_SELECTION_CHANGED, 0);
    return true;
}

bool CDimensionsWnd::ChooseDimensionType(int row)
{
    const int slot = GetRowSlot(row);
    // A row without a slot, such as a velocity row that has none, gets type -1 and so no menu.
    const int type = slot >= 0 ? m_model->GetDimensionType(slot) : -1;
    if (type < 0 || OffersNoMenu(type))
        return false;
    CMenu menu;
    if (!menu.CreatePopupMenu())
        return false;
    // Every controller but Expression and the special types, and none that another
    // dimension of the region already uses.
    for (int position = 0; position < CInstrParamTable::GetControllerCount(); ++position) {
        const int controller = CInstrParamTable::GetControllerKey(position);
        if (controller <= 0 || controller == kExpression || OffersNoMenu(controller))
            continue;
        // The row's own controller passes this test because its user is the row's slot, so the
        // current choice stays in the list and can be the default item.
        const int user = m_model->FindDimension(controller);
        if (user >= 0 && user != slot)
            continue;
        char text[kDimensionMenuTextBytes] = {};
        CInstrParamTable::GetControllerName(text, controller, false);
        // Items carry the controller number itself, not a position, so the answer needs no
        // translation. Controller 0 could not be told from a dismissed menu.
        menu.AppendMenu(MF_STRING, static_cast<UINT_PTR>(controller), text);
    }
    menu.SetMenuDefaultItem(static_cast<UINT>(type));
    const int chosen = TrackMenu(menu.GetSafeHmenu(), m_rows[row].name);
    if (chosen <= 0)
        return false;
    m_model->SetDimensionType(slot, chosen);
    SendEditor(UWM_DIMENSION_TYPE_CHANGED, 0);
    FillRow(row);
    return true;
}
