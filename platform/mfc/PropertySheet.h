// Property sheets over the system's property sheet: CPropertyPage is a dialog made from
// a template of the module resource context, CPropertySheet the sheet that holds the
// pages, with OK, Cancel and Apply.
//
// Both objects are joined to their windows as the system creates them, so derived
// classes handle their messages in their message maps: the sheet's buttons reach the
// sheet's OnCommand (IDOK, IDCANCEL, kIdApplyNow), the page notifications (PSN_*) the
// page's overridables. A page that was never shown has no window.
#pragma once

#include <windows.h>
#include <prsht.h>

#include <string>
#include <vector>

#include "platform/mfc/Dialog.h"

// The sheet's Apply button.
constexpr int kIdApplyNow = 0x3021;

class CPropertyPage : public CDialog
{
public:
    explicit CPropertyPage(UINT templateId, UINT captionId = 0);
    ~CPropertyPage() override;

    PROPSHEETPAGE m_psp;

    // Marks the page changed (the sheet enables Apply) or unchanged.
    void SetModified(BOOL changed = TRUE);
    bool IsModified() const { return m_modified; }
    // The sheet's window (the page's parent), null before the page exists.
    HWND GetSheetWindow() const { return m_hWnd != nullptr ? ::GetParent(m_hWnd) : nullptr; }

    // The page notifications. OnApply and OnKillActive return FALSE to keep the sheet open
    // or the page shown.
    virtual BOOL OnSetActive() { return TRUE; }
    virtual BOOL OnKillActive() { return TRUE; }
    virtual BOOL OnApply() { return TRUE; }
    virtual void OnReset() {}
    // The page's own OK and Cancel (the sheet's buttons are the sheet's).
    void OnOK() override {}
    void OnCancel() override {}

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    friend class CPropertySheet;
    static INT_PTR CALLBACK PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    bool m_modified = false;
};

class CPropertySheet : public CWnd
{
public:
    explicit CPropertySheet(LPCTSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);
    ~CPropertySheet() override;
    CPropertySheet(const CPropertySheet&) = delete;
    CPropertySheet& operator=(const CPropertySheet&) = delete;

    PROPSHEETHEADER m_psh;

    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    // The page shown, and its index (-1 without a window).
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const;
    BOOL SetActivePage(int index);
    void SetTitle(LPCTSTR caption);

    // Runs the sheet modally: IDOK when it closed with OK, IDCANCEL otherwise, -1 when it
    // could not be made.
    virtual INT_PTR DoModal();

    // Called once after every sheet has been made and its first page shown, with the
    // sheet; for tests, which drive the running sheet from it. Null removes the hook.
    typedef void (*PFN_PROPERTY_SHEET_HOOK)(CPropertySheet* sheet);
    static void SetInitHook(PFN_PROPERTY_SHEET_HOOK hook);

protected:
    // The sheet's window exists and its first page was shown.
    virtual void OnInitSheet() {}
    // The buttons: OK and Cancel are noted for DoModal's result, then left to the sheet.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    static int CALLBACK SheetCallback(HWND hwnd, UINT message, LPARAM lParam);

    std::vector<CPropertyPage*> m_pages;
    std::vector<PROPSHEETPAGE> m_pageRecords;
    std::string m_caption;
    CWnd* m_parentWnd;
    UINT m_startPage;
    bool m_okChosen = false;
};
