/*
 * Extends the system's explorer-style file dialog with a pane whose controls follow the open or
 * save mode. Notifications from the explorer window drive it: a new selection fills the property
 * texts or the instrument list, and a new file type enables or disables the save options. The pane
 * is a child of the explorer window, so the standard controls are reached through
 * GetExplorerWindow and the pane's own through Item. To close the dialog or change folder,
 * handlers simulate a press of the explorer's OK button. OnOK then stores the save configuration,
 * the recent folders and the instrument offset.
 */
#include "plugin/dialogs/PerformanceFileDialog.h"

#include <algorithm>
#include <cstring>

#include "platform/mfc/ModuleState.h"
#include "plugin/PerformanceFile.h"
#include "plugin/PerformanceMgr.h"
#include "plugin/dialogs/CustomPerfDlg.h"
#include "plugin/dialogs/PerfDialogIds.h"
#include "plugin/dialogs/PerfDialogTexts.h"
#include "plugin/dialogs/VxaInstrumentNames.h"
#include "utils/LoadPaths.h"
#include "utils/MessageBox.h"

namespace {

// Stands in row 0 of the instrument list, so the instruments themselves start at row 1.
const char kAllInstruments[] = "All instruments in vxa file";

std::string Lower(std::string text)
{
    // CharLowerBuffA works in place and follows the system's language, so accented letters of the
    // ANSI code page are lowered too.
    if (!text.empty())
        CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// The comparison is case-sensitive: callers pass text already lowered by Lower and an ending in
// lower case.
bool EndsWith(const std::string& text, const char* end)
{
    const size_t length = strlen(end);
    return text.size() >= length && text.compare(text.size() - length, length, end) == 0;
}

std::string WindowText(HWND hwnd)
{
    // Longer window text is cut to fit the buffer; a null window gives an empty string.
    char text[MAX_PATH * 2] = {};
    if (hwnd != nullptr)
        ::GetWindowTextA(hwnd, text, sizeof(text));
    return text;
}

} // namespace

BEGIN_MESSAGE_MAP(CPerformanceFileDialog, CFileDialog)
ON_WM_SIZE()
ON_CBN_SELCHANGE(kIdcRecent, OnSelchangeRecent)
ON_BN_CLICKED(kIdcCustomize, OnCustomize)
ON_BN_CLICKED(kIdcProjectManagement, OnProjectManagement)
ON_BN_CLICKED(kIdcSaveEntire, UpdateAdvancedUI)
ON_BN_CLICKED(kIdcSaveCustomized, UpdateAdvancedUI)
ON_NOTIFY(NM_DBLCLK, kIdcInstrumentList, OnDblClkInstrumentList)
END_MESSAGE_MAP()

CPerformanceFileDialog::CPerformanceFileDialog(BOOL open, LPCTSTR defaultExtension, LPCTSTR fileName,
                                               DWORD flags, LPCTSTR filter, CWnd* parent,
                                               CPerformanceMgr* manager)
    : CFileDialog(open, defaultExtension, fileName, flags | OFN_ENABLETEMPLATE | OFN_ENABLESIZING, filter,
                  parent),
      m_openMode(open != FALSE), m_manager(manager)
{
    m_ofn.FlagsEx |= OFN_EX_NOPLACESBAR;
    // What it opens or saves is loaded later: a path no load takes is refused here.
    SetMaxPathChars(static_cast<int>(kMaxLoadPathChars));
    m_ofn.hInstance = AfxGetResourceHandle();
    m_ofn.lpTemplateName = MAKEINTRESOURCE(open ? kIddPerfOpenPane : kIddPerfSavePane);
}

CPerformanceFileDialog::~CPerformanceFileDialog() = default;

void CPerformanceFileDialog::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, kIdcRecent, m_recentCombo);
    // The save pane has none of the controls below. In save mode m_instruments therefore keeps a
    // null window handle, which the list methods test for.
    if (!m_openMode)
        return;
    DDX_Control(pDX, kIdcInstrumentList, m_instruments);
    DDX_Text(pDX, kIdcFileText, m_fileText);
    DDX_Text(pDX, kIdcVersionText, m_versionText);
    DDX_Text(pDX, kIdcModifiedText, m_modifiedText);
    DDX_Text(pDX, kIdcComponentsText, m_componentsText);
}

BOOL CPerformanceFileDialog::OnInitDialog()
{
    CFileDialog::OnInitDialog();
    m_recent = ReadRecentFolders(m_ofn.lpstrInitialDir);
    FillRecentCombo();

    if (m_openMode) {
        m_instruments.SetExtendedStyle(LVS_EX_LABELTIP | LVS_EX_FULLROWSELECT);
        CRect client;
        m_instruments.GetClientRect(&client);
        m_instruments.InsertColumn(0, "Instrument to load", LVCFMT_LEFT, client.Width());
        ::EnableWindow(Item(kIdcProjectManagement), FALSE);
        // The list starts with the entry for all instruments and stays disabled until
        // DisplayInstrumentsInVxa has an instrument file to show.
        ResetInstrumentList();
        m_instruments.EnableWindow(FALSE);
        if (m_manager != nullptr && (m_manager->GetStartupFlags() & kPerfOptionWarningsOnly) != 0)
            ::ShowWindow(Item(kIdcProjectManagement), SW_HIDE);
    } else {
        // Any mask other than the full one means the manager's configuration already leaves
        // something out, so the dialog starts on the customized choice.
        const bool customized =
            m_manager != nullptr && m_manager->GetConfig()->ulComponentMasks != kPerfMaskEverything;
        m_saveChoice = customized ? 1 : 0;
        ::CheckRadioButton(m_hWnd, kIdcSaveEntire, kIdcSaveCustomized,
                           customized ? kIdcSaveCustomized : kIdcSaveEntire);
        // Reads the radio buttons, so they must be set first. OnFileTypeChanged follows because it
        // has the last word: for a type other than a performance it disables Customize again.
        UpdateAdvancedUI();
        OnFileTypeChanged();
        if (customized && m_manager != nullptr)
            ::CheckDlgButton(m_hWnd, kIdcSaveAsDefault,
                             m_manager->GetConfig()->bUseAsDefault ? BST_CHECKED : BST_UNCHECKED);
    }
    return TRUE;
}

void CPerformanceFileDialog::FillRecentCombo()
{
    m_recentCombo.ResetContent();
    for (const std::string& folder : m_recent)
        m_recentCombo.AddString(folder.c_str());
    // Setting the selection from code sends no CBN_SELCHANGE, so the explorer does not change
    // folder here.
    m_recentCombo.SetCurSel(0);
}

void CPerformanceFileDialog::OnInitDone()
{
    PlaceRecentRow();
}

void CPerformanceFileDialog::OnSize(UINT type, int cx, int cy)
{
    // The standard handling runs first, so that PlaceRecentRow measures the controls where the new
    // size has put them.
    Default();
    (void)type;
    (void)cx;
    (void)cy;
    PlaceRecentRow();
}

// Measures the standard folder combo and label on the screen, converts them to the pane's
// coordinates and places the pane's own pair at the same horizontal position, with the combo 8
// pixels below the pane's top edge. Does nothing while the explorer, its folder combo or the
// pane's combo does not exist.
void CPerformanceFileDialog::PlaceRecentRow()
{
    HWND explorer = GetExplorerWindow();
    HWND folderCombo = explorer != nullptr ? ::GetDlgItem(explorer, kIdcStdFolderCombo) : nullptr;
    HWND recent = Item(kIdcRecent);
    if (folderCombo == nullptr || recent == nullptr)
        return;
    RECT place = {};
    ::GetWindowRect(folderCombo, &place);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&place), 2);
    // The label gets the same vertical shift as the combo, which keeps the two aligned. With the
    // standard combo at -40 the shift is 48, and a label at -37 lands at 11.
    const int dy = 8 - place.top;
    RECT dialog = {};
    ::GetClientRect(explorer, &dialog);
    ::MoveWindow(recent, place.left, 8, place.right - place.left, (dialog.bottom - dialog.top) / 2, TRUE);
    HWND folderLabel = ::GetDlgItem(explorer, kIdcStdFolderLabel);
    HWND label = Item(kIdcRecentLabel);
    if (folderLabel != nullptr && label != nullptr) {
        RECT labelPlace = {};
        ::GetWindowRect(folderLabel, &labelPlace);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&labelPlace), 2);
        ::MoveWindow(label, labelPlace.left, labelPlace.top + dy, labelPlace.right - labelPlace.left,
                     labelPlace.bottom - labelPlace.top, TRUE);
    }
}

BOOL CPerformanceFileDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // Both common dialog notifications are answered here and do not reach the base class, even in
    // the mode that has no use for them.
    if (header != nullptr && header->code == CDN_TYPECHANGE) {
        if (!m_openMode)
            OnFileTypeChanged();
        return TRUE;
    }
    if (header != nullptr && header->code == CDN_SELCHANGE) {
        if (m_openMode)
            OnSelectionChanged();
        return TRUE;
    }
    return CFileDialog::OnNotify(wParam, lParam, result);
}

// Refreshes the pane for the file now selected. It goes on only when the text in the name field
// occurs in the path the explorer reports, both in lower case: "a.xsp" fits "c:\songs\a.xsp". With
// an empty or different name the pane keeps what it shows.
void CPerformanceFileDialog::OnSelectionChanged()
{
    HWND explorer = GetExplorerWindow();
    if (explorer == nullptr)
        return;
    // The name field is a combo box or a plain edit control, depending on the dialog's style, so
    // both ids are tried.
    HWND nameField = ::GetDlgItem(explorer, kIdcStdFileNameCombo);
    if (nameField == nullptr)
        nameField = ::GetDlgItem(explorer, kIdcStdFileNameEdit);
    const std::string name = Lower(WindowText(nameField));
    char path[MAX_PATH * 2] = {};
    // The message returns a negative value on failure, and otherwise the length needed, which may
    // exceed the buffer; hence the terminator set below.
    if (::SendMessageA(explorer, CDM_GETFILEPATH, sizeof(path), reinterpret_cast<LPARAM>(path)) <= 0)
        return;
    path[sizeof(path) - 1] = 0;
    const std::string lower = Lower(path);
    if (name.empty() || lower.find(name) == std::string::npos)
        return;
    // A name the ANSI code page cannot spell comes with a '?' for each character it
    // lacks: the file is read by its short name, and shown by its own.
    std::string readPath = path;
    std::wstring shownName;
    if (readPath.find('?') != std::string::npos) {
        const std::wstring wide = GetChosenPathWide();
        std::string spelled;
        // Without a usable short name the ANSI path stays, question marks included, and reading it
        // finds no such file.
        if (AnsiPathOfWide(wide, &spelled) == WideName::ShortName)
            readPath = spelled;
        // With no backslash rfind gives npos, and npos + 1 wraps to 0, so the whole text is taken.
        shownName = wide.substr(wide.rfind(L'\\') + 1);
    }
    if (EndsWith(lower, ".vxa"))
        DisplayInstrumentsInVxa(readPath.c_str());
    else
        ResetInstrumentList();
    if (!EndsWith(lower, ".vxa") && (EndsWith(lower, ".xsp") || EndsWith(lower, ".xsi")))
        DisplayProperties(readPath.c_str());
    // Must come after the display methods, because their ShowTexts writes the ANSI name into the
    // same control.
    if (!shownName.empty())
        ::SetDlgItemTextW(m_hWnd, kIdcFileText, shownName.c_str());
}

void CPerformanceFileDialog::ResetInstrumentList()
{
    if (m_instruments.m_hWnd == nullptr)
        return;
    m_instruments.DeleteAllItems();
    m_instruments.InsertItem(0, kAllInstruments);
    // Preselects the entry for all instruments, so OK without a further click loads the whole
    // file.
    m_instruments.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void CPerformanceFileDialog::DisplayProperties(const char* path)
{
    const bool projectMode = m_manager != nullptr && m_manager->IsProjectManagementMode();
    ::EnableWindow(Item(kIdcProjectManagement), projectMode ? FALSE : TRUE);
    // A null path, a missing file and a folder share one outcome: the prompt to select a
    // performance, with the other texts emptied.
    const DWORD attributes = path != nullptr ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        m_fileText = "Select a performance";
        m_versionText.Empty();
        m_modifiedText.Empty();
        m_componentsText.Empty();
        ShowTexts();
        return;
    }
    // A file object of its own: it reads the header and configuration read-only.
    CPerformanceFile file;
    file.Init(kPerfFileCompound, nullptr);
    file.SetPath(path);
    const char* slash = strrchr(path, '\\');
    // The name is what follows the last backslash, or the whole path when there is none.
    m_fileText = slash != nullptr ? slash + 1 : path;
    m_versionText = FormatPerfVersion(file.GetHeader().ulVersion);
    m_modifiedText = FormatPerfDate(file.GetHeader().stModified);
    m_componentsText = BuildComponentsText(file.GetConfig());
    ShowTexts();
}

// Fills the list from the file and shows its name and version. A file that cannot be read leaves
// the entry for all instruments alone in the list, since the reader then returns no names.
void CPerformanceFileDialog::DisplayInstrumentsInVxa(const char* path)
{
    if (m_instruments.m_hWnd == nullptr)
        return;
    m_instruments.EnableWindow(TRUE);
    ResetInstrumentList();
    tVxaInstrumentNames read;
    ReadVxaInstrumentNames(path, &read);
    // Row 0 is taken, so the instrument at file position 2 stands in row 3; OnOK reverses this
    // shift. Unnamed instruments keep an empty row, or the rows after them would point to the
    // wrong instrument.
    int index = 1;
    for (const std::string& name : read.names)
        m_instruments.InsertItem(index++, name.c_str());
    const char* slash = path != nullptr ? strrchr(path, '\\') : nullptr;
    m_fileText = slash != nullptr ? slash + 1 : (path != nullptr ? path : "");
    m_versionText = FormatVxaVersion(read.version);
    m_modifiedText = "n/a";
    m_componentsText = "n/a";
    ShowTexts();
}

void CPerformanceFileDialog::ShowTexts()
{
    // FALSE copies from the members to the controls through DoDataExchange, so the text members
    // must be set before the call.
    UpdateData(FALSE);
}

std::string CPerformanceFileDialog::GetPropertyText(int id) const
{
    return WindowText(Item(id));
}

// Returns the rows in order, including row 0 for all instruments; empty in save mode, where the
// list has no window.
std::vector<std::string> CPerformanceFileDialog::GetInstrumentItems() const
{
    std::vector<std::string> items;
    const int count = m_instruments.m_hWnd != nullptr ? m_instruments.GetItemCount() : 0;
    items.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        items.push_back(m_instruments.GetItemText(i, 0).str());
    return items;
}

bool CPerformanceFileDialog::SaveEntireChosen() const
{
    return ::IsDlgButtonChecked(m_hWnd, kIdcSaveEntire) == BST_CHECKED;
}

void CPerformanceFileDialog::OnFileTypeChanged()
{
    // The type is recognised by its displayed text, which must contain "xsp" in lower case.
    // Changing the filter's wording can therefore switch off the save options.
    const bool performance = GetFileDialogItemText(kIdcStdFileType).find("xsp") != std::string::npos;
    for (int id : {kIdcCustomize, kIdcSaveEntire, kIdcSaveCustomized, kIdcSaveAsDefault})
        ::EnableWindow(Item(id), performance ? TRUE : FALSE);
    // The loop has just enabled Customize regardless of the choice; this disables it again when
    // the entire save is chosen.
    if (performance)
        UpdateAdvancedUI();
}

void CPerformanceFileDialog::UpdateAdvancedUI()
{
    // Both radio buttons lead here, so the choice is read back from the control and not taken from
    // the message.
    m_saveChoice = SaveEntireChosen() ? 0 : 1;
    ::EnableWindow(Item(kIdcCustomize), m_saveChoice == 1 ? TRUE : FALSE);
}

void CPerformanceFileDialog::OnCustomize()
{
    CCustomPerfDlg dialog(m_manager, this);
    dialog.DoModal();
}

void CPerformanceFileDialog::OnProjectManagement()
{
    // Set before the simulated OK, because SendMessage returns only after the press has been
    // handled and OnOK looks at this flag.
    m_projectManagement = true;
    ::SendMessageA(GetExplorerWindow(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(GetExplorerWindow(), IDOK)));
}

void CPerformanceFileDialog::OnDblClkInstrumentList(NMHDR* header, LRESULT* result)
{
    (void)header;
    *result = 0;
    // A double click on the empty part of the list can leave nothing selected and must not close
    // the dialog. The OK press is posted, not sent, so this handler returns before the dialog
    // starts to close.
    if (m_instruments.GetNextItem(-1, LVNI_SELECTED) < 0)
        return;
    ::PostMessageA(GetExplorerWindow(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(GetExplorerWindow(), IDOK)));
}

BOOL CPerformanceFileDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Commands without an id are not the pane's.
    if (LOWORD(wParam) == 0)
        return TRUE;
    return CFileDialog::OnCommand(wParam, lParam);
}

void CPerformanceFileDialog::OnSelchangeRecent()
{
    const int selected = m_recentCombo.GetCurSel();
    if (selected < 0 || selected >= static_cast<int>(m_recent.size()))
        return;
    const std::string folder = m_recent[static_cast<size_t>(selected)];
    // Doubles as the test that the folder still exists. A folder that fails is removed from
    // m_recent and from the combo alike, because the selected index is used for both.
    if (!::SetCurrentDirectoryA(folder.c_str())) {
        ShowMessageBoxStr(folder + " does not exist.", nullptr, MB_OK | MB_ICONEXCLAMATION);
        m_recent.erase(m_recent.begin() + selected);
        m_recentCombo.DeleteString(static_cast<UINT>(selected));
        m_recentCombo.SetCurSel(0);
        return;
    }
    // The explorer goes to a folder typed as the file name when OK is pressed.
    HWND explorer = GetExplorerWindow();
    const int nameId =
        ::GetDlgItem(explorer, kIdcStdFileNameCombo) != nullptr ? kIdcStdFileNameCombo : kIdcStdFileNameEdit;
    // The user's own text is kept aside while the field carries the folder, and put back once the
    // sent OK has been handled.
    const std::string typed = GetFileDialogItemText(nameId);
    SetControlText(nameId, folder.c_str());
    ::SendMessageA(explorer, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(explorer, IDOK)));
    SetControlText(nameId, typed.c_str());
}

void CPerformanceFileDialog::OnOK()
{
    // Leaves with its own result code before anything is stored: neither the configuration nor the
    // recent folders change on this path.
    if (m_projectManagement) {
        EndDialog(kPerfDialogProjectManagement);
        return;
    }
    if (!m_openMode && m_manager != nullptr) {
        const bool useAsDefault = ::IsDlgButtonChecked(m_hWnd, kIdcSaveAsDefault) == BST_CHECKED;
        tPerfConfiguration config = {};
        // Starts from a copy of the manager's present configuration, so SaveConfiguration gets the
        // current settings together with the file type and the pane's choices, and its result
        // replaces them.
        m_manager->GetCopyConfig(&config);
        config = SaveConfiguration(config, GetFileDialogItemText(kIdcStdFileType), SaveEntireChosen(),
                                   useAsDefault);
        m_manager->SetConfig(&config);
    }
    WriteRecentFolders(GetPathName(), m_recent);
    if (m_openMode) {
        const int selected = m_instruments.GetNextItem(-1, LVNI_SELECTED);
        // Takes off the row for all instruments: row 0 gives -1 and row 3 gives 2, the third
        // instrument in the file.
        m_instrumentOffset = selected - 1;
    }
}
