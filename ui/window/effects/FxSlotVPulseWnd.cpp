/*
 * Shows a list of effects with an "Edit" button in place of the usual knobs and sliders. Each row
 * carries its effect's pointer as item data, and a click on "Edit" takes the selected row's
 * pointer, checks it against the mixer through Reach and hands it to the host. Create must have
 * run before AddEffect, since the rows live in the list window.
 */
#include "ui/window/effects/FxSlotVPulseWnd.h"

#include <commctrl.h>

#include <algorithm>

#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/Fonts.h"

namespace {

const tXS3WndStyle kControlStyle = kBufferedWndStyle;
constexpr int kEditWidth = 42;

} // namespace

CFxSlotVPulseWnd::~CFxSlotVPulseWnd()
{
    delete m_editFont;
}

BOOL CFxSlotVPulseWnd::Create(const RECT& rect, CWnd* parent, UINT id)
{
    // The base makes the window, the fonts and the on/off button first; this kind's table row has
    // no knobs or sliders, so the space below the title is free for the list.
    if (!CFxSlotWnd::Create(rect, parent, id))
        return FALSE;
    CRect client;
    GetClientRect(&client);
    const int listLeft = 4;
    const int listRight = client.Width() - 6;
    const int listBottom = 49;
    const CRect listRect(listLeft, 15, listRight, listBottom);
    m_list.CreateEx(WS_EX_CLIENTEDGE, WC_LISTVIEW, nullptr,
                    WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER |
                        LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS,
                    listRect, this, kFxSlotListId);
    m_list.SetExtendedStyle(LVS_EX_LABELTIP);
    ::SendMessage(m_list.m_hWnd, LVM_SETBKCOLOR, 0, RGB(0xCF, 0xD9, 0xD4));
    ::SendMessage(m_list.m_hWnd, LVM_SETTEXTBKCOLOR, 0, RGB(0xCF, 0xD9, 0xD4));
    ::SendMessage(m_list.m_hWnd, LVM_SETTEXTCOLOR, 0, RGB(0, 0, 0x80));
    // The images are optional: if the bitmap cannot be loaded, the rows go without a picture.
    if (m_images.Create(kImageBitmapId, kImageWidth, 1, kImageMask))
        m_list.SetImageList(&m_images, LVSIL_SMALL);
    m_list.InsertColumn(0, TEXT(""), LVCFMT_LEFT, listRight - listLeft - 4);
    InsertEffectItem(m_effect);
    // The panel's own effect is row 0 and starts selected, so "Edit" has a target without a click
    // in the list.
    m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);

    m_editFont =
        new Gdiplus::Font(toolkit::UsableFace(L"Arial"), 9.0f, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    m_edit =
        Own(new CButtonControl(&kControlStyle, 3, kEditWidth, CButtonControl::kPush, L"Edit", m_editFont));
    int w = 0;
    int h = 0;
    m_edit->GetImageSize(&w, &h);
    // 4 pixels below the list, raised where the panel is too short for it.
    const int y = std::min(listBottom + 4, client.Height() - h - 1);
    // Centred by the image width: in a client 120 wide, a 44-pixel button runs from 38 to 82.
    const CRect edit((client.Width() - w) / 2, y, (client.Width() - w) / 2 + w, y + h);
    m_edit->Create(&edit, this, kFxSlotEditId, this, false);
    // The base has already made the switch, so it is hidden here by both its own flag and its
    // window state.
    if (m_onOff != nullptr) {
        m_onOff->m_visible = false;
        m_onOff->ShowWindow(SW_HIDE);
    }
    Redraw(true);
    return TRUE;
}

void CFxSlotVPulseWnd::InsertEffectItem(tFxEffectItem* effect)
{
    // A null effect still gets a row, with an empty name and null item data, which OnButton later
    // ignores.
    std::string name = effect != nullptr ? m_engine->GetEffectName(effect) : std::string();
    if (name.size() > 260)
        name.resize(260);
    // Inserting at the item count appends the row. The pointer is kept as item data and may
    // outlive its effect, so it must go through Reach before use.
    const int index = m_list.InsertItem(LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE, m_list.GetItemCount(),
                                        name.c_str(), 0, 0, 0, reinterpret_cast<LPARAM>(effect));
    (void)index;
}

void CFxSlotVPulseWnd::AddEffect(tFxEffectItem* effect)
{
    InsertEffectItem(effect);
    // From the third row on, the column gives up the width of a vertical scroll bar: a list 110
    // wide with a 17-pixel bar gets a column of 87.
    if (m_list.GetItemCount() > 2) {
        RECT r{};
        ::GetWindowRect(m_list.m_hWnd, &r);
        m_list.SetColumnWidth(0, int(r.right - r.left) - ::GetSystemMetrics(SM_CXVSCROLL) - 6);
    }
}

void CFxSlotVPulseWnd::Refresh()
{
    // No control here mirrors a parameter byte, so the base's reload is not called and the rows
    // stay as they are.
    Redraw(true);
}

void CFxSlotVPulseWnd::OnButton(UINT id, LPARAM state)
{
    if (id != kFxSlotEditId) {
        CFxSlotWnd::OnButton(id, state);
        return;
    }
    // The search starts before the first row; -1 means that nothing is selected.
    const int selected = m_list.GetNextItem(-1, LVNI_SELECTED);
    if (selected < 0)
        return;
    // The listed effect only while the bus still holds it.
    auto* effect = Reach(reinterpret_cast<tFxEffectItem*>(m_list.GetItemData(selected)), kAnyPlace);
    if (effect != nullptr && m_host != nullptr)
        m_host->ShowEffectEditor(effect);
}

void CFxSlotVPulseWnd::Draw(Gdiplus::Graphics* graphics, const RECT* clip)
{
    CFxSlotWnd::Draw(graphics, clip);
    // The list is a system control: it repaints itself over the panel.
    if (m_list.m_hWnd != nullptr)
        ::InvalidateRect(m_list.m_hWnd, nullptr, TRUE);
}
