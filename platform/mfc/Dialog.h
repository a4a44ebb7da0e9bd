// Dialogs made from templates in the module resource context. A dialog's messages run
// through its message map like any window's: the window is subclassed as it receives
// WM_INITDIALOG, and the dialog box's own handling does the rest.
//
// DoModal runs the dialog in a loop of its own: the owner's top-level window is disabled
// while it runs, and every message for the dialog or one of its descendants is offered
// to PreTranslateMessage of each window object from the target up to the dialog before
// the dialog's keyboard handling (IsDialogMessage) sees it. So a child panel can take its
// arrow keys before the dialog moves the focus with them. The loop ends with EndDialog.
//
// A modeless dialog (Create) lives until its window is destroyed; its OnOK and OnCancel
// destroy it unless a derived class overrides them (to hide it, for one).
#pragma once

#include "platform/mfc/DataExchange.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/Wnd.h"

#include <functional>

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
    // The template the dialog was made from (a name or MAKEINTRESOURCE id).
    LPCTSTR GetTemplateName() const { return m_templateName; }

    // Called while the dialog is created; true gives the focus to the first control.
    // The base runs UpdateData(FALSE).
    virtual BOOL OnInitDialog();
    // IDOK and IDCANCEL: end a modal dialog with that result, destroy a modeless one.
    // The base OnOK first saves the fields (UpdateData(TRUE)) and stays open when that
    // fails.
    virtual void OnOK();
    virtual void OnCancel();

    // Runs DoDataExchange in one direction; false when the exchange failed.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    // Moves the focus to a control the way the Tab key does (default button included).
    void GotoDlgCtrl(CWnd* control);
    void NextDlgCtrl() const { ::SendMessage(m_hWnd, WM_NEXTDLGCTL, 0, FALSE); }

    // Not a window procedure of its own: the dialog box's procedure.
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    virtual void DoDataExchange(CDataExchange* pDX) {}

    DECLARE_MESSAGE_MAP()

private:
    void OnCommandOk() { OnOK(); }
    void OnCommandCancel() { OnCancel(); }
    void RunModalLoop();
    // The modal loop's message filter: true when the message was used up.
    bool PreTranslateModal(MSG& msg);

    LPCTSTR m_templateName = nullptr;
    CWnd* m_parentWnd = nullptr;
    bool m_modal = false;
    bool m_endModal = false;
    INT_PTR m_modalResult = -1;
};

// Tests drive modal dialogs through one function the layer calls once for every modal
// dialog, after WM_INITDIALOG, with the dialog shown and its owner disabled, just before
// its loop starts; it may press buttons, look at the controls, end the dialog, or post
// messages for the loop. Installs a hook and answers the one it replaces; an empty hook
// turns it off.
using AfxDialogHook = std::function<void(CDialog& dialog)>;
AfxDialogHook AfxSetDialogHook(AfxDialogHook hook);
