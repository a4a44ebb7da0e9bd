// A VST 2 host for tests: its audioMaster answers from a script (the version, the
// vendor questions of our own hosts, the channel count, output channel names) and
// records every call it gets. Tests run on one thread; the script is process-wide
// because the callback carries no context of its own.
#pragma once

#include <string>
#include <vector>

#include "platform/vst2/VstAbi.h"

struct tHostCall
{
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    std::string text; // the pointer argument as text, for the vendor questions
    float opt;
};

struct tHostScript
{
    VstIntPtr version = 2400;
    VstIntPtr standAloneAnswer = 0; // answer to "VexaRackAreYouStandAlone"
    VstIntPtr rtasAnswer = 0;       // answer to "AreYouRTASShell"
    VstIntPtr channelCount = 0;     // answer to "VexaRackHowManyChannels"
    VstIntPtr processLevel = 0;     // answer to audioMasterGetCurrentProcessLevel
    // Called when the host gets audioMasterUpdateDisplay (a host idling the editor).
    void (*onUpdateDisplay)() = nullptr;
    std::vector<tHostCall> calls;

    // Calls of one opcode (and, for vendor calls, one question).
    int Count(VstInt32 opcode, const char* text = nullptr) const;
};

extern tHostScript g_host;

// Resets the script to a plain host that answers no vendor question.
void ResetHost();

VstIntPtr VSTCALLBACK ScriptedAudioMaster(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                          void* ptr, float opt);
