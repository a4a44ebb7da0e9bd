#include "platform/mfc/FileDialog.h"

#include <cderr.h>
#include <dlgs.h>

#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/mfc/ModuleState.h"
#include "platform/mfc/WinApp.h"
#include "utils/LoadPaths.h"

namespace {

CFileDialog::PFN_FILE_DIALOG_HOOK g_initDoneHook = nullptr;

// What the user is told of a path longer than the dialog answers with.
void SayPathTooLong(int maxChars)
{
    char text[240] = {};
    std::snprintf(text, sizeof(text),
                  "The file name is too long: a file's full path may have at most %d characters.\r\n"
                  "Choose a shorter name or a folder nearer the top of the drive.",
                  maxChars);
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

} // namespace

CFileDialog::CFileDialog(BOOL openFileDialog, LPCTSTR defaultExtension, LPCTSTR fileName, DWORD flags,
                         LPCTSTR filter, CWnd* parent)
    : CDialog(static_cast<LPCTSTR>(nullptr), parent), m_ofn(), m_open(openFileDialog != FALSE)
{
    if (filter != nullptr) {
        // "a|b||" becomes "a\0b\0\0": the system's list of pairs.
        m_filter = filter;
        for (char& c : m_filter) {
            if (c == '|')
                c = '\0';
        }
        m_filter.push_back('\0');
    }
    if (defaultExtension != nullptr)
        m_defaultExtension = defaultExtension;
    if (fileName != nullptr)
        lstrcpynA(m_file, fileName, sizeof(m_file));

    m_ofn.lStructSize = sizeof(m_ofn); // the full size: FlagsEx is read only with it
    m_ofn.hwndOwner = AfxHwndOf(parent);
    m_ofn.lpstrFilter = m_filter.empty() ? nullptr : m_filter.c_str();
    m_ofn.nFilterIndex = 1;
    m_ofn.lpstrFile = m_file;
    m_ofn.nMaxFile = sizeof(m_file);
    m_ofn.lpstrFileTitle = m_fileTitle;
    m_ofn.nMaxFileTitle = sizeof(m_fileTitle);
    m_ofn.lpstrDefExt = m_defaultExtension.empty() ? nullptr : m_defaultExtension.c_str();
    m_ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLEHOOK;
}

CFileDialog::~CFileDialog() = default;

void CFileDialog::SetInitDoneHook(PFN_FILE_DIALOG_HOOK hook)
{
    g_initDoneHook = hook;
}

INT_PTR CFileDialog::DoModal()
{
    if (m_hWnd != nullptr)
        return -1;
    m_ended = false;
    m_endResult = IDCANCEL;
    m_spelledPath.clear();
    m_ofn.Flags |= OFN_EXPLORER | OFN_ENABLEHOOK;
    m_ofn.lpfnHook = &HookProc;
    m_ofn.lCustData = reinterpret_cast<LPARAM>(this);
    if ((m_ofn.Flags & OFN_ENABLETEMPLATE) != 0 && m_ofn.hInstance == nullptr)
        m_ofn.hInstance = AfxGetResourceHandle();
    const BOOL chosen = m_open ? ::GetOpenFileName(&m_ofn) : ::GetSaveFileName(&m_ofn);
    const DWORD failure = chosen ? 0 : ::CommDlgExtendedError();
    // The pane went with the explorer window; an object still joined lets it go.
    if (m_hWnd != nullptr)
        Detach();
    if (m_ended)
        return m_endResult;
    if (failure == FNERR_BUFFERTOOSMALL) {
        // The system left the needed size where the name goes: no path was chosen.
        m_file[0] = 0;
        SayPathTooLong(m_maxPathChars);
        return IDCANCEL;
    }
    if (chosen && !m_spelledPath.empty())
        lstrcpynA(m_file, m_spelledPath.c_str(), sizeof(m_file));
    if (chosen && strnlen(m_file, sizeof(m_file)) > size_t(m_maxPathChars)) {
        m_file[0] = 0;
        SayPathTooLong(m_maxPathChars);
        return IDCANCEL;
    }
    return chosen ? IDOK : IDCANCEL;
}

void CFileDialog::EndDialog(int result)
{
    HWND explorer = GetExplorerWindow();
    if (explorer == nullptr)
        return;
    m_ended = true;
    m_endResult = result;
    ::EndDialog(explorer, result);
}

UINT_PTR CALLBACK CFileDialog::HookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)wParam;
    if (message != WM_INITDIALOG)
        return 0; // everything else reached the map first (the pane is subclassed)
    const auto* ofn = reinterpret_cast<const OPENFILENAME*>(lParam);
    auto* dialog = ofn != nullptr ? reinterpret_cast<CFileDialog*>(ofn->lCustData) : nullptr;
    if (dialog == nullptr || !dialog->SubclassWindow(hwnd))
        return TRUE;
    return static_cast<UINT_PTR>(dialog->OnInitDialog());
}

void CFileDialog::CentreOnOwner()
{
    HWND explorer = GetExplorerWindow();
    HWND owner = m_ofn.hwndOwner;
    RECT dialog{};
    RECT over{};
    if (explorer == nullptr || owner == nullptr || !::GetWindowRect(explorer, &dialog) ||
        !::GetWindowRect(owner, &over))
        return;
    // Kept whole on the owner's monitor, the title bar first when it does not fit.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!::GetMonitorInfo(::MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    const RECT& area = monitor.rcWork;
    const LONG width = dialog.right - dialog.left;
    const LONG height = dialog.bottom - dialog.top;
    LONG x = over.left + (over.right - over.left - width) / 2;
    LONG y = over.top + (over.bottom - over.top - height) / 2;
    x = x + width > area.right ? area.right - width : x;
    y = y + height > area.bottom ? area.bottom - height : y;
    x = x < area.left ? area.left : x;
    y = y < area.top ? area.top : y;
    ::SetWindowPos(explorer, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CFileDialog::OnFileNameOK()
{
    OnOK();
    return FALSE;
}

BOOL CFileDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header == nullptr)
        return FALSE;
    switch (header->code) {
    case CDN_INITDONE:
        LimitNameField();
        CentreOnOwner();
        OnInitDone();
        if (g_initDoneHook != nullptr)
            g_initDoneHook(this);
        return TRUE;
    case CDN_SELCHANGE:
        OnFileNameChange();
        return TRUE;
    case CDN_FOLDERCHANGE:
        OnFolderChange();
        return TRUE;
    case CDN_TYPECHANGE:
        OnTypeChange();
        return TRUE;
    case CDN_FILEOK: {
        // The explorer reads the answer from the pane's message result as well.
        const BOOL keepOpen = m_ended ? TRUE : (!ChosenPathFits() || OnFileNameOK());
        const BOOL refuse = keepOpen || m_ended;
        ::SetWindowLongPtr(m_hWnd, DWLP_MSGRESULT, refuse ? 1 : 0);
        *result = refuse ? 1 : 0;
        return TRUE;
    }
    default:
        return CDialog::OnNotify(wParam, lParam, result);
    }
}

namespace {

// Stops at the first child of class "Edit" and stores it where found points.
BOOL CALLBACK FindEditChild(HWND child, LPARAM found)
{
    char name[16] = {};
    ::GetClassNameA(child, name, sizeof(name));
    if (lstrcmpiA(name, "Edit") != 0)
        return TRUE;
    *reinterpret_cast<HWND*>(found) = child;
    return FALSE;
}

} // namespace

HWND CFileDialog::FindNameEdit() const
{
    HWND explorer = GetExplorerWindow();
    if (explorer == nullptr)
        return nullptr;
    // The explorer style has a plain edit (edt1) or a combo box (cmb13) for the name; the
    // combo's edit may sit a level further down (an extended combo box holds a combo).
    HWND edit = ::GetDlgItem(explorer, edt1);
    if (edit != nullptr)
        return edit;
    if (HWND combo = ::GetDlgItem(explorer, cmb13)) {
        ::EnumChildWindows(combo, &FindEditChild, reinterpret_cast<LPARAM>(&edit));
    }
    return edit;
}

namespace {

constexpr char kDialogProp[] = "VxiFileDialog";
constexpr char kProcProp[] = "VxiFileDialogProc";

} // namespace

void CFileDialog::LimitNameField()
{
    HWND explorer = GetExplorerWindow();
    if (explorer == nullptr)
        return;
    // The field takes a whole typed or pasted path, longer than a load takes, so that OK
    // can refuse it as too long: cut at the longest path, a path one character longer
    // became another name, which the system then reported as a file that does not
    // exist. Past this room a text is cut, and is still refused as too long.
    if (HWND edit = FindNameEdit())
        ::SendMessage(edit, EM_LIMITTEXT, static_cast<WPARAM>(kNameFieldChars), 0);
    // The system joins the folder and the typed name in buffers of MAX_PATH characters
    // when OK is pressed: the name is checked first.
    if (::GetPropA(explorer, kProcProp) == nullptr) {
        ::SetPropA(explorer, kDialogProp, this);
        ::SetPropA(explorer, kProcProp,
                   reinterpret_cast<HANDLE>(::SetWindowLongPtrA(explorer, GWLP_WNDPROC,
                                                                reinterpret_cast<LONG_PTR>(&ExplorerProc))));
    }
}

LRESULT CALLBACK CFileDialog::ExplorerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto previous = reinterpret_cast<WNDPROC>(::GetPropA(hwnd, kProcProp));
    auto* dialog = static_cast<CFileDialog*>(::GetPropA(hwnd, kDialogProp));
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK && dialog != nullptr && !dialog->TypedPathFits())
        return 0;
    // The system may give the dialog the size it had when last closed after the init-done
    // notification: it is centred again, at that size, just before it shows.
    if (message == WM_SHOWWINDOW && wParam != FALSE && dialog != nullptr) {
        const LRESULT shown = previous != nullptr ? ::CallWindowProcA(previous, hwnd, message, wParam, lParam)
                                                  : ::DefWindowProcA(hwnd, message, wParam, lParam);
        dialog->CentreOnOwner();
        return shown;
    }
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        ::RemovePropA(hwnd, kProcProp);
        ::RemovePropA(hwnd, kDialogProp);
    }
    return previous != nullptr ? ::CallWindowProcA(previous, hwnd, message, wParam, lParam)
                               : ::DefWindowProcA(hwnd, message, wParam, lParam);
}

bool CFileDialog::TypedPathFits()
{
    HWND edit = FindNameEdit();
    if (edit == nullptr)
        return true;
    const int nameLength = ::GetWindowTextLengthA(edit);
    std::string name(static_cast<size_t>(nameLength) + 1, '\0');
    ::GetWindowTextA(edit, name.data(), nameLength + 1);
    name.resize(strlen(name.c_str()));
    // A list of quoted names, or nothing typed: the system's own checks.
    if (name.empty() || name.find('"') != std::string::npos)
        return true;
    size_t length = name.size();
    const bool absolute = (name.size() > 1 && name[1] == ':') || name[0] == '\\' || name[0] == '/';
    if (!absolute)
        length += GetFolderPath().size() + 1;
    if (length <= size_t(m_maxPathChars))
        return true;
    SayPathTooLong(m_maxPathChars);
    return false;
}

bool CFileDialog::ChosenPathFits()
{
    HWND explorer = GetExplorerWindow();
    if (explorer == nullptr)
        return true;
    // The answer is the size the whole path needs, terminator included, even when the
    // buffer is too small for it.
    char path[MAX_PATH * 4] = {};
    const LRESULT needed =
        ::SendMessage(explorer, CDM_GETFILEPATH, sizeof(path), reinterpret_cast<LPARAM>(path));
    path[sizeof(path) - 1] = 0;
    m_spelledPath.clear();
    // No file name holds a '?': the system put it where the ANSI code page lacks a
    // character of the chosen name. The name itself is read in wide characters.
    if (needed > 0 && strchr(path, '?') != nullptr && !SpellChosenPath())
        return false;
    const size_t length = m_spelledPath.empty() ? strlen(path) : m_spelledPath.size();
    const bool fits = needed >= 0 && (!m_spelledPath.empty() || needed <= LRESULT(m_maxPathChars) + 1) &&
                      length <= size_t(m_maxPathChars);
    if (fits)
        return true;
    m_spelledPath.clear();
    SayPathTooLong(m_maxPathChars);
    return false;
}

std::wstring CFileDialog::GetChosenPathWide() const
{
    HWND explorer = GetExplorerWindow();
    HWND edit = FindNameEdit();
    if (explorer == nullptr || edit == nullptr)
        return std::wstring();
    std::wstring name(static_cast<size_t>(::GetWindowTextLengthW(edit)) + 1, L'\0');
    name.resize(static_cast<size_t>(::GetWindowTextW(edit, name.data(), static_cast<int>(name.size()))));
    std::wstring folder;
    const LRESULT idBytes = ::SendMessage(explorer, CDM_GETFOLDERIDLIST, 0, 0);
    if (idBytes > 0) {
        std::vector<BYTE> id(static_cast<size_t>(idBytes));
        ::SendMessage(explorer, CDM_GETFOLDERIDLIST, static_cast<WPARAM>(idBytes),
                      reinterpret_cast<LPARAM>(id.data()));
        wchar_t wide[MAX_PATH] = {};
        if (::SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(id.data()), wide))
            folder = wide;
    }
    const bool absolute = name.size() > 1 && (name[1] == L':' || name[0] == L'\\');
    std::wstring full =
        absolute || folder.empty() ? name : folder + (folder.back() == L'\\' ? L"" : L"\\") + name;
    if (::GetFileAttributesW(full.c_str()) == INVALID_FILE_ATTRIBUTES && !m_defaultExtension.empty() &&
        full.find(L'.', full.rfind(L'\\') + 1) == std::wstring::npos)
        full += L"." + std::wstring(m_defaultExtension.begin(), m_defaultExtension.end());
    return full;
}

bool CFileDialog::SpellChosenPath()
{
    if (GetExplorerWindow() == nullptr || FindNameEdit() == nullptr)
        return true;
    const std::wstring full = GetChosenPathWide();
    std::string ansi;
    // A name to save under that no file has yet cannot be made by its ANSI name either.
    const WideName spelled = AnsiPathOfWide(full, &ansi);
    if (spelled == WideName::Unusable || spelled == WideName::Missing) {
        AfxMessageBox(UnusableNameText(ansi).c_str(), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    m_spelledPath = ansi;
    return true;
}

HWND CFileDialog::GetExplorerWindow() const
{
    return m_hWnd != nullptr ? ::GetParent(m_hWnd) : nullptr;
}

CWnd* CFileDialog::GetFileDialogItem(int id) const
{
    HWND explorer = GetExplorerWindow();
    return explorer != nullptr ? CWnd::FromHandle(::GetDlgItem(explorer, id)) : nullptr;
}

std::string CFileDialog::GetFileDialogItemText(int id) const
{
    CWnd* item = GetFileDialogItem(id);
    if (item == nullptr)
        return std::string();
    char text[MAX_PATH * 2] = {};
    item->GetWindowText(text, sizeof(text));
    return text;
}

void CFileDialog::SetControlText(int id, LPCTSTR text)
{
    HWND explorer = GetExplorerWindow();
    if (explorer != nullptr)
        ::SendMessage(explorer, CDM_SETCONTROLTEXT, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(text));
}

std::string CFileDialog::GetFolderPath() const
{
    HWND explorer = GetExplorerWindow();
    if (explorer == nullptr)
        return std::string();
    char folder[MAX_PATH] = {};
    if (::SendMessage(explorer, CDM_GETFOLDERPATH, sizeof(folder), reinterpret_cast<LPARAM>(folder)) <= 0)
        return std::string();
    folder[sizeof(folder) - 1] = 0;
    return folder;
}

std::string CFileDialog::GetPathName() const
{
    return m_file;
}

std::string CFileDialog::GetFileName() const
{
    const char* slash = strrchr(m_file, '\\');
    return slash != nullptr ? std::string(slash + 1) : std::string(m_file);
}

std::string CFileDialog::GetFileExt() const
{
    const std::string name = GetFileName();
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}
