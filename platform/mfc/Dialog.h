// Dialogs made from templates in the module resource context. A dialog's messages run
// through its message map like any window's: the window is subclassed as it receives
// WM_INITDIALOG, and the dialog box's own handling does the rest.
//
// Modal dialogs (DoModal) end with EndDialog. A modeless dialog (Create) lives until
// its window is destroyed; its OnOK and OnCancel destroy it unless a derived class
// overrides them (to hide it, for one).
#pragma once

#include "platform/mfc/MessageMap.h"
#include "platform/mfc/Wnd.h"

class CDialog : public CWnd
{
public:
    CDialog() = default;
    // A dialog of the named template; DoModal shows it.
    explicit CDialog(LPCTSTR templateName, CWnd* parent = nullptr);
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Creates the modeless dialog of a template; visible when the template says so.
    virtual BOOL Create(LPCTSTR templateName, CWnd* parent = nullptr);
    BOOL Create(UINT templateId, CWnd* parent = nullptr)
    {
        return Create(MAKEINTRESOURCE(templateId), parent);
    }
    // Runs the modal dialog of the template given at construction; the result of
    // EndDialog, or -1 when the dialog could not be made.
    virtual INT_PTR DoModal();
    void EndDialog(int result);
    bool IsModal() const { return m_modal; }

    // Called while the dialog is created; true gives the focus to the first control.
    virtual BOOL OnInitDialog() { return TRUE; }
    // IDOK and IDCANCEL: end a modal dialog with that result, destroy a modeless one.
    virtual void OnOK();
    virtual void OnCancel();

    // Not a window procedure of its own: the dialog box's procedure.
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    DECLARE_MESSAGE_MAP()

private:
    void OnCommandOk() { OnOK(); }
    void OnCommandCancel() { OnCancel(); }

    LPCTSTR m_templateName = nullptr;
    CWnd* m_parentWnd = nullptr;
    bool m_modal = false;
};
