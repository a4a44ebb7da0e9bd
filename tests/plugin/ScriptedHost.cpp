/*
 * Plays the host's side of the VST 2 callback: a call is first recorded in g_host.calls and then
 * answered by its opcode from the values a test has put into g_host. A test sets its answers
 * before the plug-in asks, and ResetHost drops answers, records and hook together.
 */
#include "tests/plugin/ScriptedHost.h"

#include <cstdio>
#include <cstring>

tHostScript g_host;

void ResetHost()
{
    g_host = tHostScript();
}

int tHostScript::Count(VstInt32 opcode, const char* text) const
{
    int n = 0;
    for (const tHostCall& call : calls)
        if (call.opcode == opcode && (text == nullptr || call.text == text))
            ++n;
    return n;
}

VstIntPtr VSTCALLBACK ScriptedAudioMaster(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                          void* ptr, float opt)
{
    tHostCall call{opcode, index, value, std::string(), opt};
    // Only index 0 brings text in. With index 2048 the pointer is a buffer to write to, so it must
    // not be read as a string.
    if (opcode == audioMasterVendorSpecific && index == 0 && ptr != nullptr)
        call.text = static_cast<const char*>(ptr);
    // Recorded before the switch, so the entry is already in place when onUpdateDisplay calls back
    // into this function.
    g_host.calls.push_back(call);

    switch (opcode) {
    case audioMasterVersion:
        return g_host.version;
    case audioMasterVendorSpecific:
        if (index == 2048 && ptr != nullptr) {
            // The stand-alone host's name of an output channel or pair.
            snprintf(static_cast<char*>(ptr), 64, "Card %d%s", int(value), opt != 0.0f ? " pair" : "");
            return 1;
        }
        if (call.text == "VexaRackAreYouStandAlone")
            return g_host.standAloneAnswer;
        if (call.text == "AreYouRTASShell")
            return g_host.rtasAnswer;
        if (call.text == "VexaRackHowManyChannels")
            return g_host.channelCount;
        return 0;
    case audioMasterGetCurrentProcessLevel:
        return g_host.processLevel;
    case audioMasterUpdateDisplay:
        if (g_host.onUpdateDisplay != nullptr)
            g_host.onUpdateDisplay();
        return 1;
    default:
        return 0;
    }
}
