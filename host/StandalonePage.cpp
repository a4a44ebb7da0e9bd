/*
 * Lets the user choose the MIDI input, the audio interface with its format, and the block size,
 * and stores the choice when the page is applied. Opening the page fills the device lists from the
 * host and selects the stored entries; UpdateStatus then derives the rate and depth lists from the
 * selected devices and enables the controls of the chosen interface. The handlers change only the
 * page's state and mark it modified, while ApplyPage writes the settings. Combo items carry a host
 * index or a plain value as item data, with -1 marking a placeholder, and the rest of the page
 * relies on that.
 */
#include "host/StandalonePage.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "host/AsioDriverInfo.h"
#include "host/ConfigChoices.h"
#include "host/StandaloneHost.h"
#include "utils/MessageBox.h"
#include "utils/Settings.h"

namespace {

// The two radio ids must stay next to each other: CheckRadioButton is given them as a range and
// clears each button in it except the chosen one.
enum : int
{
    kIdcMidiTitle = 1000,
    kIdcMidiInput = 1001,
    kIdcDevice = 1002,
    kIdcDeviceRate = 1003,
    kIdcBitDepth = 1004,
    kIdcOutputsTitle = 1005,
    kIdcAsioDriver = 1006,
    kIdcBlockSlider = 1007,
    kIdcLatencyText = 1008,
    kIdcAsioRate = 1009,
    kIdcWindowsRadio = 1017,
    kIdcAsioRadio = 1018,
    kIdcControlPanel = 1019,
    kIdcStatus = 1021,
};

constexpr UINT kIddStandalonePage = 131;
// kDefaultRate is used when no rate is stored; kFallbackRate is offered to the list when the
// stored rate is not among its values.
constexpr DWORD kDefaultRate = 48000;
constexpr int kFallbackRate = 48000;
constexpr int kFallbackDepth = 16;
const char kNoAudioHardware[] = "No available audio hardware.";
const char kNoMidiInput[] = "No available MIDI input.";
const char kNoRates[] = "No valid sample rates.";
const char kNoDepths[] = "No valid bit depths.";

} // namespace

BEGIN_MESSAGE_MAP(CStandalonePage, CVexaPropertyPage)
ON_BN_CLICKED(kIdcWindowsRadio, OnWindowsRadio)
ON_BN_CLICKED(kIdcAsioRadio, OnAsioRadio)
ON_CBN_SELCHANGE(kIdcDevice, OnDeviceChanged)
ON_CBN_SELCHANGE(kIdcAsioDriver, OnDeviceChanged)
ON_CBN_SELCHANGE(kIdcMidiInput, OnMidiChanged)
ON_CBN_SELCHANGE(kIdcDeviceRate, OnFormatChanged)
ON_CBN_SELCHANGE(kIdcBitDepth, OnFormatChanged)
ON_CBN_SELCHANGE(kIdcAsioRate, OnFormatChanged)
ON_BN_CLICKED(kIdcControlPanel, OnAsioControlPanel)
ON_MESSAGE(WM_HSCROLL, OnSliderScroll)
END_MESSAGE_MAP()

CStandalonePage::CStandalonePage(CStandaloneHost* host, bool markChanged)
    : CVexaPropertyPage(kIddStandalonePage, host), m_markChanged(markChanged)
{}

const CComboBox* CStandalonePage::Combo(int id) const
{
    switch (id) {
    case kIdcMidiInput:
        return &m_midiInput;
    case kIdcDevice:
        return &m_device;
    case kIdcDeviceRate:
        return &m_deviceRate;
    case kIdcBitDepth:
        return &m_bitDepth;
    case kIdcAsioDriver:
        return &m_asioDriver;
    case kIdcAsioRate:
        return &m_asioRate;
    default:
        return nullptr;
    }
}

// Gives empty text for an unknown id or before the dialog's windows exist. An empty list yields
// its placeholder text, so callers that store the result check SelectedData first.
std::string CStandalonePage::GetComboText(int id) const
{
    const CComboBox* combo = Combo(id);
    if (combo == nullptr || combo->m_hWnd == nullptr)
        return std::string();
    CString text;
    combo->GetWindowText(text);
    return text.str();
}

std::vector<std::string> CStandalonePage::GetComboItems(int id) const
{
    std::vector<std::string> items;
    const CComboBox* combo = Combo(id);
    const int count = combo != nullptr && combo->m_hWnd != nullptr ? combo->GetCount() : 0;
    for (int i = 0; i < count; ++i) {
        CString text;
        combo->GetLBText(i, text);
        items.push_back(text.str());
    }
    return items;
}

int CStandalonePage::SelectedData(const CComboBox& combo)
{
    const int selected = combo.GetCurSel();
    if (selected < 0)
        return -1; // the placeholder of an empty list carries -1 too
    return static_cast<int>(combo.GetItemData(selected));
}

// `names` and `data` run in parallel and must have the same length, since data[i] is read for each
// name.
void CStandalonePage::FillCombo(CComboBox& combo, const std::vector<std::string>& names,
                                const std::vector<int>& data, int selected, const char* emptyText)
{
    combo.ResetContent();
    combo.EnableWindow(TRUE);
    // Each item at its own position: the lists keep the order of the host's lists.
    for (size_t i = 0; i < names.size(); ++i) {
        const int at = combo.InsertString(static_cast<int>(i), names[i].c_str());
        combo.SetItemData(at, static_cast<DWORD_PTR>(data[i]));
    }
    if (names.empty()) {
        combo.InsertString(0, emptyText);
        // The -1 survives the trip through DWORD_PTR: SelectedData casts it back to int, so
        // HasEntries reports false for a list that shows only its placeholder.
        combo.SetItemData(0, static_cast<DWORD_PTR>(-1));
        selected = 0;
        combo.EnableWindow(FALSE);
    }
    combo.SetCurSel(selected);
}

void CStandalonePage::FillNamed(CComboBox& combo, const std::vector<std::string>& names,
                                const std::vector<int>& data, int storedRow, const char* emptyText)
{
    // PickStoredEntry gives a position in `names`, not a host index; the host index stays in the
    // item data.
    FillCombo(combo, names, data, PickStoredEntry(names, ReadSettingText(storedRow).c_str()), emptyText);
}

// The number is both the item's text and its data, so SelectedData on such a combo returns the
// rate or depth itself: the entry "96000" gives 96000.
void CStandalonePage::FillValues(CComboBox& combo, const std::vector<int>& values, int stored, int fallback,
                                 const char* emptyText)
{
    std::vector<std::string> names;
    names.reserve(values.size());
    for (int value : values)
        names.push_back(std::to_string(value));
    FillCombo(combo, names, values, PickListedValue(values, stored, fallback), emptyText);
}

void CStandalonePage::FillDeviceCombos()
{
    std::vector<std::string> names;
    std::vector<int> data;
    if (m_host != nullptr) {
        for (int i = 0; i < m_host->GetDeviceCount(kInterfaceKernelStreaming); ++i) {
            const char* name = m_host->GetDeviceName(i, kInterfaceKernelStreaming);
            // Devices without a name or a supported format are left out, so a row can differ from
            // the host's index. If device 1 of 0, 1 and 2 has no formats, rows 0 and 1 carry 0 and
            // 2. The ASIO and MIDI lists below keep nameless entries as empty text.
            if (name != nullptr && m_host->GetDeviceFormats(i, kInterfaceKernelStreaming) != 0) {
                names.emplace_back(name);
                data.push_back(i);
            }
        }
    }
    FillNamed(m_device, names, data, SettingId::WaveOutDrv132, kNoAudioHardware);
    names.clear();
    data.clear();
    if (m_host != nullptr) {
        for (int i = 0; i < m_host->GetDeviceCount(kInterfaceAsio); ++i) {
            const char* name = m_host->GetDeviceName(i, kInterfaceAsio);
            names.emplace_back(name != nullptr ? name : "");
            data.push_back(i);
        }
    }
    FillNamed(m_asioDriver, names, data, SettingId::ActiveASIODriver, kNoAudioHardware);
    names.clear();
    data.clear();
    if (m_host != nullptr) {
        for (int i = 0; i < m_host->GetMidiInDeviceCount(); ++i) {
            const char* name = m_host->GetMidiInDeviceName(i);
            names.emplace_back(name != nullptr ? name : "");
            data.push_back(i);
        }
    }
    FillNamed(m_midiInput, names, data, SettingId::MidiInDriver, kNoMidiInput);
}

void CStandalonePage::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, kIdcMidiInput, m_midiInput);
    DDX_Control(pDX, kIdcDevice, m_device);
    DDX_Control(pDX, kIdcDeviceRate, m_deviceRate);
    DDX_Control(pDX, kIdcBitDepth, m_bitDepth);
    DDX_Control(pDX, kIdcAsioDriver, m_asioDriver);
    DDX_Control(pDX, kIdcAsioRate, m_asioRate);
}

// The order matters: the device combos are filled before the interface is chosen, because
// HasEntries reads them, and m_radio and the slider are ready before UpdateStatus uses both.
// UpdateStatus in turn sets the rate that UpdateLatencyText shows.
BOOL CStandalonePage::OnInitDialog()
{
    CVexaPropertyPage::OnInitDialog();
    m_midiTitle.AttachLabel(kIdcMidiTitle, this);
    m_outputsTitle.AttachLabel(kIdcOutputsTitle, this);
    FillDeviceCombos();
    // A value no interface uses, so that "nothing stored" can be told from a stored 0, the Windows
    // choice.
    constexpr DWORD kNoInterfaceStored = 0xFFFFFFFF;
    const DWORD stored = ReadSettingDword(SettingId::InterfaceType, kNoInterfaceStored);
    m_radio = stored != kNoInterfaceStored && stored != 0 ? 1 : 0;
    // On a first start nothing is chosen yet: where Windows Driver has no device and an
    // ASIO driver is there (always so under Wine), the page offers the one that can play.
    // A stored choice stays as it is, device or none.
    if (stored == kNoInterfaceStored && !HasEntries(m_device) && HasEntries(m_asioDriver))
        m_radio = 1;
    ::CheckRadioButton(m_hWnd, kIdcWindowsRadio, kIdcAsioRadio,
                       m_radio == 1 ? kIdcAsioRadio : kIdcWindowsRadio);
    m_slider.SubclassDlgItem(kIdcBlockSlider, this);
    m_slider.SetRange(0, kLatencySliderMax, TRUE);
    m_slider.SetPos(
        LatencySliderPosition(static_cast<int>(ReadSettingDword(SettingId::UserModePluginLatency, 1024))));
    UpdateStatus();
    UpdateLatencyText();
    SetModified(m_markChanged ? TRUE : FALSE);
    // The focus starts on the chosen interface: given to the first of the two buttons it
    // would choose that one, as a click does.
    ::SetFocus(::GetDlgItem(m_hWnd, m_radio == 1 ? kIdcAsioRadio : kIdcWindowsRadio));
    // FALSE tells the dialog manager that the focus has been set here; TRUE would let it move the
    // focus to its own default control.
    return FALSE;
}

// Rebuilds the format lists of both interfaces, whichever is chosen, then enables only the chosen
// side. The selections come from the stored settings, so a rate or depth picked but not yet
// applied gives way to the stored one.
void CStandalonePage::UpdateStatus()
{
    // Emptied first, so that a list whose device is missing has no entry and ends up disabled
    // below.
    for (CComboBox* combo : {&m_deviceRate, &m_bitDepth, &m_asioRate}) {
        combo->EnableWindow(TRUE);
        combo->ResetContent();
    }
    const int device = SelectedData(m_device);
    if (device >= 0 && m_host != nullptr) {
        const int mask = m_host->GetDeviceFormats(device, kInterfaceKernelStreaming);
        FillValues(m_deviceRate, RatesOfMask(mask),
                   static_cast<int>(ReadSettingDword(SettingId::OutputSampleRate135, kDefaultRate)),
                   kFallbackRate, kNoRates);
        FillValues(m_bitDepth, DepthsOfMask(mask),
                   static_cast<int>(ReadSettingDword(SettingId::BitWidth138, 16)), kFallbackDepth, kNoDepths);
    }
    const int driver = SelectedData(m_asioDriver);
    if (driver >= 0 && m_host != nullptr) {
        auto info = std::make_unique<AsioDriverInfo>();
        if (m_host->LoadAsioDriver(driver, info.get())) {
            FillValues(m_asioRate, RatesOfMask(info->supportedRates),
                       static_cast<int>(ReadSettingDword(SettingId::OutputSampleRateASIO, kDefaultRate)),
                       kFallbackRate, kNoRates);
            // The host has buffers for so many outputs; more would be written past them.
            m_asioChannels = static_cast<int>(
                std::min<long>(info->outputChannels, static_cast<long>(kAsioMaxOutputBuffers)));
            // A probe makes no buffers: the width is the one the outputs the host would make
            // buffers for are written at.
            info->outputBuffers = m_asioChannels;
            // Read after the rate list is filled, so the status names the rate now selected; 0 is
            // passed when the driver offers none.
            const int rate = SelectedData(m_asioRate);
            const std::string status = AsioStatusText(
                static_cast<int>(info->outputChannels), CStandaloneHost::GetAsioSampleWidth(info.get()),
                static_cast<int>(info->preferredSize), rate > 0 ? rate : 0);
            ::SetDlgItemTextA(m_hWnd, kIdcStatus, status.c_str());
        } else {
            ::SetDlgItemTextA(m_hWnd, kIdcStatus, "Hardware is disabled or powered off.");
        }
    }
    const int rate = SelectedData(m_deviceRate);
    m_latencyRate = rate > 0 ? rate : 44100;

    // This has to follow the fills, because FillCombo enables each combo that has entries, even on
    // the side that is not chosen.
    const BOOL asio = m_radio == 1 ? TRUE : FALSE;
    for (CComboBox* combo : {&m_asioDriver, &m_asioRate})
        combo->EnableWindow(asio && HasEntries(*combo));
    ::EnableWindow(::GetDlgItem(m_hWnd, kIdcControlPanel), asio);
    for (CComboBox* combo : {&m_deviceRate, &m_bitDepth, &m_device})
        combo->EnableWindow(!asio && HasEntries(*combo));
    m_slider.EnableWindow(!asio);
    ::EnableWindow(::GetDlgItem(m_hWnd, kIdcLatencyText), !asio);
}

// Takes the rate from m_latencyRate, not from a combo, so a caller that changes the rate must
// update that field first.
void CStandalonePage::UpdateLatencyText()
{
    ::SetDlgItemTextA(m_hWnd, kIdcLatencyText,
                      LatencyText(m_radio == 1, m_latencyRate, m_slider.GetPos()).c_str());
}

void CStandalonePage::OnWindowsRadio()
{
    SelectRadio(0);
}

void CStandalonePage::OnAsioRadio()
{
    SelectRadio(1);
}

void CStandalonePage::SelectRadio(int radio)
{
    // Set before UpdateStatus and UpdateLatencyText, which both read it to tell the interfaces
    // apart.
    m_radio = radio;
    ::CheckRadioButton(m_hWnd, kIdcWindowsRadio, kIdcAsioRadio,
                       radio == 1 ? kIdcAsioRadio : kIdcWindowsRadio);
    UpdateStatus();
    UpdateLatencyText();
    SetModified(TRUE);
}

void CStandalonePage::OnDeviceChanged()
{
    // CBN_SELCHANGE arrives after the selection has moved, so this already reads the new device or
    // driver.
    UpdateStatus();
    SetModified(TRUE);
}

void CStandalonePage::OnMidiChanged()
{
    SetModified(TRUE);
}

// Does not go through UpdateStatus, which would refill the lists from the stored settings and drop
// the value just picked. Only the latency rate and its text follow the choice.
void CStandalonePage::OnFormatChanged()
{
    SetModified(TRUE);
    const int rate = SelectedData(m_radio == 1 ? m_asioRate : m_deviceRate);
    m_latencyRate = rate > 0 ? rate : 44100;
    UpdateLatencyText();
}

LRESULT CStandalonePage::OnSliderScroll(WPARAM wParam, LPARAM lParam)
{
    (void)wParam;
    // A slider sends its own window handle in lParam. The position is read from the control, not
    // from wParam, so dragging and keyboard steps are handled alike.
    if (reinterpret_cast<HWND>(lParam) == m_slider.m_hWnd) {
        UpdateLatencyText();
        SetModified(TRUE);
    }
    return 0;
}

// The note comes first and waits to be closed before the driver's panel is asked for. The second
// message appears when no driver is selected or the host reports that no panel was shown.
void CStandalonePage::OnAsioControlPanel()
{
    ShowMessageBox(
        "NOTE: If you change settings from the ASIO control panel but this application does\r\nnot "
        "reflect the changes, then please try closing down and restarting this application",
        nullptr, MB_OK | MB_ICONINFORMATION);
    const int driver = SelectedData(m_asioDriver);
    if (m_host != nullptr && driver >= 0 && m_host->ShowAsioControlPanel(driver))
        return;
    char text[MAX_PATH + 64];
    snprintf(text, sizeof(text), "Driver \"%s\" does not have a control panel.",
             GetComboText(kIdcAsioDriver).c_str());
    ShowMessageBox(text, nullptr, MB_OK | MB_ICONINFORMATION);
}

// An unusable audio choice leaves the stored interface, device and format untouched, but the MIDI
// input and block size are still stored. The result depends on GetStoreFailures alone: 0 when it
// is empty, otherwise -1.
int CStandalonePage::ApplyPage()
{
    const bool asio = m_radio == 1;
    const int candidate = SelectedData(asio ? m_asioDriver : m_device);
    const int formats =
        m_host != nullptr && candidate >= 0 ? m_host->GetDeviceFormats(candidate, m_radio) : 0;
    // Nonzero formats also prove that m_host is set, since a null host gives 0 above; the calls
    // inside rely on that.
    if (formats != 0) {
        m_host->SetInterfaceType(m_radio);
        if (asio) {
            StoreText(SettingId::ActiveASIODriver, GetComboText(kIdcAsioDriver).c_str());
            const int rate = SelectedData(m_asioRate);
            if (rate > 0)
                StoreDword(SettingId::OutputSampleRateASIO, static_cast<DWORD>(rate));
            // The count comes from the driver probe in UpdateStatus, already capped at the number
            // of output buffers the host has.
            m_host->SetChannelCount(m_asioChannels);
        } else {
            // The name is stored, not the index, and FillNamed looks it up again when the page
            // next opens.
            StoreText(SettingId::WaveOutDrv132, GetComboText(kIdcDevice).c_str());
            const int rate = SelectedData(m_deviceRate);
            if (rate > 0)
                StoreDword(SettingId::OutputSampleRate135, static_cast<DWORD>(rate));
            const int depth = SelectedData(m_bitDepth);
            if (depth > 0)
                StoreDword(SettingId::BitWidth138, static_cast<DWORD>(depth));
        }
    } else {
        ShowMessageBox("Unable to configure the Audio hardware interface, because of an invalid setting.",
                       nullptr, MB_OK | MB_ICONEXCLAMATION);
    }
    // Keeps the "No available MIDI input." placeholder from being stored as a device name.
    if (SelectedData(m_midiInput) >= 0)
        StoreText(SettingId::MidiInDriver, GetComboText(kIdcMidiInput).c_str());
    StoreDword(SettingId::UserModePluginLatency, static_cast<DWORD>(BlockFramesOfSlider(m_slider.GetPos())));
    return GetStoreFailures().empty() ? 0 : -1;
}
