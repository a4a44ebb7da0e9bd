// Settings by numeric id: one static table of registry values indexed by setting id,
// read and written through the accessors below, and the registry functions underneath
// them (which other code also uses for keys outside the table).
#pragma once

#include <windows.h>

// Row types.
enum
{
    kSettingDword = 0,
    kSettingBinary = 1,
    kSettingString = 2
};

// Number of rows (ids 0 .. kSettingCount - 1).
constexpr int kSettingCount = 218;

// Setting ids by name, as SettingId::Polyphony. Where several rows name one registry
// value (or one name in different keys) the id is appended, e.g. InstallDirectory20 is
// the system-wide installation folder that is never re-rooted.
namespace SettingId {
enum eSettingId : int
{
    Polyphony = 0,
    PolyphonyRoof = 1,
    SequencerPriority = 2,
    TransitionVoices = 3,
    DitherEnable = 4,
    DitherType = 5,
    MasterAttn = 6,
    StackedBank = 7,
    ActiveMixerOutputPairs = 8,
    NumMidiOutDrv = 9,
    NumMidiInDrv = 10,
    RouteMap = 11,
    PortsEnabled = 12,
    MidiStartStopFlag = 13,
    ExternalMidiOutPorts = 14,
    ExternalMidiInPorts = 15,
    MaxInitializationTries = 16,
    LoadingDrivers = 17,
    InstallDirectory18 = 18,
    InstallDirectory19 = 19,
    InstallDirectory20 = 20,
    VxaDir21 = 21,
    LastSystemPage = 22,
    AudioCaptureBitDepth = 23,
    AudioCaptureBufferSize = 24,
    AudioCaptureSyncToMidiStart = 25,
    AudioCaptureCreateInstrument = 26,
    RecentVxaFile = 27,
    MaxRecentVxas = 28,
    ExcludeDrives = 29,
    PerformanceConfiguration = 30,
    DspStation = 31,
    LoaderPane = 32,
    KeyboardPane = 33,
    VersionName = 34,
    VxaDir35 = 35,
    NumberOfRecentFolders = 36,
    RecentFolder = 37,
    VSTSearchPath = 38,
    VSTSearchControl = 39,
    PresetSearchPath = 40,
    PresetSearchControl = 41,
    DefaultPresetPath = 42,
    PluginPrescan = 43,
    UserModePluginLatency = 44,
    BlockUnsupporttedPlugins = 45,
    LastPluginProcessed = 46,
    MaxInputsOnReset = 47,
    MaxGrpOnReset = 48,
    MaxAuxOnReset = 49,
    NActiveOuts50 = 50,
    OutputSampleRate51 = 51,
    RewireMidiOutPortsUsed = 52,
    DisableRewire = 53,
    DiskOptionAvailable = 54,
    DiskPriority = 55,
    WaveOutDrv56 = 56,
    NActiveOuts57 = 57,
    EnableMap58 = 58,
    OutputSampleRate59 = 59,
    EngineSampleRate = 60,
    BitWidth61 = 61,
    ChannelsPerOut = 62,
    ActiveWaveOutDev = 63,
    HardwareID = 64,
    CardID = 65,
    HardwareType = 66,
    XSIFResetFlag = 67,
    DitherWarning = 68,
    HardwareLatency = 69,
    OutputBufSize = 70,
    InputEnableMap71 = 71,
    NActiveIns = 72,
    KernelMidiInMapping73 = 73,
    KernelMidiOutMapping74 = 74,
    LastCheckSum = 75,
    EnableMap76 = 76,
    InputEnableMap77 = 77,
    OutputSampleRate78 = 78,
    BitWidth79 = 79,
    KernelMidiOutMapping80 = 80,
    KernelMidiInMapping81 = 81,
    CaptureSession = 82,
    MaxCaptureSession = 83,
    SampleRate = 84,
    BitDepth = 85,
    ArmedChannels = 86,
    WavChannel = 87,
    ScopeOn88 = 88,
    ScopeFilterDrives89 = 89,
    DBFilterTypes90 = 90,
    ScopeName91 = 91,
    DBLogging92 = 92,
    AllowNetScan = 93,
    DBFilterDirMode94 = 94,
    DBFilterTypes95 = 95,
    Include = 96,
    DBFilterDirExcl97 = 97,
    DBCanRefreshEx98 = 98,
    DBCheck4NEDirs = 99,
    NoDB = 100,
    NoHardware = 101,
    NoComp = 102,
    NoMidiDrivers = 103,
    DBLogging104 = 104,
    DebugMode = 105,
    LoggingEnabledFlags = 106,
    DebugFlags = 107,
    TraceLevelUserMode = 108,
    TraceLevelKernel = 109,
    BreakpointsUsermode = 110,
    BreakpointsKernel = 111,
    OffsetMixer = 112,
    Mask3DNOW113 = 113,
    Mask3DNOW114 = 114,
    MaxInputs = 115,
    EngineAlwaysTrackHw = 116,
    SysMemConfiguration = 117,
    MHz = 124,
    VSTPluginsPath = 125,
    NUMBEROFPROCESSORS = 126,
    MiddleCOctave = 127,
    Editor = 128,
    ShowBuiltinInstruments = 129,
    AllowXsiExport = 130,
    AutoExpandStacks = 131,
    WaveOutDrv132 = 132,
    ActiveASIODriver = 133,
    MidiInDriver = 134,
    OutputSampleRate135 = 135,
    OutputSampleRateASIO = 136,
    NumChannelsASIO = 137,
    BitWidth138 = 138,
    MeterWndPos = 139,
    InterfaceType = 140,
    InstallDirectory141 = 141,
    CleanSystemInstall = 142,
    LoaderWndPos = 143,
    PresetWndPos = 144,
    VxiFlags = 145,
    LastProduct = 146,
    LastSubproduct = 147,
    LastProjectDir = 148,
    InstrumentVersion = 149,
    SourceInstrumentFolder = 150,
    PatchInstrumentFolder = 151,
    DestInstrumentFolder = 152,
    FileIsMenuLevel = 153,
    InstrumentBuildOption = 154,
    HelpFile = 156,
    PresetFile = 157,
    PresetOption = 158,
    ResourceFolder = 159,
    WrapperFlags = 160,
    LastEngineVersion = 161,
    LastCfgUpdate = 162,
    ValidDatsBnk = 163,
    ValidDatsOMic = 164,
    ValidDatsRMic = 165,
    VPulseBankImpulseDflt = 166,
    VPulseBankFNameDflt = 167,
    VPulseBankFPathDflt = 168,
    ModePureTurbo = 169,
    VPulseBinDir = 170,
    BankMenuShowDetail = 171,
    BankMenuShowDirMode = 172,
    BankMenuShowDrive = 173,
    BankMenuShowFileType = 174,
    BankMenuShowPresets = 175,
    SearchDirsAutoAdd = 176,
    ApplyPlcChg2MicList = 177,
    ApplyMicChg2PlcList = 178,
    SearchDirsPlcMeRoot = 179,
    SearchDirsPlcMeConf = 180,
    SearchDirsPlc = 181,
    SearchDirsMic = 182,
    FileTypeFilter = 183,
    InstallDirectory184 = 184,
    MapsFilesDir185 = 185,
    DlgParamCnt = 186,
    DlgParam187 = 187,
    DlgParam188 = 188,
    MapsFilesDir189 = 189,
    HardCodedPlcFile = 190,
    HardCodedOMicFile = 191,
    HardCodedRMicFile = 192,
    PulseDir193 = 193,
    PulseDir194 = 194,
    PulseDir195 = 195,
    PulseDir196 = 196,
    QRVRegVPulseContentRootDir = 197,
    ScopeOn198 = 198,
    ScopeOnU = 199,
    ScopeName200 = 200,
    ScopeTypes = 201,
    ScopeHighWater = 202,
    DBFilterTypes203 = 203,
    DBFilterDirMode204 = 204,
    DBFilterDirIncl = 205,
    DBFilterDirExcl206 = 206,
    DBCreateStats = 207,
    DBCreateSpyStats = 208,
    DBCanRefreshEx209 = 209,
    DBPromptOff = 210,
    DrvTopo = 211,
    DBPersistNodePath = 212,
    DBPersistNodeID = 213,
    ScopeFilterDrives214 = 214,
    Orbisk = 215,
    OrbiskClient = 216,
};
} // namespace SettingId

// Longest key path or value name a setting resolves to; longer ones are refused.
constexpr int kSettingFieldChars = 127;
// Size of the buffers GetSettingLocation fills.
constexpr int kSettingLocationChars = 256;

// Resolves a row: copies its key path and value name (each buffer 256 characters),
// extended by the caller's texts as the row's mode says, and its root. Returns the
// type, or -1 for an id without a row or when a text would make the key path or value
// name longer than kSettingFieldChars.
int GetSettingLocation(int id, char* keyPath, char* valueName, const char* first, const char* second,
                       HKEY* root);

// Reads a row's value into buffer; *size is the buffer's size in bytes.
//  DWORD rows: *size must be 4 (else it is set to 4 and the read fails); a missing
//    value fails with the buffer untouched.
//  Binary rows: fails, buffer untouched, when the value is missing or larger than
//    *size; on success *size is the number of bytes read.
//  String rows: the buffer's own text is the default. A missing key or value copies it
//    back (terminated), sets *size to its length and fails. A stored text longer than
//    the buffer leaves the buffer as it was, sets *size to the bytes the text needs
//    (with its zero) and succeeds; otherwise the text arrives terminated and *size is
//    the stored size. Nothing is ever written past *size bytes.
BOOL ReadSetting(int id, void* buffer, DWORD* size, const char* first = nullptr,
                 const char* second = nullptr);
BOOL ReadSettingValue(int id, void* buffer, DWORD* size, const char* first = nullptr,
                      const char* second = nullptr);
DWORD ReadSettingDword(int id, DWORD defaultValue, const char* first = nullptr, const char* second = nullptr);
// Creates the key when missing and stores the value as the row's type says (DWORD: the
// first 4 bytes; binary: size bytes; string: the text with its zero, size ignored, and
// a null text deletes the value). FALSE only for an id that ReadSetting refuses too;
// registry failures are not reported.
BOOL WriteSetting(int id, const void* data, DWORD size, const char* first = nullptr,
                  const char* second = nullptr);
BOOL WriteSettingDword(int id, DWORD value, const char* first = nullptr, const char* second = nullptr);
// A null text is refused (FALSE) and changes nothing; DeleteSetting removes values.
BOOL WriteSettingString(int id, const char* text, const char* first = nullptr, const char* second = nullptr);
// Removes the value; a missing key or value is no error.
BOOL DeleteSetting(int id, const char* first = nullptr, const char* second = nullptr);

// Re-roots the flagged key paths on this product component; null (or an empty name)
// restores "VexaStudio 4". A name that would make a key path longer than
// kSettingFieldChars is refused (FALSE) and nothing changes.
BOOL SetSettingsProductName(const char* name);

// Registry functions on an explicit root.
DWORD RegReadValue(HKEY root, const char* keyPath, const char* valueName, DWORD defaultValue);
BOOL RegReadValueEx(HKEY root, const char* keyPath, const char* valueName, void* buffer, DWORD size);
// As RegReadValueEx, and on success *size becomes the number of bytes stored.
BOOL RegReadBinary(HKEY root, const char* keyPath, const char* valueName, void* buffer, DWORD* size);
// 0 when read (or when the text is longer than *size: buffer untouched, *size the bytes
// needed); otherwise the default text (null: empty) is copied in, cut to fit, *size is
// its length and the result is nonzero. The default may be the buffer itself.
LONG RegReadString(HKEY root, const char* keyPath, const char* valueName, const char* defaultText,
                   char* buffer, DWORD* size);
// TRUE when the value exists and is at most 4 bytes long.
BOOL RegValueExists(HKEY root, const char* keyPath, const char* valueName);
BOOL RegWriteDword(HKEY root, const char* keyPath, const char* valueName, DWORD value);
// A null text deletes the value.
BOOL RegWriteString(HKEY root, const char* keyPath, const char* valueName, const char* text);
// Returns a Win32 status (0 = stored): that of creating the key, of storing the value,
// or of closing the key, the first that failed.
LONG RegWriteBinary(HKEY root, const char* keyPath, const char* valueName, const void* data, DWORD size);
