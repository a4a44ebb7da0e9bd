/*
 * Edits a performance configuration through check boxes. Opening the dialog copies the manager's
 * configuration into a process-wide working copy and sets the boxes from it; OK rebuilds the masks
 * from the boxes and hands the copy back to the manager. Cancel never reaches SetConfig, so the
 * manager keeps its own configuration. One table ties the boxes to their bits and serves both
 * directions.
 */
#include "plugin/dialogs/CustomPerfDlg.h"

#include <algorithm>

#include "plugin/PerformanceMgr.h"
#include "plugin/dialogs/PerfDialogIds.h"

namespace {

// The working copy: one per process, as the dialog edits one configuration at a time.
tPerfConfiguration g_working = {};

// Ties one check box to the bit it stands for; bit is a mask, not a bit number.
struct tBoxBit
{
    int id;
    int word; // -1: the component mask, else the group
    uint32_t bit;
};

constexpr tBoxBit kBoxes[] = {
    {kIdcIncludeInstruments, -1, 1}, {kIdcControllerValues, -1, 2}, {kIdcMixerState, -1, 4},
    {kIdcInterfaceSettings, -1, 8},  {kIdcResetSampler, 0, 1},      {kIdcPreservePorts, 0, 2},
    {kIdcWindowPositions, 3, 1},     {kIdcColourSchemes, 3, 2},     {kIdcLoaderWindows, 3, 4},
    {kIdcMidiMixerWindows, 3, 8},    {kIdcDigitalMixer, 3, 16},     {kIdcVirtualKeyboard, 3, 32},
};

// Returns a reference so that ReadBoxes can set bits through it. A word that is not negative must
// be 0 to 3, as nothing checks it here.
uint32_t& Word(tPerfConfiguration& config, int word)
{
    return word < 0 ? config.ulComponentMasks : config.ulComponentConfig[word];
}

} // namespace

BEGIN_MESSAGE_MAP(CCustomPerfDlg, CDialog)
ON_BN_CLICKED(kIdcDefault, OnDefault)
ON_BN_CLICKED(kIdcIncludeInstruments, UpdateEnabling)
ON_BN_CLICKED(kIdcMixerState, UpdateEnabling)
ON_BN_CLICKED(kIdcInterfaceSettings, UpdateEnabling)
ON_BN_CLICKED(kIdcControllerValues, UpdateEnabling)
END_MESSAGE_MAP()

CCustomPerfDlg::CCustomPerfDlg(CPerformanceMgr* manager, CWnd* parent)
    : CDialog(kIddCustomPerf, parent), m_manager(manager)
{}

BOOL CCustomPerfDlg::OnInitDialog()
{
    if (m_manager != nullptr)
        m_manager->GetCopyConfig(&g_working);
    ShowConfig();
    return TRUE;
}

void CCustomPerfDlg::ShowConfig()
{
    for (const tBoxBit& box : kBoxes) {
        const bool on = (Word(g_working, box.word) & box.bit) != 0;
        ::CheckDlgButton(m_hWnd, box.id, on ? BST_CHECKED : BST_UNCHECKED);
    }
    // Setting a check box from code sends no click message, so the dependent boxes have to be
    // updated here.
    UpdateEnabling();
}

// Greys out boxes whose parent box is clear. A greyed box keeps its check mark, and ReadBoxes
// still stores it.
void CCustomPerfDlg::UpdateEnabling()
{
    const BOOL instruments = ::IsDlgButtonChecked(m_hWnd, kIdcIncludeInstruments) == BST_CHECKED;
    for (int id : {kIdcResetSampler, kIdcPreservePorts})
        ::EnableWindow(::GetDlgItem(m_hWnd, id), instruments);
    const BOOL ui = ::IsDlgButtonChecked(m_hWnd, kIdcInterfaceSettings) == BST_CHECKED;
    for (int id : {kIdcWindowPositions, kIdcColourSchemes, kIdcLoaderWindows, kIdcMidiMixerWindows,
                   kIdcDigitalMixer, kIdcVirtualKeyboard})
        ::EnableWindow(::GetDlgItem(m_hWnd, id), ui);
}

void CCustomPerfDlg::OnDefault()
{
    g_working.ulComponentMasks |= 0xF;
    std::fill(g_working.ulComponentConfig, g_working.ulComponentConfig + 4, 0xFFFFFFFFu);
    ShowConfig();
}

void CCustomPerfDlg::ReadBoxes()
{
    // Cleared first because the loop only sets bits: a bit without a box ends up 0, while
    // bUseAsDefault passes through unchanged.
    g_working.ulComponentMasks = 0;
    g_working.ulComponentConfig[0] = 0;
    g_working.ulComponentConfig[1] = 0;
    g_working.ulComponentConfig[2] = 0;
    g_working.ulComponentConfig[3] = 0;
    for (const tBoxBit& box : kBoxes) {
        if (::IsDlgButtonChecked(m_hWnd, box.id) == BST_CHECKED)
            Word(g_working, box.word) |= box.bit;
    }
}

void CCustomPerfDlg::OnOK()
{
    ReadBoxes();
    if (m_manager != nullptr)
        m_manager->SetConfig(&g_working);
    CDialog::OnOK();
}
