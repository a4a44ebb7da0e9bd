// The configuration's "General" page: the instrument content folder, the sizes of the
// recently used lists, the built-in content and stack options, and the polyphony (the
// maximum the instrument allocates voices for and the current polyphony under it).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "host/AllSheets.h"
#include "host/PolyphonyModel.h"
#include "host/TitleBar.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/SliderCtrl.h"
#include "platform/mfc/SpinButtonCtrl.h"
#include "platform/spin/OXSpinCtrl.h"

// Sent by the maximum polyphony's spin after a drag or a right-button click, with the
// new position.
constexpr UINT kMaxPolyphonySpinChange = 0x800;

// An edit field of the page that takes Enter for itself and hands it to the page.
class CEnterEdit : public CWnd
{
public:
    typedef void (*PFN_ENTER)(CWnd* page);
    CEnterEdit() = default;
    void SetEnterHandler(CWnd* page, PFN_ENTER handler)
    {
        m_page = page;
        m_handler = handler;
    }

protected:
    afx_msg UINT OnGetDlgCode();
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
    afx_msg void OnChar(UINT key, UINT repeat, UINT flags);
    DECLARE_MESSAGE_MAP()

private:
    CWnd* m_page = nullptr;
    PFN_ENTER m_handler = nullptr;
};

class CGeneralPage : public CVexaPropertyPage
{
public:
    explicit CGeneralPage(CStandaloneHost* host);

    int ApplyPage() override;

    // The polyphony state the page shows.
    const CPolyphonyModel& Polyphony() const { return m_polyphony; }
    bool IsOem() const { return m_oem; }
    // Enter in the page's edit fields: the typed maximum polyphony is taken or refused
    // (the warning names the valid range); false when it was refused.
    bool OnEnterMaximum();
    // A maximum typed but not yet entered is taken or refused when the page is left or
    // the sheet applies, so a value out of range is never dropped without a word.
    bool ValidatePage() override;
    BOOL OnKillActive() override;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnBrowse();
    afx_msg LRESULT OnSliderScroll(WPARAM wParam, LPARAM lParam);
    afx_msg void OnMaxDeltaPos(NMHDR* header, LRESULT* result);
    afx_msg LRESULT OnMaxSpinChange(WPARAM wParam, LPARAM lParam);
    afx_msg void OnCheckChanged();
    DECLARE_MESSAGE_MAP()

private:
    // Puts the polyphony model on the spin, the slider and the labels.
    void ShowPolyphony();
    bool HasBuiltinContent() const;

    CPolyphonyModel m_polyphony;
    CSliderCtrl m_slider;
    CSpinButtonCtrl m_recentInstruments;
    CSpinButtonCtrl m_recentFolders;
    COXSpinCtrl m_maxSpin;
    CEnterEdit m_maxEdit;
    CEnterEdit m_folderEdit;
    CTitleBar m_environmentTitle;
    CTitleBar m_engineTitle;
    std::string m_folderAtStart;
    bool m_oem = false;
    bool m_initialised = false;
};
