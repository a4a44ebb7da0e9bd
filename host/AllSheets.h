// The stand-alone program's configuration: one modal property sheet with the general
// page and the stand-alone page. The sheet's OK, Apply and Cancel run the pages' own
// operations on every page that was shown, then the host rebuilds its driver list and
// the instrument asks its channel count again, whichever button it was.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/mfc/PropertySheet.h"

class CStandaloneHost;

// A page of the configuration: the host it configures, and the page operations the
// sheet runs. Values reach the settings through StoreDword and StoreText, which note
// every row that could not be stored; the sheet reports them and keeps the page changed.
class CVexaPropertyPage : public CPropertyPage
{
public:
    CVexaPropertyPage(UINT templateId, CStandaloneHost* host);

    // Applies the page's values: 0 when everything was stored.
    virtual int ApplyPage() { return m_result; }
    virtual int CancelPage() { return 0; }
    virtual int OkPage() { return 0; }
    virtual bool ValidatePage() { return true; }

    // Rows that could not be stored since the last report; the report shows them and
    // clears the list.
    const std::vector<std::string>& GetStoreFailures() const { return m_failures; }
    bool ReportStoreFailures();

    // Writes a row for the pages (null: the settings themselves); for tests.
    typedef BOOL (*PFN_STORE_SETTING)(int id, const void* data, DWORD size, const char* first);
    static void SetStoreHook(PFN_STORE_SETTING hook);

protected:
    bool StoreDword(int id, DWORD value, const char* first = nullptr);
    bool StoreText(int id, const char* text, const char* first = nullptr);

    CStandaloneHost* m_host;
    int m_result = 0;

private:
    bool Stored(int id, const void* data, DWORD size, const char* first);

    std::vector<std::string> m_failures;
};

class CAllSheets : public CPropertySheet
{
public:
    CAllSheets(CStandaloneHost* host, CWnd* parent, UINT selectPage);

    // Runs the configuration: the general page, then the stand-alone page (marked changed
    // from the start when asked), `selectPage` shown first. IDOK or IDCANCEL.
    static INT_PTR RunConfiguration(CStandaloneHost* host, bool markStandAlone, int selectPage,
                                    CWnd* parent = nullptr);

protected:
    // Centres the sheet on its owner, so that it does not open over the owner's caption.
    void OnInitSheet() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CStandaloneHost* m_host;
};
