/*
 * Fills a list with instruments that had loading problems, shows the description of the selected
 * one and opens the log in a separate program. The rows come from the manager's loader, read as
 * the dialog initialises, or from a list handed to the constructor. Once the list is filled
 * m_problems no longer changes, so the index stored with each item stays valid for looking up its
 * description.
 */
#include "plugin/dialogs/LoadingWarningsDlg.h"

#include <cstring>

#include "engine/services/loader/XSLoader.h"
#include "plugin/PerformanceMgr.h"
#include "plugin/dialogs/PerfDialogIds.h"

namespace {

CLoadingWarningsDlg::PFN_START_PROGRAM g_starter = nullptr;

const char kSelectPrompt[] =
    "Select the instrument in the above list to see a complete description of the problem.";

bool StartProgram(const std::string& program, const std::string& commandLine)
{
    // The replacement takes over completely: its result is returned and no process is created.
    if (g_starter != nullptr)
        return g_starter(program, commandLine);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    // wShowWindow counts only because STARTF_USESHOWWINDOW is set in dwFlags.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    std::string line = commandLine; // CreateProcess may write into it
    // Success means only that the process was created. Closing both handles afterwards does not
    // end it; it just gives up this side's references.
    if (!::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process))
        return false;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

} // namespace

BEGIN_MESSAGE_MAP(CLoadingWarningsDlg, CDialog)
ON_BN_CLICKED(kIdcViewLog, OnViewLog)
ON_NOTIFY(LVN_ITEMCHANGED, kIdcWarningsList, OnItemChanged)
END_MESSAGE_MAP()

CLoadingWarningsDlg::CLoadingWarningsDlg(CPerformanceMgr* manager, CWnd* parent)
    : CDialog(kIddLoadingWarnings, parent), m_manager(manager)
{}

// The null manager makes OnInitDialog keep the problems, file name and log path given here instead
// of asking a loader.
CLoadingWarningsDlg::CLoadingWarningsDlg(std::vector<tLoadProblem> problems,
                                         const std::string& performanceFile, const std::string& logPath,
                                         CWnd* parent)
    : CDialog(kIddLoadingWarnings, parent), m_manager(nullptr), m_problems(std::move(problems)),
      m_performanceFile(performanceFile), m_logPath(logPath)
{}

void CLoadingWarningsDlg::SetProgramStarter(PFN_START_PROGRAM starter)
{
    g_starter = starter;
}

bool CLoadingWarningsDlg::BuildLogViewerCommand(const char* logPath, std::string& program,
                                                std::string& commandLine)
{
    // A quote inside the path would end the quoted argument early and turn the rest into further
    // arguments, so such a path is refused.
    if (logPath == nullptr || logPath[0] == 0 || strchr(logPath, '"') != nullptr)
        return false;
    char system[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryA(system, MAX_PATH);
    // GetSystemDirectoryA returns 0 on failure and the size it needs when the buffer is too small,
    // so both cases leave no usable path.
    if (length == 0 || length >= MAX_PATH)
        return false;
    program = std::string(system) + "\\notepad.exe";
    commandLine = "\"" + program + "\" \"" + logPath + "\"";
    return true;
}

void CLoadingWarningsDlg::DoDataExchange(CDataExchange* pDX)
{
    // Binds m_list to the list control; until this has run, m_list has no window to work on.
    DDX_Control(pDX, kIdcWarningsList, m_list);
    DDX_Text(pDX, kIdcWarningsFile, m_fileText);
}

BOOL CLoadingWarningsDlg::OnInitDialog()
{
    if (m_manager != nullptr) {
        // The manager's queue as it is now.
        m_performanceFile =
            m_manager->GetCurPerformanceFile() != nullptr ? m_manager->GetCurPerformanceFile() : "";
        CXSLoader* loader = m_manager->GetEngineLoader();
        // Without a loader the list is empty and the dialog still opens.
        m_problems = loader != nullptr ? loader->ListProblems() : std::vector<tLoadProblem>();
        const char* log = loader != nullptr ? loader->GetLogPath() : nullptr;
        m_logPath = log != nullptr ? log : "";
    }
    // Must be set before the base call below, which runs DoDataExchange: that copies this text
    // into its control and attaches m_list, which the column and item calls need.
    m_fileText = CString("Current Performance file: ") + m_performanceFile.c_str();
    CDialog::OnInitDialog();
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    m_list.InsertColumn(0, "Instrument", LVCFMT_LEFT, 190);
    m_list.InsertColumn(1, "File", LVCFMT_LEFT, 190);
    m_list.InsertColumn(2, "Folder (original content)", LVCFMT_LEFT, 245);
    for (size_t row = 0; row < m_problems.size(); ++row) {
        const tLoadProblem& problem = m_problems[row];
        // For "C:\Kits\a.vxa" the File column gets "a.vxa" and the Folder column "C:\Kits\". A
        // path without a backslash goes whole into File and leaves Folder empty.
        const size_t slash = problem.path.rfind('\\');
        const std::string fileName =
            slash != std::string::npos ? problem.path.substr(slash + 1) : problem.path;
        const std::string folder =
            slash != std::string::npos ? problem.path.substr(0, slash + 1) : std::string();
        // The row number travels as item data, so ShowDetails finds the record without relying on
        // the item's position.
        const int at = m_list.InsertItem(LVIF_TEXT | LVIF_PARAM, static_cast<int>(row), problem.name.c_str(),
                                         0, 0, 0, static_cast<LPARAM>(row));
        m_list.SetItemText(at, 1, fileName.c_str());
        m_list.SetItemText(at, 2, folder.c_str());
    }
    ::SetDlgItemTextA(m_hWnd, kIdcWarningsDetails, kSelectPrompt);
    CenterWindow();
    return TRUE;
}

void CLoadingWarningsDlg::OnItemChanged(NMHDR* header, LRESULT* result)
{
    *result = 0;
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    // The notification also arrives for focus changes and for the item losing its selection; only
    // the step from unselected to selected updates the description.
    if ((change->uNewState & LVIS_SELECTED) != 0 && (change->uOldState & LVIS_SELECTED) == 0)
        ShowDetails(change->iItem);
}

void CLoadingWarningsDlg::ShowDetails(int item)
{
    const auto row = static_cast<size_t>(m_list.GetItemData(item));
    if (row >= m_problems.size())
        return;
    ::SetDlgItemTextA(m_hWnd, kIdcWarningsDetails, m_problems[row].details.c_str());
}

void CLoadingWarningsDlg::OnViewLog()
{
    std::string program;
    std::string commandLine;
    // With an empty log path no command is built and the button does nothing.
    if (BuildLogViewerCommand(m_logPath.c_str(), program, commandLine))
        StartProgram(program, commandLine);
}
