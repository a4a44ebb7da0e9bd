// The configuration's "Stand Alone Mode" page: the MIDI input, the audio interface
// (kernel-streaming device with its rate and bit depth, or audio-stream driver with its
// rate and status), and the block size behind the latency slider.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "host/AllSheets.h"
#include "host/TitleBar.h"
#include "platform/mfc/ComboBox.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/SliderCtrl.h"

class CStandalonePage : public CVexaPropertyPage
{
public:
    // `markChanged`: the page counts as changed from the start (first run, missing device).
    CStandalonePage(CStandaloneHost* host, bool markChanged);

    int ApplyPage() override;

    // What the page shows, for tests.
    int GetRadio() const { return m_radio; }
    int GetAsioChannelCount() const { return m_asioChannels; }
    std::string GetComboText(int id) const;
    std::vector<std::string> GetComboItems(int id) const;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    // The two interface buttons: a click on either checks it and clears the other (the
    // labels between them in the template start groups of their own, so the system's
    // automatic grouping would leave both checked).
    afx_msg void OnWindowsRadio();
    afx_msg void OnAsioRadio();
    afx_msg void OnDeviceChanged();
    afx_msg void OnMidiChanged();
    afx_msg void OnFormatChanged();
    afx_msg void OnAsioControlPanel();
    afx_msg LRESULT OnSliderScroll(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void FillDeviceCombos();
    // Fills a combo (item data from `data`) and selects entry `selected`; an empty list
    // shows `emptyText` and disables the combo.
    static void FillCombo(CComboBox& combo, const std::vector<std::string>& names,
                          const std::vector<int>& data, int selected, const char* emptyText);
    // Fills a combo from a list (each item at its own position) and selects the stored
    // name's entry; an empty list shows `emptyText` and disables the combo.
    static void FillNamed(CComboBox& combo, const std::vector<std::string>& names,
                          const std::vector<int>& data, int storedRow, const char* emptyText);
    // Fills a rate or depth combo and selects the stored value, else `fallback`, else the
    // first; an empty list shows `emptyText` and disables it.
    static void FillValues(CComboBox& combo, const std::vector<int>& values, int stored, int fallback,
                           const char* emptyText);
    void SelectRadio(int radio);
    void UpdateStatus();
    void UpdateLatencyText();
    // The selected entry's item data; -1 with nothing selected or only the placeholder.
    static int SelectedData(const CComboBox& combo);
    static bool HasEntries(const CComboBox& combo) { return SelectedData(combo) >= 0; }
    // The page's combo box of this id, null for another id.
    const CComboBox* Combo(int id) const;

    CComboBox m_midiInput;
    CComboBox m_device;
    CComboBox m_deviceRate;
    CComboBox m_bitDepth;
    CComboBox m_asioDriver;
    CComboBox m_asioRate;
    CSliderCtrl m_slider;
    CTitleBar m_midiTitle;
    CTitleBar m_outputsTitle;
    int m_radio = 0;
    int m_asioChannels = 0;
    int m_latencyRate = 44100;
    bool m_markChanged;
};
