// The open and save dialog of performances: the system's explorer-style file dialog with
// a pane of its own below the standard controls. The pane offers the recent folders (in
// place of the folder combo's row), shows the selected performance's properties or the
// instruments inside a selected instrument file (a double click loads the one clicked),
// and in save mode chooses what the save includes. Outside host programs use the
// exported class; the performance manager opens it.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "platform/mfc/ComboBox.h"
#include "platform/mfc/FileDialog.h"
#include "platform/mfc/ListCtrl.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/String.h"
#include "plugin/VexaState.h"

class CPerformanceMgr;

class VXI_STATE_API CPerformanceFileDialog : public CFileDialog
{
public:
    // The pane's template follows the mode; OFN_ENABLETEMPLATE and OFN_ENABLESIZING are
    // added to the flags and the places bar is left out.
    CPerformanceFileDialog(BOOL open, LPCTSTR defaultExtension, LPCTSTR fileName, DWORD flags, LPCTSTR filter,
                           CWnd* parent, CPerformanceMgr* manager);
    ~CPerformanceFileDialog() override;

    // The dialog was ended through "Project Management ...".
    bool IsProjectManagementFlagSet() const { return m_projectManagement; }
    // The instrument chosen in an instrument file's list: -1 for all of them.
    int GetInstrumentOffset() const { return m_instrumentOffset; }

    // Shows the name, version, date and saved components of a performance file.
    void DisplayProperties(const char* path);
    // Lists the instruments inside an instrument file, after the entry for all of them.
    void DisplayInstrumentsInVxa(const char* path);

    // What the pane shows, for tests and screenshots.
    std::string GetPropertyText(int id) const;
    std::vector<std::string> GetRecentFolders() const { return m_recent; }
    std::vector<std::string> GetInstrumentItems() const;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnInitDone() override;
    void OnOK() override;

    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnSelchangeRecent();
    afx_msg void OnCustomize();
    afx_msg void OnProjectManagement();
    afx_msg void UpdateAdvancedUI();
    afx_msg void OnDblClkInstrumentList(NMHDR* header, LRESULT* result);
    void OnFileTypeChanged();
    void OnSelectionChanged();
    DECLARE_MESSAGE_MAP()

private:
    // The recent folders' combo and label in the place of the standard folder row.
    void PlaceRecentRow();
    void ShowTexts();
    void ResetInstrumentList();
    void FillRecentCombo();
    HWND Item(int id) const { return ::GetDlgItem(m_hWnd, id); }
    // "Save entire VexaStudio enviroment" is chosen.
    bool SaveEntireChosen() const;

    bool m_openMode;
    int m_saveChoice = -1; // 0 entire, 1 customized, -1 before the pane exists
    // The open pane's property texts.
    CString m_fileText;
    CString m_versionText;
    CString m_modifiedText;
    CString m_componentsText;
    CComboBox m_recentCombo;
    CListCtrl m_instruments; // open pane only
    bool m_projectManagement = false;
    int m_instrumentOffset = -1;
    CPerformanceMgr* m_manager;
    std::vector<std::string> m_recent;
};
