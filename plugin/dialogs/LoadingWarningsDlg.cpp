#include "plugin/dialogs/LoadingWarningsDlg.h"

#include <cstring>

#include "engine/services/loader/XSLoader.h"
#include "plugin/PerformanceMgr.h"
#include "plugin/dialogs/PerfDialogIds.h"

namespace {

CLoadingWarningsDlg::PFN_START_PROGRAM g_starter = nullptr;

constexpr uint32_t kProblemTextBytes = 520;
const char kSelectPrompt[] =
    "Select the instrument in the above list to see a complete description of the problem.";

bool StartProgram(const std::string& program, const std::string& commandLine)
{
    if (g_starter != nullptr)
        return g_starter(program, commandLine);
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    std::string line = commandLine; // CreateProcess may write into it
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

void CLoadingWarningsDlg::SetProgramStarter(PFN_START_PROGRAM starter)
{
    g_starter = starter;
}

bool CLoadingWarningsDlg::BuildLogViewerCommand(const char* logPath, std::string& program,
                                                std::string& commandLine)
{
    if (logPath == nullptr || logPath[0] == 0 || strchr(logPath, '"') != nullptr)
        return false;
    char system[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryA(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    program = std::string(system) + "\\notepad.exe";
    commandLine = "\"" + program + "\" \"" + logPath + "\"";
    return true;
}

void CLoadingWarningsDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, kIdcWarningsList, m_list);
    DDX_Text(pDX, kIdcWarningsFile, m_fileText);
}

BOOL CLoadingWarningsDlg::OnInitDialog()
{
    m_fileText = CString("Current Performance file: ") +
                 (m_manager != nullptr ? m_manager->GetCurPerformanceFile() : "");
    CDialog::OnInitDialog();
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    m_list.InsertColumn(0, "Instrument", LVCFMT_LEFT, 190);
    m_list.InsertColumn(1, "File", LVCFMT_LEFT, 190);
    m_list.InsertColumn(2, "Folder (original content)", LVCFMT_LEFT, 245);
    CXSLoader* loader = m_manager != nullptr ? m_manager->GetEngineLoader() : nullptr;
    int row = 0;
    for (CQueuedInstrument* item = loader != nullptr ? loader->FirstInstrument() : nullptr; item != nullptr;
         item = loader->NextInstrument()) {
        if (item->GetProblems() == 0)
            continue;
        const tLoaderInstrumentRecord& saved = item->Saved();
        char name[sizeof(saved.szInstrumentName) + 1] = {};
        memcpy(name, saved.szInstrumentName, sizeof(saved.szInstrumentName));
        char path[sizeof(saved.szFilePath) + 1] = {};
        memcpy(path, saved.szFilePath, sizeof(saved.szFilePath));
        const char* slash = strrchr(path, '\\');
        const std::string fileName = slash != nullptr ? slash + 1 : path;
        const std::string folder =
            slash != nullptr ? std::string(path, size_t(slash - path) + 1) : std::string();
        const int at =
            m_list.InsertItem(LVIF_TEXT | LVIF_PARAM, row, name, 0, 0, 0, reinterpret_cast<LPARAM>(item));
        m_list.SetItemText(at, 1, fileName.c_str());
        m_list.SetItemText(at, 2, folder.c_str());
        ++row;
    }
    ::SetDlgItemTextA(m_hWnd, kIdcWarningsDetails, kSelectPrompt);
    CenterWindow();
    return TRUE;
}

void CLoadingWarningsDlg::OnItemChanged(NMHDR* header, LRESULT* result)
{
    *result = 0;
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    if ((change->uNewState & LVIS_SELECTED) != 0 && (change->uOldState & LVIS_SELECTED) == 0)
        ShowDetails(change->iItem);
}

void CLoadingWarningsDlg::ShowDetails(int item)
{
    const auto* queued = reinterpret_cast<const QueuedItem*>(m_list.GetItemData(item));
    if (queued == nullptr)
        return;
    char text[kProblemTextBytes] = {};
    queued->FormatProblems(text, sizeof(text));
    ::SetDlgItemTextA(m_hWnd, kIdcWarningsDetails, text);
}

void CLoadingWarningsDlg::OnViewLog()
{
    CXSLoader* loader = m_manager != nullptr ? m_manager->GetEngineLoader() : nullptr;
    if (loader == nullptr)
        return;
    std::string program;
    std::string commandLine;
    if (BuildLogViewerCommand(loader->GetLogPath(), program, commandLine))
        StartProgram(program, commandLine);
}
