// The plug-in object's side of the private protocol: the effVendorSpecific indexes and
// the editor window's host callback.
#include "plugin/VendorProtocol.h"

#include <cstdio>
#include <cstring>

#include "engine/services/client/LXSettings.h"
#include "engine/services/ports/MPort.h"
#include "plugin/PluginEditor.h"
#include "plugin/VexaPlugin.h"
#include "utils/Settings.h"

namespace {

// A record count passed as a float: truncated, and kept within what one block of the
// engine's MIDI ring can take (a count outside an int would not convert at all).
int PacketCount(float opt)
{
    if (!(opt > 0.0f))
        return 0;
    if (opt >= float(kRingSlots))
        return int(kRingSlots);
    return int(opt);
}

} // namespace

VstIntPtr VexaPlugin::vendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    CVexaUserInterface* client = GetEngineClient();
    switch (index) {
    case kVendorGetProductInfo:
        // Hosts always pass storage; a host that does not gets nothing written.
        if (ptr != nullptr) {
            // The host is given the block's address.
            const void* info = GetProductInfoBlock();
            memcpy(ptr, &info, sizeof(info));
        }
        return 1;

    case kVendorRequeryChannels:
        if (m_standAlone)
            SetOutputCount(AskHost(kAskChannelCount));
        if (client != nullptr)
            client->NotifyHostReady();
        return 1;

    case kVendorApplyVoiceSettings:
        if (m_standAlone)
            ApplyVoiceSettings();
        return 1;

    case kVendorMidiShortMessage:
        if (ptr != nullptr && client != nullptr) {
            // Byte 3 is not part of what the hosts send: the message is for the first port.
            HostMidiShortMessage record;
            memcpy(&record, ptr, sizeof(record));
            record.bPort = 0;
            client->QueueMidiMessage(record);
        }
        return 1;

    case kVendorMidiPackets:
        if (ptr != nullptr && client != nullptr && (value == kMidiFormatVst || value == kMidiFormatRtas))
            client->QueueMidiEvents(ptr, int(value), PacketCount(opt));
        return 1;

    case kVendorGetChunkSize:
        return GetChunkSize();

    case kVendorQueryCloseEditor:
        return m_pluginEditor == nullptr || m_pluginEditor->QueryClose() ? 1 : 0;

    case kVendorSetHostFlag:
        if (client != nullptr)
            client->SetSuspended(value != 0);
        return 1;

    case kVendorGetMemoryStats:
        if (ptr != nullptr && client != nullptr) {
            tEngineMemoryStats stats{};
            if (client->GetMemoryStats(&stats))
                memcpy(ptr, &stats, sizeof(stats));
        }
        return 1;

    case kVendorGetStreamStats:
        if (ptr != nullptr && client != nullptr) {
            tEngineStreamStats stats{};
            if (client->GetStreamStats(&stats))
                memcpy(ptr, &stats, sizeof(stats));
        }
        return 1;

    case kVendorGetNoteStats:
        if (ptr != nullptr && client != nullptr) {
            tEngineNoteStats stats{};
            if (client->GetNoteStats(&stats))
                memcpy(ptr, &stats, sizeof(stats));
        }
        return 1;

    default:
        return 1;
    }
}

void VexaPlugin::ApplyVoiceSettings()
{
    CVexaUserInterface* client = GetEngineClient();
    if (client == nullptr)
        return;
    CLXSettings settings(client);
    int32_t record[kSettingsFields] = {};
    if (!settings.GetInfo(record))
        return;
    record[kSetVoiceCount] = int32_t(ReadSettingDword(SettingId::Polyphony, 64));
    record[kSetVoiceTableSize] = int32_t(ReadSettingDword(SettingId::PolyphonyRoof, 256));
    settings.Apply(client, record);
}

int VexaPlugin::OnEditorCallback(int code, char* buffer, int a, int b)
{
    CVexaUserInterface* client = GetEngineClient();
    switch (code) {
    case kEditorResize:
        sizeWindow(a, b);
        // A host may answer the display update by idling the editor, which can ask
        // for another resize; that one only resizes.
        if (!m_inResize) {
            m_inResize = true;
            updateDisplay();
            m_inResize = false;
        }
        return 0;

    case kEditorSetInstanceName:
        if (buffer != nullptr) {
            size_t n = strnlen(buffer, kInstanceNameLen - 1);
            memcpy(m_instanceName, buffer, n);
            m_instanceName[n] = 0;
        }
        return 0;

    case kEditorGetProductInfo:
        if (buffer != nullptr) {
            const void* info = GetProductInfoBlock();
            memcpy(buffer, &info, sizeof(info));
        }
        return 0;

    case kEditorSendMidi:
        if (buffer != nullptr && client != nullptr) {
            if (CMPort* port = client->GetPort(0))
                port->SendShortMessage(uint8_t(buffer[0]), uint8_t(buffer[1]), uint8_t(buffer[2]), 1, 0);
        }
        return 0;

    case kEditorOutputName:
        if (buffer == nullptr)
            return 0;
        if (m_standAlone)
            hostVendorSpecific(kHostIndexChannelName, a, buffer, b != 0 ? 1.0f : 0.0f);
        else if (b != 0)
            snprintf(buffer, kOutputNameLen, "%s %d,%d", kOutputLabel, a + 1, a + 2);
        else
            snprintf(buffer, kOutputNameLen, "%s %d", kOutputLabel, a);
        return 0;

    case kEditorQueryOption:
        return client != nullptr && client->GetEngine() != nullptr &&
                       (client->GetEngine()->dwHostOptions & kEditorOptionBit) != 0
                   ? 1
                   : 0;

    default:
        return 0;
    }
}

int __cdecl EditorHostCallback(CXSInstance* context, int code, char* buffer, int a, int b)
{
    if (context == nullptr || context->m_pOwner == nullptr)
        return -1;
    return context->m_pOwner->OnEditorCallback(code, buffer, a, b);
}
