// The settings table: one row per setting id naming the root key, the value type, the
// key path and the value name, and the accessors that resolve a row and read or write
// its registry value through the functions of Registry.cpp.
#include "utils/Settings.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Roots are kept as the predefined keys' numbers so that the table is constant data
// that exists before any constructor runs (other code reads settings at start-up).
constexpr uint32_t kHkcu = 0x80000001u;
// The number is the low 32 bits of the predefined handle; RootKey widens it to a real HKEY when a
// row is resolved, so no handle has to be stored in constant data.
constexpr uint32_t kHklm = 0x80000002u;

// How the caller's texts extend a row.
enum
{
    // Both caller texts are ignored for such a row, so passing them does no harm and has no effect
    // on the location.
    kModeFixed = 0,
    // The first text is glued to the end of the key path with no separator. Row 76 with "\\Dev"
    // resolves to the key "Software\\Korvel\\Hardware\\Settings\\Dev"; a caller who wants a subkey
    // has to supply the backslash.
    kModeKey = 1,
    // The first text is glued to the end of the value name, which gives numbered lists: row 27
    // with "3" resolves to the value "File3" under the unchanged key path.
    kModeValue = 2,
    // The first text extends the key path and the second the value name. Row 87 with "2" and "5"
    // resolves to the key ending in "CaptureSession2" and the value "WavChannel5".
    kModeKeyAndValue = 3
};

// One setting's location. The same struct serves the constant shipped rows and the live table, and
// just the live copy has its key path rewritten when the product name changes.
struct tSettingRow
{
    // The id doubles as the row's index in the live table, so it must be at least 0 and below
    // kSettingCount.
    int32_t id;
    // A shipped row must therefore have a nonzero root, or FindRow would treat it as a gap.
    uint32_t root; // 0: no row with this id
    int32_t type;  // kSettingDword, kSettingBinary, kSettingString
    // The array holds 127 characters and a terminator. A longer literal in a row does not compile,
    // so shipped texts cannot be cut short.
    char keyPath[128];
    char valueName[128];
    // Must be one of the four modes; GetSettingLocation treats a different number like kModeFixed
    // and appends nothing.
    int32_t mode; // kModeFixed .. kModeKeyAndValue
    // A flagged row whose path lacks the product component, such as row 162, is allowed:
    // re-rooting copies its path unchanged. An unflagged row keeps its shipped path even if the
    // component is there, as in row 20.
    int32_t flag; // 1: the key path follows the product component
};

// Serves both as the text searched for in shipped key paths and as the name used when the caller
// gives none. It must match the component in the rows letter for letter, because the search is
// case-sensitive and a row without a match is left where it is.
const char kDefaultProduct[] = "VexaStudio 4";

// The rows as shipped, in id order; ids without a row are left out.
constexpr tSettingRow kShippedRows[] = {
    {0, kHklm, kSettingDword, "SOFTWARE\\Korvel\\VexaStudio 4\\Lumora\\Settings", "Polyphony", 0, 1},
    {1, kHklm, kSettingDword, "SOFTWARE\\Korvel\\VexaStudio 4\\Lumora\\Settings", "PolyphonyRoof", 0, 1},
    {2, kHklm, kSettingDword, "SOFTWARE\\Korvel\\VexaStudio 4\\Lumora\\Settings", "SequencerPriority", 0, 1},
    {3, kHklm, kSettingDword, "SOFTWARE\\Korvel\\VexaStudio 4\\Lumora\\Settings", "TransitionVoices", 0, 1},
    {4, kHklm, kSettingDword, "SOFTWARE\\Korvel\\VexaStudio 4\\Lumora\\Settings", "DitherEnable", 0, 1},
    {5, kHklm, kSettingDword, "SOFTWARE\\Korvel\\VexaStudio 4\\Lumora\\Settings", "DitherType", 0, 1},
    {6, kHklm, kSettingDword, "SOFTWARE\\Korvel\\VexaStudio 4\\Lumora\\Settings", "MasterAttn", 0, 1},
    {7, kHklm, kSettingDword, "SOFTWARE\\Korvel\\VexaStudio 4\\Lumora\\Settings", "StackedBank", 0, 1},
    {8, kHklm, kSettingDword, "SOFTWARE\\Korvel\\VexaStudio 4\\Lumora\\Settings", "ActiveMixerOutputPairs", 0,
     1},
    {9, kHklm, kSettingDword, "SOFTWARE\\Korvel\\VexaStudio 4\\Lumora\\Settings", "NumMidiOutDrv", 0, 1},
    {10, kHklm, kSettingDword, "SOFTWARE\\Korvel\\VexaStudio 4\\Lumora\\Settings", "NumMidiInDrv", 0, 1},
    {11, kHklm, kSettingBinary, "SOFTWARE\\Korvel\\VexaStudio 4\\Lumora\\Settings", "RouteMap", 0, 1},
    {12, kHklm, kSettingBinary, "SOFTWARE\\Korvel\\VexaStudio 4\\Lumora\\Settings", "PortsEnabled", 0, 1},
    {13, kHklm, kSettingDword, "Software\\Korvel\\Hardware\\MIDIPorts", "MidiStartStopFlag", 0, 0},
    {14, kHklm, kSettingBinary, "SOFTWARE\\Korvel\\VexaStudio 4\\Lumora\\Settings", "ExternalMidiOutPorts", 0,
     1},
    {15, kHklm, kSettingBinary, "SOFTWARE\\Korvel\\VexaStudio 4\\Lumora\\Settings", "ExternalMidiInPorts", 0,
     1},
    {16, kHklm, kSettingDword, "SOFTWARE\\Korvel\\VexaStudio 4\\Lumora\\Settings", "MaxInitializationTries",
     0, 1},
    {17, kHklm, kSettingDword, "SOFTWARE\\Korvel\\VexaStudio 4\\Lumora\\Settings", "LoadingDrivers", 0, 1},
    {18, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "InstallDirectory", 0, 1},
    {19, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "InstallDirectory", 0, 1},
    {20, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "InstallDirectory", 0, 0},
    {21, kHklm, kSettingString, "Software\\Korvel\\Content\\VexaStudio 4", "VxaDir", 0, 1},
    {22, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Settings", "LastSystemPage", 0, 1},
    {23, kHklm, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Settings", "AudioCaptureBitDepth", 0, 1},
    {24, kHklm, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Settings", "AudioCaptureBufferSize", 0, 1},
    {25, kHklm, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Settings", "AudioCaptureSyncToMidiStart", 0,
     1},
    {26, kHklm, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Settings", "AudioCaptureCreateInstrument", 0,
     1},
    {27, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Recent Vxa List", "File", 2, 1},
    {28, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Settings", "MaxRecentVxas", 0, 1},
    {29, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "ExcludeDrives", 0, 1},
    {30, kHkcu, kSettingBinary, "Software\\Korvel\\VexaStudio 4\\Settings", "PerformanceConfiguration", 0, 1},
    {31, kHkcu, kSettingBinary, "Software\\Korvel\\VexaStudio 4\\LastUIState", "DspStation", 0, 1},
    {32, kHkcu, kSettingBinary, "Software\\Korvel\\VexaStudio 4\\LastUIState", "LoaderPane", 0, 1},
    {33, kHkcu, kSettingBinary, "Software\\Korvel\\VexaStudio 4\\LastUIState", "KeyboardPane", 0, 1},
    {34, kHklm, kSettingString, "Software\\Korvel\\VexaStudio 4", "VersionName", 0, 1},
    {35, kHklm, kSettingString, "Software\\Korvel\\VexaStudio 4", "VxaDir", 0, 1},
    {36, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Recent Folders", "Number of Recent Folders",
     0, 1},
    {37, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Recent Folders", "Folder", 2, 1},
    {38, kHklm, kSettingString, "Software\\Korvel\\VexaStudio 4\\Plugins\\SearchPaths", "VSTSearchPath", 2,
     1},
    {39, kHklm, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Plugins\\SearchPaths", "VSTSearchControl", 2,
     1},
    {40, kHklm, kSettingString, "Software\\Korvel\\VexaStudio 4\\Presets\\SearchPaths", "PresetSearchPath", 2,
     1},
    {41, kHklm, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Presets\\SearchPaths", "PresetSearchControl",
     2, 1},
    {42, kHklm, kSettingString, "Software\\Korvel\\VexaStudio 4\\Presets\\SearchPaths", "DefaultPresetPath",
     0, 1},
    {43, kHklm, kSettingBinary, "Software\\Korvel\\VexaStudio 4\\Plugins\\Prescan", "", 2, 1},
    {44, kHklm, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Plugins", "UserModePluginLatency", 0, 1},
    {45, kHklm, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Plugins", "BlockUnsupporttedPlugins", 0, 1},
    {46, kHklm, kSettingString, "Software\\Korvel\\VexaStudio 4\\Plugins", "LastPluginProcessed", 0, 1},
    {47, kHklm, kSettingDword, "SOFTWARE\\Korvel\\VexaStudio 4\\Lumora\\Mixer", "MaxInputsOnReset", 0, 1},
    {48, kHklm, kSettingDword, "SOFTWARE\\Korvel\\VexaStudio 4\\Lumora\\Mixer", "MaxGrpOnReset", 0, 1},
    {49, kHklm, kSettingDword, "SOFTWARE\\Korvel\\VexaStudio 4\\Lumora\\Mixer", "MaxAuxOnReset", 0, 1},
    {50, kHklm, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Rewire", "nActiveOuts", 0, 1},
    {51, kHklm, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Rewire", "OutputSampleRate", 0, 1},
    {52, kHklm, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Rewire", "RewireMidiOutPortsUsed", 0, 1},
    {53, kHklm, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Rewire", "DisableRewire", 0, 1},
    {54, kHklm, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Rewire", "DiskOptionAvailable", 0, 1},
    {55, kHklm, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Rewire", "DiskPriority", 0, 1},
    {56, kHklm, kSettingString, "Software\\Korvel\\Hardware\\Settings", "WaveOutDrv", 0, 0},
    {57, kHklm, kSettingDword, "Software\\Korvel\\Hardware\\Settings", "nActiveOuts", 0, 0},
    {58, kHklm, kSettingBinary, "Software\\Korvel\\Hardware\\Settings", "EnableMap", 0, 0},
    {59, kHklm, kSettingDword, "Software\\Korvel\\Hardware\\Settings", "OutputSampleRate", 0, 0},
    {60, kHklm, kSettingDword, "Software\\Korvel\\Hardware\\Settings", "EngineSampleRate", 0, 0},
    {61, kHklm, kSettingDword, "Software\\Korvel\\Hardware\\Settings", "BitWidth", 0, 0},
    {62, kHklm, kSettingDword, "Software\\Korvel\\Hardware\\Settings", "ChannelsPerOut", 0, 0},
    {63, kHklm, kSettingDword, "Software\\Korvel\\Hardware\\Settings", "ActiveWaveOutDev", 0, 0},
    {64, kHklm, kSettingDword, "Software\\Korvel\\Hardware\\Settings", "HardwareID", 0, 0},
    {65, kHklm, kSettingDword, "Software\\Korvel\\Hardware\\Settings", "CardID", 0, 0},
    {66, kHklm, kSettingDword, "Software\\Korvel\\Hardware\\Settings", "HardwareType", 0, 0},
    {67, kHklm, kSettingDword, "Software\\Korvel\\Hardware\\Settings", "XSIFResetFlag", 0, 0},
    {68, kHklm, kSettingDword, "Software\\Korvel\\Hardware\\Settings", "DitherWarning", 0, 0},
    {69, kHklm, kSettingDword, "Software\\Korvel\\Hardware\\Settings", "HardwareLatency", 0, 0},
    {70, kHklm, kSettingDword, "Software\\Korvel\\Hardware\\Settings", "OutputBufSize", 0, 0},
    {71, kHklm, kSettingBinary, "Software\\Korvel\\Hardware\\Settings", "InputEnableMap", 0, 0},
    {72, kHklm, kSettingDword, "Software\\Korvel\\Hardware\\Settings", "nActiveIns", 0, 0},
    {73, kHklm, kSettingBinary, "Software\\Korvel\\Hardware\\Settings", "KernelMidiInMapping", 0, 0},
    {74, kHklm, kSettingBinary, "Software\\Korvel\\Hardware\\Settings", "KernelMidiOutMapping", 0, 0},
    {75, kHklm, kSettingDword, "Software\\Korvel\\Hardware\\Settings", "LastCheckSum", 0, 0},
    {76, kHklm, kSettingBinary, "Software\\Korvel\\Hardware\\Settings", "EnableMap", 1, 0},
    {77, kHklm, kSettingBinary, "Software\\Korvel\\Hardware\\Settings", "InputEnableMap", 1, 0},
    {78, kHklm, kSettingDword, "Software\\Korvel\\Hardware\\Settings", "OutputSampleRate", 1, 0},
    {79, kHklm, kSettingDword, "Software\\Korvel\\Hardware\\Settings", "BitWidth", 1, 0},
    {80, kHklm, kSettingBinary, "Software\\Korvel\\Hardware\\Settings", "KernelMidiOutMapping", 1, 0},
    {81, kHklm, kSettingBinary, "Software\\Korvel\\Hardware\\Settings", "KernelMidiInMapping", 1, 0},
    {82, kHklm, kSettingBinary, "Software\\Korvel\\VexaStudio 4\\CaptureToDisk", "CaptureSession", 2, 1},
    {83, kHklm, kSettingDword, "Software\\Korvel\\VexaStudio 4\\CaptureToDisk", "MaxCaptureSession", 0, 1},
    {84, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\CaptureToDisk\\CaptureSession", "SampleRate",
     1, 1},
    {85, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\CaptureToDisk\\CaptureSession", "BitDepth", 1,
     1},
    {86, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\CaptureToDisk\\CaptureSession",
     "ArmedChannels", 1, 1},
    {87, kHkcu, kSettingBinary, "Software\\Korvel\\VexaStudio 4\\CaptureToDisk\\CaptureSession", "WavChannel",
     3, 1},
    {88, kHkcu, kSettingDword, "Software\\Korvel\\DataBase", "ScopeOn", 0, 0},
    {89, kHkcu, kSettingDword, "Software\\Korvel\\DataBase", "ScopeFilterDrives", 0, 0},
    {90, kHkcu, kSettingString, "Software\\Korvel\\DataBase", "DBFilterTypes", 0, 0},
    {91, kHkcu, kSettingString, "Software\\Korvel\\DataBase", "ScopeName", 0, 0},
    {92, kHkcu, kSettingString, "Software\\Korvel\\DataBase", "DBLogging", 0, 0},
    {93, kHkcu, kSettingString, "Software\\Korvel\\DataBase", "AllowNetScan", 0, 0},
    {94, kHkcu, kSettingString, "Software\\Korvel\\DataBase", "DBFilterDirMode", 0, 0},
    {95, kHkcu, kSettingString, "Software\\Korvel\\DataBase", "DBFilterTypes", 0, 0},
    {96, kHkcu, kSettingString, "Software\\Korvel\\DataBase", "Include", 0, 0},
    {97, kHkcu, kSettingString, "Software\\Korvel\\DataBase", "DBFilterDirExcl", 0, 0},
    {98, kHkcu, kSettingDword, "Software\\Korvel\\DataBase", "DBCanRefreshEx", 0, 0},
    {99, kHkcu, kSettingDword, "Software\\Korvel\\DataBase", "DBCheck4NEDirs", 0, 0},
    {100, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Startup", "NoDB", 0, 1},
    {101, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Startup", "NoHardware", 0, 1},
    {102, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Startup", "NoComp", 0, 1},
    {103, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Startup", "NoMidiDrivers", 0, 1},
    {104, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Startup", "DBLogging", 0, 1},
    {105, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Startup", "DebugMode", 0, 1},
    {106, kHklm, kSettingDword, "Software\\Korvel\\Debug", "LoggingEnabledFlags", 0, 0},
    {107, kHklm, kSettingDword, "Software\\Korvel\\Debug", "DebugFlags", 0, 0},
    {108, kHklm, kSettingDword, "Software\\Korvel\\Debug", "TraceLevelUserMode", 0, 0},
    {109, kHklm, kSettingDword, "Software\\Korvel\\Debug", "TraceLevelKernel", 0, 0},
    {110, kHklm, kSettingDword, "Software\\Korvel\\Debug", "BreakpointsUsermode", 0, 0},
    {111, kHklm, kSettingDword, "Software\\Korvel\\Debug", "BreakpointsKernel", 0, 0},
    {112, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Advanced", "OffsetMixer", 0, 1},
    {113, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Advanced", "Mask3DNOW", 0, 1},
    {114, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Advanced", "Mask3DNOW", 0, 1},
    {115, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Advanced", "MaxInputs", 0, 1},
    {116, kHklm, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Advanced", "EngineAlwaysTrackHw", 0, 1},
    {117, kHklm, kSettingBinary, "Software\\Korvel\\System", "SysMemConfiguration", 0, 0},
    {124, kHklm, kSettingDword, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "~MHz", 0, 0},
    {125, kHklm, kSettingString, "SOFTWARE\\VST", "VSTPluginsPath", 0, 0},
    {126, kHklm, kSettingString, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment",
     "NUMBER_OF_PROCESSORS", 0, 0},
    {127, kHkcu, kSettingDword, "Software\\Korvel\\VexaSampler Instrument Designer\\Preferences",
     "MiddleCOctave", 0, 0},
    {128, kHkcu, kSettingBinary, "Software\\Korvel\\VexaStudio 4\\LastUIState", "Editor", 0, 1},
    {129, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Settings", "ShowBuiltinInstruments", 0, 1},
    {130, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Settings", "AllowXsiExport", 0, 1},
    {131, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Settings", "Auto expand stacks", 0, 1},
    {132, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "WaveOutDrv", 0, 1},
    {133, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "ActiveASIODriver", 0, 1},
    {134, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "MidiInDriver", 0, 1},
    {135, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Settings", "OutputSampleRate", 0, 1},
    {136, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Settings", "OutputSampleRateASIO", 0, 1},
    {137, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Settings", "NumChannelsASIO", 0, 1},
    {138, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Settings", "BitWidth", 0, 1},
    {139, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Settings", "MeterWndPos", 0, 1},
    {140, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Settings", "InterfaceType", 0, 1},
    {141, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "InstallDirectory", 0, 1},
    {142, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Settings", "CleanSystemInstall", 0, 1},
    {143, kHkcu, kSettingBinary, "Software\\Korvel\\VexaStudio 4\\Settings", "LoaderWndPos", 0, 1},
    {144, kHkcu, kSettingBinary, "Software\\Korvel\\VexaStudio 4\\Settings", "PresetWndPos", 0, 1},
    {145, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Settings", "VxiFlags", 0, 1},
    {146, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "Last Product", 0, 1},
    {147, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "Last Subproduct", 0, 1},
    {148, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "Last Project Dir", 0, 1},
    {149, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "Instrument version", 0, 1},
    {150, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "Source Instrument Folder", 0,
     1},
    {151, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "Patch Instrument Folder", 0, 1},
    {152, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "Dest Instrument Folder", 0, 1},
    {153, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Settings", "File is menu level", 0, 1},
    {154, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Settings", "Instrument build option", 0, 1},
    {156, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "Help file", 0, 1},
    {157, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "Preset file", 0, 1},
    {158, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Settings", "Preset option", 0, 1},
    {159, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "Resource Folder", 0, 1},
    {160, kHkcu, kSettingDword, "Software\\Korvel\\VexaStudio 4\\Settings", "Wrapper flags", 0, 1},
    {161, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "Last Engine Version", 0, 1},
    {162, kHkcu, kSettingBinary, "Software\\Korvel\\VPulse", "LastCfgUpdate", 0, 1},
    {163, kHkcu, kSettingString, "Software\\Korvel\\VPulse", "ValidDatsBnk", 0, 1},
    {164, kHkcu, kSettingString, "Software\\Korvel\\VPulse", "ValidDatsOMic", 0, 1},
    {165, kHkcu, kSettingString, "Software\\Korvel\\VPulse", "ValidDatsRMic", 0, 1},
    {166, kHkcu, kSettingString, "Software\\Korvel\\VPulse", "VPulseBankImpulseDflt", 0, 1},
    {167, kHkcu, kSettingString, "Software\\Korvel\\VPulse", "VPulseBankFNameDflt", 0, 1},
    {168, kHkcu, kSettingString, "Software\\Korvel\\VPulse", "VPulseBankFPathDflt", 0, 1},
    {169, kHkcu, kSettingString, "Software\\Korvel\\VPulse", "ModePureTurbo", 0, 1},
    {170, kHkcu, kSettingString, "Software\\Korvel\\VPulse", "VPulseBinDir", 0, 1},
    {171, kHkcu, kSettingDword, "Software\\Korvel\\VPulse", "BankMenu_ShowDetail", 0, 1},
    {172, kHkcu, kSettingDword, "Software\\Korvel\\VPulse", "BankMenu_ShowDirMode", 0, 1},
    {173, kHkcu, kSettingDword, "Software\\Korvel\\VPulse", "BankMenu_ShowDrive", 0, 1},
    {174, kHkcu, kSettingDword, "Software\\Korvel\\VPulse", "BankMenu_ShowFileType", 0, 1},
    {175, kHkcu, kSettingDword, "Software\\Korvel\\VPulse", "BankMenu_ShowPresets", 0, 1},
    {176, kHkcu, kSettingString, "Software\\Korvel\\VPulse", "SearchDirsAutoAdd", 0, 1},
    {177, kHkcu, kSettingDword, "Software\\Korvel\\VPulse", "ApplyPlcChg2MicList", 0, 1},
    {178, kHkcu, kSettingDword, "Software\\Korvel\\VPulse", "ApplyMicChg2PlcList", 0, 1},
    {179, kHkcu, kSettingString, "Software\\Korvel\\VPulse", "SearchDirsPlcMeRoot", 0, 1},
    {180, kHkcu, kSettingString, "Software\\Korvel\\VPulse", "SearchDirsPlcMeConf", 0, 1},
    {181, kHkcu, kSettingString, "Software\\Korvel\\VPulse", "SearchDirsPlc", 0, 1},
    {182, kHkcu, kSettingString, "Software\\Korvel\\VPulse", "SearchDirsMic", 0, 1},
    {183, kHkcu, kSettingString, "Software\\Korvel\\VPulse", "FileTypeFilter", 0, 1},
    {184, kHkcu, kSettingString, "Software\\Korvel\\VexaPulseVST\\Settings", "InstallDirectory", 0, 1},
    {185, kHkcu, kSettingString, "Software\\Korvel\\VexaPulseVST\\Settings", "MapsFilesDir", 0, 1},
    {186, kHkcu, kSettingDword, "Software\\Korvel\\VexaPulseVST\\Settings", "DlgParamCnt", 0, 1},
    {187, kHkcu, kSettingDword, "Software\\Korvel\\VexaPulseVST\\Settings", "DlgParam", 2, 1},
    {188, kHkcu, kSettingString, "Software\\Korvel\\VexaPulseVST\\Settings", "DlgParam", 2, 1},
    {189, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "MapsFilesDir", 0, 1},
    {190, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "HardCodedPlcFile", 0, 1},
    {191, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "HardCodedOMicFile", 0, 1},
    {192, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "HardCodedRMicFile", 0, 1},
    {193, kHklm, kSettingString, "Software\\Korvel\\VexaPulseVST", "PulseDir", 0, 1},
    {194, kHklm, kSettingString, "Software\\Korvel\\Content\\Impulses\\Factory Sounds\\VexaPulseVST",
     "PulseDir", 0, 1},
    {195, kHklm, kSettingString, "Software\\Korvel\\VexaPulseVST", "PulseDir", 0, 1},
    {196, kHklm, kSettingString, "Software\\Korvel\\VexaPulseVST", "PulseDir", 0, 1},
    {197, kHkcu, kSettingString, "Software\\Korvel\\VexaStudio 4\\Settings", "QRVRegVPulseContentRootDir", 0,
     1},
    {198, kHkcu, kSettingDword, "Software\\Korvel\\DataBase", "ScopeOn", 0, 0},
    {199, kHkcu, kSettingDword, "Software\\Korvel\\DataBase", "ScopeOnU", 0, 0},
    {200, kHkcu, kSettingString, "Software\\Korvel\\DataBase", "ScopeName", 0, 0},
    {201, kHkcu, kSettingString, "Software\\Korvel\\DataBase", "ScopeTypes", 0, 0},
    {202, kHkcu, kSettingString, "Software\\Korvel\\DataBase", "ScopeHighWater", 0, 0},
    {203, kHkcu, kSettingString, "Software\\Korvel\\DataBase", "DBFilterTypes", 0, 0},
    {204, kHkcu, kSettingString, "Software\\Korvel\\DataBase", "DBFilterDirMode", 0, 0},
    {205, kHkcu, kSettingString, "Software\\Korvel\\DataBase", "DBFilterDirIncl", 0, 0},
    {206, kHkcu, kSettingString, "Software\\Korvel\\DataBase", "DBFilterDirExcl", 0, 0},
    {207, kHkcu, kSettingString, "Software\\Korvel\\DataBase", "DBCreateStats", 0, 0},
    {208, kHkcu, kSettingString, "Software\\Korvel\\DataBase", "DBCreateSpyStats", 0, 0},
    {209, kHkcu, kSettingString, "Software\\Korvel\\DataBase", "DBCanRefreshEx", 0, 0},
    {210, kHkcu, kSettingString, "Software\\Korvel\\DataBase", "DBPromptOff", 0, 0},
    {211, kHkcu, kSettingString, "Software\\Korvel\\DataBase", "DrvTopo", 0, 0},
    {212, kHkcu, kSettingString, "Software\\Korvel\\DataBase", "DBPersistNodePath", 0, 0},
    {213, kHkcu, kSettingString, "Software\\Korvel\\DataBase", "DBPersistNodeID", 0, 0},
    {214, kHkcu, kSettingString, "Software\\Korvel\\DataBase", "ScopeFilterDrives", 0, 0},
    {215, kHkcu, kSettingBinary, "Software\\Korvel\\VexaStudio 4\\LastUIState", "Orbisk", 0, 1},
    {216, kHkcu, kSettingBinary, "Software\\Korvel\\Orbisk\\Clients", "", 2, 0},
};

// Wraps the array in a struct because a function can return a struct by value but not a bare
// array, and BuildTable has to return the finished table.
struct tSettingTable
{
    // Dense and indexed by id, so a lookup is one array access; ids without a shipped row still
    // occupy an element.
    tSettingRow rows[kSettingCount];
};

// Spreads the compact shipped list over the dense table at compile time. Ids 118 to 123 and 155
// have no shipped row and stay as gaps with root 0, which is the mark FindRow tests.
constexpr tSettingTable BuildTable()
{
    // The braces zero every element. That gives the gaps their root of 0, and constant evaluation
    // would fail on reading elements left uninitialised.
    tSettingTable table{};
    // Numbers the gaps too, so that each element's id equals its index whether or not a shipped
    // row follows.
    for (int i = 0; i < kSettingCount; ++i)
        table.rows[i].id = i;
    // Each row is copied whole to the element its own id selects, not to its position in the list:
    // the row after id 117 has id 124 and lands in element 124.
    for (const tSettingRow& row : kShippedRows)
        table.rows[row.id] = row;
    return table;
}

// Checks at compile time what BuildTable takes for granted. Without it a duplicated id would
// compile, and the later row would silently replace the earlier one in the table.
constexpr bool RowsAreInIdOrder()
{
    // Starting one below the smallest valid id lets id 0 pass and makes a negative id fail the
    // same comparison.
    int last = -1;
    for (const tSettingRow& row : kShippedRows) {
        // Equality fails as well, which catches duplicates. Gaps are fine: 124 after 117 passes, a
        // second 117 after 117 does not.
        if (row.id <= last || row.id >= kSettingCount)
            return false;
        last = row.id;
    }
    return true;
}
// When adding a row, insert it at its place by id and raise kSettingCount if the id reaches it;
// otherwise the build stops here.
static_assert(RowsAreInIdOrder(), "setting rows must be unique and in id order");

// The live table: re-rooting rewrites the flagged key paths in place.
constinit tSettingTable g_table = BuildTable();

// The single gate from an id to its row: it yields null for a negative id, one past the table, or
// a gap such as 118. The pointer refers to the live table, so the key path behind it changes when
// SetSettingsProductName succeeds.
const tSettingRow* FindRow(int id)
{
    // The range tests have to come before the root test, since that one already indexes the table
    // with id.
    if (id < 0 || id >= kSettingCount || g_table.rows[id].root == 0)
        return nullptr;
    return &g_table.rows[id];
}

// Turns a row's 32-bit root number into the handle that the registry functions expect.
HKEY RootKey(uint32_t root)
{
    // Predefined keys are sign-extended 32-bit numbers on every Windows.
    const LONG_PTR value = static_cast<int32_t>(root);
    // The cast to a signed 32-bit number makes the widening copy the sign bit: in a 64-bit process
    // 0x80000002 becomes 0xFFFFFFFF80000002. Widening the unsigned number directly would give
    // 0x0000000080000002, which is a different handle.
    return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(value));
}

// Copies base + extra into out (kSettingLocationChars); false when the result is
// longer than a table field holds.
bool Compose(char* out, const char* base, const char* extra)
{
    // Both lengths are measured before anything is written, so out is untouched when the texts do
    // not fit.
    size_t baseLen = strlen(base);
    // A null extra counts as empty, which is how GetSettingLocation says that this part gets no
    // addition.
    size_t extraLen = extra ? strlen(extra) : 0;
    // The limit applies to the joined text, not to each part. A result of exactly
    // kSettingFieldChars characters is accepted, so out needs room for that many plus the
    // terminator.
    if (baseLen + extraLen > size_t(kSettingFieldChars))
        return false;
    memcpy(out, base, baseLen);
    // Skipped for an empty extra, so that memcpy is not called with a null source.
    if (extraLen)
        memcpy(out + baseLen, extra, extraLen);
    // The copies above move characters without a terminator, so it is added here for both the
    // extended and the plain case.
    out[baseLen + extraLen] = '\0';
    return true;
}

// Puts the product name in place of the shipped product component of a key path;
// false when the result would not fit a table field.
bool RebaseKeyPath(const char* shipped, const char* name, char (&out)[128])
{
    // Finds the first occurrence of the shipped name. The caller passes the shipped path, not the
    // live one, so the component is still found after earlier renames.
    const char* at = strstr(shipped, kDefaultProduct);
    if (!at) {
        // Fits without a check because the shipped path comes from a field of the same 128 bytes
        // as out.
        strcpy(out, shipped);
        return true;
    }
    // The precision argument prints just the part before the component. For row 0 that is the 16
    // characters "SOFTWARE\\Korvel\\"; the new name follows, then the text 12 characters further
    // on, so the name "Demo" gives "SOFTWARE\\Korvel\\Demo\\Lumora\\Settings".
    const int n = snprintf(out, sizeof(out), "%.*s%s%s", int(at - shipped), shipped, name,
                           at + strlen(kDefaultProduct));
    // snprintf returns the length the full text would have had, even when it had to cut it, so
    // comparing that length detects truncation. On false, out may hold a shortened path and must
    // not be used.
    return n >= 0 && n <= kSettingFieldChars;
}

// A fully resolved location, filled by Resolve for the read, write and delete functions. The other
// members are meaningful only when type is not negative.
struct tResolved
{
    // The row's value type, or -1 when the id or the composed texts were rejected.
    int type;
    HKEY root;
    char keyPath[kSettingLocationChars];
    char valueName[kSettingLocationChars];
};

// Bundles the outputs of GetSettingLocation and turns its -1 into false. This depends on the
// kSetting type codes being zero or greater, so a new type code must not be negative.
bool Resolve(int id, const char* first, const char* second, tResolved* out)
{
    out->type = GetSettingLocation(id, out->keyPath, out->valueName, first, second, &out->root);
    return out->type >= 0;
}

} // namespace

// Returns the row's value type and fills in the location, or returns -1 for an unknown id, a
// missing output buffer or a text that grows too long. On -1 none of the outputs has been written.
// Both buffers must hold kSettingLocationChars characters.
int GetSettingLocation(int id, char* keyPath, char* valueName, const char* first, const char* second,
                       HKEY* root)
{
    // The row comes from the live table, so the location follows the product name currently set.
    const tSettingRow* row = FindRow(id);
    if (!row || !keyPath || !valueName)
        return -1;

    // Without a first text nothing is appended, whatever the mode.
    const char* keyExtra = nullptr;
    // Both additions start as null, and the switch sets just those the row's mode allows; Compose
    // then copies the base text alone for the rest.
    const char* valueExtra = nullptr;
    // The first text decides for both: a second text passed with a null first is ignored, even for
    // a row that extends key and value.
    if (first) {
        switch (row->mode) {
        case kModeKey:
            keyExtra = first;
            break;
        case kModeValue:
            valueExtra = first;
            break;
        case kModeKeyAndValue:
            // The second text may be null here; the key path is then extended and the value name
            // stays as it is in the row.
            keyExtra = first;
            valueExtra = second;
            break;
        default:
            break;
        }
    }
    // The texts are built in local buffers first, so that a value name that turns out too long
    // does not leave the caller with a new key path and an old value name.
    char key[kSettingLocationChars];
    char value[kSettingLocationChars];
    if (!Compose(key, row->keyPath, keyExtra) || !Compose(value, row->valueName, valueExtra))
        return -1;
    strcpy(keyPath, key);
    strcpy(valueName, value);
    // The root is optional, for callers that want just the texts and the type.
    if (root)
        *root = RootKey(row->root);
    return row->type;
}

// Reads one setting into the caller's buffer; the row's type, not the caller, decides how buffer
// and size are understood. FALSE covers bad arguments, an id that does not resolve, a wrong DWORD
// size and a failed or missing value.
BOOL ReadSetting(int id, void* buffer, DWORD* size, const char* first, const char* second)
{
    tResolved loc;
    // The pointers are tested before Resolve, and loc is read only after Resolve has succeeded,
    // since its members are not initialised.
    if (!size || !buffer || !Resolve(id, first, second, &loc))
        return FALSE;

    switch (loc.type) {
    case kSettingDword: {
        // A number needs a size of exactly 4, so a larger buffer is refused as well. The required
        // size is handed back, which lets the caller correct it and call again.
        if (*size != sizeof(DWORD)) {
            *size = sizeof(DWORD);
            return FALSE;
        }
        // RegReadValue returns just a number, which cannot tell a stored value from a missing one.
        // Testing for existence first is what lets a missing value be reported as FALSE, with the
        // buffer unchanged.
        if (!RegValueExists(loc.root, loc.keyPath, loc.valueName))
            return FALSE;
        DWORD current;
        // Copied bytewise because buffer is an untyped pointer that need not be aligned for a
        // DWORD. The caller must have initialised these four bytes, as they are passed on as the
        // fallback number.
        memcpy(&current, buffer, sizeof(current));
        DWORD value = RegReadValue(loc.root, loc.keyPath, loc.valueName, current);
        memcpy(buffer, &value, sizeof(value));
        return TRUE;
    }
    case kSettingBinary:
        // On success the size becomes the number of bytes stored.
        return RegReadBinary(loc.root, loc.keyPath, loc.valueName, buffer, size);
    default: {
        // The buffer's current text is the fallback when the key or value is missing.
        char* text = static_cast<char*>(buffer);
        // The same buffer goes in as fallback and comes back as result, so it must hold a
        // terminated text before the call, if only an empty one. A result of 0 counts as success.
        return RegReadString(loc.root, loc.keyPath, loc.valueName, text, text, size) == 0;
    }
    }
}

// Passes everything through, so the size rules and the fallback text described in ReadSetting hold
// here too.
BOOL ReadSettingValue(int id, void* buffer, DWORD* size, const char* first, const char* second)
{
    return ReadSetting(id, buffer, size, first, second);
}

// Reads a number and hides the reason for a failure: an unknown id, an overlong location and a
// missing value all give defaultValue. Use ReadSetting where the difference matters. The id should
// name a kSettingDword row, because other types would treat the four bytes as a binary or text
// buffer.
DWORD ReadSettingDword(int id, DWORD defaultValue, const char* first, const char* second)
{
    DWORD value = defaultValue;
    // Must be exactly the size of a DWORD, or ReadSetting refuses the call and the default is
    // returned each time.
    DWORD size = sizeof(value);
    if (!ReadSetting(id, &value, &size, first, second))
        return defaultValue;
    return value;
}

// Stores one setting in the form its row's type calls for. FALSE means that the id or the texts
// did not resolve; TRUE says only that the location was valid, not that a value was stored.
BOOL WriteSetting(int id, const void* data, DWORD size, const char* first, const char* second)
{
    tResolved loc;
    if (!Resolve(id, first, second, &loc))
        return FALSE;

    // Registry failures are not reported to the caller: a setting that cannot be stored
    // falls back to its default on the next read.
    switch (loc.type) {
    case kSettingDword:
        // A null pointer writes nothing and keeps the stored number, yet the call still returns
        // TRUE. For a string row null has a different effect, as described in the last case.
        if (data) {
            // A shorter buffer is zero-extended rather than read past its end.
            DWORD value = 0;
            // At most four bytes are taken. With size 2 and the bytes 34 12 (hex), the upper half
            // of value stays zero and 0x1234 is written; with size 8 the last four bytes are
            // ignored.
            memcpy(&value, data, size < sizeof(value) ? size : sizeof(value));
            RegWriteDword(loc.root, loc.keyPath, loc.valueName, value);
        }
        break;
    case kSettingBinary:
        // Here size is taken as given and must not exceed the bytes that data points to; a null
        // pointer leaves the stored bytes alone.
        if (data)
            RegWriteBinary(loc.root, loc.keyPath, loc.valueName, data, size);
        break;
    default:
        // The text's own length counts, not the size; no text removes the value.
        RegWriteString(loc.root, loc.keyPath, loc.valueName, static_cast<const char*>(data));
        break;
    }
    return TRUE;
}

// The id should name a kSettingDword row: WriteSetting chooses the writer by the row's type, and a
// string row would read the number's bytes as text.
BOOL WriteSettingDword(int id, DWORD value, const char* first, const char* second)
{
    return WriteSetting(id, &value, sizeof(value), first, second);
}

BOOL WriteSettingString(int id, const char* text, const char* first, const char* second)
{
    // Deleting is DeleteSetting's job; a missing text here is a caller's mistake and
    // must not remove the stored value.
    if (!text)
        return FALSE;
    // The length leaves out the terminator. A string row does not use it, but if the id names a
    // binary row, exactly these characters are stored, without a closing zero.
    return WriteSetting(id, text, DWORD(strlen(text)), first, second);
}

// Removes the value and leaves its key in place. Like WriteSetting, it returns FALSE only when the
// location does not resolve, so deleting a value that does not exist also gives TRUE.
BOOL DeleteSetting(int id, const char* first, const char* second)
{
    tResolved loc;
    if (!Resolve(id, first, second, &loc))
        return FALSE;
    HKEY key;
    // Opening, unlike creating, does not bring a missing key into being, so a delete leaves no
    // empty key behind. KEY_SET_VALUE is the access right that RegDeleteValueA needs.
    if (RegOpenKeyExA(loc.root, loc.keyPath, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        // The result is not looked at: if the value was already gone, the wanted state is reached
        // anyway.
        RegDeleteValueA(key, loc.valueName);
        RegCloseKey(key);
    }
    return TRUE;
}

// Points the flagged rows at another product's keys; null or empty text goes back to the shipped
// name. It changes just the table: values already stored under the old name stay there and are not
// copied, so later reads see what the new keys hold.
BOOL SetSettingsProductName(const char* name)
{
    if (!name || !*name)
        name = kDefaultProduct;
    // A first bound on the name; the tighter one comes from RebaseKeyPath. Row 84's path has 57
    // characters, 12 of them the product name, so the other 45 leave at most kSettingFieldChars -
    // 45 for a new name.
    if (strlen(name) >= MAX_PATH)
        return FALSE;

    // Each flagged key path is rebuilt from its shipped form, so a product name that
    // happens to occur elsewhere in a path can never move the component. All paths are
    // built before any is changed: the table is re-rooted whole or not at all.
    static char paths[kSettingCount][128];
    // First pass: builds the new paths in the scratch array and leaves the live table alone, so
    // the early return needs no undo. Scratch entries are indexed by id, like the table.
    for (const tSettingRow& row : kShippedRows) {
        if (row.flag && !RebaseKeyPath(row.keyPath, name, paths[row.id]))
            return FALSE;
    }
    // Second pass: nothing can fail any more, since each path copied here passed the length check
    // above. It must use the same flag test as the first pass, because entries of unflagged rows
    // were not filled in.
    for (const tSettingRow& row : kShippedRows) {
        if (row.flag)
            strcpy(g_table.rows[row.id].keyPath, paths[row.id]);
    }
    return TRUE;
}
