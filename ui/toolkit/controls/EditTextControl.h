// Click-to-edit fields: a text or number shown on the static-text slices that opens a
// real edit box over itself when clicked. Enter commits (the caption takes the typed
// text and the parent is posted UWM_TEXT_COMMITTED), Escape cancels; losing the focus
// commits or cancels by edit flag. The editable popup field does the same on its text
// and asks its owner for the menu when its arrow is pressed.
#pragma once

#include "ui/toolkit/controls/ButtonControl.h"
#include "ui/toolkit/controls/EditInPlace.h"

class CEditTextControl : public CButtonControl
{
public:
    // Edit flags.
    static constexpr DWORD kEditReadOnly = 0x1;    // a click only takes the focus
    static constexpr DWORD kEditLeftAligned = 0x4; // the edit box does not centre its text
    static constexpr DWORD kEditCommitOnFocusLoss = 0x8;
    static constexpr int kDefaultTextLimit = 31;

    // type 1 selects the yellow field of brightness 230, type 2 that of 210.
    CEditTextControl(const tXS3WndStyle* style, int width, const wchar_t* caption, const Gdiplus::Font* font,
                     DWORD editFlags, int type = 0);
    ~CEditTextControl() override;

    BOOL Create(const RECT* rect, CWnd* parent, UINT id, CXS3BaseWnd* owner, bool drawNow) override;

    void BeginEdit();
    // Takes the typed text as the caption, closes the box and tells the parent.
    void EndEdit();
    void CancelEdit();
    void SetReadOnly(bool on);
    void SetCommitOnKillFocus(bool on);

    // The caption as a decimal integer (its leading digits; 0 without any).
    int GetInt() const;
    double GetFloat() const;
    // The caption as narrow text (the low byte of each character), cut to fit and
    // always terminated.
    void GetTextA(char* buffer, int length) const;

    bool IsEditing() const { return m_editing; }
    CEditInPlace* GetEditBox() const { return m_edit; }
    CFont* GetEditFont() { return &m_editFont; }

    // Written directly by the owners.
    DWORD m_editFlags;
    int m_textLimit = kDefaultTextLimit;

protected:
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point) {}
    afx_msg void OnEditCancel(NMHDR* header, LRESULT* result);
    afx_msg void OnEditCommit(NMHDR* header, LRESULT* result);
    afx_msg void OnEditKillFocus();
    DECLARE_MESSAGE_MAP()

private:
    CEditInPlace* m_edit;
    CFont m_editFont;
    bool m_editing = false;
    bool m_closing = false; // the edit box is being destroyed
};

// A click-to-edit field drawn with a popup arrow: a press on the text edits, a press on
// the arrow (the right cap) cancels any edit and reports the press as a button does,
// with part 2, so the owner opens its menu. A read-only field reports a press anywhere
// on it, with the part pressed.
class CEditablePopupButtonControl : public CEditTextControl
{
public:
    CEditablePopupButtonControl(const tXS3WndStyle* style, int width, const wchar_t* caption,
                                const Gdiplus::Font* font, DWORD editFlags);

protected:
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()
};
