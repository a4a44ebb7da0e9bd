// Dialog data exchange: a dialog's DoDataExchange names its controls and the members
// that mirror them, and UpdateData runs it in one direction: from the members into the
// controls (load) or from the controls into the members (save).
//
//   void CMyDlg::DoDataExchange(CDataExchange* pDX)
//   {
//       DDX_Control(pDX, IDC_COLLECTION, m_collections);
//       DDX_Text(pDX, IDC_DESCRIPTION, m_description);
//   }
//
// A failed exchange (a control missing from the template, a number the user typed that
// is no number or out of its range) marks the exchange as failed and the later entries
// do nothing; UpdateData answers false. A value the user typed wrong is reported in a
// message box (through the shared message-box function), and the field keeps the focus.
#pragma once

#include "platform/mfc/String.h"

class CWnd;

class CDataExchange
{
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog)
    {}

    BOOL m_bSaveAndValidate; // true: controls -> members
    CWnd* m_pDlgWnd;

    // The control of the dialog with this id, or null (and the exchange failed).
    HWND PrepareCtrl(int id);
    // Stops the exchange, giving the focus to the control last prepared.
    void Fail();
    bool Failed() const { return m_failed; }

private:
    HWND m_lastControl = nullptr;
    bool m_failed = false;
};

// Joins a member control object to the dialog's control of that id (once), so that its
// messages run through the object's map.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
// The control's window text (an edit field, a combo box's edit field) and a string.
void DDX_Text(CDataExchange* pDX, int id, CString& value);
// A whole number in the control's text: loaded as decimal; saved from the text, which
// must be a number ("Please enter an integer.").
void DDX_Text(CDataExchange* pDX, int id, int& value);
// After a saved DDX_Text: the value must lie in [minimum, maximum] ("Please enter an
// integer between minimum and maximum.").
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minimum, int maximum);
