#include "ui/toolkit/controls/EditTextControl.h"

#include "ui/toolkit/ControlLook.h"
#include "ui/toolkit/TextCopy.h"
#include "ui/toolkit/Fonts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Image styles of the fields: the static-text slices, their yellow variants, and the
// yellow popup with its arrow.
constexpr int kStaticTextStyle = 0;
constexpr int kYellow210Style = 1;
constexpr int kYellow230Style = 2;
constexpr int kEditablePopupStyle = 17;
// The most characters of the caption read as a number.
constexpr size_t kMaxNumberText = 259;
// The edit box lies this far inside the field.
constexpr int kEditInset = 2;
// Points of the edit font below the field's height.
constexpr int kEditFontShrink = 7;

std::string NarrowOf(const std::wstring& text, size_t limit)
{
    const size_t length = std::min(text.size(), limit);
    std::string narrow(length + 1, '\0');
    CopyWideToNarrowN(narrow.data(), text.c_str(), narrow.size());
    narrow.resize(length);
    return narrow;
}

} // namespace

BEGIN_MESSAGE_MAP(CEditTextControl, CButtonControl)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_NOTIFY(CEditInPlace::kNotifyCancel, CEditInPlace::kId, OnEditCancel)
ON_NOTIFY(CEditInPlace::kNotifyCommit, CEditInPlace::kId, OnEditCommit)
ON_EN_KILLFOCUS(CEditInPlace::kId, OnEditKillFocus)
END_MESSAGE_MAP()

CEditTextControl::CEditTextControl(const tXS3WndStyle* style, int width, const wchar_t* caption,
                                   const Gdiplus::Font* font, DWORD editFlags, int type)
    : CButtonControl(style, kStaticTextStyle, width, kPlain, caption, font), m_editFlags(editFlags),
      m_edit(new CEditInPlace)
{
    if (type == 1)
        SetImageStyle(kYellow230Style);
    else if (type == 2)
        SetImageStyle(kYellow210Style);
}

CEditTextControl::~CEditTextControl()
{
    m_closing = true; // no notification of the closing box reaches a half-destroyed field
    delete m_edit;
}

BOOL CEditTextControl::Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow)
{
    if (!CButtonControl::Create(rect, parent, id, owner, drawNow))
        return FALSE;
    m_editFont.CreatePointFont((rect->bottom - rect->top - kEditFontShrink) * 10,
                               toolkit::UsableFaceA("Arial"));
    return TRUE;
}

void CEditTextControl::SetReadOnly(bool on)
{
    m_editFlags = on ? (m_editFlags | kEditReadOnly) : (m_editFlags & ~kEditReadOnly);
}

void CEditTextControl::SetCommitOnKillFocus(bool on)
{
    m_editFlags = on ? (m_editFlags | kEditCommitOnFocusLoss) : (m_editFlags & ~kEditCommitOnFocusLoss);
}

void CEditTextControl::OnLButtonDown(UINT flags, CPoint point)
{
    if (m_visible && !m_disabled && !m_editing)
        BeginEdit();
}

void CEditTextControl::BeginEdit()
{
    if (m_editing || m_closing)
        return;
    if ((m_editFlags & kEditReadOnly) != 0) {
        SetFocus();
        return;
    }
    CRect area;
    GetClientRect(&area);
    area.DeflateRect(kEditInset, kEditInset);
    DWORD style = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
    if ((m_editFlags & kEditLeftAligned) == 0)
        style |= ES_CENTER;
    if (!m_edit->Create(style, area, this, CEditInPlace::kId))
        return;
    m_edit->SetFont(&m_editFont);
    m_edit->SetWindowText(NarrowOf(GetCaption(), GetCaption().size()).c_str());
    m_edit->RedrawWindow(nullptr, nullptr, RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
    m_edit->SetFocus();
    m_edit->SetSel(0, -1);
    m_edit->LimitText(m_textLimit);
    m_editing = true;
}

void CEditTextControl::CancelEdit()
{
    if (m_closing)
        return;
    // Editing ends before the box goes: destroying the focused box makes it report the
    // lost focus, and that report must find the field no longer editing (else a field
    // that commits on focus loss would commit on Escape).
    m_editing = false;
    if (m_edit->m_hWnd != nullptr) {
        m_closing = true;
        m_edit->DestroyWindow();
        m_closing = false;
    }
    Redraw(true);
}

void CEditTextControl::EndEdit()
{
    if (m_edit->m_hWnd == nullptr || m_closing)
        return;
    // Read whatever the box holds, however long the owner let it grow.
    const int length = m_edit->GetWindowTextLength();
    std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
    m_edit->GetWindowText(text.data(), static_cast<int>(text.size()));
    text.resize(std::strlen(text.c_str()));
    SetText(text.c_str());
    const HWND self = m_hWnd;
    CancelEdit();
    if (!toolkit::IsStillAttached(self, this))
        return;
    if (CWnd* parent = GetParent())
        parent->PostMessage(UWM_TEXT_COMMITTED, static_cast<WPARAM>(GetDlgCtrlID()), 0);
}

void CEditTextControl::OnEditCancel(NMHDR* header, LRESULT* result)
{
    CancelEdit();
}

void CEditTextControl::OnEditCommit(NMHDR* header, LRESULT* result)
{
    EndEdit();
}

void CEditTextControl::OnEditKillFocus()
{
    if ((m_editFlags & kEditCommitOnFocusLoss) != 0) {
        if (m_editing)
            EndEdit();
    } else {
        CancelEdit();
    }
}

int CEditTextControl::GetInt() const
{
    return _wtoi(GetCaption().c_str());
}

double CEditTextControl::GetFloat() const
{
    return std::atof(NarrowOf(GetCaption(), kMaxNumberText).c_str());
}

void CEditTextControl::GetTextA(char* buffer, int length) const
{
    if (buffer == nullptr || length <= 0)
        return;
    CopyWideToNarrowN(buffer, GetCaption().c_str(), static_cast<size_t>(length));
}

BEGIN_MESSAGE_MAP(CEditablePopupButtonControl, CEditTextControl)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CEditablePopupButtonControl::CEditablePopupButtonControl(const tXS3WndStyle* style, int width,
                                                         const wchar_t* caption, const Gdiplus::Font* font,
                                                         DWORD editFlags)
    : CEditTextControl(style, width, caption, font, editFlags, 0)
{
    SetImageStyle(kEditablePopupStyle);
}

void CEditablePopupButtonControl::OnLButtonDown(UINT flags, CPoint point)
{
    if (!m_visible || m_disabled)
        return;
    Gdiplus::Bitmap* arrow = GetSlice(tButtonImageStyle::kBase, tButtonImageStyle::kUpRight);
    const int arrowWidth = arrow != nullptr ? static_cast<int>(arrow->GetWidth()) : 0;
    // A read-only field has nothing to edit: the whole of it is the popup button.
    if (point.x < m_buttonWidth - arrowWidth && (m_editFlags & kEditReadOnly) == 0) {
        if (!IsEditing())
            BeginEdit();
        return;
    }
    const HWND self = m_hWnd;
    CancelEdit();
    SetFocus();
    if (!toolkit::IsStillAttached(self, this))
        return;
    // Reported as a button press that is not tracked: the replies change nothing.
    const HWND parent = ::GetParent(self);
    if (parent == nullptr)
        return;
    const auto id = static_cast<WPARAM>(GetDlgCtrlID());
    const auto upBit = static_cast<LPARAM>(m_up ? 1 : 0);
    const auto litBit = static_cast<LPARAM>(m_lit ? 1 : 0);
    ::SendMessage(parent, UWM_BUTTON_STATE, id, (litBit << 16) | upBit);
    if (!toolkit::IsStillAttached(self, this))
        return;
    ::SendMessage(parent, UWM_BUTTON_HIT, id,
                  (static_cast<LPARAM>(PartAt(point.x)) << 8) | (litBit << 1) | (1 - upBit));
}
