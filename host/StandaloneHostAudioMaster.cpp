// The host side of the instrument's questions: the audioMaster callback and the
// output channel names it answers with.
#include <cstdio>
#include <cstring>

#include "host/StandaloneHost.h"
#include "plugin/VendorProtocol.h"
#include "utils/Settings.h"

namespace {

constexpr char kHostVendor[] = "Korvel";
constexpr char kHostProduct[] = "VexaStudio 3.0";
constexpr char kCanDoShellCategory[] = "shellCategory";
constexpr VstIntPtr kHostVersion = 7;
constexpr VstIntPtr kHostVendorVersion = 5000;

// True when the text at ptr equals `expected` up to and including its zero. Reading stops
// at the first difference, so no more than sizeof(expected) bytes of ptr are read.
template <size_t N> bool TextEquals(const void* ptr, const char (&expected)[N])
{
    return ptr != nullptr && strncmp(static_cast<const char*>(ptr), expected, N) == 0;
}

template <size_t N> void CopyText(void* ptr, const char (&text)[N])
{
    if (ptr != nullptr)
        memcpy(ptr, text, N);
}

} // namespace

VstIntPtr VSTCALLBACK CStandaloneHost::HostAudioMasterCallback(AEffect* effect, VstInt32 opcode,
                                                               VstInt32 index, VstIntPtr value, void* ptr,
                                                               float opt)
{
    CStandaloneHost* host = GetStandaloneHost();
    switch (opcode) {
    case audioMasterVersion:
        return kHostVersion;
    case audioMasterGetVendorString:
        CopyText(ptr, kHostVendor);
        return 0;
    case audioMasterGetProductString:
        CopyText(ptr, kHostProduct);
        return 0;
    case audioMasterGetVendorVersion:
        return kHostVendorVersion;
    case audioMasterVendorSpecific:
        if (TextEquals(ptr, kAskStandAlone))
            return kStandAloneAnswer;
        if (TextEquals(ptr, kAskChannelCount))
            return host != nullptr ? host->GetChannelCount() : VstIntPtr(kDefaultChannelCount);
        if (index == kHostIndexChannelName && ptr != nullptr && host != nullptr)
            return host->GetVendorChannelName(static_cast<char*>(ptr), int(value), opt == 1.0f);
        return 0;
    case audioMasterCanDo:
        return TextEquals(ptr, kCanDoShellCategory) ? 1 : 0;
    case audioMasterGetLanguage:
        return 1;
    case audioMasterUpdateDisplay:
        if (host != nullptr)
            host->SendEditorIdle();
        return 0;
    default:
        return 0;
    }
}

int CStandaloneHost::GetVendorChannelName(char* text, int channel, bool pair)
{
    if (text == nullptr)
        return 1;
    if (m_interfaceType == kInterfaceKernelStreaming) {
        // The stored device name, cut to the 64 characters the caller's buffer holds;
        // without a stored name the text stays as it was.
        char name[MAX_PATH] = {};
        DWORD size = sizeof(name) - 1;
        if (ReadSettingValue(SettingId::WaveOutDrv132, name, &size) && name[0] != 0) {
            const size_t n = strnlen(name, kOutputNameLen - 1);
            memcpy(text, name, n);
            text[n] = 0;
        }
    }
    // The running driver's channel names; without an audio thread the text stays as it was.
    if (m_interfaceType == kInterfaceAsio && m_audioThread != nullptr) {
        if (pair)
            snprintf(text, kOutputNameLen, "%.32s,%.32s", GetAsioChannelName(channel),
                     GetAsioChannelName(channel + 1));
        else
            snprintf(text, kOutputNameLen, "%.32s", GetAsioChannelName(channel));
    }
    return 1;
}
