// A placement set stored inside an instrument file: one set per impulse bank, each an
// image of one placement with a bank of presets. The set is read whole (samples
// included) when loaded, so it answers like an IIS set without reading any IIS file.
#pragma once

#include <vector>

#include "fx/convolution/files/MapsFileIO_Plc_IIS.h"
#include "fx/convolution/files/PresetRecord.h"
#include "fx/convolution/files/UtilsFIOVXAIIS.h"

class CMapsFileIO_Plc_VXA : public CMapsFileIO_Plc_IIS
{
public:
    // Lists the banks the instrument file stores for the effect record; selectBank is cut
    // to the last bank. bankCount and currentBank receive the count and the bank the file
    // marks current.
    CMapsFileIO_Plc_VXA(const std::string& path, const InstrEffectEntry* instrument, int selectBank,
                        int* bankCount, int* currentBank);
    ~CMapsFileIO_Plc_VXA() override;

    int Load() override;
    int GetPreset(int index, void* record) override;
    std::string GetBankName(int index) override;
    std::wstring GetPresetName(int index) override;
    int GetPresetCount() override { return int(m_presetCount); }

    int GetSelectedBank() const { return m_selectedBank; }

private:
    void ShowMissingExtension() const;

    std::vector<std::string> m_bankNames;
    std::vector<int> m_bankIndexes; // list slot of each bank
    int m_currentBank = 0;
    int m_selectedBank = 0;
    std::unique_ptr<InstrEffectEntry> m_instrument;
    CUtilsFIOVXAIIS m_access;
    std::vector<uint8_t> m_presets; // m_presetCount records of kPresetRecordSize bytes
    uint32_t m_presetCount = 0;
};
