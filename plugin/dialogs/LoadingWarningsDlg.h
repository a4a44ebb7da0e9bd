// "Performance Loading Warnings": the instruments of the loader's queue that have
// problems, with the description of the selected one and the loader's log.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "platform/mfc/Dialog.h"
#include "platform/mfc/ListCtrl.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/String.h"

class CPerformanceMgr;

class CLoadingWarningsDlg : public CDialog
{
public:
    CLoadingWarningsDlg(CPerformanceMgr* manager, CWnd* parent);

    // The program and the command line that show a log: the system's notepad by its full
    // path (never one found in the current folder) with the log's path quoted.
    static bool BuildLogViewerCommand(const char* logPath, std::string& program, std::string& commandLine);

    // Called instead of starting the log viewer while set; for tests.
    typedef bool (*PFN_START_PROGRAM)(const std::string& program, const std::string& commandLine);
    static void SetProgramStarter(PFN_START_PROGRAM starter);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnViewLog();
    afx_msg void OnItemChanged(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    void ShowDetails(int item);

    CPerformanceMgr* m_manager;
    CListCtrl m_list;
    CString m_fileText;
};
