// CFileDialog: the system's explorer-style open and save dialog, with an optional pane
// of the caller's own from a dialog template of the module resource context.
//
// The pane is the dialog's child "custom" dialog: this object is joined to it when the
// system creates it (WM_INITDIALOG through the hook), so a derived class handles its
// controls' messages in its message map, and the explorer's notifications (CDN_*) reach
// OnNotify, which hands them to the overridables below. The standard controls (file
// name, file type, folder combo, ...) belong to the explorer window, the pane's parent:
// GetFileDialogItem finds them by id.
//
// The dialog opens centred on its owner window.
//
// Filters are written "text|pattern|text|pattern||", as the caller's lists keep them.
//
// Every chosen path fits a MAX_PATH buffer: a typed or pasted name (or whole path) of
// more than kFileDialogMaxPathChars characters (or the fewer SetMaxPathChars sets), or a
// folder and name that together are longer, are refused with the same message as a
// picked path that is too long when OK is pressed, before the system joins them, while
// the dialog stays open; so neither the system's buffers nor a caller's can overflow,
// and no path is cut into another one.
//
// A chosen name with characters the ANSI code page lacks (which the system would hand
// over with a '?' for each) is answered with the short name of its file when the disk
// keeps one; otherwise it is refused with a message that says so, and the dialog stays
// open.
#pragma once

#include <windows.h>
#include <commdlg.h>

#include <string>

#include "platform/mfc/Dialog.h"

// The longest path a dialog answers with: MAX_PATH less the terminator.
constexpr int kFileDialogMaxPathChars = MAX_PATH - 1;
// What the name field takes as the user types or pastes: far more than any path, so that
// a path too long is seen whole and refused as such.
constexpr int kNameFieldChars = 4 * MAX_PATH;

class CFileDialog : public CDialog
{
public:
    // flags are OFN_ flags; OFN_EXPLORER and OFN_ENABLEHOOK are always added.
    explicit CFileDialog(BOOL openFileDialog, LPCTSTR defaultExtension = nullptr, LPCTSTR fileName = nullptr,
                         DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR filter = nullptr,
                         CWnd* parent = nullptr);
    ~CFileDialog() override;
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // The structure handed to the system: the caller may set lpstrInitialDir, the
    // template (Flags |= OFN_ENABLETEMPLATE, hInstance, lpTemplateName) and FlagsEx
    // before DoModal. lStructSize is the full size, so FlagsEx counts.
    OPENFILENAME m_ofn;

    // IDOK with the chosen file, IDCANCEL, or the code a handler passed to EndDialog.
    INT_PTR DoModal() override;
    // Ends the dialog (from a handler inside it) with this code as DoModal's result.
    void EndDialog(int result);

    bool IsOpenDialog() const { return m_open; }
    // The longest path the dialog answers with (at most kFileDialogMaxPathChars); set
    // before DoModal.
    void SetMaxPathChars(int chars)
    {
        m_maxPathChars = chars < kFileDialogMaxPathChars ? chars : kFileDialogMaxPathChars;
    }
    int GetMaxPathChars() const { return m_maxPathChars; }
    // The chosen file (after IDOK), its name and its extension without the dot.
    std::string GetPathName() const;
    std::string GetFileName() const;
    std::string GetFileExt() const;
    // While the dialog runs: the folder shown, and the explorer window's controls.
    std::string GetFolderPath() const;
    HWND GetExplorerWindow() const;
    CWnd* GetFileDialogItem(int id) const;
    std::string GetFileDialogItemText(int id) const;
    void SetControlText(int id, LPCTSTR text);

    // Called once after every dialog of this kind has finished initialising (from the
    // explorer's init-done notification), with the dialog; for tests, which drive the
    // running dialog from it. Null removes the hook.
    typedef void (*PFN_FILE_DIALOG_HOOK)(CFileDialog* dialog);
    static void SetInitDoneHook(PFN_FILE_DIALOG_HOOK hook);

protected:
    // The explorer's notifications, handed on by OnNotify.
    virtual void OnInitDone() {}
    virtual void OnFileNameChange() {}
    virtual void OnFolderChange() {}
    virtual void OnTypeChange() {}
    // The file was accepted by the explorer: nonzero keeps the dialog open. The default
    // calls OnOK when the name is accepted.
    virtual BOOL OnFileNameOK();
    // The chosen name stands (the explorer closes the dialog afterwards).
    void OnOK() override {}
    void OnCancel() override {}

    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // The path of the name in the name field, in wide characters (its folder the one
    // shown), as the user sees it; empty without the explorer's window.
    std::wstring GetChosenPathWide() const;

private:
    static UINT_PTR CALLBACK HookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // Places the dialog over the middle of its owner (the system leaves it at the screen's
    // corner), within the owner's monitor.
    void CentreOnOwner();
    // The name field takes kNameFieldChars, and the explorer's OK is checked before the
    // system handles the name (its own buffers are MAX_PATH long).
    void LimitNameField();
    HWND FindNameEdit() const;
    static LRESULT CALLBACK ExplorerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // False (after saying why) when the folder shown and the typed name do not make a path
    // of at most kFileDialogMaxPathChars characters.
    bool TypedPathFits();
    // False (after saying why) when the chosen path does not fit a path buffer, or has a
    // name the ANSI code page cannot spell and no short name.
    bool ChosenPathFits();
    // The chosen name read in wide characters into m_spelledPath (its short name where
    // needed); false after saying why when it cannot be used.
    bool SpellChosenPath();

    bool m_open;
    bool m_ended = false;
    int m_endResult = IDCANCEL;
    std::string m_filter;
    std::string m_defaultExtension;
    int m_maxPathChars = kFileDialogMaxPathChars;
    // The chosen path as the ANSI code page spells it, when the system's spelling lost
    // characters; empty otherwise.
    std::string m_spelledPath;
    char m_file[MAX_PATH * 4] = {};
    char m_fileTitle[MAX_PATH] = {};
};
