/*
 * Opens an instrument file, finds the impulse banks stored there for one effect record and loads
 * one bank as a placement set. The constructor lists the banks and settles which one is selected;
 * Load then fetches that bank, hands its image to the inherited m_file and lays its presets out as
 * records of one fixed size. The preset calls read those records, so they have something to give
 * only after a successful Load. The instrument file is open only during the constructor and Load,
 * and both close it again before they end.
 */
#include "fx/convolution/files/MapsFileIO_Plc_VXA.h"

#include <windows.h>
#include <cstdio>
#include <cstring>

#include "fx/convolution/files/PresetCheck.h"
#include "utils/MessageBox.h"

CMapsFileIO_Plc_VXA::CMapsFileIO_Plc_VXA(const std::string& path, const InstrEffectEntry* instrument,
                                         int selectBank, int* bankCount, int* currentBank)
    : CMapsFileIO_Plc_IIS(path)
{
    if (instrument) {
        // An own copy, because Load needs the record again after the constructor has returned.
        m_instrument = std::make_unique<InstrEffectEntry>(*instrument);
        const int result = m_access.VxaAccess_OpenFile(path.c_str());
        if (result == kMapsOk) {
            m_access.VxaAccess_GetIIPCount(m_instrument.get(), &m_currentBank, &m_bankNames, &m_bankIndexes);
            m_access.VxaAccess_CloseFile();
        } else if (result == kMapsBadData)
            ShowMissingExtension();
    }
    const int banks = int(m_bankNames.size());
    // With three banks a selectBank of 7 becomes 2 and -1 becomes 0. Without banks the number
    // stays as given, and Load turns it down because m_bankIndexes has no such entry.
    m_selectedBank = banks > 0 ? std::min(std::max(selectBank, 0), banks - 1) : selectBank;
    if (bankCount)
        *bankCount = banks;
    if (currentBank)
        *currentBank = m_currentBank;
}

CMapsFileIO_Plc_VXA::~CMapsFileIO_Plc_VXA() = default;

void CMapsFileIO_Plc_VXA::ShowMissingExtension() const
{
    std::string base = m_path;
    const size_t dot = base.find_last_of('.');
    // The extension is replaced, not added to: "Hall.abc" with a value180 of 5 is reported as
    // "Hall.vx05".
    if (dot != std::string::npos)
        base.resize(dot);
    char text[1200];
    snprintf(
        text, sizeof(text),
        "Could not find %s's required extension file:\r\n    %s.vx%02u\r\n\r\nVexaPulse will not be able to find "
        "any impulse data",
        m_path.c_str(), base.c_str(), m_instrument ? unsigned(m_instrument->value180) : 99u);
    ShowMessageBox(text, "VexaPulse", MB_OK);
}

int CMapsFileIO_Plc_VXA::Load()
{
    if (!m_instrument || m_selectedBank < 0 || size_t(m_selectedBank) >= m_bankIndexes.size())
        return kMapsBadData;
    const int opened = m_access.VxaAccess_OpenFile(m_path.c_str());
    if (opened != kMapsOk) {
        if (opened == kMapsBadData)
            ShowMissingExtension();
        return opened;
    }
    tVxaPresetData data;
    const int result =
        m_access.VxaAccess_GetIIPFromVxa(m_instrument.get(), m_bankIndexes[m_selectedBank], data);
    // Closed before the result is looked at, so a failed read leaves no open file behind.
    m_access.VxaAccess_CloseFile();
    if (result != kMapsOk)
        return result; // the previous image stays
    // The old set is given up only here, when the new one has been read completely.
    Unload();
    m_file = std::move(*data.file);
    // Presets go into records of the full size; the source size is checked against the
    // bytes there are.
    const uint64_t size = data.presetSize;
    uint32_t count = data.presetCount;
    // The product is taken in 64 bits so that a large count can't wrap past the test. With records
    // of 1000 bytes, a count of 10 and 4500 bytes present, 4 whole records are kept.
    if (size == 0 || uint64_t(count) * size > data.presets.size())
        count = size == 0 ? 0 : uint32_t(data.presets.size() / size);
    m_presets.assign(size_t(count) * kPresetRecordSize, 0);
    // A shorter source record leaves the rest of its slot zero, and a longer one is cut at
    // kPresetRecordSize.
    for (uint32_t k = 0; k < count; ++k)
        memcpy(m_presets.data() + size_t(k) * kPresetRecordSize, data.presets.data() + size_t(k * size),
               size_t(std::min<uint64_t>(size, kPresetRecordSize)));
    m_presetCount = count;
    MakeNameTable();
    return kMapsOk;
}

int CMapsFileIO_Plc_VXA::GetPreset(int index, void* record)
{
    // -1 stands for the first preset.
    if (index == -1)
        index = 0;
    if (index < 0 || uint32_t(index) >= m_presetCount)
        return kMapsBadData;
    // A null record only asks whether the index exists.
    if (record == nullptr || m_presets.empty())
        return kMapsOk;
    memcpy(record, m_presets.data() + size_t(index) * kPresetRecordSize, kPresetRecordSize);
    // Presets kept in older formats are brought up to the current one on the way out.
    return CheckPresetRecord(static_cast<uint8_t*>(record), kPresetRecordSize, nullptr);
}

std::string CMapsFileIO_Plc_VXA::GetBankName(int index)
{
    if (index < 0 || size_t(index) >= m_bankNames.size())
        return "No Vxa Banks";
    return m_bankNames[index];
}

std::wstring CMapsFileIO_Plc_VXA::GetPresetName(int index)
{
    std::vector<uint8_t> record(kPresetRecordSize);
    if (GetPreset(index, record.data()) != kMapsOk || m_presets.empty())
        return L"No Preset Available";
    // The name is 16-bit characters up to a terminator or the end of the record.
    std::wstring name;
    // The test on pos + 1 keeps both bytes of a character inside the record.
    for (size_t pos = kPresetNameOffset; pos + 1 < record.size(); pos += 2) {
        // The low byte comes first: 0x41 0x00 gives "A".
        const wchar_t c = wchar_t(record[pos] | (record[pos + 1] << 8));
        if (c == 0)
            break;
        name += c;
    }
    return name;
}
