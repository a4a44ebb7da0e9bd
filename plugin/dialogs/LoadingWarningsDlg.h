// "Performance Loading Warnings": the instruments of the loader's queue that have
// problems, with the description of the selected one and the loader's log. It shows the
// queue of a manager's loader as it is when the dialog opens, or a list taken earlier (a
// project restored while the editor was closed tells its user when the editor opens).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "engine/services/loader/LoaderRecords.h"

#include "platform/mfc/Dialog.h"
#include "platform/mfc/ListCtrl.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/String.h"

class CPerformanceMgr;

class CLoadingWarningsDlg : public CDialog
{
public:
    CLoadingWarningsDlg(CPerformanceMgr* manager, CWnd* parent);
    // The instruments of `problems`, for the performance file named (none: empty) with
    // the log at `logPath` (none: empty).
    CLoadingWarningsDlg(std::vector<tLoadProblem> problems, const std::string& performanceFile,
                        const std::string& logPath, CWnd* parent);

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
    std::vector<tLoadProblem> m_problems;
    std::string m_performanceFile;
    std::string m_logPath;
    CListCtrl m_list;
    CString m_fileText;
};
