// MIDI reaching the engine from outside: the three exported functions through which
// other programs open and close the engine's MIDI ports and send it MIDI, and the
// system's MIDI input devices, each forwarded to one of the output ports of the
// maker's MIDI driver ("Vexa4: Port 1 / Control", "Vexa4: Port 2" .. "Vexa4: Port 8"),
// through which the MIDI comes back to the engine's ports.
#pragma once

#include <cstdint>

#include "engine/core/base/EngineRecords.h"

// Commands of the MIDI device command.
enum : uint32_t
{
    kMidiDevCloseAll = 0,
    kMidiDevOpenAll = 1,
    kMidiDevReopen = 5,
    kMidiDevOpenInputs = 6,
    kMidiDevCloseInputs = 7,
};

// Result of an input that could not be opened.
constexpr int kMidiInputFailed = 18;

// The exports. The process-wide engine lookup answers none in this system, so
// OpenStrevelMidiEx returns null and does nothing; the per-engine forms below do the
// work and are what the engine services call.
extern "C" tLumoraEngine* OpenStrevelMidiEx(uint32_t port);
extern "C" int CloseStrevelMidi(tLumoraEngine* engine, uint32_t port);
// 0 when the record was processed or queued; -1 when it was refused (no engine, a port
// of 8 or more, or a full export ring, which is counted in lMidiRingDropped). Note
// messages are dropped (0) while no port is open.
extern "C" int SendStrevelMidi(tLumoraEngine* engine, const tMidiEventRecord* record);

// The engine whose ports the exports open; none in this system.
tLumoraEngine* GetProcessWideEngine();
// OpenStrevelMidiEx on a given engine; null for a port of 8 or more.
tLumoraEngine* OpenStrevelMidiOn(tLumoraEngine* engine, uint32_t port);

// Device operations (the MIDI device command).
void InitMidiDevices(tLumoraEngine* engine);
// Repairs the configurations and sets the routing masks; true when something changed
// (both configurations are then written back to the settings).
bool ValidateMidiConfig(tLumoraEngine* engine);
// 0, -1 without an engine, or the error of the last output port's open.
int OpenMidiDevices(tLumoraEngine* engine);
// 0, or kMidiInputFailed when an input could not be opened.
int OpenMidiInputs(tLumoraEngine* engine);
void CloseMidiInputs(tLumoraEngine* engine);
void CloseMidiDevices(tLumoraEngine* engine);
void SaveMidiConfig(tLumoraEngine* engine);
int ExecuteMidiDeviceCommand(uint32_t command);
// The engine command channel's form: the result cut to 16 bits.
inline uint16_t MidiDeviceCommand(uint32_t command)
{
    return uint16_t(ExecuteMidiDeviceCommand(command));
}
int ExecuteMidiDeviceCommandOn(tLumoraEngine* engine, uint32_t command);
// The output port name of an engine port (0..7).
const char* MidiOutputPortName(uint32_t port);
