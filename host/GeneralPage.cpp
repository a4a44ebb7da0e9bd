/*
 * Runs the "General" page: loads the settings into the controls, keeps the polyphony controls
 * level with m_polyphony, and writes everything back on apply. Changes to the maximum go to the
 * model first, and ShowPolyphony then copies the model's answer to the spin, slider and labels.
 * OnInitDialog must have finished before the page validates or applies, which m_initialised
 * records. Enter in either edit field is caught by CEnterEdit and ends in OnEnterMaximum, which
 * can refuse the typed number.
 */
#include "host/GeneralPage.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/ConfigChoices.h"
#include "host/StandaloneHost.h"
#include "platform/mfc/FolderBrowse.h"
#include "utils/MessageBox.h"
#include "utils/Settings.h"

namespace {

enum : int
{
    kIdcEngineTitle = 1009,
    kIdcSlider = 1010,
    kIdcMinLabel = 1011,
    kIdcMaxLabel = 1012,
    kIdcCurrentLabel = 1013,
    kIdcEnvironmentTitle = 1014,
    kIdcRecentInstrumentsSpin = 1015,
    kIdcRecentFoldersSpin = 1018,
    kIdcMaxEdit = 1024,
    kIdcMaxSpin = 1025,
    kIdcShowBuiltin = 1028,
    kIdcFolder = 1029,
    kIdcBrowse = 1030,
    kIdcExpandStacks = 1031,
};

constexpr UINT kIddGeneralPage = 130;
constexpr DWORD kDefaultPolyphony = 64;
constexpr DWORD kDefaultPolyphonyRoof = 256;
constexpr int kMemoryLimitWord = 4; // the fifth of the seven memory figures

std::string ItemText(HWND dialog, int id)
{
    char text[MAX_PATH + 1] = {};
    ::GetDlgItemTextA(dialog, id, text, sizeof(text));
    return text;
}

void SetItemNumber(HWND dialog, int id, int value)
{
    char text[16];
    snprintf(text, sizeof(text), "%d", value);
    ::SetDlgItemTextA(dialog, id, text);
}

// Fits the plain function pointer CEnterEdit stores. The cast holds because OnInitDialog registers
// the page itself with both edit fields.
void EnterMaximum(CWnd* page)
{
    static_cast<CGeneralPage*>(page)->OnEnterMaximum();
}

} // namespace

// ---------------------------------------------------------------------------------
// CEnterEdit

BEGIN_MESSAGE_MAP(CEnterEdit, CWnd)
ON_WM_GETDLGCODE()
ON_WM_KEYDOWN()
ON_WM_CHAR()
END_MESSAGE_MAP()

UINT CEnterEdit::OnGetDlgCode()
{
    const MSG* current = GetCurrentMessage();
    // WM_GETDLGCODE carries in lParam the key message being asked about, or null for a general
    // query.
    const auto* key = current != nullptr ? reinterpret_cast<const MSG*>(current->lParam) : nullptr;
    UINT code = static_cast<UINT>(Default());
    // All keys are claimed only while Enter is the key in question, so Tab and Escape keep their
    // usual meaning in the dialog.
    if (key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_RETURN)
        code |= DLGC_WANTALLKEYS;
    return code;
}

void CEnterEdit::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    (void)repeat;
    (void)flags;
    if (key == VK_RETURN && m_handler != nullptr) {
        m_handler(m_page);
        return; // consumed: the sheet does not close
    }
    Default();
}

void CEnterEdit::OnChar(UINT key, UINT repeat, UINT flags)
{
    (void)repeat;
    (void)flags;
    // The Enter key also produces a character message after its key-down; it is swallowed because
    // a single-line edit would beep at it.
    if (key == '\r')
        return;
    Default();
}

// ---------------------------------------------------------------------------------
// CGeneralPage

BEGIN_MESSAGE_MAP(CGeneralPage, CVexaPropertyPage)
ON_BN_CLICKED(kIdcBrowse, OnBrowse)
ON_BN_CLICKED(kIdcShowBuiltin, OnCheckChanged)
ON_BN_CLICKED(kIdcExpandStacks, OnCheckChanged)
ON_EN_CHANGE(kIdcFolder, OnCheckChanged)
ON_MESSAGE(WM_HSCROLL, OnSliderScroll)
ON_NOTIFY(UDN_DELTAPOS, kIdcMaxSpin, OnMaxDeltaPos)
ON_MESSAGE(kMaxPolyphonySpinChange, OnMaxSpinChange)
END_MESSAGE_MAP()

CGeneralPage::CGeneralPage(CStandaloneHost* host)
    : CVexaPropertyPage(kIddGeneralPage, host), m_polyphony([host] {
          // The limit is fetched inside the initialiser because the model is constructed from it.
          // Without a host the words stay zero and the model is given 0.
          uint32_t words[7] = {};
          if (host != nullptr)
              host->GetMemoryStats(words);
          return words[kMemoryLimitWord];
      }())
{
    m_oem = host != nullptr && IsOemProduct(host->GetProductInfoPointer());
}

bool CGeneralPage::HasBuiltinContent() const
{
    std::string folder = ReadSettingText(SettingId::InstallDirectory18);
    if (folder.empty())
        return false;
    if (folder.back() != '\\')
        folder += '\\';
    WIN32_FIND_DATAA found = {};
    // One matching file is enough, so the search is closed at once and the file itself is not
    // opened.
    HANDLE search = ::FindFirstFileA((folder + "*.vxk").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    ::FindClose(search);
    return true;
}

BOOL CGeneralPage::OnInitDialog()
{
    m_environmentTitle.AttachLabel(kIdcEnvironmentTitle, this);
    m_engineTitle.AttachLabel(kIdcEngineTitle, this);

    m_folderAtStart = ReadSettingText(SettingId::VxaDir21);
    ::SetDlgItemTextA(m_hWnd, kIdcFolder, m_folderAtStart.c_str());

    m_recentInstruments.SubclassDlgItem(kIdcRecentInstrumentsSpin, this);
    m_recentInstruments.SetRange32(4, 32);
    m_recentInstruments.SetPos32(static_cast<int>(ReadSettingDword(SettingId::MaxRecentVxas, 4)));
    m_recentFolders.SubclassDlgItem(kIdcRecentFoldersSpin, this);
    m_recentFolders.SetRange32(5, 32);
    m_recentFolders.SetPos32(static_cast<int>(ReadSettingDword(SettingId::NumberOfRecentFolders, 5)));

    ::CheckDlgButton(m_hWnd, kIdcShowBuiltin,
                     ReadSettingDword(SettingId::ShowBuiltinInstruments, 1) ? BST_CHECKED : BST_UNCHECKED);
    // A hidden box keeps the state loaded above, so when only the content is missing ApplyPage
    // writes that same state back.
    if (m_oem || !HasBuiltinContent())
        ::ShowWindow(::GetDlgItem(m_hWnd, kIdcShowBuiltin), SW_HIDE);
    ::CheckDlgButton(m_hWnd, kIdcExpandStacks,
                     ReadSettingDword(SettingId::AutoExpandStacks, 1) ? BST_CHECKED : BST_UNCHECKED);

    m_slider.SubclassDlgItem(kIdcSlider, this);
    m_maxSpin.SubclassDlgItem(kIdcMaxSpin, this);
    m_maxSpin.SetRange32(kMaxPolyphonyMinimum, m_polyphony.Limit());
    m_maxSpin.SetStep(2);
    m_maxSpin.SetChangeMessage(kMaxPolyphonySpinChange);
    m_maxSpin.SetPos32(static_cast<int>(ReadSettingDword(SettingId::PolyphonyRoof, kDefaultPolyphonyRoof)));
    m_maxEdit.SubclassDlgItem(kIdcMaxEdit, this);
    m_maxEdit.SetEnterHandler(this, &EnterMaximum);
    m_folderEdit.SubclassDlgItem(kIdcFolder, this);
    // The folder field shares the handler: Enter there also submits the maximum polyphony instead
    // of closing the sheet.
    m_folderEdit.SetEnterHandler(this, &EnterMaximum);

    m_polyphony.SetMaximum(
        static_cast<int>(ReadSettingDword(SettingId::PolyphonyRoof, kDefaultPolyphonyRoof)), true);
    m_polyphony.SetCurrent(static_cast<int>(ReadSettingDword(SettingId::Polyphony, kDefaultPolyphony)));
    // Has to come before ShowPolyphony, which marks the page modified when the model reports a
    // change; loading stored values is not an edit.
    m_polyphony.ClearChanged();
    ShowPolyphony();
    SetModified(FALSE);
    // Set last, because writing the folder text above raises EN_CHANGE and OnCheckChanged ignores
    // it only until this flag is set.
    m_initialised = true;
    return TRUE;
}

void CGeneralPage::ShowPolyphony()
{
    m_maxSpin.SetPos32(m_polyphony.SpinPosition());
    // The range goes first, since a trackbar holds a new position within the range it has at that
    // moment.
    m_slider.SetRange(kPolyphonyMinimum, m_polyphony.Maximum(), TRUE);
    if (m_slider.GetPos() != m_polyphony.Current())
        m_slider.SetPos(m_polyphony.Current());
    SetItemNumber(m_hWnd, kIdcMinLabel, kPolyphonyMinimum);
    SetItemNumber(m_hWnd, kIdcMaxLabel, m_polyphony.Maximum());
    SetItemNumber(m_hWnd, kIdcCurrentLabel, m_polyphony.CurrentLabel());
    if (m_polyphony.Changed())
        SetModified(TRUE);
}

LRESULT CGeneralPage::OnSliderScroll(WPARAM wParam, LPARAM lParam)
{
    (void)wParam;
    // WM_HSCROLL is not tied to one control id; lParam holds the window of the control that sent
    // it, and others are ignored.
    if (reinterpret_cast<HWND>(lParam) != m_slider.m_hWnd)
        return 0;
    const int position = m_slider.GetPos();
    m_polyphony.OnSliderMoved(position);
    // Only the label is refreshed, as the slider already stands where the user moved it.
    SetItemNumber(m_hWnd, kIdcCurrentLabel, m_polyphony.CurrentLabel());
    SetModified(TRUE);
    return 0;
}

// UDN_DELTAPOS arrives before the spin moves, so the model is given the present position together
// with the proposed step and decides where the maximum goes.
void CGeneralPage::OnMaxDeltaPos(NMHDR* header, LRESULT* result)
{
    auto* change = reinterpret_cast<NMUPDOWN*>(header);
    m_polyphony.OnSpinDelta(change->iPos, change->iDelta);
    // The spin's own step lands where the maximum went.
    change->iDelta = m_polyphony.SpinPosition() - change->iPos;
    ShowPolyphony();
    *result = 0;
}

LRESULT CGeneralPage::OnMaxSpinChange(WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    m_polyphony.OnSpinMoved(static_cast<int>(wParam));
    ShowPolyphony();
    return 0;
}

bool CGeneralPage::ValidatePage()
{
    // A page whose dialog was not set up has no typed text to check, so it does not hold up the
    // sheet.
    if (!m_initialised || m_hWnd == nullptr)
        return true;
    // The field still shows the maximum unless the user typed something else into it.
    if (ItemText(m_hWnd, kIdcMaxEdit) == std::to_string(m_polyphony.Maximum()))
        return true;
    // A refusal has already shown its warning here; the focus then returns to the field so the
    // user can type again.
    if (OnEnterMaximum())
        return true;
    ::SetFocus(::GetDlgItem(m_hWnd, kIdcMaxEdit));
    return false;
}

BOOL CGeneralPage::OnKillActive()
{
    return ValidatePage() ? TRUE : FALSE;
}

bool CGeneralPage::OnEnterMaximum()
{
    BOOL valid = FALSE;
    const int typed = static_cast<int>(::GetDlgItemInt(m_hWnd, kIdcMaxEdit, &valid, FALSE));
    // Text that does not read as a number leaves valid FALSE, and the model is given 0 in its
    // place.
    const CPolyphonyModel::eTypedResult answer = m_polyphony.OnTypedMaximum(valid ? typed : 0);
    ShowPolyphony();
    if (answer == CPolyphonyModel::kTypedRefused) {
        char text[128];
        snprintf(text, sizeof(text), "Invalid maximum polyphony setting.  The valid range is %d to %d.",
                 kMaxPolyphonyMinimum, m_polyphony.Limit());
        // Replaces the refused text before the modal warning opens. The field then matches the
        // model, so the next ValidatePage does not warn about the same entry again.
        SetItemNumber(m_hWnd, kIdcMaxEdit, m_polyphony.Maximum());
        ShowMessageBox(text, "Invalid entry", MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

void CGeneralPage::OnCheckChanged()
{
    if (m_initialised)
        SetModified(TRUE);
}

void CGeneralPage::OnBrowse()
{
    std::string chosen;
    // The field and the modified mark change only when a folder was chosen; otherwise the typed
    // text stays as it was.
    if (AfxBrowseForFolder(m_hWnd, "Locate instrument content", ItemText(m_hWnd, kIdcFolder).c_str(),
                           chosen)) {
        ::SetDlgItemTextA(m_hWnd, kIdcFolder, chosen.c_str());
        SetModified(TRUE);
    }
}

int CGeneralPage::ApplyPage()
{
    // Without its dialog the page has no control values to store, so it reports success and leaves
    // the settings alone.
    if (!m_initialised)
        return 0;
    std::string folder = ItemText(m_hWnd, kIdcFolder);
    // RewriteRecentPath puts its own backslash between folder and file, so one at the end would be
    // doubled.
    if (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    if (lstrcmpiA(folder.c_str(), m_folderAtStart.c_str()) != 0) {
        // Needs m_folderAtStart to still hold the old folder, so it runs before the assignment
        // below.
        RewriteRecentInstruments(m_folderAtStart, folder, m_oem);
        ShowMessageBox(
            "The instrument root folder has changed.  This will take effect when the player is next "
            "restarted.",
            "Restart needed", MB_OK | MB_ICONINFORMATION);
        // The remembered folder moves on only after a successful store; after a failed one the
        // next apply still sees a difference and tries again.
        if (StoreText(SettingId::VxaDir21, folder.c_str()))
            m_folderAtStart = folder;
    }
    // The positions are read from the controls, not from the model, so a change to the model must
    // have gone through ShowPolyphony to be stored.
    StoreDword(SettingId::PolyphonyRoof, static_cast<DWORD>(m_maxSpin.GetPos32()));
    StoreDword(SettingId::Polyphony, static_cast<DWORD>(m_slider.GetPos()));
    StoreDword(SettingId::MaxRecentVxas, static_cast<DWORD>(m_recentInstruments.GetPos32()));
    StoreDword(SettingId::NumberOfRecentFolders, static_cast<DWORD>(m_recentFolders.GetPos32()));
    if (!m_oem) {
        StoreDword(SettingId::ShowBuiltinInstruments,
                   ::IsDlgButtonChecked(m_hWnd, kIdcShowBuiltin) == BST_CHECKED ? 1 : 0);
        StoreDword(SettingId::AutoExpandStacks,
                   ::IsDlgButtonChecked(m_hWnd, kIdcExpandStacks) == BST_CHECKED ? 1 : 0);
    }
    if (m_host != nullptr)
        m_host->ApplyVoiceSettings();
    m_polyphony.ClearChanged();
    // The stores above are not checked one by one, so a failure does not stop those after it; a
    // recorded failure makes the result -1.
    return GetStoreFailures().empty() ? 0 : -1;
}
