#include "plugin/PerfComponents.h"

// Names are blank-padded to 11 characters and zero-terminated; "Hardware" is the one
// zero-padded name.
const tPerfComponentProperty g_PerfComponentTable[kPerfComponentRows] = {
    {kPerfHeader, 0, "Header     ", 1, 0, 0},
    {kPerfConfig, 0, "PerfConfig ", 1, 0, 0},
    {kPerfHardware, 1, "Hardware", 0, 0, 0},
    {kPerfMidiCtrlSurface, 1, "MidiCtrlSur", 0, 0, 0},
    {kPerfFaderCtrlSurface, 1, "FaderCtrlSu", 0, 0, 0},
    {kPerfFaderLabel2, 1, "FaderLabel2", 0, 0, 0},
    {kPerfInstruments, 1, "Instruments", 1, kInstrumentComponent, 0},
    {kPerfPorts, 1, "Ports      ", 1, kMidiChannelsPortsComponent, kPerfRestoreLate},
    {kPerfMidi, 1, "Midi       ", 1, kMidiChannelsPortsComponent, 0},
    {kPerfDsp, 1, "DSP        ", 1, kMixerComponent, 0},
    {kPerfVexaFrmwrk, 1, "VexaFrmwrk ", 1, kVexaFrameWork, 0},
    {kPerfMidiRouting, 1, "MIDIRouting", 1, kMidiRoutingComponent, kPerfRestoreLate},
};
