/*
 * Loads pictures, reads model values for the panels and gives panels their shared drawing,
 * right-click and menu behaviour. Shared pictures are counted by Acquire and Release, which have
 * to be paired: the first user loads the set and the last one frees it. A right click arrives as a
 * parent notification, is resolved to a control id and passed to the panel's virtual handler; a
 * choice menu returns its result directly to the caller.
 */
#include "fx/convolution/editor/VipPanel.h"

#include <windowsx.h>

#include <cmath>

#include "fx/convolution/model/VPulseText.h"
#include "fx/convolution/editor/VipWnd.h"
#include "platform/mfc/Menu.h"
#include "ui/toolkit/BitmapResLoader.h"

CBitmapResLoader* LoadVipPicture(const wchar_t* name)
{
    // The caller owns the returned picture and must delete it.
    auto* image = new CBitmapResLoader();
    if (image->LoadFromModule(name, L"PNG", true) && image->GetImage() != nullptr)
        return image;
    delete image;
    return nullptr;
}

bool LoadModelImage(CBitmapResLoader& image, const std::wstring& name, const uint8_t* data, uint32_t size)
{
    // The old image goes first, so after a failed load the previous picture is not left showing.
    image.Free();
    if (data != nullptr && size != 0)
        return image.LoadFromMemory(data, size);
    return !name.empty() && image.LoadFromModule(name.c_str(), L"PNG", true);
}

int VipModelInt(const CVexaFXData* model, int id)
{
    tFXValue value;
    if (model != nullptr)
        model->GetValue(id, value);
    return FxInt(value);
}

void VipModelRange(const CVexaFXData* model, int id, double* minimum, double* maximum)
{
    tFXValue low;
    tFXValue high;
    if (model != nullptr)
        model->GetRange(id, low, high);
    *minimum = low.value.f;
    *maximum = high.value.f;
}

int VipRangeCentre(double minimum, double maximum)
{
    // lround takes halves away from zero: 0 to 127 gives 63.5, hence 64.
    return int(std::lround((maximum - minimum) / 2));
}

int PictureWidth(const CBitmapResLoader* image)
{
    return image != nullptr && image->GetImage() != nullptr ? int(image->GetImage()->GetWidth()) : 0;
}

int PictureHeight(const CBitmapResLoader* image)
{
    return image != nullptr && image->GetImage() != nullptr ? int(image->GetImage()->GetHeight()) : 0;
}

// --- Shared pictures

CVipSharedPictures::~CVipSharedPictures()
{
    FreeAll();
}

void CVipSharedPictures::Acquire()
{
    // Only the step from 0 to 1 loads; later panels just raise the count.
    if (m_live++ > 0)
        return;
    m_pictures.clear();
    // A failed load still takes its place as null, so picture indexes keep matching the order of
    // the names.
    for (const std::wstring& name : m_names)
        m_pictures.push_back(LoadVipPicture(name.c_str()));
}

void CVipSharedPictures::Release()
{
    // A release without a matching acquire is ignored, so the count cannot go below zero.
    if (m_live == 0 || --m_live > 0)
        return;
    FreeAll();
}

void CVipSharedPictures::FreeAll()
{
    for (CBitmapResLoader*& picture : m_pictures) {
        delete picture;
        picture = nullptr;
    }
    m_pictures.clear();
}

// --- Panels

BEGIN_MESSAGE_MAP(CVipPanel, CGroupControl)
ON_WM_PARENTNOTIFY()
END_MESSAGE_MAP()

void CVipPanel::OnParentNotify(UINT message, LPARAM lParam)
{
    if (message == WM_RBUTTONDOWN) {
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        OnControlRightClick(ControlIdAt(point), point);
    }
    Default();
}

int CVipPanel::ControlIdAt(POINT point) const
{
    // Windows returns the parent itself when the point hits no child, which is why the panel's own
    // handle counts as background.
    CWnd* child = ChildWindowFromPoint(point, CWP_SKIPINVISIBLE);
    if (child == nullptr || child->m_hWnd == m_hWnd)
        return -1;
    // A control that holds controls of its own: the one under the point inside it.
    if (::GetWindow(child->m_hWnd, GW_CHILD) != nullptr) {
        POINT inner = point;
        ::MapWindowPoints(m_hWnd, child->m_hWnd, &inner, 1);
        CWnd* grandchild = child->ChildWindowFromPoint(inner, CWP_SKIPINVISIBLE);
        if (grandchild != nullptr && grandchild->m_hWnd != child->m_hWnd)
            return grandchild->GetDlgCtrlID();
    }
    return child->GetDlgCtrlID();
}

void CVipPanel::RenderAndPresent()
{
    if (m_hWnd != nullptr) {
        RenderAll();
        Present();
    }
}

void CVipPanel::RenderShownControls()
{
    if (m_hWnd == nullptr)
        return;
    RenderAll();
    RenderAll();
    Present();
}

int CVipPanel::TrackChoiceMenu(const std::vector<std::string>& items, int current, POINT at)
{
    CMenu menu;
    menu.CreatePopupMenu();
    for (size_t i = 0; i < items.size(); ++i) {
        const UINT flags = MF_STRING | (int(i) == current ? UINT(MF_CHECKED) : 0u);
        // Ids start at 1 because TrackPopupMenu returns 0 when the menu closes without a choice:
        // item 0 comes back as 1.
        menu.AppendMenu(flags, UINT_PTR(i + 1), NarrowText(WidenText(items[i]), true).c_str());
    }
    // FALSE selects by command id, not position, hence current + 1.
    if (current >= 0 && size_t(current) < items.size())
        menu.SetMenuDefaultItem(UINT(current + 1), FALSE);
    ::ClientToScreen(m_hWnd, &at);
    // Must live until TrackPopupMenu has returned, since it is what holds back the editor's
    // refresh.
    const CVipMenuScope open;
    return menu.TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, const_cast<CVipPanel*>(this));
}

Gdiplus::ARGB VipLabelColour()
{
    return CVipWnd::DrawsDarkBackground() ? kVipLabelColour : kVipLabelOnGreyColour;
}
