/*
 * Runs the modal configuration sheet and keeps it open when a page's value did not reach the
 * settings. OnCommand validates the active page, applies each page that has a window and then asks
 * it to report the rows that Stored noted meanwhile. Pages can note a row only by writing through
 * StoreDword or StoreText.
 */
#include "host/AllSheets.h"

#include <cstring>

#include "engine/core/base/EngineRecords.h"
#include "host/GeneralPage.h"
#include "host/StandaloneHost.h"
#include "host/StandalonePage.h"
#include "utils/MessageBox.h"
#include "utils/Settings.h"

namespace {

// One hook serves all pages, so it stays in force until it is set back to null.
CVexaPropertyPage::PFN_STORE_SETTING g_storeHook = nullptr;

std::string SheetCaption(const CStandaloneHost* host)
{
    const tProductInfo* info = host != nullptr ? host->GetProductInfoPointer() : nullptr;
    if (info == nullptr)
        return "Configuration";
    // strnlen stops at the array's end, so a name that fills it without a terminator is not read
    // past.
    return std::string(info->szProductName, strnlen(info->szProductName, sizeof(info->szProductName))) +
           " Configuration";
}

} // namespace

// ---------------------------------------------------------------------------------
// CVexaPropertyPage

CVexaPropertyPage::CVexaPropertyPage(UINT templateId, CStandaloneHost* host)
    : CPropertyPage(templateId), m_host(host)
{}

void CVexaPropertyPage::SetStoreHook(PFN_STORE_SETTING hook)
{
    g_storeHook = hook;
}

// Writes one row and notes its value name when that fails. A hook's answer is taken as it is; a
// real write counts only when the same bytes can be read back.
bool CVexaPropertyPage::Stored(int id, const void* data, DWORD size, const char* first)
{
    char keyPath[kSettingLocationChars] = {};
    char valueName[kSettingLocationChars] = {};
    HKEY root = nullptr;
    const int type = GetSettingLocation(id, keyPath, valueName, first, nullptr, &root);
    BOOL written =
        g_storeHook != nullptr ? g_storeHook(id, data, size, first) : WriteSetting(id, data, size, first);
    if (written && g_storeHook == nullptr) {
        // The settings report only unknown rows; what the registry refused shows on reading back.
        char back[MAX_PATH + 1] = {};
        DWORD backSize = type == kSettingDword ? sizeof(DWORD) : MAX_PATH;
        // Data above MAX_PATH bytes counts as failed, since it could not be compared in full. Text
        // is compared with its terminator: AB is 3 bytes, so a stored ABC differs at the third.
        written =
            size <= MAX_PATH && ReadSetting(id, back, &backSize, first) && memcmp(back, data, size) == 0;
    }
    if (written)
        return true;
    m_failures.emplace_back(valueName);
    return false;
}

bool CVexaPropertyPage::StoreDword(int id, DWORD value, const char* first)
{
    return Stored(id, &value, sizeof(value), first);
}

bool CVexaPropertyPage::StoreText(int id, const char* text, const char* first)
{
    if (text == nullptr)
        return false;
    return Stored(id, text, static_cast<DWORD>(strlen(text) + 1), first);
}

bool CVexaPropertyPage::ReportStoreFailures()
{
    if (m_failures.empty())
        return true;
    std::string text = "These settings could not be saved and were not applied:";
    for (const std::string& name : m_failures)
        text += "\r\n" + name;
    m_failures.clear();
    ShowMessageBoxStr(text, "Configuration", MB_OK | MB_ICONEXCLAMATION);
    // Marks the page as changed again, so that the values can still be applied.
    SetModified(TRUE);
    return false;
}

// ---------------------------------------------------------------------------------
// CAllSheets

CAllSheets::CAllSheets(CStandaloneHost* host, CWnd* parent, UINT selectPage)
    : CPropertySheet(SheetCaption(host).c_str(), parent, selectPage), m_host(host)
{}

INT_PTR CAllSheets::RunConfiguration(CStandaloneHost* host, bool markStandAlone, int selectPage, CWnd* parent)
{
    CAllSheets sheet(host, parent, static_cast<UINT>(selectPage < 0 ? 0 : selectPage));
    // The pages are locals and must live until DoModal returns. The order of adding sets the index
    // selectPage refers to: 0 general, 1 stand-alone.
    CGeneralPage general(host);
    CStandalonePage standAlone(host, markStandAlone);
    sheet.AddPage(&general);
    sheet.AddPage(&standAlone);
    return sheet.DoModal();
}

void CAllSheets::OnInitSheet()
{
    // Without an owner the sheet keeps the place the system gives it.
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    if (owner != nullptr && ::IsWindowVisible(owner))
        CenterWindow();
}

BOOL CAllSheets::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = LOWORD(wParam);
    if (id != IDOK && id != IDCANCEL && id != kIdApplyNow)
        return CPropertySheet::OnCommand(wParam, lParam);
    if (id != IDCANCEL) {
        // This cast and the one in the loop require every page added to the sheet to derive from
        // CVexaPropertyPage.
        auto* active = static_cast<CVexaPropertyPage*>(GetActivePage());
        if (active != nullptr && !active->ValidatePage())
            return TRUE;
    }
    bool stored = true;
    for (int i = 0; i < GetPageCount(); ++i) {
        auto* page = static_cast<CVexaPropertyPage*>(GetPage(i));
        if (page->m_hWnd == nullptr)
            continue; // never shown: its settings stay as they are
        if (id == IDCANCEL) {
            page->CancelPage();
            continue;
        }
        page->ApplyPage();
        if (id == IDOK)
            page->OkPage();
        // The report is called before stored is tested; the other way round, one failing page
        // would keep later pages from reporting theirs.
        stored = page->ReportStoreFailures() && stored;
    }
    if (m_host != nullptr)
        m_host->OnAsioReset();
    // A value that was not stored keeps the sheet open with the page still changed.
    if (!stored)
        return TRUE;
    return CPropertySheet::OnCommand(wParam, lParam);
}
