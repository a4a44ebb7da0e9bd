// The private protocol between the instrument and the hosts that know it: the indexes
// of effVendorSpecific, the records they carry, the questions the instrument asks its
// host through audioMasterVendorSpecific, and the callback through which the editor
// window reaches its plug-in object.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"
#include "engine/services/client/VexaUserInterface.h"

class CXSInstance;

// The index argument of effVendorSpecific.
enum VendorSpecificIndex : int32_t
{
    kVendorGetProductInfo = 4096,     // ptr: address of a tProductInfo pointer
    kVendorRequeryChannels = 4097,    // stand-alone host: ask the channel count again
    kVendorApplyVoiceSettings = 4098, // stand-alone host: polyphony from the settings
    kVendorMidiShortMessage = 4099,   // ptr: HostMidiShortMessage
    kVendorMidiPackets = 4100,        // value 0 VstEvents, 1 RtasMidiPacket[opt]
    kVendorGetChunkSize = 4101,       // result: size of the next getChunk
    kVendorQueryCloseEditor = 4102,   // result: 1 the host may close, 0 cancelled
    kVendorSetHostFlag = 4103,        // value: engine suspended flag
    kVendorGetMemoryStats = 4104,     // ptr: seven 32-bit words
    kVendorGetStreamStats = 4105,     // ptr: three 32-bit words (tEngineStreamStats)
    kVendorGetNoteStats = 4106,       // ptr: four 32-bit words (tEngineNoteStats)
};

// One record of the engine's MIDI input as the hosts build it: status and two data bytes
// first, byte 3 unread, two words the engine overwrites, the MIDI processor's flags at
// byte 12. It is the engine's own ring record.
typedef tMidiEventRecord HostMidiShortMessage;
static_assert(sizeof(HostMidiShortMessage) == 16);
static_assert(offsetof(HostMidiShortMessage, bData2) == 2 && offsetof(HostMidiShortMessage, dwTime) == 4 &&
              offsetof(HostMidiShortMessage, dwFlags) == 12);

// The RTAS shell's MIDI packet: 14 bytes each, packed one after the other.
typedef tRtasMidiPacket RtasMidiPacket;
static_assert(sizeof(RtasMidiPacket) == 14 && offsetof(RtasMidiPacket, bMidi) == 8);

// Questions to the host (audioMasterVendorSpecific, index 0) and the answers that
// identify our own hosts.
constexpr const char kAskStandAlone[] = "VexaRackAreYouStandAlone";
constexpr const char kAskRtasShell[] = "AreYouRTASShell";
constexpr const char kAskChannelCount[] = "VexaRackHowManyChannels";
constexpr intptr_t kStandAloneAnswer = 24;
constexpr intptr_t kRtasShellAnswer = 15;
// audioMasterVendorSpecific index by which the stand-alone host names an output channel
// (value: the channel, ptr: text buffer, opt 1.0 for a stereo pair).
constexpr int32_t kHostIndexChannelName = 2048;

// Outputs of a host that answers neither question.
constexpr int kDefaultOutputCount = 32;

// Codes of the editor's host callback.
enum EditorCallbackCode : int
{
    kEditorResize = 0,          // a width, b height
    kEditorSetInstanceName = 1, // buffer: the name
    kEditorGetProductInfo = 3,  // buffer: address of a tProductInfo pointer
    kEditorSendMidi = 5,        // buffer: three MIDI bytes for the first port
    kEditorOutputName = 7,      // a channel, b nonzero for a pair; buffer: the name
    kEditorQueryOption = 8,     // engine option bit 0x800
};

// Engine option bit reported by kEditorQueryOption.
constexpr uint32_t kEditorOptionBit = 0x800;

// Size of the output name buffer the editor passes with kEditorOutputName.
constexpr int kOutputNameLen = 64;

// The callback the editor window is created with. -1 without a context; otherwise the
// owner's VexaPlugin::OnEditorCallback answers.
typedef int(__cdecl* PFN_EDITOR_HOST_CALLBACK)(CXSInstance* context, int code, char* buffer, int a, int b);
int __cdecl EditorHostCallback(CXSInstance* context, int code, char* buffer, int a, int b);
