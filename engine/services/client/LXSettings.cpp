/*
 * Moves voice, dither and attenuation settings between a caller's record, the engine and the
 * settings table. The constructor decides once whether the engine is usable; if not, GetInfo and
 * Apply return false. Apply corrects the record, holds the render, changes the engine, releases
 * it, and stores the values only if no error was reported. The record is corrected in place, so
 * the caller can read back the adjusted values.
 */
#include "engine/services/client/LXSettings.h"

#include <windows.h>
#include <cstring>

#include "engine/core/base/EngineCommands.h"
#include "engine/services/access/MsgServer.h"
#include "engine/services/access/XSEngine.h"
#include "utils/MessageBox.h"
#include "utils/Settings.h"

namespace {
constexpr uint32_t kSettingsNotReady = 272;
}

CLXSettings::CLXSettings(CXSEngine* client) : m_engine(nullptr), m_valid(0), m_portCount(1)
{
    tLumoraEngine* e = client ? client->GetEngine() : nullptr;
    if (!e)
        return;
    // With a different size the field offsets cannot be relied on, so no other field is read and
    // the object stays invalid with a port count of 1.
    if (e->dwSize != sizeof(tLumoraEngine)) {
        ShowMessageBox(
            "CLXSettings(): XSENGINE is out of synch with low-level technology.\r\n Please rebuild.",
            "Fatal error", MB_OK);
        return;
    }
    m_engine = e;
    m_valid = 1;
    m_portCount = e->dwPortCount;
    if (!(e->wEngineFlags & kEngineFlagStart10))
        e->dwLastError = kSettingsNotReady;
    // An error already present in the engine also makes the object invalid. m_valid is not set
    // again later, so a new object is needed once the engine is ready.
    if (e->dwLastError)
        m_valid = 0;
}

bool CLXSettings::GetInfo(int32_t* record)
{
    if (!m_valid || !record)
        return false;
    const tLumoraEngine* e = m_engine;
    memset(record, 0, kSettingsFields * sizeof(int32_t));
    record[kSetVoiceCount] = e->wVoiceCount;
    record[kSetTransitionVoices] = e->wTransitionVoices;
    record[kSetMemoryLimit] = int32_t(e->dwMemLimit);
    record[kSetDitherOn] = (e->wEngineFlags & kEngineFlagNoDither) ? 0 : 1;
    record[kSetDitherType] = (e->wEngineFlags & kEngineFlagDitherType) ? 1 : 0;
    record[kSetMasterAttn] = e->wMasterAttn;
    record[kSetSequencerPriority] = int32_t(ReadSettingDword(SettingId::SequencerPriority, 0));
    record[kSetStackedBank] = int32_t(ReadSettingDword(SettingId::StackedBank, 8192));
    record[kSetVoiceTableSize] = int32_t(ReadSettingDword(SettingId::PolyphonyRoof, 256));
    return true;
}

void CLXSettings::Validate(int32_t* r) const
{
    // The voice count is settled first because the transition limit derives from it: with a table
    // of 256, a request for 300 voices and 200 transition voices becomes 256 and 128.
    if (r[kSetVoiceCount] > r[kSetVoiceTableSize])
        r[kSetVoiceCount] = r[kSetVoiceTableSize];
    if (r[kSetVoiceCount] < 0)
        r[kSetVoiceCount] = m_engine ? int32_t(m_engine->dwVoiceTableCount / 2) : 0;
    if (r[kSetTransitionVoices] > r[kSetVoiceCount] / 2)
        r[kSetTransitionVoices] = r[kSetVoiceCount] / 2;
    // A value out of range falls back to 1, not to the nearer end: 17 gives 1.
    if (r[kSetMasterAttn] < 0 || r[kSetMasterAttn] > 16)
        r[kSetMasterAttn] = 1;
    if (uint32_t(r[kSetStackedBank]) < 128)
        r[kSetStackedBank] = 128;
}

bool CLXSettings::Apply(CXSEngine* client, int32_t* record)
{
    tLumoraEngine* e = m_engine;
    // Cleared first so that the check before storing sees only an error raised during this call.
    if (e)
        e->dwLastError = 0;
    if (!m_valid || !e || !record)
        return false;
    Validate(record);
    // A table size that is no count at all would leave the engine without voices.
    if (record[kSetVoiceTableSize] <= 0 || record[kSetVoiceCount] > 0xFFFF)
        return false;
    // If the render was already held, this call does not pause it and so must not resume it.
    const bool paused = client && e->wRenderHold == 0;
    if (paused)
        client->PauseEngine();
    bool applied = true;
    if (uint32_t(record[kSetVoiceCount]) != e->wVoiceCount ||
        uint32_t(record[kSetVoiceTableSize]) != e->dwVoiceTableCount)
        applied = CMsgServer(e).SendCommand(kCmdVoices, uint32_t(record[kSetVoiceTableSize]),
                                            uint16_t(record[kSetVoiceCount])) == 0;
    // Limited again by the count the engine now has, which can differ from the request: if it is
    // 64, a value of 100 becomes 32.
    if (record[kSetTransitionVoices] > e->wVoiceCount / 2)
        record[kSetTransitionVoices] = e->wVoiceCount / 2;
    if (record[kSetTransitionVoices] < 0)
        record[kSetTransitionVoices] = 0;
    e->wTransitionVoices = uint16_t(record[kSetTransitionVoices]);
    e->wTransitionVoicesMax = e->wTransitionVoices;
    if (record[kSetDitherOn])
        e->wEngineFlags &= uint16_t(~kEngineFlagNoDither);
    else
        e->wEngineFlags |= kEngineFlagNoDither;
    record[kSetDitherType] &= 1;
    if (record[kSetDitherType])
        e->wEngineFlags |= kEngineFlagDitherType;
    else
        e->wEngineFlags &= uint16_t(~kEngineFlagDitherType);
    e->wMasterAttn = uint16_t(record[kSetMasterAttn]);
    e->dwStackedBank = uint32_t(record[kSetStackedBank]);
    // Resuming before the error check keeps a failed change from leaving the engine paused.
    if (paused)
        client->ResumeEngine();
    if (e->dwLastError || !applied)
        return false;
    WriteSettingDword(SettingId::Polyphony, DWORD(record[kSetVoiceCount]));
    WriteSettingDword(SettingId::TransitionVoices, DWORD(record[kSetTransitionVoices]));
    WriteSettingDword(SettingId::DitherEnable, DWORD(record[kSetDitherOn]));
    WriteSettingDword(SettingId::DitherType, DWORD(record[kSetDitherType]));
    WriteSettingDword(SettingId::MasterAttn, DWORD(record[kSetMasterAttn]));
    // The sequencer priority is only stored, not written to the engine here.
    WriteSettingDword(SettingId::SequencerPriority, DWORD(record[kSetSequencerPriority]));
    WriteSettingDword(SettingId::StackedBank, DWORD(record[kSetStackedBank]));
    WriteSettingDword(SettingId::PolyphonyRoof, DWORD(record[kSetVoiceTableSize]));
    return true;
}
