// MIDI input: the list of the system's input devices, the device the settings name,
// and the callback that hands each short message to the instrument.
#include <cstring>

#include "host/StandaloneHost.h"
#include "plugin/VendorProtocol.h"
#include "utils/Settings.h"

namespace {

// Written only on the MIDI callback's thread; the instrument copies it during the call.
HostMidiShortMessage g_midiMessage = {};

} // namespace

// Each device number gets one record, even when the capabilities call fails and the name stays
// empty. FindMidiInDevice returns a position in this list and OpenMidiInput passes it to
// midiInOpen as the device number, so skipping a failed device would shift the ones after it.
void CStandaloneHost::EnumerateMidiInputs()
{
    m_midiInputs.clear();
    memset(&g_midiMessage, 0, sizeof(g_midiMessage));
    const UINT count = midiInGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
        MIDIINCAPSA caps = {};
        tMidiInDeviceRecord record = {};
        if (midiInGetDevCapsA(i, &caps, sizeof(caps)) == MMSYSERR_NOERROR) {
            const size_t n = strnlen(caps.szPname, sizeof(caps.szPname));
            memcpy(record.szName, caps.szPname, n < sizeof(caps.szPname) ? n : sizeof(caps.szPname) - 1);
        }
        m_midiInputs.push_back(record);
    }
}

void CStandaloneHost::SetMidiInDeviceNames(const std::vector<const char*>& names)
{
    m_midiInputs.clear();
    for (const char* name : names) {
        tMidiInDeviceRecord record = {};
        if (name != nullptr)
            memcpy(record.szName, name, strnlen(name, 31));
        m_midiInputs.push_back(record);
    }
}

const char* CStandaloneHost::GetMidiInDeviceName(int index) const
{
    return index >= 0 && index < int(m_midiInputs.size()) ? m_midiInputs[size_t(index)].szName : nullptr;
}

// An unset or empty setting, or a name that is not in the list, gives 0, the first position,
// rather than an error. The comparison ignores case.
int CStandaloneHost::FindMidiInDevice() const
{
    char stored[MAX_PATH] = {};
    DWORD size = sizeof(stored) - 1;
    if (!ReadSettingValue(SettingId::MidiInDriver, stored, &size) || stored[0] == 0)
        return 0;
    for (size_t i = 0; i < m_midiInputs.size(); ++i) {
        if (lstrcmpiA(m_midiInputs[i].szName, stored) == 0)
            return int(i);
    }
    return 0;
}

void CStandaloneHost::OpenMidiInput()
{
    if (m_midiIn != nullptr || m_effect == nullptr)
        return;
    HMIDIIN handle = nullptr;
    // The effect travels as the instance value that MidiInProc casts back, so it must stay alive
    // until CloseMidiInput has run.
    if (midiInOpen(&handle, UINT(FindMidiInDevice()), DWORD_PTR(&CStandaloneHost::MidiInProc),
                   DWORD_PTR(m_effect), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
        // Audio runs without MIDI.
        return;
    }
    m_midiIn = handle;
    midiInStart(m_midiIn);
}

void CStandaloneHost::CloseMidiInput()
{
    if (m_midiIn == nullptr)
        return;
    // The reset comes before the close because midiInClose refuses while input buffers are still
    // queued. Clearing the handle afterwards lets OpenMidiInput open a device again.
    midiInStop(m_midiIn);
    midiInReset(m_midiIn);
    midiInClose(m_midiIn);
    m_midiIn = nullptr;
}

void CALLBACK CStandaloneHost::MidiInProc(HMIDIIN handle, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                                          DWORD_PTR param2)
{
    if (message != MIM_DATA || instance == 0)
        return;
    // MIM_DATA packs the message into param1 from the low byte up: 0x007F3C90 gives status 0x90
    // and data bytes 0x3C and 0x7F.
    g_midiMessage.bStatus = uint8_t(param1 & 0xFF);
    g_midiMessage.bData1 = uint8_t((param1 >> 8) & 0xFF);
    g_midiMessage.bData2 = uint8_t((param1 >> 16) & 0xFF);
    VstDispatch(reinterpret_cast<AEffect*>(instance), effVendorSpecific, kVendorMidiShortMessage, 0,
                &g_midiMessage);
}
