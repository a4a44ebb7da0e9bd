/*
 * Carries MIDI from other programs and from the system's input devices into the engine. Records
 * from programs come through SendStrevelMidi, which drops, processes or queues them by their kind
 * and by whether any port has been opened. Device input takes another path: a winmm callback
 * passes each short message straight on to a driver output. The configuration is read, bounded and
 * turned into routing masks before devices open, and outputs open before inputs because each input
 * keeps a copy of its output's handle. Handles are shared by the process, while configuration and
 * open counts belong to the engine.
 */
#include "engine/core/midi/MidiDevices.h"

#include <windows.h>
#include <mmsystem.h>
#include <cstring>

#include "engine/core/base/EngineCommands.h"
#include "engine/core/base/EngineControl.h"
#include "engine/core/midi/MidiProcessor.h"
#include "utils/Settings.h"

namespace {

enum : int
{
    kIdMidiOpen = 13,
    kIdMidiOutConfig = 14,
    kIdMidiInConfig = 15,
};

// Notification codes.
constexpr uint16_t kNotifyPortOpened = 1;
constexpr uint16_t kNotifyMidiPorts = 0x4102;
constexpr uint16_t kNotifyProgram = 0;

constexpr uint8_t kNoInput = 255;
// States of an input slot. OpenMidiInputs opens slots that are closed or failed and then starts
// those marked opened, so a second call leaves running inputs alone and tries the failed ones
// again.
enum : uint8_t
{
    kSlotClosed = 0,
    kSlotStarted = 1,
    kSlotOpened = 2,
    kSlotFailed = 255
};
constexpr UINT kNoDevice = 0xFFFF;

const char* const kOutputNames[kEnginePorts] = {"Vexa4: Port 1 / Control", "Vexa4: Port 2", "Vexa4: Port 3",
                                                "Vexa4: Port 4",           "Vexa4: Port 5", "Vexa4: Port 6",
                                                "Vexa4: Port 7",           "Vexa4: Port 8"};

// Process-wide device state: one set of handles for the process, as the driver's ports
// are the process's.
struct tInputInstance
{
    uint32_t dwPort;
    HMIDIOUT hOut;
};
HMIDIOUT g_outputs[kEnginePorts];
HMIDIIN g_inputs[kEnginePorts];
// midiInOpen is given the address of an entry as callback data, so the entries must stay in place
// while their inputs are open.
tInputInstance g_instances[kEnginePorts];
uint32_t g_outputsOpen = 0;
// Nonzero while OpenMidiDevices replaces the output handles. The input callback runs on another
// thread and drops whatever arrives meanwhile.
volatile LONG g_opening = 0;
bool g_devicesOpen = false;

// Other flags in this word, such as the processor's busy bit, are changed by other threads, so
// bits are set and cleared with interlocked calls, which need this view of it. A plain read and
// write back could lose a change.
volatile LONG* HostFlagsWord(tLumoraEngine* e)
{
    return reinterpret_cast<volatile LONG*>(&e->dwHostFlags);
}

// Counts opens, not ports: port 0 opened twice gives 2.
uint32_t OpenPorts(const tLumoraEngine* e)
{
    uint32_t total = 0;
    for (const tEnginePort& p : e->Ports)
        total += p.dwOpenCount;
    return total;
}

// With MIM_DATA, data1 is the whole short message packed into one word, the form midiOutShortMsg
// takes, so it passes on unchanged. Other input messages, system exclusive data among them, are
// ignored.
void CALLBACK MidiInCallback(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR data1, DWORD_PTR)
{
    if (message != MIM_DATA || g_opening || !instance)
        return;
    const tInputInstance* rec = reinterpret_cast<const tInputInstance*>(instance);
    if (rec->hOut)
        midiOutShortMsg(rec->hOut, DWORD(data1));
}

// Reads a stored configuration over the default; only a value of the stored size is
// taken, and whatever it says is bounded before use.
void ReadConfig(int id, tMidiDeviceConfig& config)
{
    uint8_t stored[kMidiDeviceConfigStored];
    DWORD size = sizeof(stored);
    // A missing or differently sized setting leaves the caller's defaults untouched, because
    // nothing is copied before this test.
    if (!ReadSetting(id, stored, &size) || size != sizeof(stored))
        return;
    memcpy(&config, stored, sizeof(stored));
    if (config.dwCount > uint32_t(kEnginePorts))
        config.dwCount = kEnginePorts;
    for (auto& name : config.szName)
        name[sizeof(name) - 1] = 0;
}

} // namespace

const char* MidiOutputPortName(uint32_t port)
{
    return port < uint32_t(kEnginePorts) ? kOutputNames[port] : "";
}

tLumoraEngine* GetProcessWideEngine()
{
    return nullptr;
}

// ---------------------------------------------------------------------------------
// Exports

tLumoraEngine* OpenStrevelMidiOn(tLumoraEngine* e, uint32_t port)
{
    if (!e || port >= uint32_t(kEnginePorts))
        return nullptr;
    tEnginePort& p = e->Ports[port];
    // The running flag and its notice belong to the first open of any port; later opens just raise
    // the count of their port.
    if (OpenPorts(e) == 0) {
        InterlockedOr(HostFlagsWord(e), LONG(kHostFlagMidiRunning));
        NotifyEngineWindows(e, kNotifyPortOpened, 1, 1);
        p.dwOpenCount = 1;
    } else {
        ++p.dwOpenCount;
    }
    NotifyEngineWindows(e, kNotifyMidiPorts, 0, 1);
    return e;
}

extern "C" tLumoraEngine* OpenStrevelMidiEx(uint32_t port)
{
    // An exported entry: nothing may leave it towards the caller.
    try {
        return OpenStrevelMidiOn(GetProcessWideEngine(), port);
    } catch (...) {
        return nullptr;
    }
}

extern "C" int CloseStrevelMidi(tLumoraEngine* e, uint32_t port)
{
    if (!e || port >= uint32_t(kEnginePorts))
        return 0;
    tEnginePort& p = e->Ports[port];
    // A sum of 1 with this port's count nonzero means this is the engine's last open, so the
    // running flag goes with it. Closing a port that is not open changes nothing.
    if (OpenPorts(e) == 1 && p.dwOpenCount != 0) {
        InterlockedAnd(HostFlagsWord(e), ~LONG(kHostFlagMidiRunning));
        NotifyEngineWindows(e, kNotifyPortOpened, 0, 1);
        p.dwOpenCount = 0;
    } else if (p.dwOpenCount) {
        --p.dwOpenCount;
    }
    return 0;
}

extern "C" int SendStrevelMidi(tLumoraEngine* e, const tMidiEventRecord* record)
{
    if (!e || !record || record->bPort >= kEnginePorts)
        return -1;
    tMidiEventRecord rec = *record;
    const uint8_t kind = rec.bStatus & 0xF0;
    // Masking would turn 255, the program number that empties a channel, into program 127.
    if (!(kind == 0xC0 && rec.bData1 == kProgramNone))
        rec.bData1 &= 0x7F;
    rec.bData2 &= 0x7F;
    const bool note = kind == 0x80 || kind == 0x90;
    if (OpenPorts(e) == 0) {
        if (note)
            return 0;
        if (e->pKernel)
            EngineCoreCall(e, kCtlProcessMidi, nullptr, &rec);
        return 0;
    }
    const bool bank = kind == 0xB0 && (rec.bData1 == 0 || rec.bData1 == 32);
    // Program and bank changes are handled on the caller's thread instead of going through the
    // ring, so they can take effect before notes still waiting there. The notice packs port, data
    // 2, data 1 and status from the top byte down: program 5 on port 1, channel 2 gives
    // 0x010005C2.
    if (kind == 0xC0 || bank) {
        if (e->pKernel)
            EngineCoreCall(e, kCtlProcessMidi, nullptr, &rec);
        if (!(rec.dwFlags & kMidiNoNotify))
            NotifyEngineWindows(e, kNotifyProgram,
                                uint32_t(rec.bPort) << 24 | uint32_t(rec.bData2) << 16 |
                                    uint32_t(rec.bData1) << 8 | rec.bStatus,
                                1);
        return 0;
    }
    // Callers on several threads take turns; the render thread reads without waiting.
    return PushMidiRecord(e, e->ExportMidiRing, &e->lExportRingLock, rec) ? 0 : -1;
}

// ---------------------------------------------------------------------------------
// Devices

void InitMidiDevices(tLumoraEngine* e)
{
    if (!e)
        return;
    tMidiDeviceConfig& in = e->MidiInConfig;
    tMidiDeviceConfig& out = e->MidiOutConfig;
    memset(&in, 0, sizeof(in));
    memset(&out, 0, sizeof(out));
    memset(in.bPortMap, kNoInput, sizeof(in.bPortMap));
    memset(out.bPortMap, kNoInput, sizeof(out.bPortMap));
    in.bClosed = 0;
    // Without stored settings the first input device feeds port 0 and the other ports have no
    // input. The stored configurations are read afterwards, so they override this.
    if (midiInGetNumDevs() > 0) {
        MIDIINCAPSA caps;
        memset(&caps, 0, sizeof(caps));
        in.dwCount = 1;
        in.dwDeviceId[0] = 0;
        if (midiInGetDevCapsA(0, &caps, sizeof(caps)) == MMSYSERR_NOERROR)
            lstrcpynA(in.szName[0], caps.szPname, sizeof(in.szName[0]));
        in.bPortMap[0] = 0;
    }
    ReadConfig(kIdMidiOutConfig, out);
    ReadConfig(kIdMidiInConfig, in);
    ValidateMidiConfig(e);
}

bool ValidateMidiConfig(tLumoraEngine* e)
{
    if (!e)
        return false;
    tMidiDeviceConfig& in = e->MidiInConfig;
    tMidiDeviceConfig& out = e->MidiOutConfig;
    bool changed = false;
    // The counts index 8-entry arrays.
    if (in.dwCount > uint32_t(kEnginePorts)) {
        in.dwCount = kEnginePorts;
        changed = true;
    }
    for (uint32_t p = 0; p < uint32_t(kEnginePorts); ++p) {
        uint8_t& slot = in.bPortMap[p];
        // An entry must name a slot below the input count and belong to a port the engine has;
        // otherwise the port loses its input.
        if (slot != kNoInput && (slot >= in.dwCount || p >= e->dwPortCount)) {
            slot = kNoInput;
            changed = true;
        }
    }
    if (out.dwCount == 0 || out.dwCount > e->dwPortCount) {
        out.dwCount = 1;
        changed = true;
    }
    for (uint32_t p = 0; p < uint32_t(kEnginePorts); ++p) {
        // A port's mask holds its own bit and those of the ports fed by the same input slot. If
        // ports 0 and 2 both map to slot 0 and three or more outputs are configured, each gets
        // mask 5, and a record for one reaches both.
        uint8_t mask = uint8_t(1u << p);
        const uint8_t slot = in.bPortMap[p];
        if (slot != kNoInput)
            for (uint32_t q = 0; q < out.dwCount && q < uint32_t(kEnginePorts); ++q)
                if (in.bPortMap[q] == slot)
                    mask |= uint8_t(1u << q);
        e->bPortRouting[p] = mask;
    }
    if (changed)
        SaveMidiConfig(e);
    return changed;
}

void SaveMidiConfig(tLumoraEngine* e)
{
    if (!e)
        return;
    WriteSetting(kIdMidiOutConfig, &e->MidiOutConfig, kMidiDeviceConfigStored);
    WriteSetting(kIdMidiInConfig, &e->MidiInConfig, kMidiDeviceConfigStored);
}

int OpenMidiDevices(tLumoraEngine* e)
{
    if (!e)
        return -1;
    InterlockedExchange(&g_opening, 1);
    const UINT devices = midiOutGetNumDevs();
    memset(g_outputs, 0, sizeof(g_outputs));
    e->MidiOutConfig.dwCount = e->dwPortCount;
    ValidateMidiConfig(e);
    const uint32_t count = e->MidiOutConfig.dwCount;
    g_outputsOpen = count;
    MMRESULT last = MMSYSERR_NOERROR;
    for (uint32_t i = 0; i < count && i < uint32_t(kEnginePorts); ++i) {
        UINT id = kNoDevice;
        // Device numbers follow what is installed, so the driver's ports are found by comparing
        // the full name.
        for (UINT d = 0; d < devices; ++d) {
            MIDIOUTCAPSA caps;
            memset(&caps, 0, sizeof(caps));
            if (midiOutGetDevCapsA(d, &caps, sizeof(caps)) == MMSYSERR_NOERROR &&
                lstrcmpA(caps.szPname, kOutputNames[i]) == 0)
                id = d; // the highest-numbered device of that name
        }
        last = midiOutOpen(&g_outputs[i], id, 0, 0, CALLBACK_NULL);
        if (last != MMSYSERR_NOERROR)
            g_outputs[i] = nullptr;
    }
    if (last != MMSYSERR_NOERROR) {
        InterlockedExchange(&g_opening, 0);
        return int(last);
    }
    // This has to follow the output loop, since OpenMidiInputs copies the handles in g_outputs
    // into the callback data.
    OpenMidiInputs(e);
    WriteSettingDword(kIdMidiOpen, 1);
    InterlockedExchange(&g_opening, 0);
    return 0;
}

int OpenMidiInputs(tLumoraEngine* e)
{
    if (!e)
        return -1;
    tMidiDeviceConfig& in = e->MidiInConfig;
    if (in.bClosed)
        return 0;
    int result = 0;
    const uint32_t count = in.dwCount < uint32_t(kEnginePorts) ? in.dwCount : kEnginePorts;
    for (uint32_t s = 0; s < count; ++s) {
        if (in.bSlotState[s] != kSlotClosed && in.bSlotState[s] != kSlotFailed)
            continue;
        // The input is sent to the lowest port mapped to its slot; the routing masks spread it to
        // the others that share it. A slot that no port names falls to port 0.
        uint32_t port = 0;
        for (uint32_t p = 0; p < uint32_t(kEnginePorts); ++p) {
            if (in.bPortMap[p] == s) {
                port = p;
                break;
            }
        }
        g_instances[s] = tInputInstance{port, g_outputs[port]};
        const MMRESULT r =
            midiInOpen(&g_inputs[s], in.dwDeviceId[s], reinterpret_cast<DWORD_PTR>(MidiInCallback),
                       reinterpret_cast<DWORD_PTR>(&g_instances[s]), CALLBACK_FUNCTION);
        if (r != MMSYSERR_NOERROR) {
            g_inputs[s] = nullptr;
            in.bSlotState[s] = kSlotFailed;
            result = kMidiInputFailed;
        } else {
            in.bSlotState[s] = kSlotOpened;
        }
    }
    for (uint32_t s = 0; s < count; ++s) {
        if (in.bSlotState[s] == kSlotOpened && g_inputs[s]) {
            midiInStart(g_inputs[s]);
            in.bSlotState[s] = kSlotStarted;
        }
    }
    return result;
}

void CloseMidiInputs(tLumoraEngine* e)
{
    if (!e)
        return;
    for (uint32_t s = 0; s < uint32_t(kEnginePorts); ++s) {
        if (g_inputs[s]) {
            midiInStop(g_inputs[s]);
            midiInReset(g_inputs[s]);
            midiInClose(g_inputs[s]);
            g_inputs[s] = nullptr;
        }
        e->MidiInConfig.bSlotState[s] = kSlotClosed;
    }
    e->MidiInConfig.dwCount = 0;
}

// Inputs close first, because their callback sends to the output handles closed below.
void CloseMidiDevices(tLumoraEngine* e)
{
    if (!e)
        return;
    CloseMidiInputs(e);
    for (HMIDIOUT& h : g_outputs) {
        if (h)
            midiOutClose(h);
        h = nullptr;
    }
    g_outputsOpen = 0;
    e->MidiOutConfig.dwCount = 0;
    WriteSettingDword(kIdMidiOpen, 0);
}

int ExecuteMidiDeviceCommandOn(tLumoraEngine* e, uint32_t command)
{
    if (!e)
        return 0;
    switch (command) {
    case kMidiDevCloseAll:
        CloseMidiDevices(e);
        g_devicesOpen = false;
        return 0;
    case kMidiDevOpenAll: {
        const int r = OpenMidiDevices(e);
        g_devicesOpen = r == 0;
        return r;
    }
    // Reopening acts only if the last open of all devices succeeded and they were not closed by
    // command since.
    case kMidiDevReopen:
        if (!g_devicesOpen)
            return 0;
        CloseMidiDevices(e);
        {
            const int r = OpenMidiDevices(e);
            g_devicesOpen = r == 0;
            return r;
        }
    case kMidiDevOpenInputs:
        return OpenMidiInputs(e);
    case kMidiDevCloseInputs:
        CloseMidiInputs(e);
        return 0;
    default:
        return 0;
    }
}

int ExecuteMidiDeviceCommand(uint32_t command)
{
    return ExecuteMidiDeviceCommandOn(GetProcessWideEngine(), command);
}
