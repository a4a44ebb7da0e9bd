/*
 * Runs the system's modal property sheet and ties its windows to page and sheet objects. DoModal
 * hands over a copy of each page's record; PageProc then finds the page object through the
 * record's lParam, SheetCallback finds the sheet through a thread-local pointer, and both subclass
 * the window so that its messages reach the object. Notifications return through
 * CPropertyPage::OnNotify, which turns the handlers' yes or no into the codes the sheet expects.
 * The sheet stores plain pointers, so pages must outlive their use by it.
 */
#include "platform/mfc/PropertySheet.h"

#include <commctrl.h>

#include "platform/mfc/ModuleState.h"

namespace {

// One hook for the whole process, unlike the running sheet, which is kept per thread.
CPropertySheet::PFN_PROPERTY_SHEET_HOOK g_initHook = nullptr;
// The sheet this thread is running: the system's callback carries no data of its own.
thread_local CPropertySheet* tRunningSheet = nullptr;

} // namespace

// ---------------------------------------------------------------------------------
// CPropertyPage

CPropertyPage::CPropertyPage(UINT templateId, UINT captionId) : CDialog(templateId), m_psp()
{
    m_psp.dwSize = sizeof(m_psp);
    m_psp.dwFlags = PSP_DEFAULT;
    m_psp.pszTemplate = MAKEINTRESOURCE(templateId);
    // Without a caption id the tab takes its title from the dialog template.
    if (captionId != 0) {
        m_psp.dwFlags |= PSP_USETITLE;
        m_psp.pszTitle = MAKEINTRESOURCE(captionId);
    }
    m_psp.pfnDlgProc = &PageProc;
    // The system hands this address back in PageProc, so the page must stay where it is while the
    // sheet runs.
    m_psp.lParam = reinterpret_cast<LPARAM>(this);
}

CPropertyPage::~CPropertyPage() = default;

INT_PTR CALLBACK CPropertyPage::PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)wParam;
    if (message != WM_INITDIALOG)
        return FALSE; // everything else reached the map first (the page is subclassed)
    // For a property page, WM_INITDIALOG carries the page record, and the object sits in the
    // record's own lParam.
    const auto* record = reinterpret_cast<const PROPSHEETPAGE*>(lParam);
    auto* page = record != nullptr ? reinterpret_cast<CPropertyPage*>(record->lParam) : nullptr;
    if (page == nullptr || !page->SubclassWindow(hwnd))
        return TRUE;
    return page->OnInitDialog();
}

void CPropertyPage::SetModified(BOOL changed)
{
    // The flag is recorded even when there is no sheet window yet to tell.
    m_modified = changed != FALSE;
    HWND sheet = GetSheetWindow();
    if (sheet != nullptr)
        ::SendMessage(sheet, changed ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header == nullptr)
        return FALSE;
    LRESULT answer = 0;
    switch (header->code) {
    case PSN_SETACTIVE:
        // Zero accepts the activation, -1 refuses it.
        answer = OnSetActive() ? 0 : -1;
        break;
    case PSN_KILLACTIVE:
        // The sense is reversed here: TRUE tells the sheet to keep the page active, so a handler's
        // yes becomes FALSE.
        answer = OnKillActive() ? FALSE : TRUE;
        break;
    case PSN_APPLY:
        // A refusal keeps the sheet open, and the page stays marked as modified.
        answer = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
        if (answer == PSNRET_NOERROR)
            m_modified = false;
        break;
    case PSN_RESET:
        OnReset();
        break;
    default:
        // Other codes, such as those of the page's own controls, go to the base class and leave
        // the message result alone.
        return CDialog::OnNotify(wParam, lParam, result);
    }
    // The sheet reads the answer from the result, or from the page's message result.
    ::SetWindowLongPtr(m_hWnd, DWLP_MSGRESULT, answer);
    *result = answer;
    return TRUE;
}

// ---------------------------------------------------------------------------------
// CPropertySheet

CPropertySheet::CPropertySheet(LPCTSTR caption, CWnd* parent, UINT selectPage)
    : m_psh(), m_caption(caption != nullptr ? caption : ""), m_parentWnd(parent), m_startPage(selectPage)
{
    m_psh.dwSize = sizeof(m_psh);
}

CPropertySheet::~CPropertySheet()
{
    if (m_hWnd != nullptr)
        Detach();
}

void CPropertySheet::SetInitHook(PFN_PROPERTY_SHEET_HOOK hook)
{
    g_initHook = hook;
}

void CPropertySheet::AddPage(CPropertyPage* page)
{
    if (page != nullptr)
        m_pages.push_back(page);
}

CPropertyPage* CPropertySheet::GetPage(int index) const
{
    // An index out of range, including the -1 that GetActiveIndex may answer, gives null.
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

int CPropertySheet::GetActiveIndex() const
{
    if (m_hWnd == nullptr)
        return -1;
    // The system knows the shown page only as a window, so the index is found by comparing
    // handles. Pages never shown may have no window yet and are passed over.
    HWND shown = PropSheet_GetCurrentPageHwnd(m_hWnd);
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i]->m_hWnd != nullptr && m_pages[i]->m_hWnd == shown)
            return static_cast<int>(i);
    }
    return -1;
}

CPropertyPage* CPropertySheet::GetActivePage() const
{
    return GetPage(GetActiveIndex());
}

BOOL CPropertySheet::SetActivePage(int index)
{
    if (index < 0 || index >= GetPageCount())
        return FALSE;
    // Before the sheet is on screen the choice is only remembered, and DoModal uses it as the
    // start page.
    if (m_hWnd == nullptr) {
        m_startPage = static_cast<UINT>(index);
        return TRUE;
    }
    return static_cast<BOOL>(::SendMessage(m_hWnd, PSM_SETCURSEL, static_cast<WPARAM>(index), 0));
}

void CPropertySheet::SetTitle(LPCTSTR caption)
{
    m_caption = caption != nullptr ? caption : "";
    if (m_hWnd != nullptr)
        ::SendMessage(m_hWnd, PSM_SETTITLE, 0, reinterpret_cast<LPARAM>(m_caption.c_str()));
}

int CALLBACK CPropertySheet::SheetCallback(HWND hwnd, UINT message, LPARAM lParam)
{
    (void)lParam;
    CPropertySheet* sheet = tRunningSheet;
    // The system also calls back before the window exists, with another message. The handle test
    // keeps a sheet that already has its window from being subclassed again.
    if (message != PSCB_INITIALIZED || sheet == nullptr || sheet->m_hWnd != nullptr)
        return 0;
    if (!sheet->SubclassWindow(hwnd))
        return 0;
    // The sheet's own setup comes first, so the hook sees a sheet that is already initialized.
    sheet->OnInitSheet();
    if (g_initHook != nullptr)
        g_initHook(sheet);
    return 0;
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Notes the button before the base class handles it, since DoModal builds its answer from this
    // flag. Other ids, such as Apply, leave it unchanged.
    const UINT id = LOWORD(wParam);
    if (id == IDOK)
        m_okChosen = true;
    else if (id == IDCANCEL)
        m_okChosen = false;
    return CWnd::OnCommand(wParam, lParam);
}

INT_PTR CPropertySheet::DoModal()
{
    // The callback finds its sheet through a single pointer per thread, so a second sheet cannot
    // run inside the first one on the same thread.
    if (m_hWnd != nullptr || m_pages.empty() || tRunningSheet != nullptr)
        return -1;
    // Pages hold the common controls (trackbars, up-down controls).
    INITCOMMONCONTROLSEX classes = {sizeof(classes), ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&classes);
    HINSTANCE resources = AfxGetResourceHandle();
    m_pageRecords.clear();
    for (CPropertyPage* page : m_pages) {
        // The module is filled in on a copy. The page's own record stays without one, so the next
        // run takes the resource module in force at that time.
        PROPSHEETPAGE record = page->m_psp;
        if (record.hInstance == nullptr)
            record.hInstance = resources;
        m_pageRecords.push_back(record);
    }
    m_psh.dwSize = sizeof(m_psh);
    m_psh.dwFlags |= PSH_PROPSHEETPAGE | PSH_USECALLBACK;
    m_psh.hwndParent = AfxHwndOf(m_parentWnd);
    m_psh.hInstance = resources;
    m_psh.pszCaption = m_caption.c_str();
    m_psh.nPages = static_cast<UINT>(m_pageRecords.size());
    // A start page beyond the end falls back to the first: with three pages, 5 becomes 0 while 2
    // stays.
    m_psh.nStartPage = m_startPage < m_psh.nPages ? m_startPage : 0;
    // Taken after the last record is added, because a growing vector may move its contents.
    m_psh.ppsp = m_pageRecords.data();
    m_psh.pfnCallback = &SheetCallback;
    m_okChosen = false;

    // Must be set before the call, as SheetCallback runs inside it, and cleared afterwards, or no
    // further sheet could run on this thread.
    tRunningSheet = this;
    const INT_PTR result = ::PropertySheet(&m_psh);
    tRunningSheet = nullptr;
    if (m_hWnd != nullptr)
        Detach();
    if (result < 0)
        return -1;
    // The system's result does not name the button, so the flag decides: Apply followed by Cancel
    // answers IDCANCEL.
    return m_okChosen ? IDOK : IDCANCEL;
}
